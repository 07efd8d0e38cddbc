// SPDX-License-Identifier: GPL-3.0-or-later
#include "webserver.h"

#include "descriptorlimit.h"
#include "folderwalk.h"
#include "partfile.h"
#include "connection.h"
#include "shareroot.h"
#include "tlscontext.h"
#include "config/configuration.h"

#include <QDateTime>

#include <algorithm>

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// How many folder levels below the share the start-up sweep looks for part files left behind.
// Uploads land where people browse, seldom deeper; a bound keeps a share of a huge tree from
// holding a walk thread at every start.
constexpr int SweepDepth = 16;

// The address of the peer of the connected socket `descriptor`; IPv4 peers of a dual-stack
// socket as plain IPv4, so that both ways of writing one count as one.
QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return QHostAddress();
    QHostAddress peer(reinterpret_cast<const sockaddr *>(&address));
    bool mapped = false;
    const quint32 v4 = peer.toIPv4Address(&mapped);
    return mapped && peer.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(v4) : peer;
}

}

WebServer::WebServer(QNetworkAddressEntry *address)
    : WebServer(address, Configuration::getGlobalConfig())
{
}

WebServer::WebServer(QNetworkAddressEntry *address, Configuration *conf)
    : listenAddress(address)
    , shared(conf)
{
    ++conf->useCount;
    if (conf->isSSLmode())
        loadKeys(conf);
    connect(&shared, &ServerContext::newConnectionFrom, this, &WebServer::newConnectionFrom);
    connect(&shared, &ServerContext::requestReceived, this, &WebServer::requestReceived);
    connect(&shared, &ServerContext::requestAnswered, this, &WebServer::requestAnswered);
    // Locks are held while the share is served; a stop lets them all go.
    connect(this, &WebServer::listeningChanged, &shared, [this](bool listening) {
        if (!listening)
            shared.locks().clear();
    });
    // Queued: whoever stops the server on this signal must not delete the channel that reports it.
    shared.traffic().limitReached = [this] {
        limitStopped = true;
        QMetaObject::invokeMethod(this, QOverload<>::of(&WebServer::dataLimit), Qt::QueuedConnection);
    };
    grace.setSingleShot(true);
    connect(&grace, &QTimer::timeout, this, [this] {
        const QList<Connection *> all = workers;
        for (Connection *worker : all) {
            if (worker->isFinishing())
                worker->abort();
        }
    });
    trafficTimer.setInterval(TrafficReportMs);
    connect(&trafficTimer, &QTimer::timeout, this, &WebServer::reportTraffic);
    // The memory of connections that have gone is free, but the allocator keeps what lies between
    // pages still in use: a thousand connections would leave the process that much larger for
    // good. A while after most of them have gone, the free pages go back to the system.
    memoryReturn.setSingleShot(true);
    memoryReturn.setInterval(MemoryReturnMs);
    connect(&memoryReturn, &QTimer::timeout, this, [this] {
        if (!mayReturnMemory())
            return;
        ::malloc_trim(0);
        peakWorkers = workers.size();
    });
}

WebServer::WebServer(WebServer *other)
    : WebServer(new QNetworkAddressEntry(other->address()), other->profile())
{
    shared.setShare(other->content(), other->isSingleFile());
    shared.trustedProxies() = other->shared.trustedProxies();
    shared.hosts() = other->shared.hosts();
    connectionsPerAddress = other->connectionsPerAddress;
}

WebServer::~WebServer()
{
    --profile()->useCount;
    blockSignals(true);
    stopAll();
}

bool WebServer::start()
{
    TrafficCounters &traffic = shared.traffic();
    traffic.stopped = false;
    if (!listen(listenAddress->ip(), quint16(listenPort)))
        return false;
    // Qt listens with a backlog of 50: clients that open many connections at once (a browser
    // with a page of pictures behind a proxy, a load of many users) find the queue full, and
    // each connection dropped there waits for a retransmission, a fifth of a second or more.
    // Listening again on the socket only sets the backlog, to the system's limit.
    ::listen(int(socketDescriptor()), SOMAXCONN);
    // With the totals that reached the limit, the first byte after the start would stop the
    // server again: the limit counts anew.
    if (limitStopped) {
        limitStopped = false;
        traffic.sentTotal = 0;
        traffic.receivedTotal = 0;
    }
    shared.sessions().startTimer();
    trafficTimer.start();
    sweepPartFiles();
    emit listeningChanged(true);
    return true;
}

void WebServer::sweepPartFiles()
{
    if (shared.isSingleFile() || !shared.share().isDir())
        return;
    // Those of writers still running (another server on the share, in this process or another)
    // are locked or younger than this start, and stay.
    FolderWalk::start(
        &sweeps, &shared.requests(),
        [share = shared.share().absoluteFilePath(), before = QDateTime::currentMSecsSinceEpoch()](const std::atomic_bool &cancelled) {
            return PartFile::sweep(ShareRoot(share).folder(QStringLiteral("/")), SweepDepth, before, cancelled);
        },
        [](int) {});
}

void WebServer::stop()
{
    const bool wasListening = isListening();
    close();
    shared.sessions().stopTimer();
    if (wasListening)
        emit listeningChanged(false);
}

