// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/channel.h"
#include "server/tlscontext.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <algorithm>

#include <sys/socket.h>

#include <fcntl.h>
#include <sched.h>

namespace {

// What a file transfer may keep queued in the socket: the high-water mark plus one large chunk,
// which over TLS goes as four records of at most 16 KiB, each with its own framing (a 5-byte
// header, an explicit nonce or inner type, and a 16-byte tag: 30 bytes at most).
constexpr qint64 QueueBound = 1000000 + 64 * 1024 + 4 * 30;

// An upper bound for waits on transfers of several megabytes, which could outlast the five seconds
// QTRY_VERIFY allows by default. A wait ends as soon as its condition holds, so a larger value
// costs time only in a failing run.
constexpr int BigTimeoutMs = 20000;

const QByteArray Closing("\r\n--XyZ"); // the text that follows the file data of an upload

// A self-signed key pair made for this run, for the channel's side of TLS connections.
struct TlsKeys
{
    // Stays null until make() gets as far as loading. Links hold a plain pointer to this struct,
    // so it has to outlive the connections opened with it.
    std::shared_ptr<const TlsContext> context;

    // Writes the pair into `dir` and loads it back from there, so the folder must exist and be
    // writable. The null check comes first because load() hands back a pointer, and a context that
    // exists may still not be usable.
    bool make(const QString &dir)
    {
        if (!TestSupport::makeKeyPair(dir))
            return false;
        context = TlsContext::load(dir + QStringLiteral("/server.crt"), dir + QStringLiteral("/server.key"), {});
        return context && context->isUsable();
    }
};

// Hands the accepted descriptor to the channel, as the server's worker does, and starts its
// side of TLS when keys are given.
class Acceptor : public QTcpServer
{
public:
    explicit Acceptor(Channel &channel) : channel(channel) {}
    // Null means a plain connection. It is read when a connection arrives, so it has to be set
    // before the client connects; Link::open() sets it before it even listens.
    const TlsKeys *tls = nullptr;

protected:
    // The base class is not called and no pending connection is queued, so no QTcpSocket competes
    // for the descriptor. It runs from the event loop, which means a test has to spin the loop
    // before the channel is connected. The descriptor goes in first because the encryption needs a
    // connection to run on. A second client would be handed to the same channel, so a Link serves
    // one client.
    void incomingConnection(qintptr descriptor) override
    {
        channel.streamSocket().setSocketDescriptor(descriptor);
        if (tls)
            channel.startEncryption(tls->context);
    }

private:
    Channel &channel;
};

// One loopback connection: the channel on the accepting side, a client on the other; plain, or
// TLS when keys are given.
struct Link
{
    // Collect drains the client into `received` whenever bytes arrive, so the channel is not held
    // up by its reader. OnDemand leaves them in the client's socket until the test reads; together
    // with setReadBufferSize() this fills the system's buffers and makes the channel wait.
    enum Reading { Collect, OnDemand };

    // Declared before the channel, which gets a pointer to it: members are destroyed in reverse
    // order, so the counters are still there while the channel is torn down. The acceptor holds a
    // reference to the channel and follows it for the same reason.
    TrafficCounters traffic;
    Channel channel;
    Acceptor acceptor{channel};
    QSslSocket client;
    QByteArray received; // what the client got, when collecting
    // Total of what went through send(), which compares it with the bytes the channel's side has
    // seen. Bytes written straight to `client` are missing from it, so a test that writes that way
    // first and then calls send() would wait for an equality that cannot come.
    qint64 sent = 0;

    Link() { channel.setCounters(&traffic); }

    bool open(Reading reading = Collect, const TlsKeys *tls = nullptr)
    {
        if (reading == Collect)
            QObject::connect(&client, &QTcpSocket::readyRead, &client, [this] { received += client.readAll(); });
        acceptor.tls = tls;
        // No port is given, so the system picks a free one and serverPort() is known only from
        // here on. Tests running side by side therefore do not collide.
        if (!acceptor.listen(QHostAddress::LocalHost))
            return false;
        if (tls) {
            // The certificate is self-signed and would fail verification. The mode has to be set
            // before the handshake starts.
            client.setPeerVerifyMode(QSslSocket::VerifyNone);
            client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), acceptor.serverPort());
        } else {
            client.connectToHost(QHostAddress::LocalHost, acceptor.serverPort());
        }
        // Both ends live in this thread, so the wait has to run the event loop; a blocking wait
        // would keep the acceptor from getting its descriptor. Checking the client alone is not
        // enough: the kernel completes the connection before incomingConnection() has run, so the
        // channel may still have no socket. With TLS, either side can finish its handshake before
        // the other.
        return QTest::qWaitFor([this, tls] {
            return client.state() == QAbstractSocket::ConnectedState
                && channel.streamSocket().state() == StreamSocket::Connected
                && (!tls || (client.isEncrypted() && channel.isEncrypted()));
        });
    }

    // Returns once the bytes reached the channel's side and the channel had its turn to take
    // them: read by the channel, or waiting in its socket.
    bool send(const QByteArray &bytes)
    {
        client.write(bytes);
        sent += bytes.size();
        // Bytes the channel has read are counted in receivedTotal, the others still wait in its
        // socket; their sum grows to `sent` wherever the channel stops reading. After "GET /a
        // HTTP/1.1\r\n" (17 bytes) and "Host: h\r\n" (9 bytes), for instance, the sum has to be
        // 26.
        if (!QTest::qWaitFor([this] { return traffic.receivedTotal + channel.streamSocket().bytesAvailable() == sent; }))
            return false;
        // The sum can match while the bytes still sit unread in the socket. This further pass lets
        // the channel react, so a test may check right afterwards that something did not happen.
        QCoreApplication::processEvents();
        return true;
    }

    // Also true before open() was called, so it tells something only once the link is up. The
    // client's socket may still hold unread bytes at that point; a test that reads on demand has
    // to empty it as well.
    bool clientClosed() const { return client.state() == QAbstractSocket::UnconnectedState; }
};

