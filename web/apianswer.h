// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef APIANSWER_H
#define APIANSWER_H

#include <QByteArray>

#include <QString>

class Request;
class PrivateFiles;
class QFileInfo;
class Reply;

// What every answer of the web app's JSON interface has in common.
namespace ApiAnswer {

// The request header that only the app's own page (or a script of its user) sends: a page of
// another site cannot make a browser send it without a preflight, which this server never allows.
constexpr const char *PageHeader = "x-tarvolin-app";

// Whether `request` carries PageHeader.
bool fromOwnPage(const Request &request);

// The folder of the share that the query item "path" of `request` names: its request path
// (freed of dot segments) and its local path below the shared folder `root`.
struct Folder
{
    QString path;
    QString local;
};
// The requested folder; when it is none of the share (missing, a file, private), "404 Not Found"
// is sent through `reply` and the local path is null.
Folder requestedFolder(Reply *reply, Request *request, const QFileInfo *root, const PrivateFiles &privateFiles);

// Sends `document` (JSON) through `reply` as the whole answer with `status`.
void send(Reply *reply, Request *request, const char *status, const QByteArray &document);
// Sends the header of a JSON answer with `status` whose document follows in parts
// (Reply::sendStreamed()) as it is made.
void sendStreamedHeader(Reply *reply, const char *status);
// Sends the status itself as the document: {"status": 423, "message": "Read only"}.
void sendStatus(Reply *reply, Request *request, const char *status);
// Sends a WebDAV multistatus `multistatus` as "207 Multi-Status" with the members that did not
// succeed: {"status": 207, "message": "Multi-Status", "failed": [{"path", "status"}]}.
void sendFailures(Reply *reply, Request *request, const QByteArray &multistatus);
// The document sendStatus() sends, up to its closing brace, for an answer that adds members.
QByteArray statusDocument(const char *status);

}

#endif
