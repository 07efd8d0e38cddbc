#include "put.h"

#include "config/configuration.h"
#include "server/httprequest.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Gives `from` the name `to` only while no entry has it, a dangling link included. QFile::rename
// falls back to copying when the system refuses, and the copy would write through such a link.
bool renameNoReplace(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without that rename: a hard link is refused by any entry there as well.
    return errno == EINVAL && ::link(source.constData(), target.constData()) == 0
        && ::unlink(source.constData()) == 0;
}

}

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
        file.remove();
    }
}

void Put::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    finalPath = target(root);
    const QFileInfo info(finalPath);
    replacing = request->userAgent == "mc";
    // A dangling link is an entry too: a new file never takes its place.
    if ((info.exists() || info.isSymLink()) && !replacing) {
        sendHeader("412 Precondition Failed", 0);
        return;
    }
    // This client's one body byte is a probe that stores nothing; the channel skips the unread byte.
    if (request->contentLength == 1 && request->userAgent == "ezdavplugin") {
        sendHeader("201 Created", 0);
        return;
    }
    // A name of fixed length, so the longest target name still gets its part file.
    file.setFileName(QStringLiteral("%1/.put-%2.part")
                         .arg(info.absolutePath())
                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    if (info.isDir() || info.fileName().isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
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
    case MobileSocket::Saved:
        sendHeader(commit(), 0);
        return;
    case MobileSocket::WriteFailed:
        file.remove();
        sendHeader("507 Insufficient Storage", 0);
        return;
    default:
        file.remove();
        sendHeader("500 Network read error", 0);
        return;
    }
}

const char *Put::commit()
{
    if (replacing) {
        // The replacement keeps the old file's rights and takes its place in one step.
        if (QFile::exists(finalPath))
            file.setPermissions(QFile::permissions(finalPath));
        if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(finalPath).constData()) == 0)
            return "201 Created";
    } else if (renameNoReplace(file.fileName(), finalPath)) {
        return "201 Created"; // never over a file that appeared meanwhile
    }
    const bool taken = QFileInfo::exists(finalPath);
    file.remove();
    return taken ? "412 Precondition Failed" : "423 Locked";
}
