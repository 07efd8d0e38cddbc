// SPDX-License-Identifier: GPL-3.0-or-later
// Clients that go away, in the ways a connection can end, plain and over TLS: the server closes its
// side (its descriptors come back), idles (its CPU time stays flat) and goes on serving. Both
// programs ignore SIGPIPE, so a download its reader cuts never ends the process.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QProcess>
#include <QSslSocket>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>

#include <sys/socket.h>

namespace {

// Large enough that a download is still under way when its reader leaves.
constexpr qint64 BigFile = 8 * 1024 * 1024;

const QByteArray SmallFile = "a small answer\n";

// How a client leaves.
enum class Way {
    AnsweredThenClosed,     // TLS: the closing alert first
    AnsweredThenReset,
    AnsweredThenHalfClosed, // its sending side only; TLS: without the closing alert
    InTheHeaderThenClosed,
    InTheHeaderThenReset,
    DownloadingThenClosed,
    DownloadingThenReset,
    RightAfterConnecting,
    InTheHelloThenClosed,   // TLS only: part of its first handshake record
    HelloAnsweredThenClosed, // TLS only: the server's answer to its hello came
    HelloAnsweredThenReset,
    CurlAnswered,           // a real client's request and end
};

// The peer's close sends a reset instead of the orderly end.
void resetOnClose(QAbstractSocket &socket)
{
    const linger reset{1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

// Reads until `bytes` came, or the header and the Content-Length it announces when `bytes` is 0.
bool readAnswer(QSslSocket &client, qint64 bytes = 0)
{
    QByteArray received;
    const auto enough = [&] {
        received += client.readAll();
        if (bytes > 0)
            return received.size() >= bytes;
        const int end = received.indexOf("\r\n\r\n");
        const int at = received.indexOf("Content-Length: ");
        return end >= 0 && at >= 0
            && received.size() >= end + 4 + received.mid(at + 16, received.indexOf('\r', at) - at - 16).toInt();
    };
    return QTest::qWaitFor(enough, 10000);
}

// The sockets process `pid` holds open, its listening ones among them.
int openSockets(qint64 pid)
{
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        sockets += QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("socket:")) ? 1 : 0;
    return sockets;
}

// The sockets process `pid` keeps with no client: the fewest seen over a second, as the
// connection of a client that has just gone may take a moment to close on a busy machine.
int idleSocketsOf(qint64 pid)
{
    int fewest = openSockets(pid);
    for (int i = 0; i < 10; ++i) {
        QTest::qWait(100);
        fewest = std::min(fewest, openSockets(pid));
    }
    return fewest;
}

// The signals process `pid` ignores (SigIgn of /proc/PID/status).
quint64 ignoredSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

}

Q_DECLARE_METATYPE(Way)

class LeavingClients : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void bothProgramsIgnoreBrokenPipes_data();
    void bothProgramsIgnoreBrokenPipes();
    void cutDownloadsLeaveTheServerServing_data();
    void cutDownloadsLeaveTheServerServing();
    void serverClosesAndIdlesAfterAClientLeaves_data();
    void serverClosesAndIdlesAfterAClientLeaves();

private:
    ServedShare &share(bool tls) { return tls ? *secure : *plain; }
    // Leaves the server of `tls` in the way `way`; false when the way could not be walked.
    bool leave(bool tls, Way way);

    QTemporaryDir keys;
    std::unique_ptr<ServedShare> plain;
    std::unique_ptr<ServedShare> secure;
    QByteArray hello;
    int idleSockets[2] = {};
};

