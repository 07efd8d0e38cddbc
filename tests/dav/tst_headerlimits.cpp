// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"

#include <QFileInfo>
#include <QtTest>

// Long headers are common (cookies of other programs on the same host, long If lists, tokens):
// each is read whole up to the limits trusted servers set, and refused beyond them, never served
// from what a cut left of it. The request line is matched as the protocol has it.
class TestHeaderLimits : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void putWithHeaderOfEverySize_data();
    void putWithHeaderOfEverySize();
    void requestLineUpToItsLimit_data();
    void requestLineUpToItsLimit();
    void originLateInALongHeaderIsChecked_data();
    void originLateInALongHeaderIsChecked();
    void looseRequestLinesAreRefused_data();
    void looseRequestLinesAreRefused();

private:
    // One server with the default settings for all rows; the tests that delete a file write it
    // anew for each row.
    DavShare share;
};

namespace {

// Sent after the padded header, whose Content-Length is taken from it: 19 bytes.
const QByteArray body = "the body of the PUT";

// A PUT of `body` to `target` whose header block is `size` bytes, made long by a cookie line
// before its other lines.
QByteArray paddedPut(const DavShare &share, const QByteArray &target, int size)
{
    const QByteArray start = "PUT " + target + " HTTP/1.1\r\nCookie: other=";
    const QByteArray rest = "\r\nHost: 127.0.0.1:" + QByteArray::number(share.port()) + "\r\nUser-Agent: sized/"
        + QByteArray::number(size) + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    // The cookie's value fills whatever the other lines leave, so the total is exact however many
    // digits the port has. The size must be larger than those lines together, as the count of fill
    // bytes would be negative otherwise. With the cookie in front, Host and Content-Length come at
    // the very end, where a header cut short would lose them.
    return start + QByteArray(size - start.size() - rest.size(), 'c') + rest;
}

}

void TestHeaderLimits::initTestCase()
{
    Configuration all;
    QVERIFY(share.start(all));
}

// The limit lies at 64 KiB for the whole header block: 65536 bytes are accepted, 65537 are
// answered with 431.
void TestHeaderLimits::putWithHeaderOfEverySize_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("status");
    const QByteArray created = "HTTP/1.1 201 Created";
    const QByteArray tooLarge = "HTTP/1.1 431 Request Header Fields Too Large";
    QTest::newRow("1 KiB") << 1024 << created;
    QTest::newRow("2047 bytes") << 2047 << created;
    QTest::newRow("2107 bytes") << 2107 << created;
    QTest::newRow("8 KiB") << 8 * 1024 << created;
    QTest::newRow("32 KiB") << 32 * 1024 << created;
    QTest::newRow("64 KiB") << 64 * 1024 << created;
    QTest::newRow("64 KiB and a byte") << 64 * 1024 + 1 << tooLarge;
    QTest::newRow("70 KiB") << 70 * 1024 << tooLarge;
}

void TestHeaderLimits::putWithHeaderOfEverySize()
{
    QFETCH(int, size);
    QFETCH(QByteArray, status);
    const QString name = QStringLiteral("sized-%1.txt").arg(size);
    const QByteArray request = paddedPut(share, "/" + name.toLatin1(), size);
    // Checks the helper and not the server: a header one byte off would test the wrong side of the
    // limit.
    QCOMPARE(request.size(), size);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    c.send(request + body);
    const RawAnswer a = c.answer();
    QCOMPARE(a.statusLine, status);
    if (status.contains("201")) {
        QCOMPARE(share.read(name), body);
        return;
    }
    // Refused: nothing stored, and the connection closes, as nothing tells where the next request starts.
    QVERIFY(a.hasLine("Connection: close"));
    QVERIFY(c.closedByServer());
    QVERIFY(!QFileInfo::exists(share.local(name)));
}

void TestHeaderLimits::requestLineUpToItsLimit_data()
{
    QTest::addColumn<int>("targetSize");
    QTest::addColumn<QByteArray>("status");
    // "GET " + target + " HTTP/1.1": 13 bytes besides the target.
    QTest::newRow("2 KiB") << 2048 << QByteArray("HTTP/1.1 404 Not Found");
    // A target of 8179 bytes and the 13 others make a line of exactly 8192, which is still read
    // and answered 404, as no such file exists. The next row's 8180 make 8193 and get 414.
    QTest::newRow("8 KiB line") << 8 * 1024 - 13 << QByteArray("HTTP/1.1 404 Not Found");
    QTest::newRow("8 KiB line and a byte") << 8 * 1024 - 12 << QByteArray("HTTP/1.1 414 URI Too Long");
    QTest::newRow("20 KiB") << 20 * 1024 << QByteArray("HTTP/1.1 414 URI Too Long");
}

