// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WINDOWFIXTURE_H
#define WINDOWFIXTURE_H

#include <QHash>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QTcpServer>
#include <QString>
#include <QTemporaryDir>

#include "config/profilestore.h"

class Configuration;

// A data directory of the test's own with a global profile "Default" (and any further
// profiles the test adds) in a store, as the program has them once started.
class Profiles
{
public:
    Profiles();
    ~Profiles();

    Configuration *global() const;
    // A further profile, saved as NAME.cnf and appended to the profile list.
    Configuration *add(const QString &name);
    QString dir() const { return data.path() + QLatin1Char('/'); }
    // The one way the window's parts change and write these profiles.
    ProfileStore *store() { return &profileStore; }

private:
    QTemporaryDir data;
    ProfileStore profileStore;
};

// A loopback address entry as the interface list reports one of a broadcast-capable interface.
QNetworkAddressEntry loopbackEntry(const QString &ip);

// What a GET of `path` with "Connection: close" to ip:port brings until the server closes; empty
// when no connection came about. The Host field names `host`, or the address when it is empty.
QByteArray getUntilClosed(const QHostAddress &ip, quint16 port, const QByteArray &path = "/",
                          const QByteArray &host = QByteArray());

// A port of 127.0.0.1 that nothing listens on right now, and that the kernel hands out to
// no other socket meanwhile.
int freePort();

// A web service of the test's own on 127.0.0.1: answers each GET with the body given for the
// end of its path, and keeps what it was asked.
class FakeService : public QObject
{
public:
    struct Request
    {
        QByteArray target;    // path and query as sent
        QByteArray userAgent;
    };

    FakeService();
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    void answer(const QByteArray &pathEnd, const QByteArray &body) { bodies[pathEnd] = body; }
    // Answers requests for `pathEnd` with a redirect to `location`.
    void redirect(const QByteArray &pathEnd, const QByteArray &location) { redirects[pathEnd] = location; }
    const QList<Request> &received() const { return requests; }

private:
    void serve(QTcpSocket *socket);

    QTcpServer server;
    QHash<QByteArray, QByteArray> bodies;
    QHash<QByteArray, QByteArray> redirects;
    QList<Request> requests;
};

// Types `text` into the next modal dialog's line edit (the port questions) and accepts it.
void answerInput(const QString &text);

#endif
