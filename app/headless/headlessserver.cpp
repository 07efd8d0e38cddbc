// SPDX-License-Identifier: GPL-3.0-or-later
#include "headlessserver.h"

#include "accesslog.h"
#include "profileoptions.h"
#include "profiletext.h"
#include "secrets.h"
#include "serveoptions.h"
#include "app/keypair.h"
#include "app/replies.h"
#include "app/startup.h"
#include "config/configuration.h"
#include "config/passwordhash.h"
#include "server/webserver.h"
#include "web/qrcode.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QSocketNotifier>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Signals reach the event loop through this pair: the handler may only write a byte.
int stopPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write(2) is one of them. The value of the
// byte means nothing: the reader in watchStopSignals() counts bytes and calls stopSignal() once
// for each, so two runs of this handler in quick succession still count as two stop requests.
void onStopSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &byte, 1);
}

// QTextStream keeps text in a buffer, so while the event loop runs a line shows only after
// flush(). The access log may write to the same standard output through a QFile of its own;
// flushing after each message keeps the two in order.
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

// Lets start() report and leave in one expression. The message goes to standard error, which keeps
// standard output for results, and the status travels back through main() as the exit status: 1
// for usage(), 2 for cannotServe().
int fail(const CommandFailure &failure)
{
    err() << "tarvolin-serve: " << failure.message << '\n';
    err().flush();
    return failure.status;
}

// A request path comes from the network: a control character in it could forge a log line or
// drive the terminal, so those go out percent-encoded.
QString printable(const QString &text)
{
    QString shown;
    // Taken as UCS-4 so that a character outside the 16-bit range is judged as one code point; its
    // two surrogates, looked at singly, would not count as printable.
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isPrint(c)) {
            shown += QString::fromUcs4(&c, 1);
            continue;
        }
        // Encoded byte by byte from UTF-8: an escape character (U+001B) becomes %1B, and U+0085
        // becomes %C2%85. A percent sign already in the text is printable and stays as it is, so
        // the result is for reading, not for decoding.
        for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
            shown += QLatin1Char('%') + QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return shown;
}

// Options that take one value and mean nothing given twice.
CommandFailure checkRepeats(const QCommandLineParser &options)
{
    // An empty valueName marks a switch, which may be repeated without harm. The three names left
    // out here collect lists. For the others QCommandLineParser::value() would quietly take the
    // last value and ignore the rest.
    for (const ServeOptions::Option &option : ServeOptions::table()) {
        if (!option.valueName.isEmpty() && option.name != QLatin1String("address")
            && option.name != QLatin1String("trusted-proxy") && option.name != QLatin1String("host")
            && options.values(option.name).size() > 1)
            return CommandFailure::usage(QStringLiteral("--%1 is given more than once.").arg(option.name));
    }
    return {};
}

using ListenAddress = HeadlessServer::ListenAddress;

CommandFailure readAddresses(const QStringList &values, QList<ListenAddress> *addresses)
{
    for (const QString &value : values) {
        QList<ListenAddress> parsed;
        if (value == QLatin1String("localhost")) {
            // The IPv4 loopback address is required and comes first. Only ::1 is optional, so
            // "localhost" cannot leave listen() without a server.
            parsed = {{QHostAddress(QHostAddress::LocalHost), false}, {QHostAddress(QHostAddress::LocalHostIPv6), true}};
        } else {
            QHostAddress ip;
            if (!ip.setAddress(value))
                return CommandFailure::usage(
                    QStringLiteral("--address %1: not an IPv4 or IPv6 address, nor \"localhost\".").arg(value));
            parsed = {{ip, false}};
        }
        for (const ListenAddress &address : qAsConst(parsed)) {
            if (std::none_of(addresses->cbegin(), addresses->cend(),
                             [&](const ListenAddress &known) { return known.ip == address.ip; }))
                addresses->append(address);
        }
    }
    // Reached with an empty list only when no --address was given, since a value that does not
    // parse has returned above.
    if (addresses->isEmpty())
        addresses->append({QHostAddress(QHostAddress::Any), false}); // IPv4 and IPv6 on one socket
    return {};
}

