#ifndef ANSWEREDREQUEST_H
#define ANSWEREDREQUEST_H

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
    qint64 length; // of the body
};

#endif
