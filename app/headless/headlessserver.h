// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HEADLESSSERVER_H
#define HEADLESSSERVER_H

#include "commandfailure.h"
#include "server/serverhosts.h"
#include "server/trustedproxies.h"
#include "server/webserver.h"

#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class AccessLog;
class Configuration;
class QCommandLineParser;
class QFileInfo;

// The server without a window: shares one folder or file from the command line, on one or more
// addresses, until it is told to stop (SIGINT, SIGTERM) or its traffic limit is reached. Also
// the command line's other jobs: --show-profile and --hash-password.
class HeadlessServer : public QObject
{
    Q_OBJECT
public:
    // What start() returns while the servers listen and the event loop has to run.
    static constexpr int Serving = -1;

    struct ListenAddress
    {
        QHostAddress ip;
        bool optional; // ::1 of "localhost", on a machine that may have no IPv6
    };

    explicit HeadlessServer(QObject *parent = nullptr);
    ~HeadlessServer() override;

    // Carries the command line out after the start-up; the exit status, or Serving.
    int start(const QCommandLineParser &options);

private:
    // The profile the command line names, changed by its options (and saved with --save).
    CommandFailure prepareProfile(const QCommandLineParser &options, const QString &name);
    CommandFailure listen(const QCommandLineParser &options, const QList<ListenAddress> &addresses,
                          const QFileInfo &shared);
    void watchStopSignals();
    // A stop signal: the first lets the transfers under way finish, a second cuts them.
    void stopSignal();
    void serverFinished();
    void printBanner(bool qrCode) const;
    void limitReached(WebServer *server);
    void logRequest(const QString &peer, const char *method, const QString &path) const;

    Configuration *profile = nullptr; // owned by Configuration::confList
    QString origin;                   // where the profile came from, in words
    bool webAppFirst = false;         // --web modern: "/" leads on to the web app
    bool keysAsked = false;           // TLS was asked for on the command line
    TrustedProxies trustedProxies;
    ServerHosts hosts;
    int connectionsPerAddress = WebServer::DefaultConnectionsPerAddress;
    int graceMs = 0;                  // how long a stop lets the transfers under way go on
    bool stopping = false;            // a stop signal came
    std::vector<std::unique_ptr<WebServer>> servers;
    AccessLog *accessLog = nullptr;
};

#endif