// Takes single addresses only. An error ends the start, so it does not matter that the values
// before it have already been added.
CommandFailure readTrustedProxies(const QStringList &values, TrustedProxies *proxies)
{
    for (const QString &value : values) {
        QHostAddress ip;
        if (!ip.setAddress(value))
            return CommandFailure::usage(QStringLiteral("--trusted-proxy %1: not an IPv4 or IPv6 address.").arg(value));
        proxies->add(ip);
    }
    return {};
}

CommandFailure readHostNames(const QStringList &values, ServerHosts *hosts)
{
    for (const QString &value : values) {
        if (!hosts->addName(value))
            return CommandFailure::usage(QStringLiteral("--host %1: not a host name.").arg(value));
    }
    return {};
}

// The addresses a client can use for a server listening on `ip`: the machine's own addresses of
// that kind for a wildcard, loopback last (a phone cannot reach it).
QList<QHostAddress> reachableAddresses(const QHostAddress &ip)
{
    const bool any4 = ip == QHostAddress(QHostAddress::AnyIPv4);
    // Any counts as IPv6 here, and the test in the loop lets IPv4 in for it as well. So AnyIPv4
    // finds IPv4 addresses, AnyIPv6 finds IPv6 ones, and Any finds both.
    const bool any6 = ip == QHostAddress(QHostAddress::AnyIPv6) || ip == QHostAddress(QHostAddress::Any);
    if (!any4 && !any6)
        return {ip};
    QList<QHostAddress> found;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        const bool v4 = a.protocol() == QAbstractSocket::IPv4Protocol;
        // Link-local IPv6 addresses are left out because they work only together with the name of
        // a network interface, which differs from one client to the next.
        if ((v4 && (any4 || ip == QHostAddress(QHostAddress::Any))) || (!v4 && any6 && !a.isLinkLocal()))
            found.append(a);
    }
    // The stable variant keeps the system's order within each group. printBanner() makes the QR
    // code from the first URL, so a loopback address may lead only when there is nothing else.
    std::stable_partition(found.begin(), found.end(), [](const QHostAddress &a) { return !a.isLoopback(); });
    return found;
}

// An address as the host part of a URL or "host:port": IPv6 in brackets.
QString hostText(const QHostAddress &ip)
{
    // Without the brackets the port could not be told from the address: ::1 with port 8080 is
    // written [::1]:8080.
    return ip.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + ip.toString() + QLatin1Char(']')
                                                           : ip.toString();
}

// An empty name stands for the global profile. The extensions differ: no name gives Global.conf,
// while "office" gives office.cnf. The result serves both as the key for Startup::findProfile()
// and as the end of the path on disk.
QString profileFileName(const QString &name)
{
    return name.isEmpty() ? QStringLiteral("Global.conf") : name + QStringLiteral(".cnf");
}

}

HeadlessServer::HeadlessServer(QObject *parent)
    : QObject(parent)
{
}

// The member `servers` would otherwise be destroyed only after this body, when the profiles are
// already released, so it is emptied by hand first.
HeadlessServer::~HeadlessServer()
{
    servers.clear(); // a server gives its profile back when it goes
    Startup::releaseProfiles();
}