void LeavingClients::initTestCase()
{
    // As a shell starts the programs: a write to a pipe or socket whose reader went would end them.
    std::signal(SIGPIPE, SIG_DFL);
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    hello = capturedClientHello();
    QVERIFY(!hello.isEmpty());
    for (const bool tls : {false, true}) {
        auto &served = tls ? secure : plain;
        served = std::make_unique<ServedShare>(ServedShare::Folder, BigFile);
        QVERIFY(TestSupport::writeFile(served->folder() + QStringLiteral("/share/small.txt"), SmallFile));
        Configuration profile;
        if (tls) {
            profile.sslMode = 2;
            profile.privateKey = keys.filePath(QStringLiteral("server.key"));
            profile.publicKey = keys.filePath(QStringLiteral("server.crt"));
        }
        QVERIFY(served->start(profile));
        // What serving opens once and keeps (the handshake workers, say) is there before counting.
        QCOMPARE(fetch({QStringLiteral("-k"), served->url(QStringLiteral("/small.txt"))}).body, SmallFile);
        idleSockets[tls] = idleSocketsOf(served->process().process().processId());
    }
}

void LeavingClients::bothProgramsIgnoreBrokenPipes_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");

    const QString folder = plain->folder() + QStringLiteral("/share");
    QTest::newRow("tarvolin-serve") << qEnvironmentVariable("TARVOLIN_SERVE")
                                    << QStringList{"--address", "127.0.0.1", "--port", "0", folder};
    QTest::newRow("tarvolin, the window") << QStringLiteral(TARVOLIN_WINDOW) << QStringList();
}

void LeavingClients::bothProgramsIgnoreBrokenPipes()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);

    QTemporaryDir home;
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Started with SIGPIPE at its default, whatever this test inherited.
    run.start(QStringLiteral("env"), QStringList{QStringLiteral("--default-signal=PIPE"), program} + arguments);
    QVERIFY(run.waitForStarted());
    const auto stop = qScopeGuard([&] {
        run.kill();
        run.waitForFinished();
    });
    const quint64 brokenPipe = quint64(1) << (SIGPIPE - 1);
    QVERIFY2(QTest::qWaitFor([&] { return (ignoredSignals(run.processId()) & brokenPipe) != 0; }, 20000),
             "SIGPIPE is not ignored");
    QCOMPARE(run.state(), QProcess::Running);
}

void LeavingClients::cutDownloadsLeaveTheServerServing_data()
{
    QTest::addColumn<bool>("tls");

    QTest::newRow("plain") << false;
    QTest::newRow("TLS") << true;
}

void LeavingClients::cutDownloadsLeaveTheServerServing()
{
    QFETCH(bool, tls);

    // The reader takes a little and goes; the server writes on into the connection it left.
    const QString url = share(tls).url(QStringLiteral("/shared.bin"));
    for (int i = 0; i < 20; ++i) {
        QProcess cut;
        cut.start(QStringLiteral("sh"),
                  {QStringLiteral("-c"), QStringLiteral("curl -sk --noproxy '*' --max-time 20 '%1' | head -c 1000 >/dev/null").arg(url)});
        QVERIFY(cut.waitForFinished(30000));
        QVERIFY2(share(tls).process().process().state() == QProcess::Running,
                 qPrintable(QStringLiteral("the server ended after %1 cut downloads").arg(i + 1)));
    }
    const RawAnswer whole = fetch({QStringLiteral("-k"), url});
    QCOMPARE(whole.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(whole.body == share(tls).fileData());
}

void LeavingClients::serverClosesAndIdlesAfterAClientLeaves_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<Way>("way");

    for (const bool tls : {false, true}) {
        const char *protocol = tls ? "TLS, " : "plain, ";
        const auto row = [&](const char *name, Way way) {
            QTest::newRow(qPrintable(protocol + QString::fromLatin1(name))) << tls << way;
        };
        row("answered, then closed", Way::AnsweredThenClosed);
        row("answered, then reset", Way::AnsweredThenReset);
        row("answered, then its sending side closed", Way::AnsweredThenHalfClosed);
        row("in the header, then closed", Way::InTheHeaderThenClosed);
        row("in the header, then reset", Way::InTheHeaderThenReset);
        row("downloading, then closed", Way::DownloadingThenClosed);
        row("downloading, then reset", Way::DownloadingThenReset);
        row("right after connecting", Way::RightAfterConnecting);
        row("curl, answered", Way::CurlAnswered);
    }
    QTest::newRow("TLS, in its hello, then closed") << true << Way::InTheHelloThenClosed;
    QTest::newRow("TLS, hello answered, then closed") << true << Way::HelloAnsweredThenClosed;
    QTest::newRow("TLS, hello answered, then reset") << true << Way::HelloAnsweredThenReset;
}

