// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REVERSEPROXY_H
#define REVERSEPROXY_H

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A Debian nginx of the test's own on a free port of 127.0.0.1, in front of a server on
// `upstreamPort`, as a site puts one in front of a share: it passes the client's Host and keeps
// one upstream connection alive, so the requests of different clients follow each other on it.
// Stopped by its PID when the object goes.
class ReverseProxy
{
public:
    ReverseProxy() = default;
    ~ReverseProxy();

    // False when nginx is missing or did not start listening.
    bool start(quint16 upstreamPort);
    QString url(const QString &path = QStringLiteral("/")) const;
    quint16 port() const { return listenPort; }
    // What nginx wrote to its error log: to show when a test fails.
    QByteArray errors() const;

private:
    bool listenOnFreePort(const QString &program, quint16 upstreamPort);
    void stop();

    QTemporaryDir prefix;
    QProcess nginx;
    quint16 listenPort = 0;
};

#endif
