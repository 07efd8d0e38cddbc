// SPDX-License-Identifier: GPL-3.0-or-later
// Connections that hold their slot without completing a request: silent ones, stalled headers,
// headers trickling in past the limit, kept-alive connections nobody uses, bodies that stop
// coming, TLS handshakes that stop.
// Short limits stand in for the real ones; slow clients that keep sending are still served.
#include "httpconnection.h"
#include "server/tlscontext.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>

using namespace HttpTest;

namespace {

constexpr int IdleMs = 400;
constexpr int StallMs = 400;
constexpr int HeaderMs = 2000;
const Channel::RequestTimeouts Short = {IdleMs, StallMs, HeaderMs};

QByteArrayList bytesOf(const QByteArray &text)
{
    QByteArrayList single;
    for (const char c : text)
        single << QByteArray(1, c);
    return single;
}

}

class RequestTimeouts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void connectionClosesWhenNoRequestCompletes_data();
    void connectionClosesWhenNoRequestCompletes();
    void bodyThatStopsEndsTheSave_data();
    void bodyThatStopsEndsTheSave();
    void stoppedTlsHandshakeIsClosed();

private:
    QTemporaryDir keys;
};

void RequestTimeouts::initTestCase()
{
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
}

void RequestTimeouts::connectionClosesWhenNoRequestCompletes_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<int>("gapMs");   // between two pieces
    QTest::addColumn<int>("answers"); // requests served before the close
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs"); // the close comes in this window after the connection opened

    const QByteArray get = "GET / HTTP/1.1\r\n\r\n";
    QTest::newRow("silent from the start") << QByteArrayList() << 0 << 0 << IdleMs << IdleMs + 1500;
    QTest::newRow("header stops half way") << QByteArrayList{"GET / HTTP/1.1\r\nHo"} << 0 << 0 << StallMs
                                           << StallMs + 1500;
    QTest::newRow("slow header within the limit is served")
        << bytesOf(get) << 80 << 1 << 17 * 80 + IdleMs - 50 << 17 * 80 + IdleMs + 1500;
    QTest::newRow("slow header past the limit")
        << bytesOf("GET /" + QByteArray(23, 'x') + " HTTP/1.1\r\n\r\n") << 80 << 0 << HeaderMs - 50 << HeaderMs + 1500;
    QTest::newRow("kept alive, no next request") << QByteArrayList{get} << 0 << 1 << IdleMs << IdleMs + 1500;
    QTest::newRow("kept alive, requests within the idle time")
        << QByteArrayList{get, get, get} << 250 << 3 << 500 + IdleMs - 50 << 500 + IdleMs + 1500;
}

void RequestTimeouts::connectionClosesWhenNoRequestCompletes()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(int, gapMs);
    QFETCH(int, answers);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);

    Loopback c;
    QVERIFY(c.open());
    c.request.socket.setRequestTimeouts(Short);
    QElapsedTimer clock;
    clock.start();
    qint64 closedAt = -1;
    QObject::connect(&c.client, &QTcpSocket::disconnected, &c.client, [&] { closedAt = clock.elapsed(); });
    for (int i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(gapMs);
        c.send(pieces.at(i));
    }
    QVERIFY(waitUntil([&] { return closedAt >= 0; }, latestMs + 2000));
    // Timers of this length may fire up to 5 % early, and the clocks round to milliseconds.
    QVERIFY2(closedAt >= earliestMs * 9 / 10 && closedAt <= latestMs, qPrintable(QString::number(closedAt)));
    QCOMPARE(c.received.count("HTTP/1.1 200 OK"), answers);
}

void RequestTimeouts::bodyThatStopsEndsTheSave_data()
{
    QTest::addColumn<bool>("halfClose"); // the peer ends its sending side
    QTest::addColumn<int>("earliestMs");
    QTest::addColumn<int>("latestMs");

    QTest::newRow("peer goes silent") << false << IdleMs << IdleMs + 1500;
    QTest::newRow("peer sends no more") << true << 0 << 1000;
}

void RequestTimeouts::bodyThatStopsEndsTheSave()
{
    QFETCH(bool, halfClose);
    QFETCH(int, earliestMs);
    QFETCH(int, latestMs);

    QTemporaryFile target;
    QList<int> results;
    Loopback c;
    c.reply = [&](Request &r) {
        QVERIFY(target.open());
        QObject::connect(&r.socket, &Channel::bodySaved, &r.socket, [&](Channel::SaveResult result) { results << int(result); });
        r.socket.saveFile(&target, r.contentLength);
    };
    QVERIFY(c.open());
    c.request.socket.setRequestTimeouts(Short);
    QElapsedTimer clock;
    clock.start();
    // More than the channel's buffer holds, so the header is served while the body still comes.
    c.send("PUT /x HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" + QByteArray(3000, 'b'));
    QVERIFY(waitUntil([&] { return c.announced == 1; }));
    if (halfClose)
        ::shutdown(int(c.client.socketDescriptor()), SHUT_WR);
    QVERIFY(waitUntil([&] { return !results.isEmpty(); }, latestMs + 2000));
    QVERIFY2(clock.elapsed() >= earliestMs * 9 / 10 && clock.elapsed() <= latestMs,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(results, QList<int>{int(Channel::SaveResult::ReadFailed)});
}

void RequestTimeouts::stoppedTlsHandshakeIsClosed()
{
    const std::shared_ptr<const TlsContext> tls = TlsContext::load(keys.filePath(QStringLiteral("server.crt")),
                                                                   keys.filePath(QStringLiteral("server.key")), {});
    QVERIFY(tls && tls->isUsable());

    Loopback c;
    QVERIFY(c.open());
    c.request.socket.startEncryption(tls);
    c.request.socket.setRequestTimeouts(Short);
    QElapsedTimer clock;
    clock.start();
    // The start of a handshake record announcing 512 bytes, of which none follows.
    c.send(QByteArray::fromHex("1603010200"));
    QVERIFY(c.waitForClose());
    QVERIFY2(clock.elapsed() >= IdleMs * 9 / 10 && clock.elapsed() <= IdleMs + 1500,
             qPrintable(QString::number(clock.elapsed())));
    QVERIFY(c.received.isEmpty());
}

QTEST_GUILESS_MAIN(RequestTimeouts)
#include "tst_requesttimeouts.moc"
