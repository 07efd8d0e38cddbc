// SPDX-License-Identifier: GPL-3.0-or-later
#include "apianswer.h"

#include "jsontext.h"
#include "server/request.h"
#include "server/privatefiles.h"
#include "server/reply.h"
#include "server/sharepath.h"
#include "server/status.h"

#include <QFileInfo>

#include <QUrl>
#include <QXmlStreamReader>

namespace ApiAnswer {

// Turns results into the JSON answers of the web app's interface and resolves the folder a request
// asks for. statusDocument() makes an object left open, which sendStatus() closes at once and
// sendFailures() first extends with a list. Both go out through send(), which writes the header
// before the body.
bool fromOwnPage(const Request &request)
{
    return !request.socket.header().value(PageHeader).isNull();
}

Folder requestedFolder(Reply *reply, Request *request, const QFileInfo *root, const PrivateFiles &privateFiles)
{
    Folder folder;
    folder.path = SharePath::clean(request->queryItem(QStringLiteral("path")));
    folder.local = SharePath::local(root->absoluteFilePath(), folder.path);
    // A private folder gets the same 404 as a missing one, so the answer does not tell them apart.
    if (privateFiles.covers(folder.local) || !QFileInfo(folder.local).isDir()) {
        sendStatus(reply, request, Status::NotFound);
        // The null path is the caller's sign that an answer has gone out and that it must not send
        // another.
        folder.local = QString();
    }
    return folder;
}

namespace {

void sendHeader(Reply *reply, const char *status, qint64 length)
{
    reply->contentType = "application/json";
    const QByteArray nosniff = "X-Content-Type-Options: nosniff\r\n";
    // Called as the reply's own sendHeader() may be: the base's writes the header.
    reply->Reply::sendHeader(status, length, &nosniff);
}

}

void send(Reply *reply, Request *request, const char *status, const QByteArray &document)
{
    sendHeader(reply, status, document.size());
    request->socket.write(document, true);
}

void sendStreamedHeader(Reply *reply, const char *status)
{
    sendHeader(reply, status, Reply::Streamed);
}

QByteArray statusDocument(const char *status)
{
    const QByteArray line(status);
    // Needs a three-digit code, a space and the text: "423 Locked" gives the number 423 and the
    // message "Locked".
    QByteArray document = "{\"status\":" + line.left(3) + ",\"message\":";
    JsonText::appendString(&document, line.mid(4));
    return document;
}

void sendFailures(Reply *reply, Request *request, const QByteArray &multistatus)
{
    const char *status = Status::MultiStatus;
    QByteArray document = statusDocument(status);
    Reply::addText(&document, ",\"failed\":[");
    bool first = true;
    QString href;
    QXmlStreamReader reader(multistatus);
    // Malformed XML ends the loop too; the failures found up to there are still sent.
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("href")) {
            // Kept until the status that follows it, since the two are separate elements.
            href = reader.readElementText();
        } else if (reader.name() == QLatin1String("status")) {
            // "HTTP/1.1 412 Precondition Failed"
            const QString line = reader.readElementText().section(QLatin1Char(' '), 1);
            // "201 Created" is passed over here, while "412 Precondition Failed" is listed.
            if (line.startsWith(QLatin1Char('2')))
                continue;
            if (!first)
                document.append(',');
            first = false;
            Reply::addText(&document, "{\"path\":");
            // The href is percent-encoded and the page gets the plain path: "/a%20b" becomes "/a
            // b".
            JsonText::appendString(&document, QUrl::fromEncoded(href.toUtf8()).path(QUrl::FullyDecoded));
            Reply::addText(&document, ",\"status\":");
            JsonText::appendString(&document, line);
            document.append('}');
        }
    }
    Reply::addText(&document, "]}");
    send(reply, request, status, document);
}

void sendStatus(Reply *reply, Request *request, const char *status)
{
    send(reply, request, status, statusDocument(status) + '}');
}

}
