// SPDX-License-Identifier: GPL-3.0-or-later
// A server kept busy by many connections, each asking again the moment it has its answer: a new
// client is still answered within a fraction of a second, and the busy ones go on being served.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QVector>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int Busy = 64;

// A connection that sends `request` again whenever its answer is complete.
class BusyClient
{
public:
    BusyClient(quint16 port, const QByteArray &request)
        : request(request)
    {
        QObject::connect(&tcp, &QTcpSocket::readyRead, &tcp, [this] { take(); });
        QObject::connect(&tcp, &QTcpSocket::connected, &tcp, [this] { tcp.write(this->request); });
        tcp.connectToHost(QHostAddress::LocalHost, port);
    }
    int answers = 0;

private:
    void take()
    {
        received += tcp.readAll();
        for (;;) {
            const int end = received.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = received.left(end).toLower();
            const int at = head.indexOf("content-length: ");
            const int length = at < 0 ? 0 : head.mid(at + 16, head.indexOf('\r', at) - at - 16).toInt();
            if (received.size() < end + 4 + length)
                return;
            received.remove(0, end + 4 + length);
            ++answers;
            tcp.write(request);
        }
    }

    QTcpSocket tcp;
    QByteArray request;
    QByteArray received;
};

}

class BusyServer : public QObject
{
    Q_OBJECT
private slots:
    void newClientIsAnsweredPromptly();
};

void BusyServer::newClientIsAnsweredPromptly()
{
    ServedShare share(ServedShare::Folder, 100);
    const QString folder = share.folder() + QStringLiteral("/share/many");
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < 1000; ++i)
        QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/entry-%1.txt").arg(i), "x"));
    Configuration open;
    QVERIFY(share.start(open));

    // Listings and PROPFINDs of a folder of 1000 entries, a few milliseconds of work each.
    std::vector<std::unique_ptr<BusyClient>> busy;
    for (int i = 0; i < Busy; ++i)
        busy.push_back(std::make_unique<BusyClient>(
            share.port(), i % 2 ? QByteArray("GET /many/ HTTP/1.1\r\nHost: localhost\r\n\r\n")
                                : QByteArray("PROPFIND /many/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\n\r\n")));
    const auto served = [&] {
        int all = 0;
        for (auto &c : busy)
            all += c->answers;
        return all;
    };
    QVERIFY(QTest::qWaitFor([&] { return served() > Busy; }, 60000));
    // How long one answer for each busy connection takes on this machine.
    QElapsedTimer round;
    round.start();
    const int before = served();
    QVERIFY(QTest::qWaitFor([&] { return served() >= before + Busy; }, 60000));
    const qint64 roundMs = round.elapsed();
    const int afterRound = served();

    QVector<qint64> waits;
    for (int probe = 0; probe < 5; ++probe) {
        QElapsedTimer clock;
        clock.start();
        RawConnection fresh; // a client of its own address: the busy ones hold all theirs may
        QVERIFY(fresh.socket().bind(QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(fresh.open(share.port()));
        fresh.send("GET /shared.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QCOMPARE(fresh.answer(20000).body, share.fileData());
        waits.append(clock.elapsed());
        QTest::qWait(200);
    }
    // Served after the next request of every busy connection instead, a probe would wait a whole
    // round. The median, because the first connection of a run also pays for warming up.
    std::sort(waits.begin(), waits.end());
    const qint64 typical = waits.at(waits.size() / 2);
    QVERIFY2(typical * 4 < roundMs, qPrintable(QStringLiteral("%1 ms, a round %2 ms").arg(typical).arg(roundMs)));
    QVERIFY(served() > afterRound);
}

QTEST_GUILESS_MAIN(BusyServer)
#include "tst_busyserver.moc"
