// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WEBSERVER_H
#define WEBSERVER_H

#include "answeredrequest.h"
#include "servercontext.h"

#include <QFileInfo>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QTcpServer>
#include <QTimer>

#include <memory>

class Configuration;
class Connection;
class TlsContext;

// Listens on one address and port and gives every connection a worker of its own.
class WebServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit WebServer(QNetworkAddressEntry *address);
    WebServer(QNetworkAddressEntry *address, Configuration *conf);
    explicit WebServer(WebServer *other);
    ~WebServer() override;

    bool start();
    void stop();
    void stopAll();
    // How long finish() lets the exchanges under way go on, unless told otherwise.
    static constexpr int DefaultGraceMs = 30000;
    // The graceful stop: no more connections (stop()) and no more requests. Every connection
    // closes once the exchange under way is done, an idle one at once; those still open after
    // `graceMs` are cut (stopAll() cuts them at once). finished() follows when none is left.
    void finish(int graceMs = DefaultGraceMs);
    // Connections that finish() let go on are still open.
    bool isFinishing() const;
    void configurationModifyed(Configuration *conf);
    bool loadKeys(Configuration *conf);
    // Whether new connections are served with TLS: SSL mode is on and the key pair was read.
    bool isEncrypted() const { return bool(shared.tls()); }

    // The profile the server runs with; the server counts among its users.
    Configuration *profile() const { return shared.profile(); }
    void setProfile(Configuration *profile);
    // What is shared: a folder, or one file.
    const QFileInfo &content() const { return shared.share(); }
    bool isSingleFile() const { return shared.isSingleFile(); }
    void setContent(const QFileInfo &content, bool singleFile) { shared.setShare(content, singleFile); }
    const QNetworkAddressEntry &address() const { return *listenAddress; }
    // The port start() listens on.
    int port() const { return listenPort; }
    void setPort(int port) { listenPort = port; }
    // The names requests must give in their Host field.
    ServerHosts &hosts() { return shared.hosts(); }
    void setHosts(const ServerHosts &hosts) { shared.hosts() = hosts; }
    void setTrustedProxies(const TrustedProxies &proxies) { shared.trustedProxies() = proxies; }
    // Open connections one peer address may hold, 0 for no limit: far more than a browser opens
    // (six or so per site) or a mounted share, far fewer than it takes to use up the descriptors
    // the others need. A trusted proxy has no limit.
    static constexpr int DefaultConnectionsPerAddress = 64;
    void setConnectionsPerAddress(int limit) { connectionsPerAddress = limit; }
    // What this server's connections share: its sessions, locks, queue, traffic and the rest.
    ServerContext &context() { return shared; }
    // The open connections.
    const QList<Connection *> &connections() const { return workers; }

    // How often, at most, trafficChanged reports the totals.
    static constexpr int TrafficReportMs = 2000;
    qint64 sentTotal() const { return shared.traffic().sentTotal; }
    qint64 receivedTotal() const { return shared.traffic().receivedTotal; }
    qint64 limitBytes() const { return shared.traffic().limitBytes; } // 0 = no limit
    // Counts bytes that this server's owner received on its behalf.
    void addReceived(qint64 n);

signals:
    void dataLimit(WebServer *server);
    void listeningChanged(bool listening);
    // The connections that finish() let go on have all closed.
    void finished();
    // The totals changed; reported while the server listens or connections remain.
    void trafficChanged(qint64 sent, qint64 received);
    // Told by the connections, for the status line and the request log.
    void newConnectionFrom(const QString &address);
    void requestReceived(const QString &address, const char *method, const QString &path);
    void requestAnswered(const AnsweredRequest &request);
    void error(const QString &title, const QString &msg);

public slots:
    void dataLimit();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    // Removes the part files that a process killed while it stored uploads left in the share.
    void sweepPartFiles();
    void reportTraffic();
    // Emits finished() when finish() was called and no connection it let go on is left.
    void checkFinished();
    // Whether enough of the connections have gone that their memory is worth giving back.
    bool mayReturnMemory() const;
    // Near the descriptor limit no connection is taken until one has gone.
    void holdAccepting();
    void releaseAccepting();
    // A connection from `peer` has gone: another one fits.
    void connectionGone(Connection *connection, const QHostAddress &peer);

    std::unique_ptr<QNetworkAddressEntry> listenAddress;
    int listenPort = 0;
    int connectionsPerAddress = DefaultConnectionsPerAddress;
    ServerContext shared;
    QList<Connection *> workers; // live connections; each leaves the list as it goes
    QTimer trafficTimer;
    QTimer grace; // while connections that finish() let go on may still run
    bool finishPending = false; // finish() let connections go on, and finished() is still to come
    // Long enough that a client opening one connection after the other does not cause it each time.
    static constexpr int MemoryReturnMs = 1000;
    static constexpr int BurstWorkers = 64;
    QTimer memoryReturn;
    int peakWorkers = 0; // the most connections at once since memory last went back
    qint64 reportedSent = 0;
    qint64 reportedReceived = 0;
    QHash<QHostAddress, int> openFrom; // open connections by peer address
    // What the start-up sweeps belong to: going before the context's queue, it stops them before
    // the walk threads are waited for.
    QObject sweeps;
    int heldPendingLimit = 0; // the profile's pending-connection limit while accepting is held
    bool limitStopped = false; // the traffic limit was reached since the last start
};

#endif