// Takes the request line without its line end and closes the header with the blank line. The
// caller appends the body, or leaves it out to announce bytes that come later or not at all.
QByteArray withLength(const QByteArray &requestLine, qint64 length)
{
    return requestLine + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

QByteArray put(const QByteArray &body)
{
    return withLength("PUT /f HTTP/1.1", body.size()) + body;
}

// A GET of exactly `size` bytes, padded with a filler header.
QByteArray paddedGet(int size)
{
    // The start takes 26 bytes and the two line ends at the close take 4, so a size of 100 gives
    // 70 filler bytes. `size` has to be at least 30 for the result to have the length asked for.
    const QByteArray start("GET / HTTP/1.1\r\nX-Filler: ");
    return start + QByteArray(size - start.size() - 4, 'a') + "\r\n\r\n";
}

// The request line and header lines up to the blank line.
QByteArrayList headerLines(Channel &channel)
{
    QByteArrayList lines;
    // An empty line ends the loop, be it the blank line after the header or the answer of a
    // channel that has no further line. In the first case the blank line has been consumed, which
    // leaves the channel at the first byte of the body, where saveFile() has to begin.
    for (QByteArray line = channel.readLine(); !line.isEmpty(); line = channel.readLine())
        lines << line;
    return lines;
}

// A file that cannot be opened gives the same empty result as an empty file, so this is of use for
// comparing with contents that are not empty.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Writes a file whose every 8-byte word holds its own offset, so a lost, doubled or reordered
// piece changes its checksum. Returns the MD5 of the file, or nothing when writing failed.
QByteArray writeCountingFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QByteArray();
    QCryptographicHash md5(QCryptographicHash::Md5);
    // 131072 words of 8 bytes make blocks of 1 MiB, so a file of a few hundred megabytes is
    // written without being held in memory.
    QVector<qint64> block(1 << 17);
    qint64 *words = block.data();
    const qint64 blockBytes = block.size() * qint64(sizeof(qint64));
    // The first block holds 0, 8, 16 and so on, and the second begins with 1048576. No two words
    // of the file are equal, so even two swapped pieces of the same size change the checksum.
    for (qint64 at = 0; at < size; at += blockBytes) {
        for (int i = 0; i < block.size(); ++i)
            words[i] = at + i * qint64(sizeof(qint64));
        // The last block may be shorter than the others: with 1500000 bytes asked for, the second
        // pass writes 451424.
        const int n = int(std::min(size - at, blockBytes));
        // Wraps the block without copying it. That holds because the bytes are written and hashed
        // before the next pass overwrites the words.
        const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(words), n);
        if (f.write(bytes) != bytes.size())
            return QByteArray();
        md5.addData(bytes);
    }
    return md5.result();
}

// A file of `size` pattern bytes in a folder of its own, open for reading.
// The file at `path` held open by a descriptor of its own, as a reply hands it to the channel.
FileDescriptor openedFile(const QString &path)
{
    // A failed open gives -1, which is wrapped unchecked, so the file has to exist. Each call
    // opens the file anew, with a read position of its own, and the result is meant to be handed
    // on to sendFile().
    return FileDescriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
}

// Whether a descriptor of this process has the file at `path` open.
bool isOpenHere(const QString &path)
{
    // The links under /proc/self/fd name resolved paths, so a temporary folder reached through a
    // symbolic link would not match without this. The canonical path is empty for a file that does
    // not exist, so call this while the file is still there.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QFileInfoList descriptors = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::AllEntries | QDir::System);
    return std::any_of(descriptors.cbegin(), descriptors.cend(),
                       [&](const QFileInfo &descriptor) { return descriptor.symLinkTarget() == file; });
}

// Keeps the bytes next to the file made from them, so a test can compare what arrived without
// reading the file back. open() writes the file and leaves no descriptor here; the one a transfer
// uses comes from openedFile(), which lets isOpenHere() tell whether the channel has let go of it.
// File and folder vanish with this object.
struct SourceFile
{
    QTemporaryDir dir;
    QByteArray data;
    QString path;

    bool open(int size)
    {
        data = TestSupport::pattern(size);
        path = dir.filePath("f");
        return TestSupport::writeFile(path, data);
    }
};

// Counts what waits in the process's own socket object. Bytes the kernel has already accepted are
// not part of it, however slowly the peer takes them.
qint64 queued(Channel &channel)
{
    return channel.streamSocket().bytesToWrite();
}

}

// Tests of the channel over real loopback connections. Each test row builds its own Link, so rows
// share nothing but the TLS keys. Both ends run on the test's thread: nothing moves until a test
// spins the event loop, by a QTRY check, a wait or Link::send(). Where keep-alive is left off, the
// channel closes after its answer, and the tests take that close as the sign that the answer is
// complete.
class TestChannel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void headerIsAnnouncedOnceWhenComplete_data();
    void headerIsAnnouncedOnceWhenComplete();
    void headerBeyondTheLimitsIsRefusedAndClosedAtEnd_data();
    void headerBeyondTheLimitsIsRefusedAndClosedAtEnd();
    void headerUpToTheLimitsIsReadWholeAndTheBufferShrinksBack_data();
    void headerUpToTheLimitsIsReadWholeAndTheBufferShrinksBack();
    void peerClosingAfterPartialHeaderAnnouncesWhatArrived();
    void readLineAndReadHandOutHeaderThenBody_data();
    void readLineAndReadHandOutHeaderThenBody();

    void sendFileSendsExactlyTheRange_data();
    void sendFileSendsExactlyTheRange();
    void trafficLimitStopsTransferAfterCrossingChunk_data();
    void trafficLimitStopsTransferAfterCrossingChunk();
    void slowReaderNeverFindsMoreThanHighWaterQueued_data();
    void slowReaderNeverFindsMoreThanHighWaterQueued();
    void peerLeavingDuringSendClosesFile_data();
    void peerLeavingDuringSendClosesFile();
    void peerEndingItsSendingGetsOnlyAnAnswerOnItsWay_data();
    void peerEndingItsSendingGetsOnlyAnAnswerOnItsWay();
    void endWithoutKeepAliveClosesWithoutBlocking();
    void fileChangedSinceItsHeaderEndsAtTheAnnouncedLength_data();
    void fileChangedSinceItsHeaderEndsAtTheAnnouncedLength();

    void putBodyIsStoredExactlyAndNextRequestFollows_data();
    void putBodyIsStoredExactlyAndNextRequestFollows();
    void multipartBodyIsCutAtClosingBoundary_data();
    void multipartBodyIsCutAtClosingBoundary();
    void peerLeavingDuringSaveReportsReadFailureOnce_data();
    void peerLeavingDuringSaveReportsReadFailureOnce();

    void keepAliveAnnouncesFollowingRequestsInTurn_data();
    void keepAliveAnnouncesFollowingRequestsInTurn();

    void handshakeOnOneCoreRunsOnTheChannelsThread();

private:
    QTemporaryDir keyDir;
    // Made once in initTestCase() and reused by the TLS rows, since making a key pair for each row
    // would cost time and test nothing more.
    TlsKeys keys;
    // The keys of a test row's connection: none for a plain one.
    const TlsKeys *transport(bool tls) const { return tls ? &keys : nullptr; }
};

// Qt Test runs this before the other slots and skips them when it fails, so no TLS row starts
// without usable keys.
void TestChannel::initTestCase()
{
    qRegisterMetaType<Channel::SaveResult>(); // for the spies on bodySaved()
    QVERIFY(keys.make(keyDir.path()));
}

