#include "deletedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

DeleteDir::DeleteDir(const QString &path)
    : path(path)
{
}

bool DeleteDir::deleteDir()
{
    // A link that stands for the folder goes as a link: its target is not ours to empty.
    if (QFileInfo(path).isSymLink())
        return QFile::remove(path);
    return deleteDir(path);
}

bool DeleteDir::deleteDir(const QString &folder)
{
    bool whole = true;
    // System brings in dangling links, sockets and pipes, which would otherwise keep the folder.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const bool removed = entry.isDir() && !entry.isSymLink() ? deleteDir(entry.absoluteFilePath())
                                                                 : QFile::remove(entry.absoluteFilePath());
        if (removed)
            ++deleted;
        else
            whole = false;
    }
    if (QFileInfo::exists(folder) && !QDir().rmdir(folder))
        whole = false;
    return whole;
}
