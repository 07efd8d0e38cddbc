// SPDX-License-Identifier: GPL-3.0-or-later
#include "apichange.h"

#include "server/webtext.h"
#include "server/status.h"

#include <QJsonDocument>
#include <QJsonObject>

ChangeBody::ChangeBody(Request &request, bool paired)
{
    // A form's body has gone into the query already; only JSON is a change of the app.
    if (!request.contentType.startsWith("application/json")) {
        refused = Status::UnsupportedMediaType;
        return;
    }
    const qint64 length = request.socket.requestBodyLength();
    const QByteArray bytes = request.socket.read(length);
    // A body beyond what the channel holds is no path a page sends.
    if (bytes.size() != length) {
        request.socket.setKeepAlive(false);
        refused = Status::PayloadTooLarge;
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(bytes).object();
    path = body.value(QLatin1String(paired ? "from" : "path")).toString();
    if (paired) {
        destination = body.value(QLatin1String("to")).toString();
        overwrite = body.value(QLatin1String("overwrite")).toBool(true);
    }
    // Request paths, as a WebDAV client would have named them in its target and Destination.
    if (!path.startsWith(QLatin1Char('/')) || (paired && !destination.startsWith(QLatin1Char('/'))))
        refused = Status::BadRequest;
}

void ChangeBody::applyTo(Request &request) const
{
    request.setPath(path);
    request.destination = destination.isNull() ? QByteArray() : WebText::percentEncoded(destination);
    request.overwrite = overwrite ? "T" : "F";
    // The JSON body is read: the WebDAV request it stands for has none (MKCOL refuses a body).
    request.contentLength = 0;
}