void TestChannel::headerIsAnnouncedOnceWhenComplete_data()
{
    QTest::addColumn<QByteArrayList>("segments");
    QTest::addColumn<QByteArray>("requestLine");

    QTest::newRow("GET in three segments at line ends")
        << QByteArrayList{"GET /a HTTP/1.1\r\n", "Host: h\r\n", "\r\n"} << QByteArray("GET /a HTTP/1.1");
    // After the second segment the collected bytes end in a single CR. The end of the header then
    // arrives wholly in the third, but its first CR lies in the earlier piece, so a search
    // confined to the new bytes would miss it.
    QTest::newRow("GET whose blank line is split after its first CR")
        << QByteArrayList{"GET /a HTTP/1.1\r\n", "Host: h\r", "\n\r\n"} << QByteArray("GET /a HTTP/1.1");
    QTest::newRow("GET whose blank line is split before its last LF")
        << QByteArrayList{"GET /a HTTP/1.1\r\n", "Host: h\r\n\r", "\n"} << QByteArray("GET /a HTTP/1.1");
    // The header is whole after the first segment, yet the test expects no announcement until all
    // 20 body bytes are there. A body of a POST that is small enough to be buffered is waited for,
    // so the reply finds it complete.
    QTest::newRow("POST whose body follows its header")
        << QByteArrayList{withLength("POST /f HTTP/1.1", 20), "0123456789", "abcdefghij"}
        << QByteArray("POST /f HTTP/1.1");
}

void TestChannel::headerIsAnnouncedOnceWhenComplete()
{
    QFETCH(QByteArrayList, segments);
    QFETCH(QByteArray, requestLine);

    Link link;
    QVERIFY(link.open());
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    // Every segment but the last must leave the channel silent. As send() returns only after the
    // channel had its turn, a count of 0 here means that it decided to wait, not that it had yet
    // to look.
    for (const QByteArray &segment : segments.mid(0, segments.size() - 1)) {
        QVERIFY(link.send(segment));
        QCOMPARE(headers.count(), 0);
    }
    QVERIFY(link.send(segments.last()));
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(link.channel.readLine(), requestLine);

    // Later bytes wait for the end of the exchange instead of announcing anything.
    QVERIFY(link.send("GET /b HTTP/1.1\r\n\r\n"));
    QCOMPARE(headers.count(), 1);
}

void TestChannel::headerBeyondTheLimitsIsRefusedAndClosedAtEnd_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("refusal");
    const QByteArray start = "GET /long HTTP/1.1\r\nX-Filler: ";
    // The request line is short and properly ended, so only the size of the block is at fault: the
    // filler alone is as long as the limit, and the start puts it over. That separates the 431
    // from the 414 of the other rows.
    QTest::newRow("block without its end") << start + QByteArray(HeaderFields::MaxBlock, 'a')
                                           << QByteArray("431 Request Header Fields Too Large");
    QTest::newRow("request line without its end")
        << "GET /" + QByteArray(HeaderFields::MaxRequestLine, 'a') << QByteArray("414 URI Too Long");
    // This header is complete, blank line included, but its request line has 14 bytes more than
    // the limit: "GET /" and " HTTP/1.1" around a path as long as the limit. Being complete must
    // not get it past the check.
    QTest::newRow("whole request line too long")
        << "GET /" + QByteArray(HeaderFields::MaxRequestLine, 'a') + " HTTP/1.1\r\n\r\n" << QByteArray("414 URI Too Long");
}

void TestChannel::headerBeyondTheLimitsIsRefusedAndClosedAtEnd()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, refusal);
    Link link;
    QVERIFY(link.open());
    // Keep-alive is asked for so that the close further down can only come from the refusal;
    // without it the channel would close after any exchange.
    link.channel.setKeepAlive(true);
    QSignalSpy headers(&link.channel, &Channel::headerReady);

    // No blank line within the limits: the refusal is announced, never a request cut short.
    link.client.write(request);
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(QByteArray(link.channel.header().refusal()), refusal);

    // Where this request ends is unknown, so the connection cannot be kept.
    link.channel.end();
    QTRY_VERIFY(link.clientClosed());
    // Checked again after the close: what was left of the refused bytes must not have been taken
    // for another request.
    QCOMPARE(headers.count(), 1);
}

void TestChannel::headerUpToTheLimitsIsReadWholeAndTheBufferShrinksBack_data()
{
    QTest::addColumn<int>("size"); // of the header block
    // The sizes lie on both sides of 2048 and go up to the block limit itself, which is still
    // accepted: a header of exactly MaxBlock bytes must not be refused.
    for (const int size : {1024, 2047, 2049, 8 * 1024, 40 * 1024, int(HeaderFields::MaxBlock)})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void TestChannel::headerUpToTheLimitsIsReadWholeAndTheBufferShrinksBack()
{
    QFETCH(int, size);
    Link link;
    QVERIFY(link.open());
    link.channel.setKeepAlive(true);
    QSignalSpy headers(&link.channel, &Channel::headerReady);

    const QByteArray start = "GET /long HTTP/1.1\r\nX-Filler: ";
    const QByteArray lastLine = "X-Last: seen\r\n\r\n";
    const QByteArray filler(size - start.size() - 2 - lastLine.size(), 'a');
    const QByteArray request = start + filler + "\r\n" + lastLine;
    QCOMPARE(request.size(), size);
    // Sent in pieces, as a slow link would.
    for (int from = 0; from < request.size(); from += 5000) {
        QVERIFY(link.send(request.mid(from, 5000)));
        // The announcement may come with the last piece and not before. For 8192 bytes the first
        // piece ends at 5000 and expects 0, the second would reach 10000 and expects 1; a header
        // of 2047 bytes goes in one piece and expects 1 at once.
        QCOMPARE(headers.count(), from + 5000 >= request.size() ? 1 : 0);
    }
    QTRY_COMPARE(headers.count(), 1);
    QVERIFY(!link.channel.header().refusal());
    // Looked up in lower case although it was sent as X-Filler: names are matched without regard
    // to case.
    QCOMPARE(link.channel.header().value("x-filler"), filler);
    QCOMPARE(link.channel.header().value("x-last"), QByteArray("seen"));

    // The next request, sent before this one ended, is collected as usual.
    QVERIFY(link.send("GET /next HTTP/1.1\r\n\r\n"));
    link.channel.end();
    QTRY_COMPARE(headers.count(), 2);
    QCOMPARE(link.channel.header().requestLine(), QByteArray("GET /next HTTP/1.1"));
    // Compared only after the second header was collected, since the first may have needed a far
    // larger buffer. The end of the second exchange leaves nothing waiting, and an idle connection
    // then holds no buffer at all, hence the 0 below.
    QCOMPARE(link.channel.bufferCapacity(), int(Channel::BufferSize));
    link.channel.end();
    QCOMPARE(link.channel.bufferCapacity(), 0);
}

void TestChannel::peerClosingAfterPartialHeaderAnnouncesWhatArrived()
{
    Link link;
    QVERIFY(link.open());
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    QVERIFY(link.send("GET /a HTTP/1.1\r\nHost: h"));
    QCOMPARE(headers.count(), 0);

    // The end of the peer's sending takes the place of the missing blank line: the channel
    // announces what it has, so that whoever serves it can answer or end instead of waiting for
    // more.
    link.client.disconnectFromHost();
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(link.channel.readLine(), QByteArray("GET /a HTTP/1.1"));
    QCOMPARE(link.channel.readLine(), QByteArray()); // a line without its CR is not handed out
}

void TestChannel::readLineAndReadHandOutHeaderThenBody_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArrayList>("lines");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("GET") << QByteArray("GET /a HTTP/1.1\r\nHost: h\r\n\r\n")
                         << QByteArrayList{"GET /a HTTP/1.1", "Host: h", ""} << QByteArray();
    QTest::newRow("POST with body") << withLength("POST /a HTTP/1.1", 5) + "hello"
                                    << QByteArrayList{"POST /a HTTP/1.1", "Content-Length: 5", ""}
                                    << QByteArray("hello");
}

