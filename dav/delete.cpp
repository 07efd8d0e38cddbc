#include "delete.h"

#include "browser/deletedir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

Delete::Delete(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("D"));
}

void Delete::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Deleting))
        return;
    // Without its trailing slash, so that a link to a folder is seen as the link it is; through
    // the slash it would stand for the folder it names, which is not the share's to empty.
    const QString path = QDir::cleanPath(target(root));
    const QFileInfo entry(path);
    if (!entry.exists()) {
        sendHeader("200 Not exists", 0);
    } else if (QDir::cleanPath(path) == QDir::cleanPath(root->absoluteFilePath())) {
        // Removing the share would leave the server serving nothing at all.
        sendHeader("423 Locked", 0);
    } else if (entry.isDir()) {
        sendHeader(DeleteDir(path).deleteDir() ? "200 Dir deleted" : "423 Locked", 0);
    } else {
        sendHeader(QFile::remove(path) ? "200 File deleted" : "423 Locked", 0);
    }
}
