// SPDX-License-Identifier: GPL-3.0-or-later
#include "response.h"

#include "clientmanager.h"
#include "compression.h"
#include "httprequest.h"
#include "preconditions.h"
#include "serverthread.h"
#include "sharepath.h"
#include "webserver.h"
#include "config/configuration.h"

#include <QFile>

#include <charconv>

#include <sys/stat.h>

namespace {

// The number a status such as "404 Not Found" starts with.
int statusCode(const char *status)
{
    return (status[0] - '0') * 100 + (status[1] - '0') * 10 + (status[2] - '0');
}

}

Response::Response(HTTP_Request *request)
    : QObject(&request->socket)
    , request(request)
{
}

void Response::reply(QFileInfo *, Configuration *)
{
}

void Response::reply(QFileInfo *)
{
}

void Response::sendFile(const QString &)
{
}

void Response::reply(int)
{
}

void Response::addLine(QByteArray *buffer)
{
    buffer->append("\r\n");
}

void Response::addNumber(QByteArray *buffer, qint64 number)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, number);
    buffer->append(digits, int(end.ptr - digits));
}

void Response::addLine(QByteArray *buffer, const char *text)
{
    buffer->append(text);
    buffer->append("\r\n");
}

void Response::sendHeader(const char *status, qint64 length, const QByteArray *extra)
{
    request->socket.write(headerBlock(status, length, extra), length == 0);
    // A HEAD request is answered as its GET would be, header for header, without the body.
    if (length > 0 && request->method == HTTP_Request::Head)
        request->socket.discardBody();
}

QByteArray Response::headerBlock(const char *status, qint64 length, const QByteArray *extra)
{
    QByteArray header;
    header.reserve(512);
    addText(&header, "HTTP/1.1 ");
    header.append(status);
    addText(&header, "\r\nServer: Tarvolin_4\r\nCache-Control: no-cache\r\n");
    // Only the server's own number goes back. The browser sends it to this server alone, to no
    // script, and with no request another site makes it send; over TLS never in the clear.
    addText(&header, "Set-Cookie: ID=");
    const ClientData *session = request->getClientData();
    header.append(session->idData(), session->idLength());
    addText(&header, "; Path=/; HttpOnly; SameSite=Strict");
    if (request->socket.isEncrypted())
        addText(&header, "; Secure");
    addText(&header, "\r\n");
    // An HTTP/1.0 client knows a streamed body's end by the connection's.
    if (length == Streamed && request->oldVersion)
        request->socket.setKeepAlive(false);
    if (!request->socket.isKeepAlive())
        addText(&header, "Connection: close\r\n");
    else if (request->oldVersion)
        addText(&header, "Connection: keep-alive\r\n"); // an HTTP/1.0 client closes without it
    addText(&header, "Accept-Ranges: bytes\r\n");
    if (extra)
        header.append(*extra);
    if (length != 0 && !contentType.isEmpty()) {
        addText(&header, "Content-Type: ");
        header.append(contentType);
        addText(&header, "\r\n");
    }
    if (length == Streamed) {
        if (!request->oldVersion)
            addText(&header, "Transfer-Encoding: chunked\r\n");
        addText(&header, "\r\n");
    } else {
        addText(&header, "Content-Length: ");
        addNumber(&header, length);
        addText(&header, "\r\n\r\n");
    }
    if (worker)
        worker->answered(statusCode(status), header.size());
    return header;
}

void Response::sendStreamed(QByteArray part, bool last)
{
    const bool chunked = !request->oldVersion;
    if (chunked && !part.isEmpty()) {
        part.prepend(QByteArray::number(part.size(), 16) + "\r\n");
        part.append("\r\n");
    }
    if (chunked && last)
        part.append("0\r\n\r\n");
    request->socket.write(part, last);
}

void Response::sendEncoded(const char *status, const QByteArray &body)
{
    // A small body gains less than the header line costs.
    constexpr int Worthwhile = 512;
    const QByteArray packed = body.size() >= Worthwhile && Compression::acceptsGzip(request->socket.header().value("accept-encoding"))
        ? Compression::gzip(body)
        : QByteArray();
    if (packed.isEmpty()) {
        sendHeader(status, body.size());
        request->socket.write(body, true);
        return;
    }
    const QByteArray extra = QByteArrayLiteral("Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n");
    sendHeader(status, packed.size(), &extra);
    request->socket.write(packed, true);
}

bool Response::preconditionFailed(const QString &local)
{
    // The tag a download gave is that of a link's target; a dangling link is an entry all the same.
    const QByteArray name = QFile::encodeName(local);
    struct stat found {};
    const bool exists = ::stat(name.constData(), &found) == 0 || ::lstat(name.constData(), &found) == 0;
    if (Preconditions::evaluate(request->socket.header(), false, exists ? &found : nullptr) != Preconditions::Failed)
        return false;
    sendHeader("412 Precondition Failed", 0);
    return true;
}

const PrivateFiles &Response::privateFiles(const Configuration *profile)
{
    // Shared by a server's connections: each keeping its own would cost more than its channel.
    if (request->server)
        return request->server->privateFiles(profile);
    resolvedPrivateFiles.refresh(profile);
    return resolvedPrivateFiles;
}

bool Response::outOfReach(const QString &root, const Configuration *profile, const QString &path)
{
    return !profile->isFolder() && SharePath::belowTop(root, path);
}
