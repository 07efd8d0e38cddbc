// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef APICHANGE_H
#define APICHANGE_H

#include "apianswer.h"
#include "server/httprequest.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

class Configuration;

// What a change of the web app asks, from its JSON body: {"path": "/a"} for a new folder or a
// removal, {"from": "/a", "to": "/b", "overwrite": false} for a move or a copy ("overwrite"
// true when left out, as WebDAV's Overwrite header is).
class ChangeBody
{
public:
    // Reads the body of `request`; `paired`: "from" and "to" are asked for, else "path".
    ChangeBody(HTTP_Request &request, bool paired);

    // The status to answer instead of making the change; null when the change may go on.
    const char *refusal() const { return refused; }
    // Makes `request` the WebDAV request of the change: its path, Destination and Overwrite.
    void applyTo(HTTP_Request &request) const;

private:
    const char *refused = nullptr;
    QString path;
    QString destination;
    bool overwrite = true;
};

// POST /_/api/mkdir, /_/api/move, /_/api/copy and /_/api/delete: the change is the WebDAV
// method's, made by that method's reply with every one of its rules (rights, locks by the If
// header, the program's own files, the share's confinement), and its status goes back as it is
// with a JSON document. Only the app's page sends them: a request without its header is
// refused (a page of another site is refused before, by its Origin).
template <class Method, bool Paired>
class ApiChange final : public Method
{
public:
    ApiChange(HTTP_Request *request, const char *code)
        : Method(request)
    {
        this->setObjectName(QLatin1String(code));
    }

    void reply(QFileInfo *root, Configuration *profile) override
    {
        HTTP_Request &asked = *this->request;
        if (!ApiAnswer::fromOwnPage(asked)) {
            sendHeader("403 Forbidden", 0);
            return;
        }
        const ChangeBody body(asked, Paired);
        if (body.refusal()) {
            sendHeader(body.refusal(), 0);
            return;
        }
        body.applyTo(asked);
        // Without folders what lies in a subfolder is not there, at either end of a change.
        const QString shared = root->absoluteFilePath();
        if (this->outOfReach(shared, profile, asked.path()) || this->outOfReach(shared, profile, this->destinationPath())) {
            sendHeader("404 Not Found", 0);
            return;
        }
        Method::reply(root, profile);
    }

    void sendHeader(const char *status, qint64 length, const QByteArray *extra = nullptr) override
    {
        if (length > 0 || extra)
            Method::sendHeader(status, length, extra);
        else
            ApiAnswer::sendStatus(this, this->request, status);
    }

protected:
    // A folder's copy reports each file: the failed ones go back by their paths.
    void sendMultiStatus(const QByteArray &document) override
    {
        ApiAnswer::sendFailures(this, this->request, document);
    }
};

#endif
