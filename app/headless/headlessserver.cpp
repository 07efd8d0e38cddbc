#include "headlessserver.h"

#include "app/startup.h"
#include "config/configuration.h"
#include "server/webserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signals reach the event loop through this pair: the handler may only write a byte.
int stopPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

const char *authText(int mode)
{
    switch (mode) {
    case 0:
        return "none, open to everybody";
    case 1:
        return "password page";
    case 2:
        return "HTTP Basic (user table)";
    default:
        return "unknown mode, every request refused";
    }
}

const char *allowed(bool on)
{
    return on ? "allowed" : "forbidden";
}

// A request path comes from the network: a control character in it could forge a log line or
// drive the terminal, so those go out percent-encoded.
QString printable(const QString &text)
{
    QString shown;
    for (const uint c : text.toUcs4()) {
        if (QChar::isPrint(c)) {
            shown += QString::fromUcs4(&c, 1);
            continue;
        }
        for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
            shown += QLatin1Char('%') + QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}

}

HeadlessServer::HeadlessServer(QObject *parent)
    : QObject(parent)
{
}

HeadlessServer::~HeadlessServer()
{
    server.reset(); // a server gives its profile back when it goes
    Startup::releaseProfiles();
}

void HeadlessServer::addOptions(QCommandLineParser &parser)
{
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("profile"), QStringLiteral("Use the profile NAME.cnf of the data directory instead of Global.conf."),
         QStringLiteral("NAME")},
        {QStringLiteral("address"), QStringLiteral("Listen on this IPv4 or IPv6 address (default: all IPv4 addresses)."),
         QStringLiteral("ADDRESS")},
        {QStringLiteral("port"), QStringLiteral("Listen on this port (default: the profile's port)."), QStringLiteral("PORT")},
        {QStringLiteral("verbose"), QStringLiteral("Print one line per request: client, method and path.")},
    });
    parser.addPositionalArgument(QStringLiteral("PATH"), QStringLiteral("The folder or file to share."));
}

int HeadlessServer::start(const QCommandLineParser &options)
{
    const QStringList paths = options.positionalArguments();
    if (paths.size() != 1) {
        err() << "tarvolin-serve: give exactly one folder or file to share (see --help).\n";
        return UsageError;
    }
    const QFileInfo shared(paths.first());
    if (!shared.exists()) {
        err() << "tarvolin-serve: " << shared.filePath() << " does not exist.\n";
        return CannotServe;
    }

    const QString profileFile = options.isSet(QStringLiteral("profile"))
        ? options.value(QStringLiteral("profile")) + QStringLiteral(".cnf")
        : QStringLiteral("Global.conf");
    const bool existed = QFileInfo::exists(Configuration::ConfigDir + profileFile);
    Startup::loadGlobalProfile();
    const bool globalBroken = Configuration::FirstRun;
    const QStringList brokenNamed = Startup::loadNamedProfiles();
    profile = Startup::findProfile(profileFile);
    // A missing Global.conf is a first run with the defaults; one that exists but does not load
    // held the owner's settings, perhaps a password, and the defaults would open the share to all.
    const bool broken = options.isSet(QStringLiteral("profile")) ? brokenNamed.contains(profileFile) : globalBroken;
    if (!profile || (existed && broken)) {
        err() << "tarvolin-serve: the profile " << Configuration::ConfigDir << profileFile
              << (existed ? " is not a valid profile.\n" : " does not exist.\n");
        return CannotServe;
    }

    QHostAddress ip(QHostAddress::AnyIPv4);
    if (options.isSet(QStringLiteral("address")) && !ip.setAddress(options.value(QStringLiteral("address")))) {
        err() << "tarvolin-serve: " << options.value(QStringLiteral("address")) << " is not an IP address.\n";
        return UsageError;
    }
    int port = profile->port;
    if (options.isSet(QStringLiteral("port"))) {
        bool ok = false;
        port = options.value(QStringLiteral("port")).toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            err() << "tarvolin-serve: " << options.value(QStringLiteral("port")) << " is not a port number.\n";
            return UsageError;
        }
    }

    auto *entry = new QNetworkAddressEntry;
    entry->setIp(ip);
    server = std::make_unique<WebServer>(entry, profile);
    server->content = QFileInfo(shared.absoluteFilePath());
    server->singleFile = shared.isDir() ? 0 : 1;
    server->port = port;
    server->configurationModifyed(profile);
    if (!server->start()) {
        err() << "tarvolin-serve: cannot listen on " << ip.toString() << ':' << port << ": " << server->errorString()
              << '\n';
        return CannotServe;
    }
    connect(server.get(), QOverload<WebServer *>::of(&WebServer::dataLimit), this, &HeadlessServer::limitReached);
    if (options.isSet(QStringLiteral("verbose")))
        connect(server.get(), &WebServer::requestReceived, this, &HeadlessServer::logRequest);
    watchStopSignals();
    printBanner(*server);
    return 0;
}

void HeadlessServer::watchStopSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return;
    stopNotifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(stopNotifier, &QSocketNotifier::activated, this, [] {
        out() << "Stopping.\n";
        out().flush();
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void HeadlessServer::printBanner(const WebServer &s) const
{
    const QString scheme = s.isEncrypted() ? QStringLiteral("https") : QStringLiteral("http");
    out() << "Sharing " << (s.singleFile ? "the file " : "the folder ") << s.content.absoluteFilePath() << '\n';
    if (profile->isSSLmode() && !s.isEncrypted()) {
        err() << "Warning: SSL mode is on, but the key pair " << profile->privateKey << " / " << profile->publicKey
              << " cannot be read: TLS is OFF, the server speaks plain HTTP.\n";
        err().flush();
    }
    QList<QHostAddress> shown;
    const QHostAddress ip = s.address->ip();
    if (ip == QHostAddress(QHostAddress::AnyIPv4)) {
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                shown.append(a);
        }
    } else {
        shown.append(ip);
    }
    for (const QHostAddress &a : qAsConst(shown)) {
        const QString host = a.protocol() == QAbstractSocket::IPv6Protocol ? '[' + a.toString() + ']' : a.toString();
        out() << "  " << scheme << "://" << host << ':' << s.serverPort() << "/\n";
    }
    out() << "Authentication: " << authText(profile->authMode) << '\n';
    if (!s.singleFile) {
        out() << "Upload: " << allowed(profile->isUpload()) << ", delete: " << allowed(profile->isDelete())
              << ", folders: " << (profile->isFolder() ? "shown" : "hidden") << '\n';
    }
    if (profile->dataLimit > 0)
        out() << "Traffic limit: " << profile->dataLimit << " KB\n";
    out().flush();
}

void HeadlessServer::limitReached(WebServer *s)
{
    const quint16 port = s->serverPort(); // the port really listened on, also when 0 chose it
    s->stopAll();
    // All figures in KB as byte counts divided by 1000.
    out() << "Max. network traffic limit: " << s->traffic.limitBytes / 1000 << " KB reached\n"
          << "Server stopped on " << s->address->ip().toString() << ':' << port << ".\n"
          << "Sent bytes: " << s->traffic.sentTotal / 1000 << " KB\n"
          << "Received bytes: " << s->traffic.receivedTotal / 1000 << " KB\n";
    out().flush();
    QCoreApplication::exit(LimitReached);
}

void HeadlessServer::logRequest(const QString &peer, const char *method, const QString &path) const
{
    out() << peer << ' ' << method << ' ' << printable(path) << '\n';
    out().flush();
}
