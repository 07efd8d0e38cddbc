// SPDX-License-Identifier: GPL-3.0-or-later
#include "webserver.h"

#include "descriptorlimit.h"
#include "folderwalk.h"
#include "partfile.h"
#include "serverthread.h"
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
    : address(address)
    , conf(conf)
{
    ++conf->useCount;
    if (conf->isSSLmode())
        loadKeys(conf);
    // Queued: whoever stops the server on this signal must not delete the channel that reports it.
    traffic.limitReached = [this] {
        limitStopped = true;
        QMetaObject::invokeMethod(this, QOverload<>::of(&WebServer::dataLimit), Qt::QueuedConnection);
    };
    grace.setSingleShot(true);
    connect(&grace, &QTimer::timeout, this, [this] {
        const QList<ServerThread *> all = workers;
        for (ServerThread *worker : all) {
            if (worker->isFinishing())
                worker->request.socket.abort();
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
    : WebServer(new QNetworkAddressEntry(*other->address), other->conf)
{
    content = other->content;
    singleFile = other->singleFile;
    trustedProxies = other->trustedProxies;
    hosts = other->hosts;
    connectionsPerAddress = other->connectionsPerAddress;
}

WebServer::~WebServer()
{
    --conf->useCount;
    blockSignals(true);
    stopAll();
}

bool WebServer::start()
{
    traffic.stopped = false;
    if (!listen(address->ip(), quint16(port)))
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
    clients.startTimer();
    trafficTimer.start();
    sweepPartFiles();
    emit listeningChanged(true);
    return true;
}

void WebServer::sweepPartFiles()
{
    if (singleFile || !content.isDir())
        return;
    // Those of writers still running (another server on the share, in this process or another)
    // are locked or younger than this start, and stay.
    FolderWalk::start(
        &sweeps, &requests,
        [share = content.absoluteFilePath(), before = QDateTime::currentMSecsSinceEpoch()](const std::atomic_bool &cancelled) {
            return PartFile::sweep(ShareRoot(share).folder(QStringLiteral("/")), SweepDepth, before, cancelled);
        },
        [](int) {});
}

void WebServer::stop()
{
    const bool wasListening = isListening();
    close();
    clients.stopTimer();
    if (wasListening)
        emit listeningChanged(false);
}

void WebServer::stopAll()
{
    stop();
    traffic.stopped = true;
    const QList<ServerThread *> all = workers;
    workers.clear();
    // Cut before they go, so that a body being stored is discarded by its saver.
    for (ServerThread *worker : all)
        worker->request.socket.abort();
    qDeleteAll(all);
    reportTraffic();
    checkFinished();
}

void WebServer::finish(int graceMs)
{
    stop();
    const QList<ServerThread *> all = workers;
    for (ServerThread *worker : all)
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
    return std::any_of(workers.cbegin(), workers.cend(), [](const ServerThread *worker) { return worker->isFinishing(); });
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
    traffic.receivedTotal += n;
    if (!trafficTimer.isActive())
        trafficTimer.start();
}

const PrivateFiles &WebServer::privateFiles(const Configuration *profile)
{
    resolvedPrivateFiles.refresh(profile);
    return resolvedPrivateFiles;
}

void WebServer::workerGone(const QHostAddress &peer)
{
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
    clients.configurationChanged(profile);
    setMaxPendingConnections(profile->maxConnections);
    // Read anew every time: the files at the same paths may have been replaced.
    if (profile->isSSLmode()) {
        loadKeys(profile);
    } else {
        tls.reset();
    }
    traffic.limitBytes = profile->dataLimitBytes();
}

bool WebServer::mayReturnMemory() const
{
    // A connection or two that stay (a mounted share, a browser's kept-alive one) must not keep a
    // burst's memory; a steady number coming and going has nothing to give back.
    return workers.isEmpty() || (peakWorkers >= BurstWorkers && workers.size() <= peakWorkers / 4);
}

bool WebServer::loadKeys(Configuration *profile)
{
    tls = TlsContext::load(profile->publicKey, profile->privateKey, profile->keyPassword.toLatin1());
    return bool(tls);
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
    if (traffic.stopped || (tls && !tls->isUsable())) {
        ::close(int(socketDescriptor));
        return;
    }
    const QHostAddress peer = peerOf(socketDescriptor);
    if (connectionsPerAddress > 0 && openFrom.value(peer) >= connectionsPerAddress && !trustedProxies.contains(peer)) {
        // Slow clients of one address must not take the connections of everybody else.
        ::close(int(socketDescriptor));
        return;
    }
    ++openFrom[peer];
    auto *worker = new ServerThread(this);
    worker->peerAddress = peer;
    MobileSocket &channel = worker->request.socket;
    StreamSocket &socket = channel.streamSocket();
    socket.setSocketDescriptor(socketDescriptor);
    channel.setKeepAlive(true);
    connect(&socket, &StreamSocket::disconnected, worker, &QObject::deleteLater);
    // Accepting at the limit fails without end while the listening socket stays readable, which
    // keeps the event loop spinning.
    if (DescriptorLimit::isNear(socketDescriptor, DescriptorLimit::Use::Connection))
        holdAccepting();

    worker->conf = &conf;
    worker->content = &content;
    worker->workers = &workers;
    worker->request.clients = &clients;
    worker->request.queue = &requests;
    worker->request.server = this;
    worker->request.singleFile = singleFile;
    channel.setCounters(&traffic);
    workers.append(worker);
    peakWorkers = std::max(peakWorkers, int(workers.size()));

    connect(&channel, &MobileSocket::headerReady, worker,
            [this, worker] { requests.add(worker, !worker->hasServed()); });

    if (tls)
        channel.startEncryption(tls);
}
