// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REQUEST_H
#define REQUEST_H

#include "byterange.h"
#include "channel.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkCookie>
#include <QUrl>

#include <memory>

class Session;
class SessionTable;
class ServerContext;

// One parsed request of a connection; owns the connection's socket channel.
class Request
{
public:
    enum Method {
        Unknown = 0, Get, Post, PropFind, Options, Delete, Copy, Put, Move, MkCol, Head, Lock, UnLock, PropPatch, Patch
    };

    Request();
    ~Request();

    // The method word of a method code, "?" for 0.
    static const char *methodName(int code);

    bool start();
    void end();
    // The session of this request's "ID" cookie; a fresh one when it names none the server issued.
    Session *getClientData();
    // Moves this request to `renewed`, a session the table counts this request in already.
    void changeSession(Session *renewed);
    void setCookie(const QByteArray &header);
    void addCookie(QByteArray piece);
    QNetworkCookie *getCookie(const QByteArray &name) const;

    // The address the request comes from: the peer's, or the one a trusted proxy names.
    QHostAddress clientAddress() const;
    // The decoded request path, free of dot segments.
    const QString &path() const { return requestPath; }
    // Points the request at the request path `path`, freed of dot segments here: for a reply
    // that takes its paths from the body and hands the request to the reply of a method.
    void setPath(const QString &path);
    // The decoded value of a query item of the URL (a form POST's fields are there too).
    QString queryItem(const QString &key) const;

    SessionTable *clients = nullptr;
    // What the exchanges of the server this request came to share; null for a request driven
    // without a server.
    ServerContext *context = nullptr;
    Channel socket;
    int singleFile = 0;
    qint64 contentLength = 0;
    int method = Unknown;
    bool oldVersion = false; // an HTTP/1.0 request: it keeps its connection only when it asks to
    ByteRange range;
    QByteArray contentType;
    QByteArray referer;
    QByteArray origin;
    QByteArray host;
    QByteArray forwardedFor; // "X-Forwarded-For", which counts only from a trusted proxy
    QByteArray userAgent;
    QUrl url; // the target's query; user information from "Authorization: Basic"
    QByteArray depth;
    QByteArray destination;
    QByteArray overwrite;
    QByteArray ifHeader;  // "If": the state tokens and entity tags a WebDAV change is conditional on
    QByteArray lockToken; // "Lock-Token" of an UNLOCK
    QByteArray timeout;   // "Timeout" of a LOCK
    QByteArray ocMtime;   // "X-OC-Mtime" of a PUT: the file's modification time, in seconds since 1970
    QByteArray bearerToken; // "Authorization: Bearer": the Java client's token
    QList<QNetworkCookie *> cookies;
    Session *session = nullptr;
    // Session::grantFor() of the users entry that let this request in, by its Basic
    // credentials or the Java client's token; empty otherwise.
    QByteArray accessGrant;

private:
    Q_DISABLE_COPY(Request)
    // Takes in the request target of `size` bytes at `target`.
    void setTarget(const char *target, int size);
    void applyField(const QByteArray &name, const QByteArray &value);
    // The options of a Connection field.
    void applyConnection(const QByteArray &options);
    void parseAuthorization(const QByteArray &value);
    // Ends this request's use of its session, once, and detaches it with its cookies.
    void releaseSession();

    QString requestPath;
    // The session of a request without a session table (a parser driven on its own).
    std::unique_ptr<Session> ownSession;
};

#endif
