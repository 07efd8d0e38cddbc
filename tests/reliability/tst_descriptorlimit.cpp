// SPDX-License-Identifier: GPL-3.0-or-later
// Connections and the descriptor limit: the server takes the hard limit the system grants, and
// at its limit it waits for a connection to go instead of failing to accept without end.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray Get = "GET /shared.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The soft and the hard limit of open files of process `pid`.
QByteArrayList fileLimits(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray &line : limits.readAll().split('\n')) {
        if (line.startsWith("Max open files"))
            return line.mid(14).simplified().split(' ').mid(0, 2);
    }
    return {};
}

using Connections = std::vector<std::unique_ptr<RawConnection>>;

void openConnections(Connections &all, int count, quint16 port)
{
    for (int i = 0; i < count; ++i) {
        all.push_back(std::make_unique<RawConnection>());
        all.back()->open(port);
    }
}

// Starts the server on `folder` with 256 descriptors, the hard limit too, and the options
// `arguments`; its port, 0 when it did not start.
quint16 startLimited(QProcess &serve, const QString &folder, const QStringList &arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), folder);
    serve.setProcessEnvironment(env);
    serve.start(QStringLiteral("prlimit"), QStringList{"--nofile=256:256", qEnvironmentVariable("TARVOLIN_SERVE"),
                                                       "--address", "127.0.0.1", "--port", "0"}
                                               + arguments + QStringList{folder});
    if (!serve.waitForStarted())
        return 0;
    QByteArray printed;
    const QRegularExpression listening(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
    QRegularExpressionMatch m;
    QTest::qWaitFor([&] {
        printed += serve.readAll();
        m = listening.match(QString::fromUtf8(printed));
        return m.hasMatch();
    }, 20000);
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

// A connection that asks for a file and then takes no more than the start of the answer, so the
// transfer holds its file open: a raw socket with a small receive buffer.
class SlowReader
{
public:
    explicit SlowReader(quint16 port)
        : fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0;
    }
    ~SlowReader() { ::close(fd); }
    bool ask(const QByteArray &request)
    {
        return connected && ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size();
    }
    // The status line and header of the answer, empty when none came in time.
    QByteArray head()
    {
        QByteArray received;
        pollfd wait{fd, POLLIN, 0};
        while (!received.contains("\r\n\r\n") && ::poll(&wait, 1, 20000) > 0) {
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            received.append(chunk, int(n));
        }
        return received.left(received.indexOf("\r\n\r\n") + 2);
    }
    // Takes the rest of what comes until the server closes, then closes too.
    void drain()
    {
        char chunk[65536];
        pollfd wait{fd, POLLIN, 0};
        while (::poll(&wait, 1, 20000) > 0 && ::recv(fd, chunk, sizeof chunk, 0) > 0) {
        }
        ::shutdown(fd, SHUT_RDWR);
    }

private:
    int fd;
    bool connected = false;
};

void stopServer(QProcess &serve)
{
    serve.terminate();
    if (!serve.waitForFinished(10000))
        serve.kill();
}

}

class DescriptorLimit : public QObject
{
    Q_OBJECT
private slots:
    void softLimitIsRaisedToTheHardOne();
    void atTheLimitTheServerWaitsForAConnectionToGo_data();
    void atTheLimitTheServerWaitsForAConnectionToGo();
    void slowClientsOfOneAddressLeaveRoomForOthers();
    void transfersBeyondTheDescriptorsLeftAreAskedToComeBack();
};

void DescriptorLimit::softLimitIsRaisedToTheHardOne()
{
    rlimit own{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 400)
        QSKIP("the hard limit leaves no room above the soft one tried here");
    ServedShare share(ServedShare::Folder, 1000);
    Configuration open;
    rlimit low = own;
    low.rlim_cur = 100; // the server inherits it
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
    const bool started = share.start(open, {QStringLiteral("--connections-per-address"), QStringLiteral("0")});
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &own), 0);
    QVERIFY(started);
    const QByteArrayList limits = fileLimits(share.process().process().processId());
    QCOMPARE(limits.size(), 2);
    QCOMPARE(limits.at(0), limits.at(1));

    // More connections than the inherited limit held descriptors, all served at once.
    Connections all;
    openConnections(all, 150, share.port());
    for (auto &c : all)
        c->send(Get);
    for (auto &c : all)
        QCOMPARE(c->answer().body, share.fileData());
}

void DescriptorLimit::atTheLimitTheServerWaitsForAConnectionToGo_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("connections");
    QTest::addColumn<bool>("queuedAtOnce");
    // About 230 fit; the rest wait in the listening socket's queue. They all come while the
    // server is stopped, so it finds them queued at once, as a busy server does.
    QTest::newRow("the limit it started with") << 256 << 260 << true;
    // Lowered after the start, the limit holds the server back just the same.
    QTest::newRow("a limit lowered from outside") << 160 << 200 << false;
}

