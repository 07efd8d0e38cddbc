#ifndef ACCESSLOG_H
#define ACCESSLOG_H

#include "commandfailure.h"

#include <QFile>
#include <QObject>

struct AnsweredRequest;

// The access log in the common log format, one line per answered request:
//   127.0.0.1 - - [18/Dec/2026:10:00:00 +0000] "GET /a%20b" 200 1234
// The path is written percent-encoded and without its query; credentials, cookies and form
// fields never reach the log.
class AccessLog : public QObject
{
    Q_OBJECT
public:
    explicit AccessLog(QObject *parent = nullptr);

    // Appends to `path`, or writes to standard output when it is "-".
    CommandFailure open(const QString &path);

public slots:
    void write(const AnsweredRequest &request);

private:
    QFile file;
};

#endif