void WebServer::stopAll()
{
    stop();
    shared.traffic().stopped = true;
    const QList<Connection *> all = workers;
    workers.clear();
    // Cut before they go, so that a body being stored is discarded by its saver.
    for (Connection *worker : all)
        worker->abort();
    qDeleteAll(all);
    reportTraffic();
    checkFinished();
}

void WebServer::finish(int graceMs)
{
    stop();
    const QList<Connection *> all = workers;
    for (Connection *worker : all)
        worker->finish();
    if (!isFinishing()) {
        emit finished();
        return;
    }
    finishPending = true;
    // A second call, as a close after a stop, gives no more time than the first.
    if (!grace.isActive())
        grace.start(std::max(0, graceMs));
}

bool WebServer::isFinishing() const
{
    return std::any_of(workers.cbegin(), workers.cend(), [](const Connection *worker) { return worker->isFinishing(); });
}

void WebServer::checkFinished()
{
    if (!finishPending || isFinishing())
        return;
    finishPending = false;
    grace.stop();
    emit finished();
}

void WebServer::addReceived(qint64 n)
{
    shared.traffic().receivedTotal += n;
    if (!trafficTimer.isActive())
        trafficTimer.start();
}

void WebServer::setProfile(Configuration *profile)
{
    --shared.profile()->useCount;
    shared.setProfile(profile);
    ++profile->useCount;
}

void WebServer::connectionGone(Connection *connection, const QHostAddress &peer)
{
    workers.removeOne(connection);
    const auto open = openFrom.find(peer);
    if (open != openFrom.end() && --*open <= 0)
        openFrom.erase(open);
    checkFinished();
    // Its descriptor closes before the event loop comes to accept again.
    if (isListening())
        releaseAccepting();
    if (!memoryReturn.isActive() && mayReturnMemory())
        memoryReturn.start();
}

void WebServer::reportTraffic()
{
    const TrafficCounters &traffic = shared.traffic();
    if (traffic.sentTotal != reportedSent || traffic.receivedTotal != reportedReceived) {
        reportedSent = traffic.sentTotal;
        reportedReceived = traffic.receivedTotal;
        emit trafficChanged(reportedSent, reportedReceived);
    }
    // Connections left open by stop() go on moving bytes; after them nothing can change.
    if (!isListening() && workers.isEmpty())
        trafficTimer.stop();
}

void WebServer::configurationModifyed(Configuration *profile)
{
    shared.sessions().configurationChanged(profile);
    setMaxPendingConnections(profile->maxConnections);
    // Read anew every time: the files at the same paths may have been replaced.
    if (profile->isSSLmode()) {
        loadKeys(profile);
    } else {
        shared.setTls(nullptr);
    }
    shared.traffic().limitBytes = profile->dataLimitBytes();
}

bool WebServer::mayReturnMemory() const
{
    // A connection or two that stay (a mounted share, a browser's kept-alive one) must not keep a
    // burst's memory; a steady number coming and going has nothing to give back.
    return workers.isEmpty() || (peakWorkers >= BurstWorkers && workers.size() <= peakWorkers / 4);
}

bool WebServer::loadKeys(Configuration *profile)
{
    shared.setTls(TlsContext::load(profile->publicKey, profile->privateKey, profile->keyPassword.toLatin1()));
    return bool(shared.tls());
}

void WebServer::dataLimit()
{
    reportTraffic();
    emit dataLimit(this);
}

void WebServer::holdAccepting()
{
    pauseAccepting();
    // Pausing alone leaves QTcpServer's accept loop taking connections until the descriptor table
    // is full, and then no file could be opened for them. Without room for a pending connection
    // the loop ends after this one.
    if (maxPendingConnections() > 0) {
        heldPendingLimit = maxPendingConnections();
        setMaxPendingConnections(0);
    }
}

void WebServer::releaseAccepting()
{
    if (maxPendingConnections() == 0) // unless a new profile has set it meanwhile
        setMaxPendingConnections(heldPendingLimit);
    resumeAccepting();
}

void WebServer::incomingConnection(qintptr socketDescriptor)
{
    // A pair that parses but does not fit (a key of another certificate, a key too weak for the
    // TLS library) would fail every handshake: the client learns it at once instead of waiting.
    if (shared.traffic().stopped || (shared.tls() && !shared.tls()->isUsable())) {
        ::close(int(socketDescriptor));
        return;
    }
    const QHostAddress peer = peerOf(socketDescriptor);
    if (connectionsPerAddress > 0 && openFrom.value(peer) >= connectionsPerAddress && !shared.trustedProxies().contains(peer)) {
        // Slow clients of one address must not take the connections of everybody else.
        ::close(int(socketDescriptor));
        return;
    }
    ++openFrom[peer];
    auto *worker = new Connection(shared, this);
    connect(worker, &Connection::gone, this, [this, worker](const QHostAddress &from) { connectionGone(worker, from); });
    worker->open(socketDescriptor, peer);
    // Accepting at the limit fails without end while the listening socket stays readable, which
    // keeps the event loop spinning.
    if (DescriptorLimit::isNear(socketDescriptor, DescriptorLimit::Use::Connection))
        holdAccepting();
    workers.append(worker);
    peakWorkers = std::max(peakWorkers, int(workers.size()));
}
