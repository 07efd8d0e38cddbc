// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "testsupport.h"
#include "config/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

// PUT as the connection carries it: answers on kept-alive connections, body bytes no reply read,
// uploads that break off, and bodies beyond what a 32-bit count holds.
class TestDavUpload : public QObject
{
    Q_OBJECT
private slots:
    // QtTest runs this once before the tests. A slot ending in _data fills the table of rows that
    // its namesake is then run for, one row at a time.
    void initTestCase();
    void putsOnOneConnectionAreAnsweredOnceEach_data();
    void putsOnOneConnectionAreAnsweredOnceEach();
    void unreadBodyIsNeverTakenForARequest_data();
    void unreadBodyIsNeverTakenForARequest();
    void brokenUploadLeavesNoFile_data();
    void brokenUploadLeavesNoFile();
    void bodyBeyond2GiBIsStoredWhole();
    void clientWaitingForContinueGetsIt();
    void chunkedPutIsStoredDecoded_data();
    void chunkedPutIsStoredDecoded();
    void malformedChunksLeaveNoFile_data();
    void malformedChunksLeaveNoFile();

private:
    // One running server serves all the tests of this class, and what they store stays. So the
    // tests use file names of their own, and a part file left by one of them would fail a later
    // check that there are none.
    DavShare share;
};

namespace {

// `data` in the chunked coding, in chunks of `chunkSize` bytes, with an extension on the first
// size line and a trailer line after the last chunk.
QByteArray chunked(const QByteArray &data, int chunkSize)
{
    QByteArray coded;
    // The last piece is shorter when the sizes do not divide: 5000 bytes in chunks of 7 make 714
    // full ones and one of 2 bytes. Empty data gives just the last chunk and the trailer.
    // chunkSize has to be above zero, or the loop never advances.
    for (int at = 0; at < data.size(); at += chunkSize) {
        const QByteArray piece = data.mid(at, chunkSize);
        coded += QByteArray::number(piece.size(), 16).toUpper() + (at == 0 ? ";name=value" : "") + "\r\n" + piece + "\r\n";
    }
    return coded + "0\r\nX-Trailer: t\r\n\r\n";
}

// No more answers came within a short time.
bool nothingMore(RawConnection &c)
{
    // qWait keeps the event loop running, so bytes or a disconnect that arrive meanwhile reach the
    // socket before it is looked at. A connection the server has closed counts as a failure too,
    // not as silence.
    QTest::qWait(300);
    return c.pending().isEmpty() && c.socket().state() == QAbstractSocket::ConnectedState;
}

}

void TestDavUpload::initTestCase()
{
    Configuration all;
    QVERIFY(share.start(all));
}

void TestDavUpload::putsOnOneConnectionAreAnsweredOnceEach_data()
{
    QTest::addColumn<bool>("pipelined");
    QTest::addColumn<int>("size");

    // The two sizes let a body come in together with its header or need many reads. Both matter
    // when a second request follows directly, as its first bytes can share a read with the end of
    // the first body.
    QTest::newRow("one after the other, small") << false << 100;
    QTest::newRow("one after the other, larger than the buffer") << false << 300000;
    QTest::newRow("pipelined, small") << true << 100;
    QTest::newRow("pipelined, larger than the buffer") << true << 300000;
}

void TestDavUpload::putsOnOneConnectionAreAnsweredOnceEach()
{
    QFETCH(bool, pipelined);
    QFETCH(int, size);

    // Size and mode are part of the names, so no row meets a file stored by an earlier one and 201
    // Created is the right answer throughout.
    const QString first = QStringLiteral("first-%1-%2").arg(pipelined).arg(size);
    const QString second = QStringLiteral("second-%1-%2").arg(pipelined).arg(size);
    const QByteArray data = TestSupport::pattern(size);
    const QByteArray one = share.requestBytes("PUT", '/' + first.toUtf8(), {}, data);
    // The second body starts 7 bytes further into the pattern, so it differs from the first in
    // length and content. Bodies that were swapped, joined or cut at the wrong byte show in the
    // comparison below.
    const QByteArray two = share.requestBytes("PUT", '/' + second.toUtf8(), {}, data.mid(7));

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // Pipelined, both requests leave in one write before any answer is read. Otherwise the second
    // is sent after the first answer has been taken, on the same connection.
    c.send(pipelined ? one + two : one);
    QCOMPARE(c.answer().statusLine, QByteArray("HTTP/1.1 201 Created"));
    if (!pipelined)
        c.send(two);
    QCOMPARE(c.answer().statusLine, QByteArray("HTTP/1.1 201 Created"));
    QVERIFY(nothingMore(c));
    QVERIFY(share.read(first) == data);
    QVERIFY(share.read(second) == data.mid(7));
}