void TestChannel::readLineAndReadHandOutHeaderThenBody()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArrayList, lines);
    QFETCH(QByteArray, body);

    Link link;
    QVERIFY(link.open());
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    link.client.write(request);
    QTRY_COMPARE(headers.count(), 1);

    QByteArrayList got;
    // Calls readLine() as often as lines are expected instead of stopping at an empty one, so the
    // blank line itself is compared as the last entry.
    for (int i = 0; i < lines.size(); ++i)
        got << link.channel.readLine();
    QCOMPARE(got, lines);
    // Asks for far more than there is: read() hands out the 5 bytes of "hello" without waiting for
    // the rest, and the next call finds nothing.
    QCOMPARE(link.channel.read(1000), body);
    QCOMPARE(link.channel.read(1000), QByteArray());
    QCOMPARE(link.channel.readLine(), QByteArray());
}

void TestChannel::sendFileSendsExactlyTheRange_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("before"); // handed to the channel with the file, as its header
    // A length of 0 stands for everything from the start to the end of the file. The two expected
    // columns spell out what that comes to, for example 10 bytes from 2999990 in a file of
    // 3000000.
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<qint64>("expectedStart");
    QTest::addColumn<qint64>("expectedLength");

    // The file has 3,000,000 bytes. On a plain connection, more than one chunk goes without
    // copies, straight from the file into the connection, in passes of about 1 MB.
    const QByteArray header("HTTP/1.1 200 OK\r\nContent-Length: 3000000\r\n\r\n");
    QTest::newRow("bytes 100 to 149") << false << QByteArray() << qint64(100) << qint64(50) << qint64(100) << qint64(50);
    QTest::newRow("whole file") << false << QByteArray() << qint64(0) << qint64(0) << qint64(0) << qint64(3000000);
    QTest::newRow("from an offset to the end")
        << false << QByteArray() << qint64(2999990) << qint64(0) << qint64(2999990) << qint64(10);
    QTest::newRow("range across chunk edges")
        << false << QByteArray() << qint64(65000) << qint64(70000) << qint64(65000) << qint64(70000);
    // Starts 1000 bytes short of the first million and runs for 2001000 bytes, more than two
    // passes of about 1 MB carry, so the position has to be carried on correctly from one pass to
    // the next.
    QTest::newRow("range across passes, from an offset to the end")
        << false << QByteArray() << qint64(999000) << qint64(0) << qint64(999000) << qint64(2001000);
    QTest::newRow("whole file after its header") << false << header << qint64(0) << qint64(0) << qint64(0)
                                                 << qint64(3000000);
    // Exactly one chunk, the largest transfer that does not yet exceed a chunk; the offset of 7
    // keeps it off the file's beginning.
    QTest::newRow("one chunk after its header") << false << header << qint64(7) << qint64(64 * 1024) << qint64(7)
                                                << qint64(64 * 1024);
    QTest::newRow("small range after its header") << false << header << qint64(100) << qint64(4096) << qint64(100)
                                                  << qint64(4096);
    QTest::newRow("TLS, whole file after its header") << true << header << qint64(0) << qint64(0) << qint64(0)
                                                      << qint64(3000000);
    QTest::newRow("TLS, range across chunk edges")
        << true << QByteArray() << qint64(65000) << qint64(70000) << qint64(65000) << qint64(70000);
}

void TestChannel::sendFileSendsExactlyTheRange()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, before);
    QFETCH(qint64, start);
    QFETCH(qint64, length);
    QFETCH(qint64, expectedStart);
    QFETCH(qint64, expectedLength);

    SourceFile source;
    QVERIFY(source.open(3000000));
    const QByteArray &data = source.data;

    Link link;
    QVERIFY(link.open(Link::Collect, transport(tls)));
    link.channel.sendFile(openedFile(source.path), start, length, before);
    // Keep-alive is off, so the channel closes once the last byte has gone. Waiting for the close
    // instead of a byte count also catches bytes sent beyond the range.
    QTRY_VERIFY_WITH_TIMEOUT(link.clientClosed(), BigTimeoutMs);
    QCOMPARE(link.received.size(), before.size() + int(expectedLength));
    QVERIFY(link.received == before + data.mid(int(expectedStart), int(expectedLength)));
    // The header counts as traffic like the file data. Over TLS the sum is the same, so the
    // counters take the plain bytes and not the framing of the records.
    QCOMPARE(link.traffic.sentTotal, before.size() + expectedLength);
    QVERIFY(!isOpenHere(source.path));
}

