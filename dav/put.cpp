// SPDX-License-Identifier: GPL-3.0-or-later
#include "put.h"

#include "deadproperties.h"
#include "ifheader.h"
#include "config/configuration.h"
#include "server/request.h"
#include "server/locktable.h"
#include "server/status.h"

#include <QFileInfo>

Put::Put(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PT"));
}

void Put::reply(QFileInfo *root, Configuration *profile)
{
    ShareRoot::Folder folder;
    if (!admits(root, profile, &folder))
        return;
    if (!part.create(folder)) {
        sendHeader(Status::Forbidden, 0);
        return;
    }
    connect(&request->socket, &Channel::bodySaved, this, &Reply::bodySaved);
    request->socket.saveFile(part.file(), request->contentLength);
}

bool Put::admits(QFileInfo *root, Configuration *profile, ShareRoot::Folder *folder)
{
    if (!permitted(profile, Upload))
        return false;
    const ShareRoot files = share(root, profile);
    const QString path = request->path();
    if (!changeable(files, path))
        return false;
    target = files.local(path);
    if (preconditionFailed(target))
        return false;
    *folder = files.parent(path, &finalName);
    const ShareRoot::Folder::Kind kind = folder->isOpen() ? folder->kind(finalName) : ShareRoot::Folder::Missing;
    // Replacing a file removes what it held, whoever the client says it is. A dangling link is an
    // entry too.
    replacing = kind != ShareRoot::Folder::Missing;
    // The empty file a client's LOCK made for it is the client's to fill, as a new name would be.
    const bool ownEmpty = kind == ShareRoot::Folder::File && QFileInfo(files.local(path)).size() == 0
        && locks()->madeEmpty(LockTable::key(path), IfHeader(request->ifHeader).tokens());
    if (replacing && !profile->isDelete() && !ownEmpty) {
        sendHeader(Status::PreconditionFailed, 0);
        return false;
    }
    // A new name, or the first of the folders made for it, joins a folder: a lock there must be shown.
    if (!unlocked(folder->isOpen() ? path : firstMissing(files, path), false, !replacing))
        return false;
    // This client's one body byte is a probe that stores nothing; the channel skips the unread byte.
    if (request->method == Request::Put && request->contentLength == 1 && request->userAgent == "ezdavplugin") {
        sendHeader(Status::Created, 0);
        return false;
    }
    // Only a file is replaced: a link stays a link, a folder a folder.
    if (replacing && kind != ShareRoot::Folder::File) {
        sendHeader(Status::Conflict, 0);
        return false;
    }
    // The Java client uploads a tree file by file: the folders on the way are made, as MKCOL does.
    if (!folder->isOpen() && files.makePath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1)))
        *folder = files.parent(path, &finalName);
    if (!folder->isOpen()) {
        sendHeader(Status::Forbidden, 0);
        return false;
    }
    return true;
}

void Put::bodySaved(Channel::SaveResult result)
{
    // Only this upload's result is ours: a later reply on the connection saves bodies of its own.
    disconnect(&request->socket, &Channel::bodySaved, this, nullptr);
    switch (result) {
    case Channel::SaveResult::Saved: {
        // Another client may have changed the target while this body came: the conditions must
        // still hold for what it replaces now.
        if (preconditionFailed(target)) {
            part.discard();
            return;
        }
        using TimeChange = ShareRoot::Folder::TimeChange;
        const TimeChange timed = keepClientTime();
        if (timed == TimeChange::Unstorable) {
            part.discard();
            sendHeader(Status::Conflict, 0);
            return;
        }
        const char *status = commit();
        QByteArray extra;
        if (timed == TimeChange::Done && qstrcmp(status, Status::Created) == 0)
            addLine(&extra, "X-OC-MTime: accepted");
        sendHeader(status, 0, &extra);
        return;
    }
    case Channel::SaveResult::WriteFailed:
        part.discard();
        sendHeader(Status::InsufficientStorage, 0);
        return;
    default:
        part.discard();
        sendHeader(Status::NetworkReadError, 0);
        return;
    }
}

ShareRoot::Folder::TimeChange Put::keepClientTime()
{
    bool ok = false;
    const double seconds = request->ocMtime.toDouble(&ok);
    if (!ok)
        return ShareRoot::Folder::TimeChange::Failed;
    // Far beyond the range of any file system, and of the milliseconds that carry it.
    if (!(qAbs(seconds) < 1e15))
        return ShareRoot::Folder::TimeChange::Unstorable;
    return part.setModified(qint64(seconds * 1000));
}

const char *Put::commit()
{
    if (replacing) {
        // The replacement keeps the old file's rights and its dead properties (a client that
        // saves a file anew has not removed them), and takes its place in one step.
        part.takePermissionsOf(finalName);
        const FileDescriptor old = part.folder().openEntry(finalName);
        if (old.isOpen() && part.file()->handle() >= 0)
            DeadProperties::copy(old.get(), part.file()->handle());
    }
    // A new file never takes the place of one that appeared meanwhile.
    switch (part.finish(finalName, replacing)) {
    case PartFile::Finished:
        return Status::Created;
    case PartFile::NameTaken:
        return Status::PreconditionFailed;
    default:
        return Status::Forbidden;
    }
}