void TestDavUpload::unreadBodyIsNeverTakenForARequest_data()
{
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("bodyLater"); // the body comes in a segment of its own
    QTest::addColumn<QByteArray>("status");

    // A body byte taken for the next request's first byte would make that "XOPTIONS", answered 405 and closed.
    QTest::newRow("probe byte with the next request") << QByteArrayList{"User-Agent: ezdavplugin"}
                                                      << QByteArray("/probe") << QByteArray("X") << false
                                                      << QByteArray("201 Created");
    QTest::newRow("probe byte in a segment of its own") << QByteArrayList{"User-Agent: ezdavplugin"}
                                                        << QByteArray("/probe") << QByteArray("X") << true
                                                        << QByteArray("201 Created");
    // The folder exists by then, so a PUT to its name is refused from the header, with 5000 body
    // bytes still to come. These have to be skipped for the connection to stay usable.
    QTest::newRow("refused PUT") << QByteArrayList() << QByteArray("/folder") << QByteArray(5000, 'X') << true
                                 << QByteArray("409 Conflict");
    QTest::newRow("MKCOL with a body") << QByteArrayList() << QByteArray("/col") << QByteArray(300, 'X') << true
                                       << QByteArray("415 Unsupported Media Type");
}

void TestDavUpload::unreadBodyIsNeverTakenForARequest()
{
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(bool, bodyLater);
    QFETCH(QByteArray, status);

    QVERIFY(share.write(QStringLiteral("taken"), "old"));
    QVERIFY(share.makeDir(QStringLiteral("folder")));
    // The row's path decides the method: /col is to be created as a folder, the other paths are
    // uploads.
    const QByteArray method = path == "/col" ? "MKCOL" : "PUT";
    const QByteArray request = share.requestBytes(method, path, headers, body);
    const QByteArray next = share.requestBytes("OPTIONS", "/");

    RawConnection c;
    QVERIFY(c.open(share.port()));
    if (bodyLater) {
        // Just the header goes out first. The pause gives the server time to act on it while no
        // body byte is there, and the body then arrives in one piece with the next request, the
        // case in which the two are easiest to confuse.
        c.send(request.left(request.size() - body.size()));
        QVERIFY(c.socket().waitForBytesWritten(5000));
        QTest::qWait(200);
        c.send(body + next);
    } else {
        c.send(request + next);
    }
    QCOMPARE(c.answer().statusLine, "HTTP/1.1 " + status);
    // A proper answer to OPTIONS proves that the server found the exact start of the second
    // request: one body byte too many or too few would have spoilt its method.
    const RawAnswer options = c.answer();
    QCOMPARE(options.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(options.hasLine("DAV: 1,2"));
    QVERIFY(nothingMore(c));
    // The probe is answered 201 Created, yet no file of that name may appear in the share.
    QVERIFY(!QFileInfo::exists(share.local(QStringLiteral("probe"))));
    QCOMPARE(share.read(QStringLiteral("taken")), QByteArray("old"));
}

void TestDavUpload::brokenUploadLeavesNoFile_data()
{
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("old"); // the file there before; null: none

    // A null array means that no file was there, which isNull() tells apart from a file that was
    // there but empty.
    QTest::newRow("new file") << QByteArray("curl") << QByteArray();
    QTest::newRow("replacing, Java client") << QByteArray("mc") << QByteArray("the old content");
}

void TestDavUpload::brokenUploadLeavesNoFile()
{
    QFETCH(QByteArray, agent);
    QFETCH(QByteArray, old);

    const QString name = QStringLiteral("broken-") + QString::fromLatin1(agent);
    if (!old.isNull())
        QVERIFY(share.write(name, old));
    const QByteArray body = TestSupport::pattern(200000);
    const QByteArray request = share.requestBytes("PUT", '/' + name.toUtf8(), {"User-Agent: " + agent}, body);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // Half the body is held back: of 200000 bytes the server gets the header and 100000, so the
    // upload cannot be complete when the connection breaks.
    c.send(request.left(request.size() - body.size() / 2));
    QVERIFY(c.socket().waitForBytesWritten(5000));
    // The server has stored part of the body when the client goes.
    QVERIFY(QTest::qWaitFor([&] {
        const QStringList parts = partFilesIn(share.local());
        return !parts.isEmpty() && QFileInfo(share.local(parts.first())).size() > 0;
    }, 10000));
    // abort() drops the connection at once instead of closing it in order, as a client that
    // crashes or loses its network does.
    c.socket().abort();

    // The server notices the loss in its own time, so the test waits for the part file to go
    // before it looks at the target. A new name must then still be free, and a file that was to be
    // replaced must have its old content.
    QVERIFY(QTest::qWaitFor([&] { return partFilesIn(share.local()).isEmpty(); }, 10000));
    QCOMPARE(QFileInfo::exists(share.local(name)), !old.isNull());
    QCOMPARE(share.read(name), old.isNull() ? QByteArray() : old);
}

void TestDavUpload::bodyBeyond2GiBIsStoredWhole()
{
    // Sparse, with marks on both sides of 2^31 and at the end, so a cut or a wrapped count shows.
    const qint64 size = (qint64(1) << 31) + 100 * 1024 * 1024;
    // Each mark is 7 bytes: MARK and the last three digits of its offset. The second starts at
    // 2147483645, reads MARK645 and lies across 2^31, with 3 bytes below it and 4 from it on. The
    // third, MARK653, starts at 2147483653. Data stored at a wrong offset therefore shows a wrong
    // mark or zeros.
    const QList<qint64> marks{0, (qint64(1) << 31) - 3, (qint64(1) << 31) + 5, size - 8};
    QTemporaryDir source;
    QFile sparse(source.filePath(QStringLiteral("big")));
    QVERIFY(sparse.open(QIODevice::WriteOnly));
    // Growing an empty file by resize() leaves a hole that reads as zeros, so on file systems with
    // sparse files the source takes hardly any disk space.
    QVERIFY(sparse.resize(size));
    for (qint64 at : marks) {
        QVERIFY(sparse.seek(at));
        QCOMPARE(sparse.write("MARK" + QByteArray::number(at % 1000).rightJustified(3, '0')), qint64(7));
    }
    // Closing writes out what QFile still buffers, which has to happen before curl reads the file
    // by its name.
    sparse.close();

    // No "Expect: 100-continue": curl would wait a second for an answer the server never sends.
    const CurlResult r = curl({QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"),
                               sparse.fileName(), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                               QStringLiteral("-w"), QStringLiteral("%{http_code}"),
                               QString::fromUtf8(share.url("/big"))}, 120000);
    const QString stored = share.local(QStringLiteral("big"));
    QFile result(stored);
    // Set up before the first check on the result, because a failing QCOMPARE returns from the
    // function at once. The stored file of over 2 GiB is removed on that path as well.
    const auto cleanup = qScopeGuard([&] { result.remove(); });
    QCOMPARE(r.out, QByteArray("201"));
    QCOMPARE(QFileInfo(stored).size(), size);
    QVERIFY(result.open(QIODevice::ReadOnly));
    for (qint64 at : marks) {
        QVERIFY(result.seek(at));
        QCOMPARE(result.read(7), "MARK" + QByteArray::number(at % 1000).rightJustified(3, '0'));
    }
}


void TestDavUpload::clientWaitingForContinueGetsIt()
{
    const QByteArray body = TestSupport::pattern(5000);
    const QByteArray request = share.requestBytes("PUT", "/continued", {"Expect: 100-continue"}, body);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // The header goes without the body, as from a client that waits for leave to send it. If the
    // server waited for the body here, both sides would stand still until the timeout.
    c.send(request.left(request.size() - body.size()));
    // The interim answer comes before any body byte was sent.
    QVERIFY(QTest::qWaitFor([&] { return c.pending().startsWith("HTTP/1.1 100 Continue\r\n\r\n"); }, 5000));
    c.send(body);
    // The interim answer is still at the front of the pending bytes, as nothing has taken it out,
    // so the final status is looked for anywhere in them.
    QVERIFY(QTest::qWaitFor([&] { return c.pending().contains("HTTP/1.1 201"); }, 5000));
    QCOMPARE(share.read(QStringLiteral("continued")), body);
}

void TestDavUpload::chunkedPutIsStoredDecoded_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<QVector<int>>("cuts"); // offsets in the coded body where the client pauses

    // The data holds a request of its own: were chunk data parsed as a request, /inner would appear.
    QTest::newRow("one chunk") << 100 << 100 << QVector<int>();
    QTest::newRow("one-byte chunks") << 300 << 1 << QVector<int>();
    QTest::newRow("chunks of 7 bytes") << 5000 << 7 << QVector<int>();
    QTest::newRow("chunks of the buffer's size") << 300000 << 2048 << QVector<int>();
    QTest::newRow("chunks of 64 KB") << 1000000 << 65536 << QVector<int>();
    QTest::newRow("one chunk of 3 MB") << 3000000 << 3000000 << QVector<int>();
    // The body starts "3E8;name=value" CR LF, 1000 bytes, CR LF, "3E8" CR LF...; it ends with
    // "0" CR LF, the trailer line, CR LF: 19 bytes.
    const int end = 5 * (5 + 1000 + 2) + 11 + 19;
    // The first size line takes 16 bytes, so a cut at 15 parts its CR from its LF and one at 16
    // falls before the data. Data ends at 1016, 1017 parts the CR LF behind it, 1019 splits the
    // second 3E8, and 1022 parts that line's CR LF. With end at 5065, the last cuts fall before
    // the final 0, inside the trailer line's CR LF and inside the closing one.
    QTest::newRow("split in a size line, in data and at line ends")
        << 5000 << 1000 << QVector<int>{0, 2, 15, 16, 500, 1016, 1017, 1019, 1022, end - 19, end - 3, end - 1};
}

