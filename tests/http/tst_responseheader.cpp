// SPDX-License-Identifier: GPL-3.0-or-later
// The status line and header block every answer starts with, compared byte for
// byte with what a client receives over a loopback connection.
#include "httpconnection.h"

#include <QtTest>

using namespace HttpTest;

namespace {

// Ten bytes, so a row's length has to stay between 0 and 10: left(10) is the whole body and
// left(3) is "012", while a larger length would announce more bytes than are written.
const QByteArray Body("0123456789");

// Answers every request with one sendHeader call and, for a length above 0, a body of that
// many bytes that ends the exchange.
struct HeaderFixture
{
    Loopback link;
    // Null until the first request arrives; later requests on the same fixture reuse the object.
    Reply *reply = nullptr;

    // The table starts with 7 and 42, so a request bringing one of these can expect it back, while
    // 4242 or 042 counts as unknown.
    HeaderFixture(const QByteArray &status, qint64 length, const QByteArray &contentType,
                  const QByteArray &extra)
    {
        // Numbers the server issued before.
        for (const QByteArray &id : {QByteArray("7"), QByteArray("42")})
            link.ownTable.insert(id);
        // The arguments are captured as copies and outlive the constructor call, but reply is
        // reached through this, so a fixture must stay where it was built and not be copied.
        link.reply = [=](Request &r) {
            if (!reply)
                reply = new Reply(&r);
            // Set before sendHeader, because the Content-Type line is part of the block that call
            // sends.
            reply->contentType = contentType;
            // A null array means no extra block, while an empty one that isn't null is passed on
            // as a pointer to nothing to add. The "empty extra block" row depends on this
            // difference.
            reply->sendHeader(status.constData(), length, extra.isNull() ? nullptr : &extra);
            // With length 0 nothing is written here, so sendHeader alone has to complete the
            // answer.
            if (length > 0)
                r.socket.write(Body.left(int(length)), true);
        };
    }
};

QByteArray header(const QByteArrayList &lines)
{
    // join puts CRLF only between the lines, so the suffix ends the last line and adds the blank
    // one: A and B become "A\r\nB\r\n\r\n".
    return lines.join("\r\n") + "\r\n\r\n";
}

QByteArray cookieLine(const QByteArray &id)
{
    // No line end here, since header() supplies it. Attribute order and spacing count, as the
    // result is compared byte for byte.
    return "Set-Cookie: ID=" + id + "; Path=/; HttpOnly; SameSite=Strict";
}

// Stands for the cookie line of a number the server makes for the request.
const QByteArray FreshCookie("Set-Cookie: (fresh)");

}

// Qt Test runs each private slot as a test, except the one ending in _data, which supplies rows to
// the slot of the same name. Every test that talks to the server builds its own fixture.
class TestResponseHeader : public QObject
{
    Q_OBJECT
private slots:
    void headerBlockIsExact_data();
    void headerBlockIsExact();
    void requestWithoutCookieGetsAFreshNumberEachTime();
    void returnedCookieKeepsItsNumber();
    void addLineEndsWithCrLf();
};

