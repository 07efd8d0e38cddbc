#include "put.h"

#include "deadproperties.h"
#include "ifheader.h"
#include "config/configuration.h"
#include "server/httprequest.h"
#include "server/locktable.h"

#include <QFileInfo>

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
    // The empty file a client's LOCK made for it is the client's to fill, as a new name would be.
    const bool ownEmpty = kind == ShareRoot::Folder::File && QFileInfo(files.local(path)).size() == 0
        && locks()->madeEmpty(LockTable::key(path), IfHeader(request->ifHeader).tokens());
    if (replacing && !profile->isDelete() && !ownEmpty) {
        sendHeader("412 Precondition Failed", 0);
        return;
    }
    // A new name, or the first of the folders made for it, joins a folder: a lock there must be shown.
    if (!unlocked(folder.isOpen() ? path : firstMissing(files, path), false, !replacing))
        return;
    // This client's one body byte is a probe that stores nothing; the channel skips the unread byte.
    if (request->contentLength == 1 && request->userAgent == "ezdavplugin") {
        sendHeader("201 Created", 0);
        return;
    }
    // Only a file is replaced: a link stays a link, a folder a folder.
    if (replacing && kind != ShareRoot::Folder::File) {
        sendHeader("409 Conflict", 0);
        return;
    }
    // The Java client uploads a tree file by file: the folders on the way are made, as MKCOL does.
    if (!folder.isOpen() && files.makePath(path.left(path.lastIndexOf(QLatin1Char('/')) + 1)))
        folder = files.parent(path, &finalName);
    if (!folder.isOpen() || (partName = folder.createPart(&file)).isEmpty()) {
        sendHeader("403 Forbidden", 0);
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
        const bool timed = keepClientTime();
        const char *status = commit();
        QByteArray extra;
        if (timed && qstrcmp(status, "201 Created") == 0)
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

bool Put::keepClientTime()
{
    bool ok = false;
    const double seconds = request->ocMtime.toDouble(&ok);
    return ok && seconds >= 0 && seconds < 1e12 && folder.setModified(partName, qint64(seconds * 1000));
}

const char *Put::commit()
{
    if (replacing) {
        // The replacement keeps the old file's rights and takes its place in one step.
        const int mode = folder.permissions(finalName);
        if (mode >= 0)
            folder.setPermissions(partName, mode);
        // And its dead properties: a client that saves a file anew has not removed them.
        const FileDescriptor old = folder.openEntry(finalName);
        const FileDescriptor part = folder.openEntry(partName);
        if (old.isOpen() && part.isOpen())
            DeadProperties::copy(old.get(), part.get());
    }
    // A new file never takes the place of one that appeared meanwhile.
    if (folder.rename(partName, folder, finalName, replacing))
        return "201 Created";
    const bool taken = folder.kind(finalName) != ShareRoot::Folder::Missing;
    folder.remove(partName);
    return taken ? "412 Precondition Failed" : "403 Forbidden";
}
