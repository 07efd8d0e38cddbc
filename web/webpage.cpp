// SPDX-License-Identifier: GPL-3.0-or-later
#include "webpage.h"

#include "apianswer.h"
#include "qrcode.h"
#include "server/request.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QFile>

namespace {

// Answers requests below "/_/" with the web app's files, and sends "/" there by a redirect.
// WebPage::reply() goes by the name after "/_/": the QR code is made for the request, the other
// names are looked up in a fixed table and read from the compiled-in resources, and a name found
// in neither way is a 404. Both kinds of content go out through send(), header first.
struct Asset
{
    const char *path; // below "/_/"
    const char *resource;
    const char *type;
};

const Asset assets[] = {
    {"", ":/web/index.html", "text/html; charset=UTF-8"},
    {"app.js", ":/web/app.js", "text/javascript; charset=UTF-8"},
    {"upload.js", ":/web/upload.js", "text/javascript; charset=UTF-8"},
    {"app.css", ":/web/app.css", "text/css; charset=UTF-8"},
};

}

// Compiled into a static library, the resources are made known by hand (outside any namespace).
static void initResources()
{
    Q_INIT_RESOURCE(web);
}

WebPage::WebPage(Request *request)
    : Reply(request)
{
    setObjectName(QStringLiteral("WP"));
    // The resources must be registered before reply() opens a file below ":/web/".
    initResources();
}

void WebPage::reply(QFileInfo *, Configuration *)
{
    // Drops the three characters of "/_/": "/_/app.js" gives "app.js", and "/_/" alone gives the
    // empty name, which the table lists as the page.
    const QString name = request->path().mid(3);
    if (name == QLatin1String("qr.svg")) {
        // The address the browser reached this server by, as its Host names it.
        const QByteArray scheme = request->socket.isEncrypted() ? "https://" : "http://";
        const QString address = QString::fromUtf8(scheme + request->host + "/_/#")
            + QString::fromUtf8(WebText::percentEncoded(request->queryItem(QStringLiteral("path"))));
        send("image/svg+xml", QrCode::svg(address), false);
        return;
    }
    for (const Asset &asset : assets) {
        if (name == QLatin1String(asset.path)) {
            QFile file(QLatin1String(asset.resource));
            file.open(QIODevice::ReadOnly);
            // Only the empty name is the HTML page, so only it gets the content policy.
            send(asset.type, file.readAll(), name.isEmpty());
            return;
        }
    }
    ApiAnswer::sendStatus(this, request, Status::NotFound);
}

void WebPage::send(const char *type, const QByteArray &body, bool page)
{
    contentType = type;
    QByteArray extra = "X-Content-Type-Options: nosniff\r\n";
    // Only the program's own files run in the page, and no other site frames it.
    if (page)
        extra += "Content-Security-Policy: default-src 'self'; img-src 'self' data:; media-src 'self'; "
                 "frame-src 'self'; object-src 'self'; frame-ancestors 'none'; base-uri 'none'\r\n";
    sendHeader(Status::Ok, body.size(), &extra);
    request->socket.write(body, true);
}

WebAppStart::WebAppStart(Request *request)
    : Reply(request)
{
    setObjectName(QStringLiteral("WR"));
}

void WebAppStart::reply()
{
    // After a 303 the browser fetches the new address with GET, whatever method it used here.
    const QByteArray location = "Location: /_/\r\n";
    sendHeader(Status::SeeOther, 0, &location);
}