void TestResponseHeader::headerBlockIsExact_data()
{
    // Rows must stream their values in this column order and with exactly these types, hence the
    // explicit qint64 and QByteArray around literals.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray html("text/html; charset=UTF-8");
    const QByteArray withId7("GET / HTTP/1.1\r\nCookie: ID=7\r\n\r\n");
    const QByteArray none; // no extra lines

    QTest::newRow("200 with ID=7, kept alive")
        << withId7 << QByteArray("200 OK") << qint64(10) << html << none
        << header({"HTTP/1.1 200 OK", "Server: Tarvolin_4", "Cache-Control: no-cache", cookieLine("7"),
                   "Accept-Ranges: bytes", "Content-Type: text/html; charset=UTF-8", "Content-Length: 10"});
    QTest::newRow("keep-alive off")
        << QByteArray("GET / HTTP/1.1\r\nCookie: ID=7\r\nConnection: close\r\n\r\n") << QByteArray("200 OK")
        << qint64(10) << html << none
        << header({"HTTP/1.1 200 OK", "Server: Tarvolin_4", "Cache-Control: no-cache", cookieLine("7"),
                   "Connection: close", "Accept-Ranges: bytes", "Content-Type: text/html; charset=UTF-8",
                   "Content-Length: 10"});
    // A content type is set here too, yet no Content-Type line is expected, because the length is
    // 0.
    QTest::newRow("405 with length 0")
        << withId7 << QByteArray("405 Method Not Allowed") << qint64(0) << html << none
        << header({"HTTP/1.1 405 Method Not Allowed", "Server: Tarvolin_4", "Cache-Control: no-cache",
                   cookieLine("7"), "Accept-Ranges: bytes", "Content-Length: 0"});
    QTest::newRow("405 with keep-alive off")
        << QByteArray("BREW / HTTP/1.1\r\n\r\n") << QByteArray("405 Method Not Allowed") << qint64(0) << html
        << none << QByteArray(); // the expected block is made in the test: no cookie came
    // Each extra line brings its own CRLF, and the block belongs between Accept-Ranges and
    // Content-Type.
    QTest::newRow("extra lines")
        << withId7 << QByteArray("206 Partial Content") << qint64(10) << QByteArray("application/pdf")
        << QByteArray("X-One: 1\r\nX-Two: 2\r\n")
        << header({"HTTP/1.1 206 Partial Content", "Server: Tarvolin_4", "Cache-Control: no-cache",
                   cookieLine("7"), "Accept-Ranges: bytes", "X-One: 1", "X-Two: 2",
                   "Content-Type: application/pdf", "Content-Length: 10"});
    QTest::newRow("extra lines without body")
        << withId7 << QByteArray("416 Range Not Satisfiable") << qint64(0) << html
        << QByteArray("Content-Range: bytes */1000\r\n")
        << header({"HTTP/1.1 416 Range Not Satisfiable", "Server: Tarvolin_4", "Cache-Control: no-cache",
                   cookieLine("7"), "Accept-Ranges: bytes", "Content-Range: bytes */1000",
                   "Content-Length: 0"});
    // An empty block must not leave a blank line behind, which would end the header before
    // Content-Length.
    QTest::newRow("empty extra block") << withId7 << QByteArray("200 OK") << qint64(0) << html << QByteArray("")
                                       << header({"HTTP/1.1 200 OK", "Server: Tarvolin_4", "Cache-Control: no-cache",
                                                  cookieLine("7"), "Accept-Ranges: bytes", "Content-Length: 0"});
    QTest::newRow("body without content type")
        << withId7 << QByteArray("200 OK") << qint64(3) << QByteArray() << none
        << header({"HTTP/1.1 200 OK", "Server: Tarvolin_4", "Cache-Control: no-cache", cookieLine("7"),
                   "Accept-Ranges: bytes", "Content-Length: 3"});
    QTest::newRow("own status text")
        << withId7 << QByteArray("500 Can't read file") << qint64(0) << QByteArray() << none
        << header({"HTTP/1.1 500 Can't read file", "Server: Tarvolin_4", "Cache-Control: no-cache",
                   cookieLine("7"), "Accept-Ranges: bytes", "Content-Length: 0"});

    // Only a number the server issued goes back; any other value gets a fresh one.
    const auto cookieRow = [](const char *name, const QByteArray &cookieLine, const QByteArray &sent) {
        // Inside this lambda cookieLine is the request's line and hides the function of that name.
        // Closing the connection lets the test wait for a complete answer before it reads a fresh
        // number.
        QTest::newRow(name) << QByteArray("GET / HTTP/1.1\r\n" + cookieLine + "\r\nConnection: close\r\n\r\n")
                            << QByteArray("200 OK") << qint64(0) << QByteArray() << QByteArray()
                            << header({"HTTP/1.1 200 OK", "Server: Tarvolin_4", "Cache-Control: no-cache", sent,
                                       "Connection: close", "Accept-Ranges: bytes", "Content-Length: 0"});
    };
    cookieRow("cookie among others", "Cookie: a=1; ID=42; b=2", cookieLine("42"));
    // ID=1 is not in the table, so the search has to go on to the second ID.
    cookieRow("two ID cookies, the second issued", "Cookie: ID=1; ID=42", cookieLine("42"));
    cookieRow("cookie never issued", "Cookie: ID=4242", FreshCookie);
    // This value and the next two could all be read as the number 42, so they show that the text
    // itself has to match.
    cookieRow("cookie with a sign", "Cookie: ID=+42", FreshCookie);
    cookieRow("cookie with a leading zero", "Cookie: ID=042", FreshCookie);
    cookieRow("cookie with a blank", "Cookie: ID= 42", FreshCookie);
    cookieRow("cookie that is no number", "Cookie: ID=abc", FreshCookie);
    cookieRow("empty cookie", "Cookie: ID=", FreshCookie);
    // The literal is split because \x would otherwise take the 2 as another hex digit and give one
    // character instead of two.
    cookieRow("cookie with a control character", QByteArray("Cookie: ID=4\x01" "2"), FreshCookie);
}