bool LeavingClients::leave(bool tls, Way way)
{
    const quint16 port = share(tls).port();
    if (way == Way::CurlAnswered)
        return fetch({QStringLiteral("-k"), share(tls).url(QStringLiteral("/small.txt"))}).body == SmallFile;

    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    const bool handshakeOnly = way == Way::InTheHelloThenClosed || way == Way::HelloAnsweredThenClosed
        || way == Way::HelloAnsweredThenReset || way == Way::RightAfterConnecting;
    if (tls && !handshakeOnly) {
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        if (!client.waitForEncrypted(10000))
            return false;
    } else {
        client.connectToHost(QHostAddress::LocalHost, port);
        if (!client.waitForConnected(10000))
            return false;
    }

    switch (way) {
    case Way::AnsweredThenClosed:
    case Way::AnsweredThenReset:
    case Way::AnsweredThenHalfClosed:
        client.write("GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (!readAnswer(client))
            return false;
        break;
    case Way::InTheHeaderThenClosed:
    case Way::InTheHeaderThenReset:
        client.write("GET /small.txt HTTP/1.1\r\nHo");
        break;
    case Way::DownloadingThenClosed:
    case Way::DownloadingThenReset:
        client.write("GET /shared.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (!readAnswer(client, 256 * 1024))
            return false;
        break;
    case Way::InTheHelloThenClosed:
        client.write(hello.left(hello.size() / 2));
        break;
    case Way::HelloAnsweredThenClosed:
    case Way::HelloAnsweredThenReset:
        client.write(hello);
        if (!client.waitForReadyRead(10000))
            return false;
        break;
    case Way::RightAfterConnecting:
    case Way::CurlAnswered:
        break;
    }
    if (!client.waitForBytesWritten(5000) && client.bytesToWrite() > 0)
        return false;

    switch (way) {
    case Way::AnsweredThenReset:
    case Way::InTheHeaderThenReset:
    case Way::DownloadingThenReset:
    case Way::HelloAnsweredThenReset:
        resetOnClose(client);
        client.abort();
        break;
    case Way::AnsweredThenHalfClosed:
        // The server closes once it sees the end; the socket here goes only after that.
        ::shutdown(int(client.socketDescriptor()), SHUT_WR);
        return QTest::qWaitFor([&] { return openSockets(share(tls).process().process().processId()) == idleSockets[tls]; },
                               10000);
    default:
        client.disconnectFromHost();
        if (client.state() != QAbstractSocket::UnconnectedState)
            client.waitForDisconnected(5000);
        client.abort();
    }
    return true;
}

void LeavingClients::serverClosesAndIdlesAfterAClientLeaves()
{
    QFETCH(bool, tls);
    QFETCH(Way, way);

    const qint64 pid = share(tls).process().process().processId();
    QVERIFY(leave(tls, way));
    // The connection is read to its end and closed: nothing of it stays behind.
    QTRY_COMPARE_WITH_TIMEOUT(openSockets(pid), idleSockets[tls], 10000);
    const double before = TestSupport::cpuSeconds(pid);
    QTest::qWait(1000);
    const double spent = TestSupport::cpuSeconds(pid) - before;
    QVERIFY2(spent < 0.15, qPrintable(QStringLiteral("%1 s of CPU in a second with no client").arg(spent)));
    QCOMPARE(fetch({QStringLiteral("-k"), share(tls).url(QStringLiteral("/small.txt"))}).body, SmallFile);
}

QTEST_GUILESS_MAIN(LeavingClients)
#include "tst_leavingclients.moc"
