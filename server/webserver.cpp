#include "webserver.h"

#include "serverthread.h"
#include "config/configuration.h"

#include <QFile>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslKey>

#include <algorithm>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Descriptors kept free for what serving needs besides the connections: the files being sent
// or stored, the profile, the thumbnails, the libraries' own; a sixteenth of a small limit.
constexpr rlim_t SpareDescriptors = 64;

// Descriptors are handed out lowest first, so a connection this high means the process is about
// to run out. Accepting at the limit fails without end while the listening socket stays readable,
// which keeps the event loop spinning.
bool nearDescriptorLimit(qintptr descriptor)
{
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
        && rlim_t(descriptor) + std::min(SpareDescriptors, limit.rlim_cur / 16) >= limit.rlim_cur;
}

// Forward-secret key exchange with authenticated encryption only: a recorded session stays
// unreadable when the key leaks later, and no CBC padding can be probed. TLS 1.3 has no others.
QList<QSslCipher> strongCiphers()
{
    QList<QSslCipher> strong;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers()) {
        const QString name = cipher.name();
        const bool ephemeral = (name.startsWith(QLatin1String("ECDHE-")) || name.startsWith(QLatin1String("DHE-")))
            && !name.contains(QLatin1String("PSK"));
        const bool aead = name.contains(QLatin1String("GCM")) || name.contains(QLatin1String("CHACHA20"));
        if (name.startsWith(QLatin1String("TLS_")) || (ephemeral && aead))
            strong.append(cipher);
    }
    return strong;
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
    trafficTimer.setInterval(TrafficReportMs);
    connect(&trafficTimer, &QTimer::timeout, this, &WebServer::reportTraffic);
    // The memory of connections that have gone is free, but the allocator keeps what lies between
    // pages still in use: a thousand connections would leave the process that much larger for
    // good. Once no connection is left for a while, the free pages go back to the system.
    memoryReturn.setSingleShot(true);
    memoryReturn.setInterval(MemoryReturnMs);
    connect(&memoryReturn, &QTimer::timeout, this, [this] {
        if (workers.isEmpty())
            ::malloc_trim(0);
    });
}

WebServer::WebServer(WebServer *other)
    : WebServer(new QNetworkAddressEntry(*other->address), other->conf)
{
    content = other->content;
    singleFile = other->singleFile;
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
    clients.startTimer();
    trafficTimer.start();
    emit listeningChanged(true);
    return true;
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
    qDeleteAll(all);
    reportTraffic();
}

void WebServer::addReceived(qint64 n)
{
    traffic.receivedTotal += n;
    if (!trafficTimer.isActive())
        trafficTimer.start();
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

bool WebServer::loadKeys(Configuration *profile)
{
    tls.reset();
    QFile certFile(profile->publicKey);
    if (!certFile.open(QIODevice::ReadOnly))
        return false;
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    QFile keyFile(profile->privateKey);
    if (!keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray pem = keyFile.readAll();
    const QByteArray phrase = profile->keyPassword.toLatin1();
    QSslKey parsed(pem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey, phrase);
    if (parsed.isNull())
        parsed = QSslKey(pem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey, phrase);
    // A pair that does not parse would only fail every handshake: serve plain, as without keys.
    if (parsed.isNull() || certificate.isNull())
        return false;
    static const QList<QSslCipher> ciphers = strongCiphers();
    tls = std::make_unique<QSslConfiguration>(QSslConfiguration::defaultConfiguration());
    tls->setProtocol(QSsl::TlsV1_2OrLater);
    tls->setCiphers(ciphers);
    tls->setPrivateKey(parsed);
    tls->setLocalCertificate(certificate);
    tls->setPeerVerifyMode(QSslSocket::VerifyNone);
    // No client certificate is asked for, so no authority needs to be known.
    tls->setCaCertificates({});
    return true;
}

void WebServer::dataLimit()
{
    reportTraffic();
    emit dataLimit(this);
}

void WebServer::incomingConnection(qintptr socketDescriptor)
{
    if (traffic.stopped) {
        ::close(int(socketDescriptor));
        return;
    }
    auto *worker = new ServerThread(this);
    MobileSocket &channel = worker->request.socket;
    QSslSocket &socket = channel.sslSocket();
    if (!socket.setSocketDescriptor(socketDescriptor, QAbstractSocket::ConnectedState, QIODevice::ReadWrite)) {
        delete worker;
        return;
    }
    channel.setKeepAlive(true);
    connect(&socket, &QSslSocket::disconnected, worker, &QObject::deleteLater);
    if (nearDescriptorLimit(socketDescriptor))
        pauseAccepting();
    // The worker's descriptor is closed by then, so another connection fits.
    connect(worker, &QObject::destroyed, this, [this] {
        if (isListening())
            resumeAccepting();
        if (workers.isEmpty() && !memoryReturn.isActive())
            memoryReturn.start();
    });

    worker->conf = &conf;
    worker->content = &content;
    worker->workers = &workers;
    worker->request.clients = &clients;
    worker->request.queue = &requests;
    worker->request.server = this;
    worker->request.singleFile = singleFile;
    channel.setCounters(&traffic);
    workers.append(worker);

    if (traffic.limitBytes > 0)
        channel.setReadBufferSize(MobileSocket::BufferSize);
    // Queued: whoever stops the server on this signal must not delete the channel that emits it.
    connect(&channel, &MobileSocket::dataLimit, this, QOverload<>::of(&WebServer::dataLimit), Qt::QueuedConnection);
    connect(worker, &ServerThread::newConnection, this, &WebServer::newConnectionFrom);
    connect(worker, &ServerThread::requestReceived, this, &WebServer::requestReceived);
    connect(worker, &ServerThread::requestAnswered, this, &WebServer::requestAnswered);
    connect(worker, &ServerThread::error, this, &WebServer::error);
    connect(&channel, &MobileSocket::headerReady, worker,
            [this, worker] { requests.add(worker, !worker->hasServed()); });

    if (tls) {
        // A pair that parses but does not fit (a key of another certificate, a key too weak for
        // the TLS library) fails before the handshake and leaves the socket plain: the client
        // would wait for a handshake that never comes, so the connection is closed instead.
        connect(
            &socket, &QSslSocket::errorOccurred, &socket,
            [&socket] {
                if (!socket.isEncrypted())
                    socket.abort();
            },
            Qt::QueuedConnection);
        socket.setSslConfiguration(*tls);
        socket.startServerEncryption();
    }
}