void TestDavUpload::chunkedPutIsStoredDecoded()
{
    QFETCH(int, size);
    QFETCH(int, chunkSize);
    QFETCH(QVector<int>, cuts);

    const QString name = QStringLiteral("chunked-%1-%2-%3").arg(size).arg(chunkSize).arg(cuts.size());
    QByteArray data = share.requestBytes("MKCOL", "/inner") + TestSupport::pattern(size);
    // The request in front makes the data longer than the row asks for; cutting it back keeps the
    // total at size, on which the offsets in cuts rely.
    data.truncate(size);
    const QByteArray header = share.requestBytes("PUT", '/' + name.toUtf8(), {"Transfer-Encoding: chunked"});
    const QByteArray body = chunked(data, chunkSize);
    const QByteArray next = share.requestBytes("OPTIONS", "/");

    const QByteArray all = header + body + next;
    RawConnection c;
    QVERIFY(c.open(share.port()));
    int from = 0;
    for (const int cut : cuts) {
        // Cuts count from the start of the body, from counts from the start of all the bytes. Cut
        // 0 thus sends the header alone, and cut 2 after it sends the two bytes 3E. Without cuts
        // the loop is skipped and everything goes in one write.
        c.send(all.mid(from, header.size() + cut - from));
        QVERIFY(c.socket().waitForBytesWritten(5000));
        // The pause lets a piece arrive by itself; sent back to back, the pieces could be joined
        // on the way and the split would not be tested.
        QTest::qWait(50);
        from = header.size() + cut;
    }
    c.send(all.mid(from));
    QCOMPARE(c.answer(20000).statusLine, QByteArray("HTTP/1.1 201 Created"));
    // The request after the last chunk is answered on the same connection.
    QVERIFY(c.answer().hasLine("DAV: 1,2"));
    QVERIFY(nothingMore(c));
    // Comparing the sizes first makes a failure report both numbers, which the plain comparison of
    // the contents below does not.
    QCOMPARE(share.read(name).size(), data.size());
    QVERIFY(share.read(name) == data);
    QVERIFY(!QFileInfo::exists(share.local(QStringLiteral("inner"))));
}

