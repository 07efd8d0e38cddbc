// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ACCESSLOG_H
#define ACCESSLOG_H

#include "commandfailure.h"

#include <QFile>
#include <QObject>

struct AnsweredRequest;

// The access log in the common log format, one line per answered request:
//   127.0.0.1 - - [18/Dec/2026:10:00:00 +0000] "GET /a%20b HTTP/1.1" 200 1234
// or the combined one, which adds the Referer and the User-Agent:
//   ... 200 1234 "http://host/" "curl/7.88.1"
// The size is that of the body as it went out. The path is written percent-encoded and without
// its query (it may carry a session's token); credentials, cookies and form fields never reach
// the log.
class AccessLog : public QObject
{
    Q_OBJECT
public:
    enum Format { Common, Combined };

    explicit AccessLog(Format format, QObject *parent = nullptr);

    // Appends to `path`, or writes to standard output when it is "-".
    CommandFailure open(const QString &path);

public slots:
    void write(const AnsweredRequest &request);

private:
    Format format;
    QFile file;
};

#endif