// Runs in stages, each of which may end the command: jobs that need no server, the shared path,
// option values, the profile, the access log, the keys, and last the sockets. Nothing listens
// until the final stage, so a mistake on the command line is reported before a client can connect.
int HeadlessServer::start(const QCommandLineParser &options)
{
    // A CommandFailure is true when its status is not 0, so this form, used all through the
    // start-up, reads as "if it failed".
    if (CommandFailure failed = checkRepeats(options))
        return fail(failed);

    if (options.isSet(QStringLiteral("hash-password"))) {
        QString password;
        if (CommandFailure failed = Secrets::readPassword(options, QStringLiteral("--hash-password"), &password))
            return fail(failed);
        out() << PasswordHash::printable(PasswordHash::hashed(password)) << '\n';
        return 0;
    }

    const QStringList arguments = options.positionalArguments();
    if (options.isSet(QStringLiteral("show-profile"))) {
        if (arguments.size() > 1)
            return fail(CommandFailure::usage(QStringLiteral("--show-profile takes at most one profile NAME.")));
        // A name given as an argument wins over --profile; with neither, the name is empty and the
        // global profile is shown.
        const QString name = arguments.isEmpty() ? options.value(QStringLiteral("profile")) : arguments.first();
        // This is the same preparation as for serving, so the settings shown include the other
        // options of the command line, and --save writes them here too.
        if (CommandFailure failed = prepareProfile(options, name))
            return fail(failed);
        out() << "Profile: " << origin << '\n';
        for (const QString &line : ProfileText::settings(*profile))
            out() << line << '\n';
        out().flush();
        return 0;
    }

    if (arguments.size() != 1)
        return fail(CommandFailure::usage(QStringLiteral("give exactly one folder or file to share (see --help).")));
    // The share is checked before the profile is prepared, so a mistyped path does not first ask
    // for a password or save anything.
    const QFileInfo shared(arguments.first());
    if (!shared.exists())
        return fail(CommandFailure::cannotServe(shared.filePath() + QStringLiteral(" does not exist.")));
    // Served, an unreadable folder would look empty to every client and a file would fail each time.
    if (!shared.isReadable() || (shared.isDir() && !shared.isExecutable()))
        return fail(CommandFailure::cannotServe(shared.filePath() + QStringLiteral(" cannot be read.")));

    // Checked before anything is asked, made or saved.
    QList<ListenAddress> addresses;
    if (CommandFailure failed = readAddresses(options.values(QStringLiteral("address")), &addresses))
        return fail(failed);
    if (CommandFailure failed = readTrustedProxies(options.values(QStringLiteral("trusted-proxy")), &trustedProxies))
        return fail(failed);
    if (CommandFailure failed = readHostNames(options.values(QStringLiteral("host")), &hosts))
        return fail(failed);
    // Read only when given; otherwise the member keeps its default from the header. readNumber()
    // would refuse the empty text of a missing option.
    if (options.isSet(QStringLiteral("connections-per-address"))) {
        if (CommandFailure failed = ProfileOptions::readNumber(options, QStringLiteral("connections-per-address"), 0,
                                                               1000000, &connectionsPerAddress))
            return fail(failed);
    }
    int graceSeconds = WebServer::DefaultGraceMs / 1000;
    if (options.isSet(QStringLiteral("grace"))) {
        if (CommandFailure failed = ProfileOptions::readNumber(options, QStringLiteral("grace"), 0, 86400, &graceSeconds))
            return fail(failed);
    }
    // The option counts in seconds, the servers in milliseconds. The largest value, 86400 s, gives
    // 86400000 ms, which fits an int.
    graceMs = graceSeconds * 1000;
    if (CommandFailure failed = prepareProfile(options, options.value(QStringLiteral("profile"))))
        return fail(failed);
    const QString logFormat = options.value(QStringLiteral("log-format"));
    if (!logFormat.isEmpty() && logFormat != QLatin1String("common") && logFormat != QLatin1String("combined"))
        return fail(CommandFailure::usage(QStringLiteral("--log-format is common or combined.")));
    // A line for each request on standard output unless --quiet, as people expect of a server
    // run by hand; --log sends them elsewhere.
    if (options.isSet(QStringLiteral("log")) || !options.isSet(QStringLiteral("quiet"))) {
        // The log is a child of this object, so it outlives the servers, which the destructor
        // clears before QObject deletes its children. Without --log-format it writes the common
        // format.
        accessLog = new AccessLog(logFormat == QLatin1String("combined") ? AccessLog::Combined : AccessLog::Common, this);
        const QString target = options.isSet(QStringLiteral("log")) ? options.value(QStringLiteral("log")) : QStringLiteral("-");
        if (CommandFailure failed = accessLog->open(target))
            return fail(failed);
    }
    const QString page = options.value(QStringLiteral("web"));
    if (!page.isEmpty() && page != QLatin1String("classic") && page != QLatin1String("modern"))
        return fail(CommandFailure::usage(QStringLiteral("--web takes \"classic\" or \"modern\".")));
    webAppFirst = page == QLatin1String("modern");
    if (webAppFirst)
        Replies::startAtWebApp();
    QList<QHostAddress> listened;
    for (const ListenAddress &address : qAsConst(addresses))
        listened.append(address.ip);
    // Here an empty string means success. The call has to follow prepareProfile(), which settles
    // the key paths in the profile, and precede listen(), which checks that TLS works with them. A
    // wildcard address is passed on as it is, not as the machine's own addresses.
    const QString keysNotMade = KeyPair::makeOwnWhenMissing(*profile, listened);
    if (!keysNotMade.isEmpty())
        return fail(CommandFailure::cannotServe(QStringLiteral("TLS key pair: ") + keysNotMade));
    if (CommandFailure failed = listen(options, addresses, shared))
        return fail(failed);
    // Until this point SIGINT and SIGTERM keep their default action and end the process at once,
    // for instance at a password prompt. A signal that comes after it but before main() runs the
    // event loop is not lost: its byte waits in the socket.
    watchStopSignals();
    printBanner(options.isSet(QStringLiteral("qr")));
    return Serving;
}

