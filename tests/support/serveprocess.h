// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVEPROCESS_H
#define SERVEPROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class Configuration;

// A tarvolin-serve process of the test's own, on a free port of 127.0.0.1, with a HOME of its own.
// Stopped by its PID (SIGTERM) when the object goes.
class ServeProcess
{
public:
    // `home` becomes the process's HOME; its profiles live in home + "/.tarvolin/".
    explicit ServeProcess(const QString &home);
    ~ServeProcess();

    // Writes `profile` as home/.tarvolin/Global.conf (or NAME.cnf when `name` is given).
    bool writeProfile(Configuration &profile, const QString &name = QString()) const;

    // Starts sharing `path` and waits until the server says where it listens.
    bool start(const QString &path, const QStringList &arguments = {});
    // Stops with SIGTERM and returns the exit status (-1 when it did not stop in time).
    int stop();

    QString url() const { return baseUrl; }   // e.g. "http://127.0.0.1:40123"
    quint16 port() const { return listenPort; }
    QByteArray output();                       // what it printed so far
    QProcess &process() { return proc; }

private:
    QString home;
    QProcess proc;
    QByteArray printed;
    QString baseUrl;
    quint16 listenPort = 0;
};

// The result of one curl run.
struct CurlResult
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs curl with `arguments` (silent, no proxy, bounded time) and returns what it printed.
CurlResult curl(const QStringList &arguments, int timeoutMs = 60000);

#endif
