// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef RESPONSE_H
#define RESPONSE_H

#include <QByteArray>
#include <QObject>

#include "privatefiles.h"

class Configuration;
class HTTP_Request;
class QFileInfo;
class ServerThread;

// The base of every reply: the reply operations the connection worker calls, and the one
// status line and header block every answer starts with. A reply ends its exchange itself.
class Response : public QObject
{
    Q_OBJECT
public:
    explicit Response(HTTP_Request *request);

    virtual void reply() {}
    virtual void reply(QFileInfo *root, Configuration *conf);
    virtual void reply(QFileInfo *root);
    virtual void sendFile(const QString &path);

    static void addLine(QByteArray *buffer);
    static void addLine(QByteArray *buffer, const char *text);
    // Appends `number` in decimal.
    static void addNumber(QByteArray *buffer, qint64 number);
    // Appends the literal `text`, whose length is known when compiled.
    template <int N>
    static void addText(QByteArray *buffer, const char (&text)[N])
    {
        buffer->append(text, N - 1);
    }
    // A `length` of Streamed: the body's length is not known when the header goes; it follows in
    // chunks (RFC 9112, section 7.1), which the reply frames, or to an HTTP/1.0 client up to the
    // connection's end, which the reply then closes.
    static constexpr qint64 Streamed = -1;
    // A part of a body whose header went with a length of Streamed, framed as the header said;
    // `last` ends the body and the exchange.
    void sendStreamed(QByteArray part, bool last);
    // A reply that answers in another form (the web app's JSON for a WebDAV method's status)
    // takes over each header here.
    virtual void sendHeader(const char *status, qint64 length, const QByteArray *extra = nullptr);
    // The status line and header block that sendHeader() writes, reported to the worker: for an
    // answer that hands it to the channel with its body.
    QByteArray headerBlock(const char *status, qint64 length, const QByteArray *extra = nullptr);
    // Sends `body` as the whole answer, gzip-encoded when the client takes that: the bytes it
    // decodes are the same.
    void sendEncoded(const char *status, const QByteArray &body);
    // Whether the request's If-Match, If-None-Match and If-Unmodified-Since rule out its change
    // of the file at the local path `local` as it is now; then "412 Precondition Failed" is sent.
    bool preconditionFailed(const QString &local);

    QByteArray contentType;
    // The worker whose current reply this is: told the status code and body length of each
    // answer as its header goes out.
    ServerThread *worker = nullptr;

public slots:
    // The end of a body save (the channel's startReply).
    virtual void reply(int code);

protected:
    // The private files of `profile` as they were resolved for an earlier request of this server
    // (of this reply, without a server) while their names stay the same: resolving them costs
    // more system calls than sending a small file.
    const PrivateFiles &privateFiles(const Configuration *profile);
    // Whether the clean request path `path` is out of a client's reach: below the files at the
    // top of the shared folder `root` while `profile` shows no folders. It is not there then.
    static bool outOfReach(const QString &root, const Configuration *profile, const QString &path);

    HTTP_Request *request;

private:
    PrivateFiles resolvedPrivateFiles;
};

#endif