// Fills three members that later steps rely on: `profile`, `keysAsked` and `origin`. With an error
// `profile` may still be null or half changed, so the caller must stop there.
CommandFailure HeadlessServer::prepareProfile(const QCommandLineParser &options, const QString &name)
{
    const QString fileName = profileFileName(name);
    const QString path = Configuration::ConfigDir + fileName;
    // Asked before anything is saved, because --save creates the file and the answer would then
    // always be yes.
    const bool existed = QFileInfo::exists(path);
    Startup::loadGlobalProfile();
    const bool globalNotLoaded = Configuration::FirstRun;
    const QStringList namedBroken = Startup::loadNamedProfiles();
    profile = Startup::findProfile(fileName);
    bool chosen = existed; // the settings were chosen by someone, not only the defaults
    // Only --save may bring a new named profile into being. Without it a mistyped name leaves
    // `profile` null and fails below, instead of serving with settings nobody chose.
    if (!profile && options.isSet(QStringLiteral("save")) && !name.isEmpty()) {
        // A new profile starts as a copy of the global one, as the profile chooser makes it.
        chosen = !globalNotLoaded;
        // The copy counts as chosen only if Global.conf was loaded. If it was not, the copy holds
        // mere defaults, and ProfileOptions::apply() turns uploading and deleting off unless the
        // options ask for them.
        profile = Configuration::getGlobalConfig()->clone();
        profile->setFileName(name);
        profile->name = name;
        // The list owns the new profile from here on, like the others, so nothing in this class
        // deletes it.
        Configuration::confList.append(profile);
    }
    if (!profile)
        return CommandFailure::cannotServe(QStringLiteral("the profile %1 does not exist.").arg(path));
    // A missing Global.conf is a first run with the defaults; a profile file that does not load
    // held the owner's settings, perhaps a password, and the defaults would open the share to all.
    if (existed && (name.isEmpty() ? globalNotLoaded : namedBroken.contains(fileName)))
        return CommandFailure::cannotServe(QStringLiteral("the profile %1 is not a valid profile.").arg(path));

    // A copy from before the options are applied, needed to tell below whether they changed
    // anything. It never enters confList, so the unique_ptr has to free it.
    const std::unique_ptr<Configuration> before(profile->clone());
    // Remembered for listen(): whoever asks for TLS on the command line gets an error when the
    // keys do not work, never plain HTTP.
    keysAsked = options.isSet(QStringLiteral("tls")) || options.isSet(QStringLiteral("tls-cert"));
    if (CommandFailure failed = ProfileOptions::apply(options, *profile, chosen))
        return failed;

    // Comes after apply() has accepted the whole command line, so a refused value never reaches
    // the file. The branches only choose the words of `origin`, which both the banner and
    // --show-profile print.
    if (options.isSet(QStringLiteral("save"))) {
        if (!profile->save())
            return CommandFailure::cannotServe(QStringLiteral("--save: cannot write %1.").arg(path));
        origin = path + QStringLiteral(", saved with the options of this run");
    } else if (!existed) {
        origin = QStringLiteral("none yet, the defaults (--save writes them to %1)").arg(path);
    } else if (!profile->equals(before.get())) {
        origin = path + QStringLiteral(", changed by the options for this run only (--save keeps them)");
    } else {
        origin = path;
    }
    return {};
}

