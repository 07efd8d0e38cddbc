#include "response.h"

#include "clientmanager.h"
#include "httprequest.h"

#include <algorithm>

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
    QByteArray header;
    header.reserve(512);
    header.append("HTTP/1.1 ").append(status).append("\r\n");
    addLine(&header, "Server: Tarvolin_4");
    addLine(&header, "Cache-Control: no-cache");
    // The browser's own cookie goes back as it came, unless it could break the header block.
    const QNetworkCookie *sent = request->getCookie("ID");
    const bool echo = sent && std::none_of(sent->value().cbegin(), sent->value().cend(),
                                           [](char c) { return uchar(c) < 0x20 || c == 0x7f || c == ';'; });
    const QNetworkCookie cookie = echo ? *sent
                                       : QNetworkCookie("ID", QByteArray::number(request->getClientData()->id));
    header.append("Set-Cookie: ").append(cookie.toRawForm(QNetworkCookie::Full)).append("\r\n");
    if (!request->socket.isKeepAlive())
        addLine(&header, "Connection: close");
    addLine(&header, "Accept-Ranges: bytes");
    if (extra)
        header.append(*extra);
    if (length > 0 && !contentType.isEmpty())
        header.append("Content-Type: ").append(contentType).append("\r\n");
    header.append("Content-Length: ").append(QByteArray::number(length)).append("\r\n");
    addLine(&header);
    request->socket.write(header, length == 0);
    // A HEAD request is answered as its GET would be, header for header, without the body.
    if (length > 0 && request->method == HTTP_Request::Head)
        request->socket.discardBody();
}
