// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/streamsocket.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <ctime>

#include <sys/socket.h>

namespace {

// For waits in which megabytes may cross the connection; the default of the QTRY macros is five
// seconds.
constexpr int BigTimeoutMs = 20000;

// The CPU time of the calling thread, in milliseconds.
qint64 threadCpuMs()
{
    // Time spent asleep in the event loop does not count here, so an idle wait adds almost nothing
    // while a busy loop adds nearly its whole length. Parts of a millisecond are cut off.
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Hands each accepted descriptor to the socket under test.
class Acceptor : public QTcpServer
{
public:
    explicit Acceptor(StreamSocket &socket) : socket(socket) {}

protected:
    // Replaces the default, which would wrap the descriptor in a QTcpSocket and keep it as a
    // pending connection.
    void incomingConnection(qintptr descriptor) override { socket.setSocketDescriptor(descriptor); }

private:
    StreamSocket &socket;
};

// One loopback connection: the socket under test on the accepting side, a client on the other.
struct Link
{
    // Declared before the acceptor, which keeps a reference to it: members are destroyed in
    // reverse order, so the acceptor goes first.
    StreamSocket server;
    Acceptor acceptor{server};
    QTcpSocket client;
    QByteArray received; // what the client got, when collecting

    // With collect off nothing is added to received. Returns false when listening fails or the
    // connection does not come up in time.
    bool open(bool collect = true)
    {
        if (collect)
            QObject::connect(&client, &QTcpSocket::readyRead, &client, [this] { received += client.readAll(); });
        if (!acceptor.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress::LocalHost, acceptor.serverPort());
        // Both sides are awaited, since the client can be connected before the event loop has
        // accepted the descriptor on the server side.
        return QTest::qWaitFor([this] {
            return client.state() == QAbstractSocket::ConnectedState && server.state() == StreamSocket::Connected;
        });
    }

    // Reads what the server side holds now, as its owner would on readyRead.
    QByteArray takeAll()
    {
        QByteArray all;
        char piece[4096];
        // Zero and negative results both end the loop, so this also returns what was read when the
        // connection is gone.
        for (qint64 n = server.read(piece, sizeof piece); n > 0; n = server.read(piece, sizeof piece))
            all.append(piece, int(n));
        return all;
    }

    // Shuts down one direction on the descriptor itself: the server sees the end of the input,
    // while the client goes on receiving and its QTcpSocket still counts as connected.
    void endClientSending() { ::shutdown(int(client.socketDescriptor()), SHUT_WR); }

    // The client goes with a reset instead of a close.
    void resetClient()
    {
        // Lingering switched on with zero seconds makes the close drop unsent data and send a
        // reset.
        const linger now{1, 0};
        ::setsockopt(int(client.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        client.abort();
    }
};

}

// Each test opens its own Link and drives both ends from one thread. Whatever the peer does
// therefore shows only once the event loop runs, which is what the QTRY macros and qWait are for.
class TestStreamSocket : public QObject
{
    Q_OBJECT
private slots:
    void queuedAnswerReachesPeerThatEndedItsSending_data();
    void queuedAnswerReachesPeerThatEndedItsSending();
    void writesOverATinySendBufferArriveInOrder_data();
    void writesOverATinySendBufferArriveInOrder();
    void resetPeerWhileWritingDisconnectsOnce();
    void heldReadingDoesNotSpin_data();
    void heldReadingDoesNotSpin();
};

void TestStreamSocket::queuedAnswerReachesPeerThatEndedItsSending_data()
{
    QTest::addColumn<int>("answerSize");

    QTest::newRow("answer taken at once") << 1000;
    // Far more than the system's buffers hold: most of it waits in the queue.
    QTest::newRow("answer mostly queued") << 16 * 1024 * 1024;
}

void TestStreamSocket::queuedAnswerReachesPeerThatEndedItsSending()
{
    QFETCH(int, answerSize);
    const QByteArray answer = TestSupport::pattern(answerSize);

    Link link;
    QVERIFY(link.open());
    QSignalSpy finished(&link.server, &StreamSocket::readChannelFinished);
    QSignalSpy gone(&link.server, &StreamSocket::disconnected);
    QByteArray request;
    QObject::connect(&link.server, &StreamSocket::readyRead, &link.server, [&] { request += link.takeAll(); });
    link.client.write("request");
    QTRY_COMPARE(request, QByteArray("request"));

    // The whole size is accepted at once, even for 16 MiB; what the system does not take stays in
    // the queue.
    QCOMPARE(link.server.write(answer.constData(), answer.size()), qint64(answer.size()));
    link.endClientSending();
    QTRY_COMPARE(finished.count(), 1);
    // The end of the input brings no further bytes and does not count as a disconnect, because the
    // answer still has to go out the other way.
    QVERIFY(link.server.atEnd());
    QCOMPARE(request, QByteArray("request"));
    QCOMPARE(gone.count(), 0);

    // Closing has to wait for the queue. If the socket closed at once, the larger answer would
    // arrive cut short.
    link.server.disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(link.client.state() == QAbstractSocket::UnconnectedState, BigTimeoutMs);
    QCOMPARE(link.received.size(), answer.size());
    QVERIFY(link.received == answer);
    QCOMPARE(gone.count(), 1);
    QCOMPARE(link.server.state(), StreamSocket::Unconnected);
}

void TestStreamSocket::writesOverATinySendBufferArriveInOrder_data()
{
    QTest::addColumn<int>("pieceSize");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("vectored"); // each piece written as a header part and a body part
    QTest::addColumn<bool>("gathered"); // all written while gathering, then handed on at once

    // In all 500000 bytes, and below 2000000, 900000 and 656000: each far more than the small send
    // buffer set in the test.
    QTest::newRow("small pieces") << 100 << 5000 << false << false;
    QTest::newRow("pieces larger than the send buffer") << 50000 << 40 << false << false;
    QTest::newRow("vectored pieces") << 3000 << 300 << true << false;
    QTest::newRow("gathered pieces") << 16400 << 40 << true << true;
}

void TestStreamSocket::writesOverATinySendBufferArriveInOrder()
{
    QFETCH(int, pieceSize);
    QFETCH(int, pieces);
    QFETCH(bool, vectored);
    QFETCH(bool, gathered);
    const QByteArray all = TestSupport::pattern(qint64(pieceSize) * pieces);

    Link link;
    QVERIFY(link.open());
    link.server.setSendBufferSize(4096);
    qint64 drained = 0;
    // Counts the bytes reported as sent, to be compared at the end with those that had to wait in
    // the queue.
    QObject::connect(&link.server, &StreamSocket::bytesWritten, &link.server, [&](qint64 n) { drained += n; });

    qint64 queuedByWrites = 0;
    link.server.setGathering(gathered);
    for (int i = 0; i < pieces; ++i) {
        const char *piece = all.constData() + qint64(i) * pieceSize;
        const qint64 before = link.server.bytesToWrite();
        if (vectored) {
            // The split is uneven on purpose of order: 16400 bytes become parts of 5466 and 10934,
            // and a swapped or repeated part would show in the pattern.
            const int head = pieceSize / 3;
            QVERIFY(link.server.write({{piece, head}, {piece + head, pieceSize - head}}));
        } else {
            QCOMPARE(link.server.write(piece, pieceSize), qint64(pieceSize));
        }
        // Only the growth of the queue is added. Of a 50000 byte piece with 4000 taken at once,
        // 46000 count; the 4000 are not reported by bytesWritten.
        queuedByWrites += link.server.bytesToWrite() - before;
    }
    if (gathered) {
        QCOMPARE(link.server.bytesToWrite(), qint64(all.size()));
        // Runs the event loop, so that a socket that sent from its queue while gathering would be
        // caught.
        QTest::qWait(50);
        QCOMPARE(link.received.size(), 0);
        const qint64 before = link.server.bytesToWrite();
        link.server.setGathering(false);
        // This difference is negative. If 8000 of the 656000 gathered bytes go at once, the sum
        // drops to 648000, which is what bytesWritten must then report.
        queuedByWrites += link.server.bytesToWrite() - before;
        QVERIFY2(link.server.bytesToWrite() < all.size(), "nothing went when gathering ended");
    }
    QVERIFY2(link.server.bytesToWrite() > 0, "the send buffer took everything, so no queue was tried");

    QTRY_VERIFY_WITH_TIMEOUT(link.received.size() == all.size(), BigTimeoutMs);
    QVERIFY(link.received == all);
    QCOMPARE(link.server.bytesToWrite(), qint64(0));
    // Holds only if each queued byte is reported exactly once.
    QCOMPARE(drained, queuedByWrites);
}

void TestStreamSocket::resetPeerWhileWritingDisconnectsOnce()
{
    Link link;
    QVERIFY(link.open(false));
    QSignalSpy gone(&link.server, &StreamSocket::disconnected);
    const QByteArray answer = TestSupport::pattern(8 * 1024 * 1024);
    QCOMPARE(link.server.write(answer.constData(), answer.size()), qint64(answer.size()));
    // Without a queue left over, the reset would not strike in the middle of writing.
    QVERIFY(link.server.bytesToWrite() > 0);

    link.resetClient();
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(link.server.state(), StreamSocket::Unconnected);
    // The rest of the answer is dropped with the connection, and from here on reading and writing
    // return -1.
    QCOMPARE(link.server.bytesToWrite(), qint64(0));
    QCOMPARE(link.server.write("more", 4), qint64(-1));
    char byte;
    QCOMPARE(link.server.read(&byte, 1), qint64(-1));
    // Both calls find the socket already unconnected and must not announce it again; the wait
    // afterwards gives a late signal time to arrive.
    link.server.abort();
    link.server.disconnectFromHost();
    QTest::qWait(50);
    QCOMPARE(gone.count(), 1);
}

void TestStreamSocket::heldReadingDoesNotSpin_data()
{
    QTest::addColumn<int>("size"); // sent while reading is held

    QTest::newRow("a few bytes, held") << 100;
    QTest::newRow("more than is held") << 1024 * 1024;
}

void TestStreamSocket::heldReadingDoesNotSpin()
{
    QFETCH(int, size);
    const QByteArray sent = TestSupport::pattern(size);

    Link link;
    QVERIFY(link.open());
    QSignalSpy announced(&link.server, &StreamSocket::readyRead);
    QSignalSpy finished(&link.server, &StreamSocket::readChannelFinished);
    link.server.setReading(false);
    link.client.write(sent);
    // Ensures that the client has handed everything to the system before the quiet period is
    // measured.
    QTRY_VERIFY(link.client.bytesToWrite() == 0);

    // The bytes wait; the loop stays idle instead of being woken for them again and again.
    const qint64 cpuBefore = threadCpuMs();
    QTest::qWait(500);
    const qint64 cpu = threadCpuMs() - cpuBefore;
    // A loop woken again and again for unread bytes would use nearly all of the 500 ms; 150 leaves
    // room for slow machines.
    QVERIFY2(cpu < 150, qPrintable(QStringLiteral("%1 ms of CPU in 500 ms").arg(cpu)));
    QCOMPARE(announced.count(), 0);

    // The peer's end is seen behind a few held bytes; behind more it comes once they are read.
    link.endClientSending();
    // True for the row of 100 bytes, where the end must be noticed although reading is still held.
    if (size < 2048)
        QTRY_COMPARE(finished.count(), 1);

    QByteArray got;
    QObject::connect(&link.server, &StreamSocket::readyRead, &link.server, [&] { got += link.takeAll(); });
    // The client sends nothing more, so resuming has to announce the waiting bytes by itself; no
    // new arrival would do it.
    link.server.setReading(true);
    QTRY_VERIFY_WITH_TIMEOUT(got.size() == sent.size(), BigTimeoutMs);
    QVERIFY(got == sent);
    // For the small row the signal came before, and reading the held bytes must not bring a second
    // one.
    QTRY_COMPARE(finished.count(), 1);
    QVERIFY(link.server.atEnd());
}

QTEST_GUILESS_MAIN(TestStreamSocket)
#include "tst_streamsocket.moc"