void TestChannel::trafficLimitStopsTransferAfterCrossingChunk_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("fileSize"); // beyond one chunk, a plain connection sends without copies
    QTest::addColumn<qint64>("sentBefore"); // by other connections of the server
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("requestSize");
    QTest::addColumn<int>("expectedBytes");

    // With a limit, chunks have 2048 bytes; the request read before counts too.
    const qint64 beyond32Bits = qint64(1) << 32;
    // 10 KiB stay below one chunk of 64 KiB and go by way of copies; 200 KiB exceed it, so on a
    // plain connection they take the path without copies. The limit has to stop both alike.
    const int small = 10 * 1024;
    const int big = 200 * 1024;
    QTest::newRow("1 KB limit crossed by the first chunk") << false << small << qint64(0) << qint64(1024) << 100 << 2048;
    // The request's 100 bytes and a first chunk of 2048 make 2148. Reaching the limit is enough to
    // stop, so no second chunk follows; with a limit of 2149 the total is still one short, a
    // second chunk goes and 4096 bytes arrive.
    QTest::newRow("limit reached exactly by the first chunk")
        << false << small << qint64(0) << qint64(2148) << 100 << 2048;
    QTest::newRow("limit crossed by the second chunk") << false << small << qint64(0) << qint64(2149) << 100 << 4096;
    // Here 1000 received and 2048 sent bytes make 3048, past the limit of 3000 after one chunk.
    // Were only sent bytes counted, a second chunk would follow.
    QTest::newRow("received bytes bring the limit forward")
        << false << small << qint64(0) << qint64(3000) << 1000 << 2048;
    QTest::newRow("totals beyond 32 bits") << false << small << beyond32Bits << beyond32Bits + 2149 << 100 << 4096;
    QTest::newRow("without copies, limit crossed by the first chunk")
        << false << big << qint64(0) << qint64(1024) << 100 << 2048;
    QTest::newRow("without copies, limit crossed by the second chunk")
        << false << big << qint64(0) << qint64(2149) << 100 << 4096;
    QTest::newRow("TLS, limit crossed by the second chunk") << true << big << qint64(0) << qint64(2149) << 100 << 4096;
}

void TestChannel::trafficLimitStopsTransferAfterCrossingChunk()
{
    QFETCH(bool, tls);
    QFETCH(int, fileSize);
    QFETCH(qint64, sentBefore);
    QFETCH(qint64, limit);
    QFETCH(int, requestSize);
    QFETCH(int, expectedBytes);

    SourceFile source;
    QVERIFY(source.open(fileSize));
    const QByteArray &data = source.data;

    Link link;
    // Stands for what other connections have sent. The counters are set before the connection
    // opens, so they hold from the first byte the channel reads.
    link.traffic.sentTotal = sentBefore;
    link.traffic.limitBytes = limit;
    QVERIFY(link.open(Link::Collect, transport(tls)));
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    QSignalSpy limits(&link.channel, &Channel::dataLimit);
    link.client.write(paddedGet(requestSize));
    QTRY_COMPARE(headers.count(), 1);
    // The sums of the rows hold only if the whole request, and nothing else, has been counted by
    // now; over TLS that excludes the handshake.
    QCOMPARE(link.traffic.receivedTotal, qint64(requestSize));

    link.channel.sendFile(openedFile(source.path), 0, 0);
    QTRY_VERIFY(link.clientClosed());
    QCOMPARE(link.received, data.left(expectedBytes));
    QCOMPARE(limits.count(), 1);
    QVERIFY(link.traffic.stopped);
    QVERIFY(!isOpenHere(source.path));
}

void TestChannel::slowReaderNeverFindsMoreThanHighWaterQueued_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<qint64>("size");

    // A plain connection takes the file without copies: nothing of it ever waits in the socket.
    QTest::newRow("plain, without copies") << false << qint64(200) * 1024 * 1024;
    QTest::newRow("TLS, copied through the socket") << true << qint64(64) * 1024 * 1024;
}

void TestChannel::slowReaderNeverFindsMoreThanHighWaterQueued()
{
    QFETCH(bool, tls);
    QFETCH(qint64, size);

    QTemporaryDir dir;
    const QByteArray expected = writeCountingFile(dir.filePath("big"), size);
    QVERIFY(!expected.isEmpty());
    const QString path = dir.filePath("big");

    Link link;
    QVERIFY(link.open(Link::OnDemand, transport(tls)));
    StreamSocket &socket = link.channel.streamSocket();
    qint64 mostQueued = 0;
    // The peak can be short, so it is sampled whenever the socket reports written bytes, once
    // every millisecond, and directly after sendFile() returns, when the first chunks have just
    // been queued.
    const auto sample = [&] { mostQueued = std::max(mostQueued, queued(link.channel)); };
    QObject::connect(&socket, &StreamSocket::bytesWritten, &socket, sample);
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, &socket, sample);
    sampler.start(1);

    // The reader takes at most 2 MB every 5 ms, far slower than the channel can queue.
    QCryptographicHash md5(QCryptographicHash::Md5);
    qint64 total = 0;
    // Without this bound the client would take in everything the kernel has, and the channel would
    // hardly ever have to wait. With it, the system's buffers fill up and the pressure reaches the
    // sender.
    link.client.setReadBufferSize(2 * 1024 * 1024);
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, &link.client, [&] {
        const QByteArray piece = link.client.readAll();
        total += piece.size();
        md5.addData(piece);
    });
    reader.start(5);

    link.channel.sendFile(openedFile(path), 0, 0);
    sample();
    // The close can arrive while the client still holds unread bytes, so the reader's timer has to
    // empty the socket before the totals are compared.
    QTRY_VERIFY_WITH_TIMEOUT(link.clientClosed() && link.client.bytesAvailable() == 0, BigTimeoutMs);
    QCOMPARE(total, size);
    QCOMPARE(md5.result().toHex(), expected.toHex());
    if (tls)
        QVERIFY2(mostQueued > QueueBound / 2, "the reader never fell behind, so the bound was not tried");
    else
        QCOMPARE(mostQueued, qint64(0));
    // The bound comes to 1065656 bytes: the high-water mark of 1000000, one chunk of 65536 and 120
    // of framing. The TLS branch above asks for more than half of it, because a peak near zero
    // would pass here without having tried anything.
    QVERIFY2(mostQueued <= QueueBound, QByteArray::number(mostQueued).constData());
    QVERIFY(!isOpenHere(path));
}

void TestChannel::peerLeavingDuringSendClosesFile_data()
{
    QTest::addColumn<bool>("tls");

    QTest::newRow("plain, without copies") << false;
    QTest::newRow("TLS, copied through the socket") << true;
}

void TestChannel::peerLeavingDuringSendClosesFile()
{
    QFETCH(bool, tls);

    QTemporaryDir dir;
    const QString path = dir.filePath("big");
    QVERIFY(!writeCountingFile(path, 32 * 1024 * 1024).isEmpty());

    Link link;
    QVERIFY(link.open(Link::OnDemand, transport(tls)));
    // Keeps the client from taking the 32 MB in the background, so the transfer is still under way
    // when the client leaves.
    link.client.setReadBufferSize(64 * 1024);
    link.channel.sendFile(openedFile(path), 0, 0);
    QTRY_VERIFY(link.client.bytesAvailable() > 0);
    // Shows that the check finds the file while it is being sent; otherwise its absence after the
    // client left would prove nothing.
    QVERIFY(isOpenHere(path));

    link.client.abort();
    QTRY_COMPARE(link.channel.streamSocket().state(), StreamSocket::Unconnected);
    // Not retried: by the time the socket reports itself unconnected, the channel must have let go
    // of the file.
    QVERIFY(!isOpenHere(path));
}