void DescriptorLimit::atTheLimitTheServerWaitsForAConnectionToGo()
{
    QFETCH(int, limit);
    QFETCH(int, connections);
    QFETCH(bool, queuedAtOnce);
    // A server held to 256 descriptors, the hard limit too, and more connections than fit.
    QTemporaryDir temp;
    QVERIFY(QFile(temp.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly));
    QProcess serve;
    // All of them from one address, as many as fit.
    const quint16 port = startLimited(serve, temp.path(), {QStringLiteral("--connections-per-address"), QStringLiteral("0")});
    QVERIFY(port);
    const auto stop = qScopeGuard([&] { stopServer(serve); });
    const pid_t pid = pid_t(serve.processId());
    if (limit < 256)
        QCOMPARE(QProcess::execute(QStringLiteral("prlimit"), {"--pid", QString::number(pid), QStringLiteral("--nofile=%1:256").arg(limit)}), 0);

    Connections all;
    if (queuedAtOnce)
        ::kill(pid, SIGSTOP);
    openConnections(all, connections, port);
    if (queuedAtOnce)
        ::kill(pid, SIGCONT);
    QTest::qWait(500);
    const double before = TestSupport::cpuSeconds(pid);
    QTest::qWait(1000);
    QVERIFY2(TestSupport::cpuSeconds(pid) - before < 0.3, "the server spins at its descriptor limit");
    const int open = TestSupport::openDescriptors(pid);
    QVERIFY2(open > 0 && open < limit - 4,
             qPrintable(QStringLiteral("%1 of %2 descriptors in use, none left for files").arg(open).arg(limit)));

    // Those it took are served; once some go, the ones waiting are taken and served as well.
    all.front()->send("GET /a.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
    QVERIFY2(all.front()->answer().statusLine == "HTTP/1.1 200 OK", serve.readAll().constData());
    all.erase(all.begin(), all.begin() + 150); // the rest and their files fit well below the limit
    for (auto &c : all)
        c->send("GET /a.txt HTTP/1.1\r\nHost: localhost\r\n\r\n");
    for (auto &c : all)
        QCOMPARE(c->answer(20000).statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(serve.state(), QProcess::Running);
}

void DescriptorLimit::slowClientsOfOneAddressLeaveRoomForOthers()
{
    rlimit own{};
    QCOMPARE(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_max < 1200)
        QSKIP("the hard limit leaves no room for the connections of this test");
    rlimit raised = own;
    raised.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
    QCOMPARE(setrlimit(RLIMIT_NOFILE, &raised), 0);
    const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &own); });

    QTemporaryDir temp;
    QVERIFY(QFile(temp.filePath(QStringLiteral("a.txt"))).open(QIODevice::WriteOnly));
    QProcess serve;
    const quint16 port = startLimited(serve, temp.path(), {});
    QVERIFY(port);
    const auto stop = qScopeGuard([&] { stopServer(serve); });

    // 1,100 connections from 127.0.0.2, each with the first bytes of a header and then silence,
    // far more than the server's 256 descriptors.
    std::vector<int> slow;
    const auto closeAll = qScopeGuard([&] {
        for (int fd : slow)
            ::close(fd);
    });
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000002);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    for (int i = 0; i < 1100; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        slow.push_back(fd);
        QCOMPARE(::bind(fd, reinterpret_cast<const sockaddr *>(&from), sizeof from), 0);
        QCOMPARE(::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to), 0);
        QCOMPARE(::send(fd, "GET / HTTP/1.1\r\nHo", 18, MSG_NOSIGNAL), ssize_t(18));
    }

    // Another address is served at once, again and again.
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer clock;
        clock.start();
        QTcpSocket other;
        QVERIFY(other.bind(QHostAddress(QStringLiteral("127.0.0.3"))));
        other.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(other.waitForConnected(5000));
        other.write("GET /a.txt HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (other.waitForReadyRead(5000))
            answer += other.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.left(200).constData());
        QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()).constData());
    }
    QCOMPARE(serve.state(), QProcess::Running);
}

void DescriptorLimit::transfersBeyondTheDescriptorsLeftAreAskedToComeBack()
{
    // More connections asking for a file at once than there are descriptors for their files (and
    // the duplicates that send them without copies); none of them reads its answer.
    QTemporaryDir temp;
    const QByteArray data = TestSupport::pattern(2 * 1024 * 1024);
    QVERIFY(TestSupport::writeFile(temp.filePath(QStringLiteral("big.bin")), data));
    QProcess serve;
    // All 200 from one address: the limit per address would refuse most of them first.
    const quint16 port = startLimited(serve, temp.path(), {QStringLiteral("--connections-per-address"), QStringLiteral("0")});
    QVERIFY(port);
    const auto stop = qScopeGuard([&] { stopServer(serve); });

    std::vector<std::unique_ptr<SlowReader>> readers;
    for (int i = 0; i < 200; ++i) {
        readers.push_back(std::make_unique<SlowReader>(port));
        QVERIFY(readers.back()->ask("GET /big.bin HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    }
    // Each takes its answer in turn: a whole file ends its transfer, which gives its descriptors
    // back, and a connection held back meanwhile is taken then.
    int comeBack = 0;
    for (auto &reader : readers) {
        const QByteArray head = reader->head();
        reader->drain();
        if (head.startsWith("HTTP/1.1 503 Service Unavailable\r\n")) {
            ++comeBack;
            QVERIFY2(head.contains("\r\nRetry-After: 1\r\n"), head.constData());
        } else {
            QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\n"), head.constData());
        }
    }
    QVERIFY2(comeBack > 0, "the test did not reach the limit");

    // Once they have gone, the file comes whole.
    readers.clear();
    QCOMPARE(serve.state(), QProcess::Running);
    RawConnection again;
    QVERIFY(again.open(port));
    again.send("GET /big.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const RawAnswer whole = again.answer(20000);
    QCOMPARE(whole.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(whole.body == data);
}

QTEST_GUILESS_MAIN(DescriptorLimit)
#include "tst_descriptorlimit.moc"
