// SPDX-License-Identifier: GPL-3.0-or-later
#include "delete.h"

#include "server/deletedir.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/locktable.h"
#include "server/status.h"

#include <QFileInfo>

namespace {

constexpr const char *NotThere = Status::NotFound;

}

Delete::Delete(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("D"));
}

void Delete::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Deleting))
        return;
    const ShareRoot files = share(root, profile);
    const QString path = request->path();
    if (!changeable(files, path, NotThere))
        return;
    if (preconditionFailed(files.local(path)))
        return;
    QByteArray name;
    const ShareRoot::Folder parent = files.parent(path, &name);
    if (name.isEmpty()) {
        // Removing the share would leave the server serving nothing at all.
        sendHeader(Status::Forbidden, 0);
        return;
    }
    // A link, with or without a trailing slash, is the link itself: what it names is not the
    // share's to empty.
    const ShareRoot::Folder::Kind kind = parent.isOpen() ? parent.kind(name) : ShareRoot::Folder::Missing;
    if (kind != ShareRoot::Folder::Missing && !unlocked(path, true, true))
        return;
    if (kind == ShareRoot::Folder::Missing) {
        // What is reached only through a link stays where it is.
        sendHeader(QFileInfo::exists(files.local(path)) ? Status::Forbidden : NotThere, 0);
    } else if (kind == ShareRoot::Folder::Directory) {
        // A tree may be large: it is removed on a folder walk, beneath a share of its own. Once
        // begun, a removal goes to its end even when the client has gone.
        FolderWalk::start(
            this, walkQueue(),
            [rootPath = root->absoluteFilePath(), programFiles = privateFiles(profile), path](const std::atomic_bool &) {
                const ShareRoot walkShare(rootPath, programFiles);
                return DeleteDir(walkShare, path).deleteDir();
            },
            [this, path](bool removed) {
                if (removed)
                    locks()->removeTree(LockTable::key(path));
                sendHeader(removed ? Status::FolderDeleted : Status::Forbidden, 0);
            },
            FolderWalk::longWalkOf(request->clientAddress()));
    } else if (parent.remove(name)) {
        locks()->removeTree(LockTable::key(path));
        sendHeader(Status::FileDeleted, 0);
    } else {
        sendHeader(Status::Forbidden, 0);
    }
}
