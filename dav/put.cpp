#include "put.h"

#include "config/configuration.h"
#include "server/httprequest.h"

Put::Put(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PT"));
}

Put::~Put()
{
    // A connection that goes while its body is stored leaves no part file behind.
    if (file.isOpen()) {
        file.close();
        folder.remove(partName);
    }
}

void Put::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    const ShareRoot files = share(root, profile);
    const QString path = request->path();
    if (!changeable(files, path))
        return;
    folder = files.parent(path, &finalName);
    const ShareRoot::Folder::Kind kind = folder.isOpen() ? folder.kind(finalName) : ShareRoot::Folder::Missing;
    // Replacing a file removes what it held, whoever the client says it is. A dangling link is an
    // entry too.
    replacing = kind != ShareRoot::Folder::Missing;
    if (replacing && !profile->isDelete()) {
        sendHeader("412 Precondition Failed", 0);
        return;
    }
    if (!unlocked(path, false, !replacing))
        return;
    // This client's one body byte is a probe that stores nothing; the channel skips the unread byte.
    if (request->contentLength == 1 && request->userAgent == "ezdavplugin") {
        sendHeader("201 Created", 0);
        return;
    }
    // Only a file is replaced: a link stays a link, a folder a folder.
    if (!folder.isOpen() || (replacing && kind != ShareRoot::Folder::File)
        || (partName = folder.createPart(&file)).isEmpty()) {
        sendHeader("423 Locked", 0);
        return;
    }
    connect(&request->socket, &MobileSocket::startReply, this, qOverload<int>(&Response::reply));
    request->socket.saveFile(&file, request->contentLength);
}

void Put::reply(int code)
{
    // Only this upload's result is ours: a later reply on the connection saves bodies of its own.
    disconnect(&request->socket, &MobileSocket::startReply, this, nullptr);
    file.close();
    switch (code) {
    case MobileSocket::Saved: {
        using TimeChange = ShareRoot::Folder::TimeChange;
        const TimeChange timed = keepClientTime();
        if (timed == TimeChange::Unstorable) {
            folder.remove(partName);
            sendHeader("409 Conflict", 0);
            return;
        }
        const char *status = commit();
        QByteArray extra;
        if (timed == TimeChange::Done && qstrcmp(status, "201 Created") == 0)
            addLine(&extra, "X-OC-MTime: accepted");
        sendHeader(status, 0, &extra);
        return;
    }
    case MobileSocket::WriteFailed:
        folder.remove(partName);
        sendHeader("507 Insufficient Storage", 0);
        return;
    default:
        folder.remove(partName);
        sendHeader("500 Network read error", 0);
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
    return folder.setModified(partName, qint64(seconds * 1000));
}

const char *Put::commit()
{
    if (replacing) {
        // The replacement keeps the old file's rights and takes its place in one step.
        const int mode = folder.permissions(finalName);
        if (mode >= 0)
            folder.setPermissions(partName, mode);
    }
    // A new file never takes the place of one that appeared meanwhile.
    if (folder.rename(partName, folder, finalName, replacing))
        return "201 Created";
    const bool taken = folder.kind(finalName) != ShareRoot::Folder::Missing;
    folder.remove(partName);
    return taken ? "412 Precondition Failed" : "423 Locked";
}