void TestChannel::peerEndingItsSendingGetsOnlyAnAnswerOnItsWay_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("answering"); // the file is on its way when the peer ends its sending

    QTest::newRow("plain, file on its way") << false << true;
    QTest::newRow("TLS, file on its way") << true << true;
    // A peer that sends nothing more while its answer is still being made has, as a rule, gone.
    QTest::newRow("plain, answer still being made") << false << false;
    QTest::newRow("TLS, answer still being made") << true << false;
}

void TestChannel::peerEndingItsSendingGetsOnlyAnAnswerOnItsWay()
{
    QFETCH(bool, tls);
    QFETCH(bool, answering);

    SourceFile source;
    QVERIFY(source.open(4 * 1024 * 1024));
    Link link;
    QVERIFY(link.open(Link::OnDemand, transport(tls)));
    // With keep-alive on, the connection would outlive the answer. The close awaited below
    // therefore comes from the peer having ended its sending.
    link.channel.setKeepAlive(true);
    // Far more than the system's buffers then hold, so the transfer is still on when the end comes.
    link.channel.streamSocket().setSendBufferSize(64 * 1024);
    link.client.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    link.client.write("GET /f HTTP/1.1\r\n\r\n");
    QTRY_COMPARE(headers.count(), 1);

    // The client takes nothing until its sending side has ended.
    link.client.setReadBufferSize(64 * 1024);
    if (answering) {
        link.channel.sendFile(openedFile(source.path), 0, 0);
        QTRY_VERIFY(link.client.bytesAvailable() > 0);
    }
    ::shutdown(int(link.client.socketDescriptor()), SHUT_WR);
    // Gives the channel time to notice the end while the client still takes nothing. The shutdown
    // acts on the bare descriptor, so with TLS too the channel sees the connection's end without a
    // close_notify before it.
    QTest::qWait(200);
    QByteArray received;
    link.client.setReadBufferSize(0);
    // Connected before the explicit read that follows: what already waits in the socket brings no
    // further readyRead of its own, and what comes later must not be missed.
    QObject::connect(&link.client, &QTcpSocket::readyRead, &link.client, [&] { received += link.client.readAll(); });
    received += link.client.readAll();

    QTRY_VERIFY_WITH_TIMEOUT(link.clientClosed(), BigTimeoutMs);
    QTRY_COMPARE(link.channel.streamSocket().state(), StreamSocket::Unconnected);
    // A file already on its way arrives whole, all 4194304 bytes. Where no answer had begun, the
    // channel closes by itself, though the test neither writes nor calls end().
    QCOMPARE(received.size(), answering ? source.data.size() : 0);
    QVERIFY(received == (answering ? source.data : QByteArray()));
    QCOMPARE(headers.count(), 1);
    QVERIFY(!isOpenHere(source.path));
}

void TestChannel::endWithoutKeepAliveClosesWithoutBlocking()
{
    // Far more than the kernel's buffers hold, so the answer cannot leave while the loop is held.
    const QByteArray answer = TestSupport::pattern(1024 * 1024).repeated(48);

    Link link;
    QVERIFY(link.open());
    // -1 means that the timer has not fired. The timer has no delay, so it fires once the event
    // loop turns, which can only happen after write() has returned.
    int receivedAtTick = -1;
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, &link.client, [&] { receivedAtTick = link.received.size(); });
    tick.start(0);

    QElapsedTimer clock;
    clock.start();
    link.channel.write(answer, true);
    QVERIFY2(clock.elapsed() < 2000, QByteArray::number(clock.elapsed()).constData());
    // The answer is accepted but still queued, so the socket is closing and not yet closed. The
    // remaining bytes leave while the loop runs.
    QCOMPARE(link.channel.streamSocket().state(), StreamSocket::Closing);

    QTRY_VERIFY_WITH_TIMEOUT(link.clientClosed(), BigTimeoutMs);
    // At the first tick some of the 50331648 bytes must still be missing: control came back to the
    // loop before the answer was through. The comparisons after it show that closing early did not
    // cut the answer short.
    QVERIFY(receivedAtTick >= 0 && receivedAtTick < answer.size());
    QCOMPARE(link.received.size(), answer.size());
    QVERIFY(link.received == answer);
}

void TestChannel::fileChangedSinceItsHeaderEndsAtTheAnnouncedLength_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("size");       // of the file when it is sent
    QTest::addColumn<int>("length");     // that its header announced, from byte 100
    QTest::addColumn<int>("sendBuffer"); // of the channel's socket; 0: the system's

    // From byte 100 this file still has 8092 bytes, more than the 4096 announced, and the surplus
    // must not be sent. The shrunk one has 1900 left and cannot fill its announcement.
    QTest::newRow("grown") << false << 8192 << 4096 << 0;
    QTest::newRow("shrunk") << false << 2000 << 4096 << 0;
    // The connection takes only part of the answer at once; the rest follows in order.
    QTest::newRow("grown, taken in parts") << false << 70000 << 60000 << 4096;
    QTest::newRow("TLS, grown") << true << 8192 << 4096 << 0;
    QTest::newRow("TLS, shrunk") << true << 2000 << 4096 << 0;
}

void TestChannel::fileChangedSinceItsHeaderEndsAtTheAnnouncedLength()
{
    QFETCH(bool, tls);
    QFETCH(int, size);
    QFETCH(int, length);
    QFETCH(int, sendBuffer);

    SourceFile source;
    QVERIFY(source.open(size));

    Link link;
    QVERIFY(link.open(Link::Collect, transport(tls)));
    link.channel.setKeepAlive(true);
    if (sendBuffer > 0)
        link.channel.streamSocket().setSendBufferSize(sendBuffer);
    QByteArrayList served;
    const QByteArray header("HTTP/1.1 206 Partial Content\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n");
    QObject::connect(&link.channel, &Channel::headerReady, &link.channel, [&] {
        served << link.channel.readLine();
        // The first request gets the file under its announced length, any later one a short text.
        // `served` thus also records whether the channel went on to the second request.
        if (served.size() == 1)
            link.channel.sendFile(openedFile(source.path), 100, length, header);
        else
            link.channel.write("ok\n", true);
    });
    // Pipelined: the second request waits in the channel's buffer while the file goes.
    link.client.write("GET /f HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");

    // mid() stops at the end of the data, so a shrunk file gives a shorter body here. That length
    // decides which of the two outcomes is expected.
    const QByteArray body = source.data.mid(100, length);
    if (body.size() == length) {
        // The 3 are the "ok\n" of the second answer. It has to follow the body directly, as a
        // client counting the announced bytes expects.
        QTRY_COMPARE(link.received.size(), header.size() + length + 3);
        QVERIFY(link.received == header + body + "ok\n");
        QCOMPARE(served, QByteArrayList({"GET /f HTTP/1.1", "GET /2 HTTP/1.1"}));
        QCOMPARE(link.client.state(), QAbstractSocket::ConnectedState);
    } else {
        // Fewer bytes than announced: only closing tells the client, and the next request,
        // which would pass for the rest, is not served.
        QTRY_VERIFY(link.clientClosed());
        QCOMPARE(link.received, header + body);
        QCOMPARE(served, QByteArrayList{"GET /f HTTP/1.1"});
    }
    QVERIFY(!isOpenHere(source.path));
}