void TestResponseHeader::headerBlockIsExact()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(qint64, length);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, expected);

    HeaderFixture f(status, length, contentType, extra);
    QVERIFY(f.link.open());
    if (request.startsWith("BREW")) {
        // An unknown method: the worker answers 405 with keep-alive off.
        f.link.reply = [&f](Request &r) {
            r.socket.setKeepAlive(false);
            f.reply = new Reply(&r);
            f.reply->sendHeader("405 Method Not Allowed", 0);
        };
    }
    f.link.send(request);
    const bool keepAlive = !request.contains("Connection: close") && !request.startsWith("BREW");
    // The number is known only once the answer is in, so it is read from there and put in place of
    // the marker.
    if (expected.contains(FreshCookie)) {
        QVERIFY(f.link.waitForClose());
        QVERIFY(f.link.request.session || !f.link.received.isEmpty());
        // "ID=abc; Path=/" is cut at the first semicolon to "ID=abc", and mid(3) leaves "abc".
        const QByteArray id = answersIn(f.link.received).value(0).field("Set-Cookie").split(';').first().mid(3);
        // The size tells a new number from the seeded 7 and 42, which are in the table as well.
        QCOMPARE(id.size(), 38);
        QVERIFY(f.link.ownTable.contains(id));
        expected.replace(FreshCookie, cookieLine(id));
    }
    if (request.startsWith("BREW")) {
        QVERIFY(f.link.waitForClose());
        const QByteArray id = answersIn(f.link.received).value(0).field("Set-Cookie").split(';').first().mid(3);
        QVERIFY(f.link.ownTable.contains(id));
        expected = header({"HTTP/1.1 405 Method Not Allowed", "Server: Tarvolin_4", "Cache-Control: no-cache",
                           cookieLine(id),
                           "Connection: close", "Accept-Ranges: bytes", "Content-Length: 0"});
        QCOMPARE(f.link.received, expected);
        return;
    }
    const QByteArray answer = expected + Body.left(int(length));
    QVERIFY(f.link.waitForBytes(answer.size()));
    // After the close no more bytes can follow, so the comparison also catches anything sent
    // beyond the answer.
    if (!keepAlive) {
        QVERIFY(f.link.waitForClose());
        QCOMPARE(f.link.received, answer);
        return;
    }
    // The answer ended the exchange: the next request gets the same answer, and nothing came
    // in between.
    f.link.send(request);
    QVERIFY(f.link.waitForBytes(2 * answer.size()));
    // Comparing the first answer alone shows which of the two differs when the test fails.
    QCOMPARE(f.link.received.left(answer.size()), answer);
    QCOMPARE(f.link.received, answer + answer);
    QCOMPARE(f.link.announced, 2);
}

void TestResponseHeader::requestWithoutCookieGetsAFreshNumberEachTime()
{
    HeaderFixture f("200 OK", 0, QByteArray(), QByteArray());
    QVERIFY(f.link.open());
    QVERIFY(f.link.exchange("GET / HTTP/1.1\r\n\r\n"));
    // received keeps growing over the connection, so last() picks the newest answer.
    const QByteArray first = answersIn(f.link.received).last().field("Set-Cookie");
    QVERIFY(first.startsWith("ID="));
    QVERIFY(f.link.exchange("GET /again HTTP/1.1\r\n\r\n"));
    const QByteArray second = answersIn(f.link.received).last().field("Set-Cookie");
    QVERIFY(second.startsWith("ID="));
    QVERIFY(first != second); // a connection hands no session to its next request
}

void TestResponseHeader::returnedCookieKeepsItsNumber()
{
    // A browser that brings the number it was given keeps it.
    HeaderFixture f("200 OK", 0, QByteArray(), QByteArray());
    QVERIFY(f.link.open());
    QVERIFY(f.link.exchange("GET / HTTP/1.1\r\n\r\n"));
    const QByteArray given = answersIn(f.link.received).last().field("Set-Cookie");
    // Only the part before the first semicolon goes back, as the attributes are not part of a
    // Cookie header.
    QVERIFY(f.link.exchange("GET / HTTP/1.1\r\nCookie: " + given.split(';').first() + "\r\n\r\n"));
    QCOMPARE(answersIn(f.link.received).last().field("Set-Cookie"), given);
}

void TestResponseHeader::addLineEndsWithCrLf()
{
    QByteArray buffer("a");
    // Without text the call just ends the current line, giving "a\r\n". The next adds a whole
    // line, and the empty text adds a lone CRLF, the blank line that closes a header.
    Reply::addLine(&buffer);
    Reply::addLine(&buffer, "Server: x");
    Reply::addLine(&buffer, "");
    QCOMPARE(buffer, QByteArray("a\r\nServer: x\r\n\r\n"));
}

// Provides a core application without a GUI, which the loopback sockets need for their events.
QTEST_GUILESS_MAIN(TestResponseHeader)
#include "tst_responseheader.moc"
