// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ANSWEREDREQUEST_H
#define ANSWEREDREQUEST_H

#include <QByteArray>
#include <QDateTime>
#include <QString>

// One answered request as an access log may show it: never its query, credentials or cookies.
struct AnsweredRequest
{
    QString peer;
    QDateTime received;
    const char *method;
    QString path;  // decoded, free of dot segments; empty for an unknown method
    int status;    // e.g. 404
    qint64 length; // of the body as it went out: less than announced when the client went
    QByteArray protocol; // of the request line, e.g. "HTTP/1.1"; empty when it names none
    QByteArray referer;
    QByteArray userAgent;
};

#endif