// Makes one server for each address, all with the same profile and content. A server enters
// `servers` only once it listens, so the other methods can take each entry there as started. An
// error on a later address ends the start even though earlier servers already listen.
CommandFailure HeadlessServer::listen(const QCommandLineParser &options, const QList<ListenAddress> &addresses,
                                      const QFileInfo &shared)
{
    for (const ListenAddress &address : qAsConst(addresses)) {
        auto *entry = new QNetworkAddressEntry;
        entry->setIp(address.ip);
        auto server = std::make_unique<WebServer>(entry, profile);
        server->content = QFileInfo(shared.absoluteFilePath());
        server->singleFile = shared.isDir() ? 0 : 1;
        server->trustedProxies = trustedProxies;
        server->hosts = hosts;
        server->connectionsPerAddress = connectionsPerAddress;
        // With port 0 the first server picks one, and every address shares it.
        server->port = servers.empty() ? profile->port : servers.front()->serverPort();
        server->configurationModifyed(profile);
        // Only for TLS asked for on the command line. When the profile alone turns it on and the
        // keys fail, the server starts and printBanner() warns.
        if (keysAsked && !server->isEncrypted())
            return CommandFailure::cannotServe(
                QStringLiteral("%1: the key pair %2 / %3 cannot be used for TLS.")
                    .arg(options.isSet(QStringLiteral("tls")) ? QStringLiteral("--tls") : QStringLiteral("--tls-cert"),
                         profile->privateKey, profile->publicKey));
        if (!server->start()) {
            // The server that failed is not moved into `servers`, so its unique_ptr destroys it
            // when the loop goes on.
            if (address.optional)
                continue;
            return CommandFailure::cannotServe(QStringLiteral("cannot listen on %1:%2: %3.")
                                                   .arg(hostText(address.ip))
                                                   .arg(server->port)
                                                   .arg(server->errorString()));
        }
        connect(server.get(), QOverload<WebServer *>::of(&WebServer::dataLimit), this, &HeadlessServer::limitReached);
        // --verbose prints a request when it is received, the access log when it has been
        // answered. They hang on different signals and may both be on.
        if (options.isSet(QStringLiteral("verbose")))
            connect(server.get(), &WebServer::requestReceived, this, &HeadlessServer::logRequest);
        if (accessLog)
            connect(server.get(), &WebServer::requestAnswered, accessLog, &AccessLog::write);
        // Moving the unique_ptr leaves the server itself where it is, so the connections made
        // above stay valid.
        servers.push_back(std::move(server));
    }
    return {};
}