void TestHeaderLimits::requestLineUpToItsLimit()
{
    QFETCH(int, targetSize);
    QFETCH(QByteArray, status);
    // The leading slash is one of the target's bytes, hence one n fewer than targetSize.
    const RawAnswer a = share.request("GET", "/" + QByteArray(targetSize - 1, 'n'));
    QCOMPARE(a.statusLine, status);
}

void TestHeaderLimits::originLateInALongHeaderIsChecked_data()
{
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("status"); // the start of the status line
    QTest::newRow("foreign") << QByteArray("http://elsewhere.example") << QByteArray("HTTP/1.1 403 Forbidden");
    // An empty origin stands for the share's own address, which the test builds from the port the
    // server got.
    QTest::newRow("own") << QByteArray() << QByteArray("HTTP/1.1 2");
}

void TestHeaderLimits::originLateInALongHeaderIsChecked()
{
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, status);
    // Written again for each row, as the row with the share's own origin deletes it.
    QVERIFY(share.write(QStringLiteral("keep.txt"), "kept"));
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(share.port());
    // The cookie puts 5000 bytes before the Origin line but stays well below the header limit. The
    // server thus has to read that far and judge the origin before it deletes anything.
    const RawAnswer a = share.request("DELETE", "/keep.txt", {"Cookie: other=" + QByteArray(5000, 'c'),
                                                              "Origin: " + (origin.isEmpty() ? own : origin)});
    QVERIFY2(a.statusLine.startsWith(status), a.statusLine.constData());
    // The file must still be there exactly when the row expects 403.
    QCOMPARE(QFileInfo::exists(share.local(QStringLiteral("keep.txt"))), status.contains("403"));
}

// The malformed lines are variants of a DELETE that would succeed, so a server that read one of
// them leniently would give itself away by removing the file. BREW is well formed but no known
// method, and so gets 405 instead of 400.
void TestHeaderLimits::looseRequestLinesAreRefused_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("status"); // the start of the status line
    QTest::newRow("no space after the method") << QByteArray("DELETE/d.txt HTTP/1.1") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("two spaces after the method") << QByteArray("DELETE  /d.txt HTTP/1.1") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("two spaces before the version") << QByteArray("DELETE /d.txt  HTTP/1.1") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a space at the end") << QByteArray("DELETE /d.txt HTTP/1.1 ") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a tab for a space") << QByteArray("DELETE\t/d.txt HTTP/1.1") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("no version") << QByteArray("DELETE /d.txt") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("no such version form") << QByteArray("DELETE /d.txt HTTP/11") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("a space in the target") << QByteArray("DELETE /d.txt x HTTP/1.1") << QByteArray("HTTP/1.1 400 Bad Request");
    QTest::newRow("unknown method") << QByteArray("BREW /d.txt HTTP/1.1") << QByteArray("HTTP/1.1 405 Method Not Allowed");
    QTest::newRow("well formed") << QByteArray("DELETE /d.txt HTTP/1.1") << QByteArray("HTTP/1.1 2");
}

void TestHeaderLimits::looseRequestLinesAreRefused()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, status);
    QVERIFY(share.write(QStringLiteral("d.txt"), "d"));
    RawConnection c;
    QVERIFY(c.open(share.port()));
    // The line is sent byte for byte as the row gives it, with just a Host line added, since the
    // form of the request line is what is being tested.
    c.send(line + "\r\nHost: 127.0.0.1:" + QByteArray::number(share.port()) + "\r\n\r\n");
    const QByteArray answered = c.answer().statusLine;
    QVERIFY2(answered.startsWith(status), answered.constData());
    // The length tells the rows apart: the success row expects the 10 characters "HTTP/1.1 2" and
    // its file must be gone, while the refusals give a longer status and their file must remain.
    QCOMPARE(QFileInfo::exists(share.local(QStringLiteral("d.txt"))), status.size() > 10);
}

QTEST_GUILESS_MAIN(TestHeaderLimits)
#include "tst_headerlimits.moc"
