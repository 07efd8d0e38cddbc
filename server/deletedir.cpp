// SPDX-License-Identifier: GPL-3.0-or-later
#include "deletedir.h"

#include <QFile>

#include <cerrno>

DeleteDir::DeleteDir(const ShareRoot &root, const QString &path)
    : root(root)
    , path(path)
{
}

bool DeleteDir::deleteDir()
{
    QByteArray name;
    const ShareRoot::Folder parent = root.parent(path, &name);
    if (!parent.isOpen())
        return false;
    switch (parent.kind(name)) {
    case ShareRoot::Folder::Missing:
        return true;
    case ShareRoot::Folder::Directory:
        return deleteDir(parent, name, path);
    case ShareRoot::Folder::Link:
        // A link that stands for the folder goes as a link: its target is not ours to empty.
        return parent.remove(name);
    default:
        return false; // a file is no folder to remove
    }
}

bool DeleteDir::deleteDir(const ShareRoot::Folder &parent, const QByteArray &name, const QString &folderPath)
{
    const ShareRoot::Folder folder = parent.folder(name);
    if (!folder.isOpen()) {
        // Swapped for a link or a file since it was looked at: that goes as it is.
        return (errno == ELOOP || errno == ENOTDIR) && parent.remove(name);
    }
    bool whole = true;
    // Hidden entries, dangling links, sockets and pipes go as well; they would keep the folder.
    for (const QByteArray &entry : folder.names()) {
        const QString entryPath = folderPath + QLatin1Char('/') + QFile::decodeName(entry);
        const bool removed = !root.isPrivate(entryPath)
            && (folder.kind(entry) == ShareRoot::Folder::Directory ? deleteDir(folder, entry, entryPath)
                                                                   : folder.remove(entry));
        if (removed)
            ++deleted;
        else
            whole = false;
    }
    if (!parent.removeFolder(name))
        whole = false;
    return whole;
}