void TestDavUpload::malformedChunksLeaveNoFile_data()
{
    QTest::addColumn<QByteArray>("body");

    const QByteArray big = TestSupport::pattern(100000);
    QTest::newRow("size that is no number") << QByteArray("5\r\nhello\r\nzz\r\nworld\r\n0\r\n\r\n");
    QTest::newRow("no size") << QByteArray("\r\nhello\r\n0\r\n\r\n");
    // The size takes in "hel", so "lo" stands where the CR LF after the chunk has to be.
    QTest::newRow("data longer than its size") << QByteArray("3\r\nhello\r\n0\r\n\r\n");
    QTest::newRow("bare LF after the size") << QByteArray("5\nhello\r\n0\r\n\r\n");
    QTest::newRow("size beyond 64 bits") << QByteArray("fffffffffffffffffffff\r\nhello\r\n0\r\n\r\n");
    QTest::newRow("negative size") << QByteArray("-5\r\nhello\r\n0\r\n\r\n");
    // 186A0 is 100000 in hexadecimal, so this first chunk is valid and its data has been received
    // before the G, which is no hexadecimal digit, ends the upload.
    QTest::newRow("malformed after 100 KB") << "186A0\r\n" + big + "\r\nG\r\n";
    QTest::newRow("bare LF in the trailer") << QByteArray("5\r\nhello\r\n0\r\nX: 1\n\r\n");
}

void TestDavUpload::malformedChunksLeaveNoFile()
{
    QFETCH(QByteArray, body);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // All rows use the same name, which works because none of them may ever create the file.
    c.send(share.requestBytes("PUT", "/malformed", {"Transfer-Encoding: chunked"}) + body);
    QCOMPARE(c.answer().statusLine, QByteArray("HTTP/1.1 500 Network read error"));
    // Where the body ends is unknown, so nothing after it can be read as a request.
    QVERIFY(c.closedByServer());
    QVERIFY(!QFileInfo::exists(share.local(QStringLiteral("malformed"))));
    QVERIFY(partFilesIn(share.local()).isEmpty());
}

// Supplies main() with a QCoreApplication, whose event loop the sockets need, and without any GUI.
// The moc file is included below because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestDavUpload)
#include "tst_davupload.moc"
