#ifndef HTTPREQUEST_H
#define HTTPREQUEST_H

#include "mobilesocket.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QUrl>

#include <memory>

class ClientData;
class ClientManager;

// One parsed request of a connection; owns the connection's socket channel.
class HTTP_Request
{
public:
    enum Method {
        Unknown = 0, Get, Post, PropFind, Options, Delete, Copy, Put, Move, MkCol, Head, Lock, UnLock
    };

    HTTP_Request();
    ~HTTP_Request();

    // The method word of a method code, "?" for 0.
    static const char *methodName(int code);

    bool start();
    void end();
    ClientData *getClientData();
    void setCookie(const QByteArray &header);
    void addCookie(QByteArray piece);
    QNetworkCookie *getCookie(const QByteArray &name) const;

    // The decoded request path, free of dot segments.
    QString path() const { return url.path(QUrl::FullyDecoded); }
    // The decoded value of a query item of the URL (a form POST's fields are there too).
    QString queryItem(const QString &key) const;

    ClientManager *clients = nullptr;
    MobileSocket socket;
    int singleFile = 0;
    qint64 contentLength = 0;
    int method = Unknown;
    qint64 rangeStart = 0;
    qint64 rangeEnd = 0;
    qint64 rangeSuffix = 0; // "bytes=-N": the last N bytes; start and end are 0 then
    QByteArray contentType;
    QByteArray referer;
    QByteArray host;
    QByteArray userAgent;
    QUrl url;
    QByteArray depth;
    QByteArray destination;
    QByteArray overwrite;
    QList<QNetworkCookie *> cookies;
    ClientData *session = nullptr;

private:
    Q_DISABLE_COPY(HTTP_Request)
    void applyField(const QByteArray &name, const QByteArray &value);
    void parseRange(const QByteArray &value);
    void parseAuthorization(const QByteArray &value);
    // Ends this connection's use of its session, once, and detaches it with its cookies.
    void releaseSession();

    // A session made for this connection alone (no "ID" cookie came); the table owns all others.
    std::unique_ptr<ClientData> ownSession;
};

#endif
