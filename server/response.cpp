#include "response.h"

#include "clientmanager.h"
#include "httprequest.h"

#include <cstdlib>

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
    header.append("HTTP/1.1 ").append(status).append("\r\n");
    addLine(&header, "Server: Tarvolin_4");
    addLine(&header, "Cache-Control: no-cache");
    // Only the server's own number goes back. The browser sends it to this server alone, to no
    // script, and with no request another site makes it send; over TLS never in the clear.
    header.append("Set-Cookie: ID=").append(request->getClientData()->id()).append("; Path=/; HttpOnly; SameSite=Strict");
    if (request->socket.isEncrypted())
        header.append("; Secure");
    addLine(&header);
    if (!request->socket.isKeepAlive())
        addLine(&header, "Connection: close");
    else if (request->oldVersion)
        addLine(&header, "Connection: keep-alive"); // an HTTP/1.0 client closes without it
    addLine(&header, "Accept-Ranges: bytes");
    if (extra)
        header.append(*extra);
    if (length > 0 && !contentType.isEmpty())
        header.append("Content-Type: ").append(contentType).append("\r\n");
    header.append("Content-Length: ").append(QByteArray::number(length)).append("\r\n");
    addLine(&header);
    emit headerSent(std::atoi(status), length); // the code that starts the status
    return header;
}