void TestChannel::putBodyIsStoredExactlyAndNextRequestFollows_data()
{
    QTest::addColumn<int>("bodySize");

    const int headerSize = withLength("PUT /f HTTP/1.1", 1000).size(); // any four-digit length
    QTest::newRow("body within the header's buffer") << 20;
    // Header and body end 8 bytes before the buffer does, so "GET /nex" still fits in it and the
    // rest of the next request lies beyond. The header has 41 bytes with a four-digit length,
    // which is why the body size has to have four digits as well.
    QTest::newRow("next request across the buffer's end") << Channel::BufferSize - 8 - headerSize;
    QTest::newRow("body of several chunks beyond the buffer") << 300000;
}

void TestChannel::putBodyIsStoredExactlyAndNextRequestFollows()
{
    QFETCH(int, bodySize);

    QTemporaryDir dir;
    QFile file(dir.filePath("stored"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray body = TestSupport::pattern(bodySize);
    const QByteArray request = put(body) + "GET /next HTTP/1.1\r\n\r\n";

    Link link;
    QVERIFY(link.open());
    link.channel.setKeepAlive(true);
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    QSignalSpy replies(&link.channel, &Channel::bodySaved);
    link.client.write(request);

    QTRY_COMPARE(headers.count(), 1);
    // The header lines are read off first, because saveFile() takes the body from where reading
    // has stopped.
    QCOMPARE(headerLines(link.channel).value(0), QByteArray("PUT /f HTTP/1.1"));
    link.channel.saveFile(&file, body.size());
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0).toInt(), int(Channel::SaveResult::Saved));
    // The second request has been sent already and may sit in the buffer behind the body; ending
    // the first exchange is what lets the channel announce it.
    link.channel.end();

    QTRY_COMPARE(headers.count(), 2);
    QCOMPARE(link.channel.readLine(), QByteArray("GET /next HTTP/1.1"));
    // Closing writes out what QFile still buffers, so the contents can be read back by name.
    file.close();
    QVERIFY(contents(file.fileName()) == body);
    QCOMPARE(link.traffic.receivedTotal, qint64(request.size()));
}

void TestChannel::multipartBodyIsCutAtClosingBoundary_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QVector<int>>("cuts"); // body offsets where the client pauses until the channel took all
    QTest::addColumn<QByteArray>("end");    // what follows the file data
    QTest::addColumn<int>("code");

    const QByteArray closed = Closing + "--\r\n";
    // The channel keeps the last 512 + boundary bytes of the body in memory.
    const int keep = 512 + Closing.size();
    const int big = 1000 * 1000;
    const int tailStart = big + closed.size() - keep;
    QVector<int> pieces;
    // Gives nine cuts, from 99999 to 899991. They stay below the tail's start, so a row can append
    // its own cuts and keep the offsets rising, as the sending loop needs.
    for (int at = 99999; at < big - keep; at += 99999)
        pieces << at;

    QTest::newRow("300-byte body in the header's buffer") << 300 - int(closed.size()) << QVector<int>() << closed
                                                          << int(Channel::SaveResult::Saved);
    QTest::newRow("body in the buffer, longer than the tail") << 1500 << QVector<int>() << closed
                                                              << int(Channel::SaveResult::Saved);
    // The cut falls 3 bytes into the boundary, after "\r\n-". Only the two pieces together show
    // that the file data ended before them.
    QTest::newRow("1 MB in pieces, boundary split in its middle") << big << pieces + QVector<int>{big + 3} << closed
                                                                  << int(Channel::SaveResult::Saved);
    QTest::newRow("1 MB in pieces, piece ending right before the boundary")
        << big << pieces + QVector<int>{big} << closed << int(Channel::SaveResult::Saved);
    QTest::newRow("1 MB in pieces, piece ending right after the boundary")
        << big << pieces + QVector<int>{big + int(Closing.size())} << closed << int(Channel::SaveResult::Saved);
    QTest::newRow("1 MB in pieces, pieces around the tail's start")
        << big << pieces + QVector<int>{tailStart - 1, tailStart, tailStart + 1} << closed << int(Channel::SaveResult::Saved);
    QTest::newRow("missing closing boundary") << 1500 << QVector<int>() << QByteArray("\r\n--Other--\r\n")
                                              << int(Channel::SaveResult::NoClosingBoundary);
    QTest::newRow("1 MB without closing boundary")
        << big << pieces << QByteArray("\r\n--Other--\r\n") << int(Channel::SaveResult::NoClosingBoundary);
}

void TestChannel::multipartBodyIsCutAtClosingBoundary()
{
    QFETCH(int, dataSize);
    QFETCH(QVector<int>, cuts);
    QFETCH(QByteArray, end);
    QFETCH(int, code);

    QTemporaryDir dir;
    QFile file(dir.filePath("upload"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    const QByteArray data = TestSupport::pattern(dataSize);
    const QByteArray body = data + end;
    const QByteArray header = withLength("POST /up HTTP/1.1", body.size());

    Link link;
    QVERIFY(link.open());
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    QSignalSpy replies(&link.channel, &Channel::bodySaved);
    // The save starts as soon as the header is announced, whichever piece completes it.
    QObject::connect(&link.channel, &Channel::headerReady, &link.channel, [&] {
        headerLines(link.channel);
        link.channel.saveFile(&file, Closing, body.size());
    });

    int from = 0;
    for (const int cut : cuts) {
        // The header travels with the first piece, which `from` being 0 tells. Since send() waits
        // for the channel, every cut becomes an edge between two of its reads instead of vanishing
        // in one large segment.
        QVERIFY(link.send((from == 0 ? header : QByteArray()) + body.mid(from, cut - from)));
        from = cut;
    }
    QVERIFY(link.send((from == 0 ? header : QByteArray()) + body.mid(from)));

    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0).toInt(), code);
    QCOMPARE(headers.count(), 1);
    file.close();
    // Without a closing boundary the save fails, and the test makes no claim about what the file
    // then holds.
    if (code == int(Channel::SaveResult::Saved)) {
        const QByteArray stored = contents(file.fileName());
        QCOMPARE(stored.size(), data.size());
        QVERIFY(stored == data);
    }
}

void TestChannel::peerLeavingDuringSaveReportsReadFailureOnce_data()
{
    QTest::addColumn<QByteArray>("boundary");

    QTest::newRow("plain body") << QByteArray();
    QTest::newRow("multipart body") << Closing;
}