void HeadlessServer::watchStopSignals()
{
    // Without the socket pair the handlers are not installed. The signals then keep their default
    // action and end the process without letting transfers finish.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, stopPipe) != 0)
        return;
    auto *stopNotifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(stopNotifier, &QSocketNotifier::activated, this, [this] {
        char received[16];
        const ssize_t n = ::read(stopPipe[0], received, sizeof received);
        // Signals close together may be read in one go, and each byte must count: two bytes mean
        // stop, then cut. A failed read gives -1 and the loop does nothing. Bytes beyond 16 stay
        // in the socket and wake the notifier again.
        for (ssize_t i = 0; i < n; ++i)
            stopSignal();
    });
    struct sigaction action = {};
    // The handler is installed last because it writes to stopPipe[1], which must be open by then.
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system can do so, instead of
    // failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// Neither stage ends the event loop itself; serverFinished() does that once no server is finishing
// any more.
void HeadlessServer::stopSignal()
{
    if (stopping) {
        out() << "Cutting the transfers under way.\n";
        out().flush();
        for (const std::unique_ptr<WebServer> &server : servers)
            server->stopAll();
        return;
    }
    stopping = true;
    out() << "Stopping.\n";
    out().flush();
    for (const std::unique_ptr<WebServer> &server : servers) {
        // Queued: a server with nothing to finish reports at once, before the others are told.
        connect(server.get(), &WebServer::finished, this, &HeadlessServer::serverFinished, Qt::QueuedConnection);
        server->finish(graceMs);
    }
    // Printed only if some server still has work after finish(); an idle one is done at once, and
    // promising a wait would mislead.
    if (std::any_of(servers.cbegin(), servers.cend(), [](const auto &server) { return server->isFinishing(); })) {
        out() << "Letting the transfers under way finish, for " << graceMs / 1000
              << " s at most; a second signal cuts them.\n";
        out().flush();
    }
}

// Runs for each server that reports, and only the last one finds nobody finishing. This relies on
// the queued connection: when the first report arrives, finish() has been called on all servers,
// so one not yet told cannot pass for done.
void HeadlessServer::serverFinished()
{
    if (std::none_of(servers.cbegin(), servers.cend(), [](const auto &server) { return server->isFinishing(); }))
        QCoreApplication::exit(0);
}

// Needs a successful listen(), because it describes the share by the first server. Warnings go to
// standard error and are flushed first, so they appear before the banner.
void HeadlessServer::printBanner(bool qrCode) const
{
    const WebServer &first = *servers.front();
    // Mode 1 is the password page, the value that --password-page sets in the profile.
    for (const QString &warning : Startup::missingInstalledFiles(profile->authMode == 1))
        err() << "Warning: " << warning << '\n';
    if (profile->isSSLmode() && !first.isEncrypted()) {
        err() << "Warning: SSL mode is on, but the key pair " << profile->privateKey << " / " << profile->publicKey
              << " cannot be read: TLS is OFF, the server speaks plain HTTP.\n";
    }
    err().flush();

    out() << "Sharing " << (first.singleFile ? "the file " : "the folder ") << first.content.absoluteFilePath() << '\n';
    const QString scheme = first.isEncrypted() ? QStringLiteral("https") : QStringLiteral("http");
    QStringList urls;
    for (const std::unique_ptr<WebServer> &server : servers) {
        // A wildcard address gives one URL for each address found on the machine. The port is
        // asked of the server, since the profile may say 0.
        for (const QHostAddress &a : reachableAddresses(server->address->ip()))
            urls.append(QStringLiteral("%1://%2:%3/").arg(scheme, hostText(a)).arg(server->serverPort()));
    }
    for (const QString &url : qAsConst(urls))
        out() << "  " << url << '\n';
    // A self-signed certificate makes browsers warn; with the fingerprint a user can compare what
    // the browser shows with what this server uses.
    if (first.isEncrypted())
        out() << "TLS certificate SHA-256 fingerprint: " << KeyPair::fingerprint(profile->publicKey) << '\n';
    // Named by their paths: scripts read the URLs above, one line each.
    if (!first.singleFile) {
        out() << "Pages: " << (webAppFirst ? "the web app at /_/, where / leads on; the classic listing below /"
                                           : "the classic listing at /, the web app at /_/")
              << '\n';
    }
    out() << "Authentication: " << ProfileText::protection(*profile) << '\n';
    if (!first.singleFile) {
        out() << "Rights: " << ProfileText::rights(*profile) << '\n';
        if (!profile->isUpload() && !profile->isDelete())
            out() << "  Read-only: --upload and --delete allow changes.\n";
    }
    if (profile->dataLimit > 0)
        out() << "Traffic limit: " << profile->dataLimit << " KB\n";
    out() << "Profile: " << origin << '\n';
    // The first URL belongs to the first address that listens. The list can be empty when a
    // wildcard finds no address on the machine.
    if (qrCode && !urls.isEmpty())
        out() << QrCode::terminalText(urls.first());
    out().flush();
}

// The limit of one server ends them all: the others are stopped too, and the process leaves with
// status 3, which a script can tell from a normal stop.
void HeadlessServer::limitReached(WebServer *s)
{
    // Read before stopAll(), since a server that no longer listens may not know its port.
    const quint16 port = s->serverPort(); // the port really listened on, also when 0 chose it
    for (const std::unique_ptr<WebServer> &server : servers)
        server->stopAll();
    // All figures in KB as byte counts divided by 1000.
    out() << "Max. network traffic limit: " << s->traffic.limitBytes / 1000 << " KB reached\n"
          << "Server stopped on " << s->address->ip().toString() << ':' << port << ".\n"
          << "Sent bytes: " << s->traffic.sentTotal / 1000 << " KB\n"
          << "Received bytes: " << s->traffic.receivedTotal / 1000 << " KB\n";
    out().flush();
    QCoreApplication::exit(LimitReached);
}

// Flushed for every request, so that somebody watching the output sees it at once and not when the
// buffer fills.
void HeadlessServer::logRequest(const QString &peer, const char *method, const QString &path) const
{
    out() << peer << ' ' << method << ' ' << printable(path) << '\n';
    out().flush();
}
