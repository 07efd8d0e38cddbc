#include "put.h"

#include "config/configuration.h"
#include "server/httprequest.h"

Put::Put(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PT"));
}

void Put::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    const ShareRoot files = share(root, profile);
    const QString path = request->path();
    if (!changeable(files, path))
        return;
    const ShareRoot::Folder folder = files.parent(path, &finalName);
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
    if (!folder.isOpen() || (replacing && kind != ShareRoot::Folder::File) || !part.create(folder)) {
        sendHeader("423 Locked", 0);
        return;
    }
    connect(&request->socket, &MobileSocket::startReply, this, qOverload<int>(&Response::reply));
    request->socket.saveFile(part.file(), request->contentLength);
}

void Put::reply(int code)
{
    // Only this upload's result is ours: a later reply on the connection saves bodies of its own.
    disconnect(&request->socket, &MobileSocket::startReply, this, nullptr);
    switch (code) {
    case MobileSocket::Saved: {
        const bool timed = keepClientTime();
        const char *status = commit();
        QByteArray extra;
        if (timed && qstrcmp(status, "201 Created") == 0)
            addLine(&extra, "X-OC-MTime: accepted");
        sendHeader(status, 0, &extra);
        return;
    }
    case MobileSocket::WriteFailed:
        part.discard();
        sendHeader("507 Insufficient Storage", 0);
        return;
    default:
        part.discard();
        sendHeader("500 Network read error", 0);
        return;
    }
}

bool Put::keepClientTime()
{
    bool ok = false;
    const double seconds = request->ocMtime.toDouble(&ok);
    return ok && seconds >= 0 && seconds < 1e12 && part.setModified(qint64(seconds * 1000));
}

const char *Put::commit()
{
    // The replacement keeps the old file's rights and takes its place in one step.
    if (replacing)
        part.takePermissionsOf(finalName);
    // A new file never takes the place of one that appeared meanwhile.
    switch (part.finish(finalName, replacing)) {
    case PartFile::Finished:
        return "201 Created";
    case PartFile::NameTaken:
        return "412 Precondition Failed";
    default:
        return "423 Locked";
    }
}