void TestChannel::peerLeavingDuringSaveReportsReadFailureOnce()
{
    QFETCH(QByteArray, boundary);

    QTemporaryDir dir;
    QFile file(dir.filePath("upload"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    constexpr int bodySize = 100000;

    Link link;
    QVERIFY(link.open());
    link.channel.setKeepAlive(true);
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    QSignalSpy replies(&link.channel, &Channel::bodySaved);
    QVERIFY(link.send(withLength("POST /up HTTP/1.1", bodySize) + TestSupport::pattern(5000)));
    // Announced with 5000 of 100000 body bytes there: a body this long is not waited for, unlike a
    // short one that is buffered first.
    QCOMPARE(headers.count(), 1);
    headerLines(link.channel);
    link.channel.saveFile(&file, boundary, bodySize);
    // saveFile() has taken what had arrived before it returned, and with 95000 bytes still to come
    // it reports nothing yet.
    QCOMPARE(link.channel.streamSocket().bytesAvailable(), qint64(0));
    QCOMPARE(replies.count(), 0);

    // The peer sends nothing more, so the body can never be whole; the reply answers and ends.
    link.client.disconnectFromHost();
    QTRY_COMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0).at(0).toInt(), int(Channel::SaveResult::ReadFailed));
    link.channel.end();
    QTRY_COMPARE(link.channel.streamSocket().state(), StreamSocket::Unconnected);
    // Neither end() nor the closing of the socket may report the failed save a second time.
    QCOMPARE(replies.count(), 1);
}

void TestChannel::keepAliveAnnouncesFollowingRequestsInTurn_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("later"); // sent once the first answer arrived
    QTest::addColumn<QByteArrayList>("requestLines");

    const QByteArray get1("GET /1 HTTP/1.1\r\n\r\n");
    const QByteArray get2("GET /2 HTTP/1.1\r\n\r\n");
    const QByteArray lookalike("GET /evil HTTP/1.1\r\n\r\n"); // a body no reply read must not be served
    const QByteArray bigBody = lookalike.repeated(500);

    QTest::newRow("second request after the first ended")
        << get1 << get2 << QByteArrayList{"GET /1 HTTP/1.1", "GET /2 HTTP/1.1"};
    QTest::newRow("two pipelined requests in one segment")
        << get1 + get2 << QByteArray() << QByteArrayList{"GET /1 HTTP/1.1", "GET /2 HTTP/1.1"};
    QTest::newRow("unread body in the buffer is skipped")
        << withLength("POST /1 HTTP/1.1", lookalike.size()) + lookalike + get2 << QByteArray()
        << QByteArrayList{"POST /1 HTTP/1.1", "GET /2 HTTP/1.1"};
    QTest::newRow("unread body beyond the buffer is skipped")
        << withLength("POST /1 HTTP/1.1", bigBody.size()) + bigBody + get2 << QByteArray()
        << QByteArrayList{"POST /1 HTTP/1.1", "GET /2 HTTP/1.1"};
    // The header is announced on its own, and the exchange ends before any of its 22 body bytes
    // exist. The channel has to remember that it owes this skip and apply it to what arrives
    // later.
    QTest::newRow("unread body arriving after the answer is skipped")
        << withLength("DELETE /1 HTTP/1.1", lookalike.size()) << lookalike + get2
        << QByteArrayList{"DELETE /1 HTTP/1.1", "GET /2 HTTP/1.1"};
}

void TestChannel::keepAliveAnnouncesFollowingRequestsInTurn()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, later);
    QFETCH(QByteArrayList, requestLines);

    QByteArrayList served;
    bool nested = false;
    bool replying = false;
    Link link;
    QVERIFY(link.open());
    link.channel.setKeepAlive(true);
    // Each request is answered and ended from within its announcement, as the server's replies do.
    QObject::connect(&link.channel, &Channel::headerReady, &link.channel, [&] {
        // True once the handler is entered while an earlier call is still running. Writing with
        // `true` ends the exchange, and the next request may already be buffered; announcing it
        // from inside that call would nest one reply in another, deeper with each pipelined
        // request.
        nested = nested || replying;
        replying = true;
        served << link.channel.readLine();
        link.channel.write("ok\n", true);
        replying = false;
    });

    link.client.write(first);
    if (!later.isEmpty()) {
        // The later bytes go out only after the first answer has arrived, so they meet a channel
        // whose first exchange is over.
        QTRY_COMPARE(link.received, QByteArray("ok\n"));
        link.client.write(later);
    }
    QTRY_COMPARE(served, requestLines);
    QTRY_COMPARE(link.received, QByteArray("ok\n").repeated(requestLines.size()));
    QVERIFY(!nested);
    QCOMPARE(link.client.state(), QAbstractSocket::ConnectedState);
}

void TestChannel::handshakeOnOneCoreRunsOnTheChannelsThread()
{
    // Keys loaded by a thread that may run on one core only: no worker would run beside it.
    cpu_set_t all;
    QCOMPARE(::sched_getaffinity(0, sizeof all, &all), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the first core this thread is allowed to use, which need not be core 0 where the
    // process is confined to a subset.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
    QTemporaryDir dir;
    TlsKeys oneCore;
    // Kept in a variable instead of checked at once: a failing QVERIFY returns from the test and
    // would leave the thread on one core for the tests after it. The affinity is restored first.
    const bool made = oneCore.make(dir.path());
    QCOMPARE(::sched_setaffinity(0, sizeof all, &all), 0);
    QVERIFY(made);
    // The choice is made when the keys are loaded and stays with the context, so it holds although
    // the thread has its cores back. The keys of initTestCase() were loaded with all allowed cores
    // and choose the same only where there is just one.
    QVERIFY(oneCore.context->stepsHere());
    QCOMPARE(keys.context->stepsHere(), CPU_COUNT(&all) == 1);

    Link link;
    QVERIFY(link.open(Link::Collect, &oneCore));
    QSignalSpy headers(&link.channel, &Channel::headerReady);
    // A request in and a file out show that the connection carries data both ways after a
    // handshake run on the channel's own thread. The 300000 bytes need several chunks.
    link.client.write("GET /f HTTP/1.1\r\nHost: h\r\n\r\n");
    QTRY_COMPARE(headers.count(), 1);
    QCOMPARE(link.channel.readLine(), QByteArray("GET /f HTTP/1.1"));
    SourceFile source;
    QVERIFY(source.open(300000));
    link.channel.sendFile(openedFile(source.path), 0, 0);
    QTRY_VERIFY_WITH_TIMEOUT(link.clientClosed(), BigTimeoutMs);
    QVERIFY(link.received == source.data);
}

QTEST_GUILESS_MAIN(TestChannel)
#include "tst_channel.moc"
