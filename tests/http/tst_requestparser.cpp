// SPDX-License-Identifier: GPL-3.0-or-later
// The request parser fed by a real loopback socket: every request is written by a
// client as raw bytes, collected by the channel and parsed by Request::start().
#include "httpconnection.h"

#include <QRandomGenerator>
#include <QtTest>

#include <memory>

using namespace HttpTest;

namespace {

// The fields of one parsed request, taken when the request is answered.
struct Parsed
{
    // The -1 defaults differ from what the tests expect of a parsed request, where an unknown
    // method is 0 and an absent range number is 0 as well. A Parsed() handed back because nothing
    // was parsed therefore fails those comparisons instead of passing for an empty request.
    int method = -1;
    QString path;
    QString x;
    qint64 rangeStart = -1;
    qint64 rangeEnd = -1;
    qint64 rangeSuffix = -1;
    qint64 contentLength = -1;
    bool keepAlive = false;
    QByteArray host;
    QByteArray userAgent;
    QByteArray contentType;
    QByteArray referer;
    QByteArray depth;
    QByteArray destination;
    QByteArray overwrite;
    QString user;
    QString password;
    QString userInfo;
    QByteArray sessionId; // of the session the answer named; null: none
    int cookieCount = 0;
    QByteArray refusal; // what the worker answers in place of the request
};

// A connection that records what start() made of each request it answers.
struct ParserFixture
{
    // Tests reach through this to the client socket, the Request object and the session table, for
    // instance to put a session into ownTable before open() or to look at the cookies of the last
    // request.
    Loopback link;
    QList<Parsed> parsed;

    // The share kind is set on the request before a test calls open(), so it already holds when
    // the first request line is parsed.
    explicit ParserFixture(int singleFile = 0)
    {
        link.request.singleFile = singleFile;
        // The callback captures this and appends to parsed, so a fixture has to stay at the
        // address where it was built. The random test keeps its own in a unique_ptr for its
        // replaceable fixture.
        link.reply = [this](Request &r) {
            Parsed p;
            p.method = r.method;
            p.path = r.path();
            p.x = r.queryItem(QStringLiteral("x"));
            p.rangeStart = r.range.start;
            p.rangeEnd = r.range.end;
            p.rangeSuffix = r.range.suffix;
            p.contentLength = r.contentLength;
            p.keepAlive = r.socket.isKeepAlive();
            p.host = r.host;
            p.userAgent = r.userAgent;
            p.contentType = r.contentType;
            p.referer = r.referer;
            p.depth = r.depth;
            p.destination = r.destination;
            p.overwrite = r.overwrite;
            p.user = r.url.userName(QUrl::FullyDecoded);
            p.password = r.url.password(QUrl::FullyDecoded);
            p.userInfo = r.url.userInfo();
            p.cookieCount = r.cookies.size();
            // Only recorded. The callback still answers 200 to a refused request, so a test has to
            // look at this field, not at the status line, to see what the parser objected to.
            p.refusal = r.socket.header().refusal();
            if (!answer)
                answer = new Reply(&r);
            // A length of 0 keeps the answer to its header, so the client need not read a body
            // before the next request.
            answer->sendHeader("200 OK", 0);
            // Read after sendHeader(), so that it holds the session the answer went out with, a
            // newly made one included.
            p.sessionId = r.session ? r.session->id() : QByteArray();
            parsed << p;
        };
    }

    // Sends one request and returns what the parser made of it.
    Parsed parse(const QByteArray &bytes)
    {
        // The count before the exchange tells a new entry from an old one. With one request
        // already recorded, the size has to be exactly 2 afterwards; no entry, or two made from
        // one piece of input, gives the default Parsed instead of a stale or ambiguous one.
        const int before = parsed.size();
        if (!link.exchange(bytes) || parsed.size() != before + 1)
            return Parsed();
        return parsed.last();
    }

    // Null until the first request is answered. It is then built on that request's Request object
    // and used again for later requests of the same connection.
    Reply *answer = nullptr;
};

QByteArray get(const QByteArray &target, const QByteArray &headerLines = QByteArray())
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n";
}

// The result is a complete header line with its CRLF, ready for get(). For example, "carol" gives
// "Authorization: Basic Y2Fyb2w=" and the line end. Taking a QByteArray lets credentials contain a
// NUL.
QByteArray basic(const QByteArray &credentials)
{
    return "Authorization: Basic " + credentials.toBase64() + "\r\n";
}

}

// Tests share no state: each builds its own fixture, and with it a connection and a session table.
// A slot ending in _data fills the table for the slot of the same name, which Qt Test then runs
// once per row.
class TestRequestParser : public QObject
{
    Q_OBJECT
private slots:
    void methodCodeComesFromTheRequestLine_data();
    void methodCodeComesFromTheRequestLine();
    void unknownMethodReadsNoHeaderLines();
    void targetIsDecodedWithQuery();
    void targetPathNeverClimbsAboveTheRoot_data();
    void targetPathNeverClimbsAboveTheRoot();
    void rangeLineGivesStartAndEnd_data();
    void rangeLineGivesStartAndEnd();
    void contentLengthIsReadForAllButGet_data();
    void contentLengthIsReadForAllButGet();
    void unsoundLengthIsRefusedAndClosed_data();
    void unsoundLengthIsRefusedAndClosed();
    void absurdContentLengthIsAnsweredAndClosed();
    void connectionLineSwitchesKeepAlive_data();
    void connectionLineSwitchesKeepAlive();
    void basicCredentialsGoIntoTheUrl_data();
    void basicCredentialsGoIntoTheUrl();
    void headerLinesApplyToTheirMethodsOnly_data();
    void headerLinesApplyToTheirMethodsOnly();
    void perRequestFieldsResetOnTheNextRequest();
    void cookieIdAttachesTheTableSession();
    void everyRequestNamesItsSession();
    void cookieIdFindsAnExistingSessionAndMarksItActive();
    void cookieWithoutIdGetsAFreshSession();
    void cookieIdNamingNoIssuedSessionGetsAFreshOne_data();
    void cookieIdNamingNoIssuedSessionGetsAFreshOne();
    void garbageIsNeverACrash_data();
    void garbageIsNeverACrash();
    void randomHeaderSoupIsNeverACrash();
};

void TestRequestParser::methodCodeComesFromTheRequestLine_data()
{
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("singleFile");
    QTest::addColumn<int>("method");

    // The codes are part of what is tested: GET is 1, POST is 2, and so on up to PROPPATCH with
    // 13. Other code compares against these numbers, as the parser tests here do with 1 for GET
    // and 2 for POST.
    const struct {
        const char *word;
        int code;
    } words[] = {{"GET", 1},     {"POST", 2},  {"PROPFIND", 3}, {"OPTIONS", 4}, {"DELETE", 5}, {"COPY", 6},
                 {"PUT", 7},     {"MOVE", 8},  {"MKCOL", 9},    {"HEAD", 10},   {"LOCK", 11},  {"UNLOCK", 12},
                 {"PROPPATCH", 13}};
    for (const auto &w : words) {
        // Each word makes two rows. A single-file share knows only codes 1 and 2, so PUT is
        // expected as 7 in a folder share and as 0 in a single-file share; even HEAD becomes 0
        // there.
        QTest::addRow("%s in a folder share", w.word) << QByteArray(w.word) << 0 << w.code;
        QTest::addRow("%s in a single-file share", w.word)
            << QByteArray(w.word) << 1 << (w.code <= 2 ? w.code : 0);
    }
    // Method words are compared with their case, so "get" is as unknown as TRACE and gives 0.
    QTest::newRow("lower-case get") << QByteArray("get") << 0 << 0;
    QTest::newRow("TRACE") << QByteArray("TRACE") << 0 << 0;
    QTest::newRow("CONNECT") << QByteArray("CONNECT") << 0 << 0;
}

void TestRequestParser::methodCodeComesFromTheRequestLine()
{
    QFETCH(QByteArray, word);
    QFETCH(int, singleFile);
    QFETCH(int, method);

    ParserFixture f(singleFile);
    QVERIFY(f.link.open());
    const Parsed p = f.parse(word + " /f HTTP/1.1\r\nHost: h\r\n\r\n");
    QCOMPARE(p.method, method);
    // An unknown method is not a refusal by start(): the request is still taken and answered, only
    // with code 0.
    QCOMPARE(f.link.started, QList<bool>{true});
}

void TestRequestParser::unknownMethodReadsNoHeaderLines()
{
    ParserFixture f;
    QVERIFY(f.link.open());
    // Every header line here would leave a trace if it were read: the cookie a count of 1, the
    // range a start of 1 and an end of 2, the Host line an "h". The checks below expect none of
    // them.
    const Parsed p = f.parse("BREW /pot HTTP/1.1\r\nCookie: ID=5\r\nRange: bytes=1-2\r\nHost: h\r\n\r\n");
    QCOMPARE(p.method, 0);
    QCOMPARE(p.cookieCount, 0);
    // Compared with the id that was sent, not with an empty one, since the answer may name a fresh
    // session even for an unknown method.
    QVERIFY(p.sessionId != "5");
    QCOMPARE(p.rangeStart, qint64(0));
    QCOMPARE(p.rangeEnd, qint64(0));
    QVERIFY(p.host.isEmpty());
}

void TestRequestParser::targetIsDecodedWithQuery()
{
    ParserFixture f;
    QVERIFY(f.link.open());
    // The escape is decoded to a blank, and the query is cut off the path and read by item:
    // "/a%20b?x=1" has to give the path "/a b" and x as "1".
    const Parsed p = f.parse(get("/a%20b?x=1"));
    QCOMPARE(p.method, 1);
    QCOMPARE(p.path, QStringLiteral("/a b"));
    QCOMPARE(p.x, QStringLiteral("1"));
    QCOMPARE(p.host, QByteArray("127.0.0.1"));
}

void TestRequestParser::targetPathNeverClimbsAboveTheRoot_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("path");

    QTest::newRow("plain") << QByteArray("/a/b.txt") << QStringLiteral("/a/b.txt");
    QTest::newRow("root") << QByteArray("/") << QStringLiteral("/");
    // The first ".." takes away "a"; the second finds nothing left to take and is dropped, which
    // leaves "/b" rather than an error.
    QTest::newRow("climbing above the root") << QByteArray("/a/../../b") << QStringLiteral("/b");
    // A dot segment at the end leaves its slash behind, so the path still names a folder. The next
    // row does the same with "..", where "/a/b/.." becomes "/a/".
    QTest::newRow("single dots") << QByteArray("/a/./b/.") << QStringLiteral("/a/b/");
    QTest::newRow("parent at the end") << QByteArray("/a/b/..") << QStringLiteral("/a/");
    QTest::newRow("only /..") << QByteArray("/..") << QStringLiteral("/");
    QTest::newRow("only /.") << QByteArray("/.") << QStringLiteral("/");
    QTest::newRow("mixed") << QByteArray("/./.././../x/./y/../z") << QStringLiteral("/x/z");
    // An empty segment counts as a segment: ".." takes away the empty one between the two slashes,
    // not "a", so the result is "/a/b" and not "/b".
    QTest::newRow("empty segment then parent") << QByteArray("/a//../b") << QStringLiteral("/a/b");
    // From here on the dots or the slashes are percent-encoded. They have to be decoded before the
    // dot segments are resolved; in the other order "%2e%2e" would pass as a name and turn into
    // ".." afterwards.
    QTest::newRow("%2e%2e") << QByteArray("/%2e%2e/etc/passwd") << QStringLiteral("/etc/passwd");
    QTest::newRow("%2E%2E in capitals") << QByteArray("/a/%2E%2E/%2e%2E/b") << QStringLiteral("/b");
    QTest::newRow("half-encoded dots") << QByteArray("/%2e/%2e%2e/%2E./.%2e/x") << QStringLiteral("/x");
    // An encoded slash separates segments too: "/..%2Fetc" is read as "/../etc" and comes out as
    // "/etc", not as one segment with a slash in it.
    QTest::newRow("..%2F") << QByteArray("/..%2Fetc") << QStringLiteral("/etc");
    QTest::newRow("%2F separators") << QByteArray("/a%2F..%2F..%2Fb") << QStringLiteral("/b");
    QTest::newRow("%2f separators") << QByteArray("/a/..%2f..%2fb") << QStringLiteral("/b");
    // A target without a leading slash is resolved from the root and gets one, so a path handed on
    // starts with "/" whatever the client wrote.
    QTest::newRow("all encoded, relative") << QByteArray("%2e%2e%2f%2e%2e%2fetc") << QStringLiteral("/etc");
    QTest::newRow("relative ../../") << QByteArray("../../etc/passwd") << QStringLiteral("/etc/passwd");
    QTest::newRow("relative a/../../") << QByteArray("a/../../b") << QStringLiteral("/b");
    // Scheme and host are dropped from an absolute target, and the rest, "/a/../../b", is resolved
    // as usual.
    QTest::newRow("absolute URL") << QByteArray("http://h/a/../../b") << QStringLiteral("/b");
    // Only segments that are exactly "." or ".." are special. Names that merely contain or begin
    // with dots have to come through unchanged, or files so named could not be reached.
    QTest::newRow("three dots are a name") << QByteArray("/a/.../b") << QStringLiteral("/a/.../b");
    QTest::newRow("..b is a name") << QByteArray("/a/..b/c") << QStringLiteral("/a/..b/c");
    QTest::newRow("backslashes are names") << QByteArray("/..\\..\\etc") << QStringLiteral("/..\\..\\etc");
    // Decoding is done once. "%252e" becomes "%2e" and stays so; a second pass would make a dot of
    // it after the segments were already resolved.
    QTest::newRow("double encoding stays literal") << QByteArray("/%252e%252e/b") << QStringLiteral("/%2e%2e/b");
    QTest::newRow("asterisk") << QByteArray("*") << QStringLiteral("/*");
    QTest::newRow("every character a path keeps as it is")
        << QByteArray("/a-b_c~d!$&'()*+,;=:@.txt") << QStringLiteral("/a-b_c~d!$&'()*+,;=:@.txt");
    QTest::newRow("a name starting with a dot") << QByteArray("/a/.b/c") << QStringLiteral("/a/.b/c");
    QTest::newRow("empty segments") << QByteArray("/a//b/") << QStringLiteral("/a//b/");
    // After two leading slashes "h" is taken as a host, so the path is "/../b" and ends as "/b".
    // Were "h" a segment, the empty one before it would remain and give "//b".
    QTest::newRow("authority, then climbing") << QByteArray("//h/../b") << QStringLiteral("/b");
}

void TestRequestParser::targetPathNeverClimbsAboveTheRoot()
{
    QFETCH(QByteArray, target);
    QFETCH(QString, path);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get(target));
    QCOMPARE(p.method, 1);
    QCOMPARE(p.path, path);
    // Holds for every row apart from the expected text, so a row added with a wrong expectation
    // still cannot let a ".." segment through. Whole segments are compared, which is why "..b" and
    // "...." style names do not trip it.
    QVERIFY(!p.path.split(QLatin1Char('/')).contains(QStringLiteral("..")));
}

void TestRequestParser::rangeLineGivesStartAndEnd_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<qint64>("suffix");

    // Zero stands for "not given" in all three numbers. A line that cannot be used is therefore
    // expected to look exactly like a request without a range.
    const qint64 none = 0;
    QTest::newRow("100-199") << QByteArray("Range: bytes=100-199") << qint64(100) << qint64(199) << none;
    // An open end is reported as 0, so an end of 0 means "up to the last byte" here, not "byte 0".
    QTest::newRow("100-") << QByteArray("Range: bytes=100-") << qint64(100) << qint64(0) << none;
    // A suffix has a field of its own. Put into start or end, 500 would be indistinguishable from
    // "500-" or "0-500".
    QTest::newRow("-500, the last 500 bytes") << QByteArray("Range: bytes=-500") << qint64(0) << qint64(0) << qint64(500);
    QTest::newRow("0-99") << QByteArray("Range: bytes=0-99") << qint64(0) << qint64(99) << none;
    // More than one range is not served in part: the whole line is dropped, and not even the first
    // range, 0 to 99, is kept.
    QTest::newRow("two ranges") << QByteArray("Range: bytes=0-99,200-299") << qint64(0) << qint64(0) << none;
    QTest::newRow("a range and a number") << QByteArray("Range: bytes=100-199,300") << qint64(0) << qint64(0) << none;
    QTest::newRow("two suffixes") << QByteArray("Range: bytes=-5,-10") << qint64(0) << qint64(0) << none;
    // A number without a dash is taken as the end, with the start left at 0.
    QTest::newRow("one number") << QByteArray("Range: bytes=500") << qint64(0) << qint64(500) << none;
    QTest::newRow("letters") << QByteArray("Range: bytes=abc-def") << qint64(0) << qint64(0) << none;
    QTest::newRow("digits with letters") << QByteArray("Range: bytes=1x-2y") << qint64(0) << qint64(0) << none;
    QTest::newRow("only a dash") << QByteArray("Range: bytes=-") << qint64(0) << qint64(0) << none;
    QTest::newRow("nothing after the unit") << QByteArray("Range: bytes=") << qint64(0) << qint64(0) << none;
    QTest::newRow("short line") << QByteArray("Range:") << qint64(0) << qint64(0) << none;
    QTest::newRow("another unit") << QByteArray("Range: items=100-199") << qint64(0) << qint64(0) << none;
    QTest::newRow("unit in capitals") << QByteArray("Range: BYTES=100-199") << qint64(100) << qint64(199) << none;
    // Both numbers are above 4294967295, so this fails if an offset passes through a 32-bit
    // integer on its way.
    QTest::newRow("beyond 32 bits") << QByteArray("Range: bytes=5000000000-5000000099") << qint64(5000000000)
                                    << qint64(5000000099) << none;
    // A number too large for qint64 voids the line. It is neither wrapped around nor cut down to
    // the largest value.
    QTest::newRow("beyond 64 bits") << QByteArray("Range: bytes=99999999999999999999-") << qint64(0) << qint64(0)
                                    << none;
    QTest::newRow("negative start") << QByteArray("Range: bytes=--5") << qint64(0) << qint64(0) << none;
}

void TestRequestParser::rangeLineGivesStartAndEnd()
{
    QFETCH(QByteArray, line);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(qint64, suffix);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get("/f", line + "\r\n"));
    QCOMPARE(p.method, 1);
    QCOMPARE(p.rangeStart, start);
    QCOMPARE(p.rangeEnd, end);
    QCOMPARE(p.rangeSuffix, suffix);
}

void TestRequestParser::contentLengthIsReadForAllButGet_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("contentLength");

    QTest::newRow("POST 20") << QByteArray("POST") << QByteArray("20") << QByteArray(20, 'b') << qint64(20);
    QTest::newRow("PUT 5") << QByteArray("PUT") << QByteArray("5") << QByteArray("12345") << qint64(5);
    QTest::newRow("GET carrying one") << QByteArray("GET") << QByteArray("0") << QByteArray() << qint64(0);
    // The length is reported as 0 for GET, yet five bytes do follow the header. The test then
    // sends "/next" on the same connection, which fails if those bytes are taken for the start of
    // that request.
    QTest::newRow("GET carrying 5 is ignored") << QByteArray("GET") << QByteArray("5") << QByteArray("12345")
                                              << qint64(0);
    // A list that repeats one value counts as that value. Its counterpart, "5, 6", is among the
    // refused lengths.
    QTest::newRow("same length twice in a list") << QByteArray("PUT") << QByteArray("5, 5") << QByteArray("12345")
                                                 << qint64(5);
    QTest::newRow("blanks around") << QByteArray("PUT") << QByteArray("5 \t") << QByteArray("12345") << qint64(5);
}

void TestRequestParser::unsoundLengthIsRefusedAndClosed_data()
{
    QTest::addColumn<QByteArray>("value");

    // Only plain decimal digits make a length. Signs, hex and exponents are forms a lenient number
    // parser might accept, and a length read differently from how the client meant it would move
    // the point where the next request begins.
    QTest::newRow("negative") << QByteArray("-5");
    QTest::newRow("garbage") << QByteArray("twelve");
    QTest::newRow("hex") << QByteArray("0x10");
    QTest::newRow("exponent") << QByteArray("1e3");
    QTest::newRow("plus sign") << QByteArray("+5");
    QTest::newRow("beyond 64 bits") << QByteArray("99999999999999999999");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("two lengths in a list") << QByteArray("5, 6");
}

void TestRequestParser::unsoundLengthIsRefusedAndClosed()
{
    QFETCH(QByteArray, value);

    // The worker answers the refusal; here the channel names it and keeps nothing after it.
    ParserFixture f;
    QVERIFY(f.link.open());
    // Three things go out in one piece: a header with the bad length, five bytes of body and a
    // complete second request. With no valid length nobody can tell where the body ends, so what
    // follows must not be parsed. Sent with send() and not parse(), as the connection is expected
    // to close.
    f.link.send("POST /f HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n12345" + get("/next"));
    QVERIFY(f.link.waitForClose());
    // A second entry would mean "/next" had been read out of bytes that belong to the refused
    // request.
    QCOMPARE(f.parsed.size(), 1);
    QCOMPARE(f.parsed[0].contentLength, qint64(0));
    QCOMPARE(f.parsed[0].refusal, QByteArray("400 Bad Request"));
}

void TestRequestParser::contentLengthIsReadForAllButGet()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, body);
    QFETCH(qint64, contentLength);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(method + " /f HTTP/1.1\r\nContent-Length: " + value + "\r\n\r\n" + body);
    // Rules out both the default Parsed, with -1, and an unknown method, with 0, before the length
    // is judged. Otherwise a length of 0 in the GET rows could be blamed on the wrong cause.
    QVERIFY(p.method > 0);
    QCOMPARE(p.contentLength, contentLength);
    // The connection goes on with the next request.
    QCOMPARE(f.parse(get("/next")).path, QStringLiteral("/next"));
}

void TestRequestParser::absurdContentLengthIsAnsweredAndClosed()
{
    // A body of 2^63-1 bytes never arrives: the request is served when the buffer is full,
    // and the connection is not kept for a body nobody will read.
    ParserFixture f;
    QVERIFY(f.link.open());
    // The number is the largest a qint64 holds, so adding even one byte to it, such as the
    // header's own size, would overflow.
    QByteArray request = "POST /f HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n";
    // Fills the whole request up to 2048 bytes: the header takes 57, so 1991 bytes of body follow.
    request += QByteArray(2048 - request.size(), 'z');
    f.link.send(request);
    QVERIFY(f.link.waitForBodilessAnswers(1));
    QCOMPARE(f.parsed.size(), 1);
    QCOMPARE(f.parsed[0].method, 2);
    // The length is handed on as the client gave it, not cut down to what arrived.
    QCOMPARE(f.parsed[0].contentLength, std::numeric_limits<qint64>::max());
    QVERIFY(f.link.waitForClose());
}

void TestRequestParser::connectionLineSwitchesKeepAlive_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("keepAlive");

    QTest::newRow("keep-alive") << QByteArray("Connection: keep-alive") << true;
    QTest::newRow("close") << QByteArray("Connection: close") << false;
    QTest::newRow("Close with capital C") << QByteArray("Connection: Close") << true;
    // The entries of the list are looked at one by one, and "close" wins over a "keep-alive" next
    // to it.
    QTest::newRow("close in a list") << QByteArray("Connection: keep-alive, close") << false;
    // The field name has to match from its beginning; a name that only ends in "Connection"
    // changes nothing, and HTTP/1.1 keeps the connection by default.
    QTest::newRow("no Connection line") << QByteArray("X-Connection: close") << true;
}

void TestRequestParser::connectionLineSwitchesKeepAlive()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, keepAlive);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get("/f", line + "\r\n"));
    QCOMPARE(p.keepAlive, keepAlive);
    // The answer has to tell the client the same thing the socket will do: the close line is there
    // exactly when the connection is not kept.
    QCOMPARE(f.link.received.contains("\r\nConnection: close\r\n"), !keepAlive);
    // What was announced is then put to the test: a kept connection has to serve a second request
    // and still be open, the other one has to close without the client doing anything.
    if (keepAlive) {
        QCOMPARE(f.parse(get("/second")).path, QStringLiteral("/second"));
        QCOMPARE(f.link.client.state(), QAbstractSocket::ConnectedState);
    } else {
        QVERIFY(f.link.waitForClose());
    }
}

void TestRequestParser::basicCredentialsGoIntoTheUrl_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");

    QTest::newRow("user and password") << basic("alice:s3cret") << QStringLiteral("alice") << QStringLiteral("s3cret");
    // Only the first colon divides, since a password may contain more of them: "bob:pa:ss" gives
    // "bob" and "pa:ss".
    QTest::newRow("password with colons") << basic("bob:pa:ss") << QStringLiteral("bob") << QStringLiteral("pa:ss");
    QTest::newRow("no colon") << basic("carol") << QStringLiteral("carol") << QString();
    // A null and an empty QString compare equal, so this row and the one without a colon expect
    // the same password.
    QTest::newRow("empty password") << basic("dave:") << QStringLiteral("dave") << QString();
    // The length of 12 is needed because the literal contains a NUL, at which QByteArray would
    // otherwise stop by itself. The password is expected to end there too, as "pw".
    QTest::newRow("cut at a NUL") << basic(QByteArray("erin:pw\0junk", 12)) << QStringLiteral("erin")
                                  << QStringLiteral("pw");
    // Credentials are plain text, not URL text. If "%41" went into the URL without being escaped
    // first, decoding would turn it into "A" and a right password would no longer match.
    QTest::newRow("URL characters stay as they are")
        << basic("us@r%41:p%41ss/@#?") << QStringLiteral("us@r%41") << QStringLiteral("p%41ss/@#?");
    QTest::newRow("UTF-8") << basic("j\xc3\xbcrgen:p\xc3\xa4") << QString::fromUtf8("j\xc3\xbcrgen")
                           << QString::fromUtf8("p\xc3\xa4");
    QTest::newRow("bad Base64") << QByteArray("Authorization: Basic !!!notbase64\r\n") << QString() << QString();
    // This has letters of the Base64 alphabet only, but the padding stands before the last one.
    // Such text has to give no credentials at all, not the part that could be decoded.
    QTest::newRow("misplaced padding") << QByteArray("Authorization: Basic YW=I\r\n") << QString() << QString();
    QTest::newRow("empty") << QByteArray("Authorization: Basic \r\n") << QString() << QString();
    QTest::newRow("lower-case basic") << QByteArray("Authorization: basic " + QByteArray("eve:x").toBase64() + "\r\n")
                                      << QString() << QString();
    QTest::newRow("other scheme") << QByteArray("Authorization: Bearer abc\r\n") << QString() << QString();
}

void TestRequestParser::basicCredentialsGoIntoTheUrl()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, user);
    QFETCH(QString, password);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get("/a%20b?x=1", line));
    QCOMPARE(p.user, user);
    QCOMPARE(p.password, password);
    // Checked for this row alone: userInfo() without an argument does not decode everything, so
    // names with characters such as "%" would come back escaped and differ from the plain text.
    if (QTest::currentDataTag() == QLatin1String("user and password"))
        QCOMPARE(p.userInfo, QStringLiteral("alice:s3cret")); // what the Basic check compares
    // The credentials leave the path and the query alone.
    QCOMPARE(p.path, QStringLiteral("/a b"));
    QCOMPARE(p.x, QStringLiteral("1"));
}

void TestRequestParser::headerLinesApplyToTheirMethodsOnly_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("depth");
    QTest::addColumn<QByteArray>("destination");
    QTest::addColumn<QByteArray>("overwrite");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<QByteArray>("contentType");

    // Every method reads the Referer: it tells a request another site's page made.
    const QByteArray type("text/xml");
    // The value every row expects for the Referer; it has to match the line sent in the test
    // function.
    const QByteArray referer("http://h/");
    QTest::newRow("PROPFIND ignores Destination") << QByteArray("PROPFIND") << QByteArray("1") << QByteArray()
                                                  << QByteArray() << referer << type;
    QTest::newRow("COPY") << QByteArray("COPY") << QByteArray("1") << QByteArray("http://h/b") << QByteArray("F")
                          << referer << type;
    QTest::newRow("MOVE") << QByteArray("MOVE") << QByteArray("1") << QByteArray("http://h/b") << QByteArray("F")
                          << referer << type;
    QTest::newRow("POST") << QByteArray("POST") << QByteArray() << QByteArray() << QByteArray() << referer << type;
    QTest::newRow("GET reads none of the others") << QByteArray("GET") << QByteArray() << QByteArray() << QByteArray()
                                                  << referer << QByteArray();
    // DELETE reads the content type like the other methods with a body, but none of the Depth,
    // Destination and Overwrite lines.
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray() << QByteArray() << QByteArray() << referer << type;
}

void TestRequestParser::headerLinesApplyToTheirMethodsOnly()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, depth);
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, overwrite);
    QFETCH(QByteArray, referer);
    QFETCH(QByteArray, contentType);

    ParserFixture f;
    QVERIFY(f.link.open());
    // All methods get the same lines, so an empty column in a row means that the line was passed
    // over, not that it was missing.
    const Parsed p = f.parse(method + " /a HTTP/1.1\r\n"
                             "User-Agent: Probe/1.0\r\n"
                             "Depth: 1\r\n"
                             "Destination: http://h/b\r\n"
                             "Overwrite: F\r\n"
                             "Referer: http://h/\r\n"
                             "Content-Type: text/xml\r\n"
                             "\r\n");
    QVERIFY(p.method > 0);
    QCOMPARE(p.userAgent, QByteArray("Probe/1.0"));
    QCOMPARE(p.depth, depth);
    QCOMPARE(p.destination, destination);
    QCOMPARE(p.overwrite, overwrite);
    QCOMPARE(p.referer, referer);
    QCOMPARE(p.contentType, contentType);
}

void TestRequestParser::perRequestFieldsResetOnTheNextRequest()
{
    ParserFixture f;
    // The session has to be in the table first, since an id the table does not know is not
    // adopted.
    f.link.ownTable.insert("42");
    QVERIFY(f.link.open());
    const Parsed first = f.parse(get("/one?x=1", "Range: bytes=100-199\r\nUser-Agent: A\r\n" + basic("alice:pw")
                                                     + "Cookie: ID=42\r\n"));
    QCOMPARE(first.rangeStart, qint64(100));
    QCOMPARE(first.rangeEnd, qint64(199));
    QCOMPARE(first.user, QStringLiteral("alice"));

    // This request carries no header line and no query, so anything the checks below would find in
    // it could only be left over from the first one.
    const Parsed second = f.parse("GET /two HTTP/1.1\r\n\r\n");
    QCOMPARE(second.path, QStringLiteral("/two"));
    QCOMPARE(second.x, QString());
    QCOMPARE(second.rangeStart, qint64(0));
    QCOMPARE(second.rangeEnd, qint64(0));
    QVERIFY(second.userAgent.isEmpty());
    QVERIFY(second.host.isEmpty());
    QCOMPARE(second.user, QString()); // credentials are never carried to the next request
    QCOMPARE(second.password, QString());
    QCOMPARE(first.sessionId, QByteArray("42"));
    QVERIFY(second.sessionId != "42"); // nor the session: the next request may be somebody else's
}

void TestRequestParser::cookieIdAttachesTheTableSession()
{
    ParserFixture f;
    f.link.ownTable.insert("42");
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get("/", "Cookie: a=1; ID=42\r\n"));
    QCOMPARE(p.sessionId, QByteArray("42"));
    QCOMPARE(p.cookieCount, 2);
    // The Request object is still as the last request left it, because nothing has been sent
    // since; the cookies keep the order of the line.
    QCOMPARE(f.link.request.cookies[0]->name(), QByteArray("a"));
    QCOMPARE(f.link.request.cookies[0]->value(), QByteArray("1"));
    QCOMPARE(f.link.request.getCookie("ID")->value(), QByteArray("42"));
    // Still one session: the known id was looked up, and no other was made beside it.
    QCOMPARE(f.link.ownTable.size(), 1);
    QCOMPARE(f.link.request.session, f.link.ownTable.find("42"));
    QVERIFY(f.link.request.session->active);
}

void TestRequestParser::everyRequestNamesItsSession()
{
    ParserFixture f;
    f.link.ownTable.insert("42");
    f.link.ownTable.insert("7");
    // All requests below share this connection. The session has to follow the cookie of each
    // request and not the connection, which a proxy may use for several people.
    QVERIFY(f.link.open());
    QCOMPARE(f.parse(get("/", "Cookie: a=1; ID=42\r\n")).sessionId, QByteArray("42"));

    // An id the table does not hold must neither fall back on the session of the request before
    // nor create one under the name the client chose. The lookup of "99" below checks the second
    // part.
    const Parsed second = f.parse(get("/", "Cookie: ID=99; b=2\r\n"));
    QVERIFY(second.sessionId != "42");
    QVERIFY(second.sessionId != "99");
    QCOMPARE(second.cookieCount, 2);
    QCOMPARE(f.link.ownTable.getSession("99"), nullptr);

    QCOMPARE(f.parse(get("/", "Cookie: ID=7\r\n")).sessionId, QByteArray("7"));
    // Cookies of several lines count alike.
    QCOMPARE(f.parse(get("/", "Cookie: a=1\r\nCookie: ID=42\r\n")).sessionId, QByteArray("42"));
}

void TestRequestParser::cookieIdFindsAnExistingSessionAndMarksItActive()
{
    ParserFixture f;
    Session *idle = f.link.ownTable.insert("42");
    // Ended beforehand, so that finding it active later is the work of the request.
    idle->end();
    // A value to recognise the session by: it has to be the same object with its settings kept,
    // not a fresh one under the old id.
    idle->sortMode = 2;
    QVERIFY(f.link.open());
    QCOMPARE(f.parse(get("/", "Cookie: ID=42\r\n")).sessionId, QByteArray("42"));
    QCOMPARE(f.link.request.session, idle);
    QVERIFY(idle->active);
    QCOMPARE(idle->sortMode, 2);
    QCOMPARE(f.link.ownTable.size(), 1);
}

void TestRequestParser::cookieWithoutIdGetsAFreshSession()
{
    ParserFixture f;
    QVERIFY(f.link.open());
    // Near misses on purpose: "id" differs in case and "IDX" only begins like the name. Both count
    // as cookies, but neither names a session.
    const Parsed p = f.parse(get("/", "Cookie: a=1; id=5; IDX=6\r\n"));
    // Ids made by the server have 38 characters, so none of the short values sent by these tests
    // could pass for one.
    QCOMPARE(p.sessionId.size(), 38);
    QCOMPARE(p.cookieCount, 3);
    // The table holds exactly the session that the answer named, so just one was made for the
    // request.
    QCOMPARE(f.link.ownTable.ids(), QList<QByteArray>{p.sessionId});
}

void TestRequestParser::cookieIdNamingNoIssuedSessionGetsAFreshOne_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("letters") << QByteArray("Cookie: ID=abc");
    QTest::newRow("empty value") << QByteArray("Cookie: ID=");
    QTest::newRow("no equals sign") << QByteArray("Cookie: ID");
    // The whole value has to match. Reading the number at its start would turn this into the id
    // 42.
    QTest::newRow("number with letters") << QByteArray("Cookie: ID=42abc");
    QTest::newRow("beyond 32 bits") << QByteArray("Cookie: ID=99999999999");
    // The literal is split because "\x012" would be read as one hex escape; this way the value is
    // "4", the control byte and "2".
    QTest::newRow("control character") << QByteArray("Cookie: ID=4\x01" "2");
    // Well formed but unknown: the look of an id is not enough, it has to be in the table.
    QTest::newRow("a number never issued") << QByteArray("Cookie: ID=4242");
}

void TestRequestParser::cookieIdNamingNoIssuedSessionGetsAFreshOne()
{
    QFETCH(QByteArray, line);

    ParserFixture f;
    QVERIFY(f.link.open());
    const Parsed p = f.parse(get("/", line + "\r\n"));
    QCOMPARE(p.sessionId.size(), 38);
    // Besides being fresh, the session must be the only one, so nothing was stored under the id
    // that was sent.
    QCOMPARE(f.link.ownTable.ids(), QList<QByteArray>{p.sessionId});
}

void TestRequestParser::garbageIsNeverACrash_data()
{
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty line") << QByteArray("\r\n\r\n");
    QTest::newRow("two bytes") << QByteArray("GE\r\n\r\n");
    // The length of 8 is given because the first byte is a NUL, and without it the QByteArray
    // would be empty.
    QTest::newRow("binary request line") << QByteArray("\x00\x01\x02\xff\r\n\r\n", 8);
    QTest::newRow("NUL bytes in the target") << QByteArray("GET /a") + '\0' + QByteArray("b%00c HTTP/1.1\r\n\r\n");
    // Two bytes over the limit and no line end among them, so the parser has to decide without
    // ever seeing a complete line.
    QTest::newRow("no line end, longer than a request line may be") << QByteArray(HeaderFields::MaxRequestLine + 2, 'G');
    // The first part has 18 bytes, which makes 2048 together. A bare LF fills the whole input and
    // no CRLF ever comes.
    QTest::newRow("LF only") << QByteArray("GET / HTTP/1.1\n\n\n\n") + QByteArray(2030, '\n');
    QTest::newRow("only GET") << QByteArray("GET\r\n\r\n");
    QTest::newRow("GET with two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n");
    QTest::newRow("short and strange header lines")
        << QByteArray("GET / HTTP/1.1\r\na\r\nab\r\nRange:\r\nCookie:\r\nHost:\r\nConnection:\r\n"
                      "Authorization: Basic \r\nContent-Length:\r\nUser-Agent: \r\n\r\n");
    QTest::newRow("cookie soup") << QByteArray("GET / HTTP/1.1\r\nCookie: ;;;=;==;ID;=ID;ID==;  ;\r\n\r\n");
    QTest::newRow("DAV lines cut short") << QByteArray("COPY / HTTP/1.1\r\nDepth:\r\nDestination:\r\nOverwrite:\r\n"
                                                       "Content-Type:\r\nReferer:\r\n\r\n");
    // The start is the largest qint64 and the end is one more, so the second number does not fit.
    QTest::newRow("huge Range numbers") << QByteArray("GET / HTTP/1.1\r\nRange: bytes=9223372036854775807-"
                                                      "9223372036854775808\r\n\r\n");
    // Exactly the largest header: bytes the channel never reads would make the close a reset.
    QTest::newRow("largest header without its end")
        << QByteArray("GET / HTTP/1.1\r\nX-Long: ") + QByteArray(HeaderFields::MaxBlock - 24, 'x');
    // Mixes escapes that are not hex, a percent sign at the end of a segment and bytes that are
    // not valid UTF-8 once decoded.
    QTest::newRow("bad percent encodings") << QByteArray("GET /%zz%%%/%c3%28/%ff?%=&=%&x HTTP/1.1\r\n\r\n");
    QTest::newRow("absolute URL with user info") << QByteArray("GET http://u:p@h:99999/x HTTP/1.1\r\n\r\n");
    QTest::newRow("POST with negative Content-Length") << QByteArray("POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n");
}

void TestRequestParser::garbageIsNeverACrash()
{
    QFETCH(QByteArray, bytes);

    ParserFixture f;
    QVERIFY(f.link.open());
    f.link.send(bytes);
    // Waits until start() has given its verdict on the input; only then does started say which of
    // the two endings to expect.
    QVERIFY(f.link.waitForAnnounced(1));
    // Answered when start() took it, closed when it refused the request line.
    if (f.link.started.value(0)) {
        QVERIFY(f.link.waitForBodilessAnswers(1));
        // Whatever the bytes were, a request with a known method must have a path from the root.
        // With method 0 the path may be anything.
        for (const Parsed &p : qAsConst(f.parsed))
            QVERIFY(p.path.startsWith(QLatin1Char('/')) || p.method == 0);
    } else {
        QVERIFY(f.link.waitForClose());
    }
}

void TestRequestParser::randomHeaderSoupIsNeverACrash()
{
    // Requests made of the recognised prefixes with random tails, on kept-alive connections.
    const QByteArrayList prefixes = {"User-Agent: ", "Host: ", "Range: bytes=", "Range:", "Cookie: ",
                                     "Cookie:", "Authorization: Basic ", "Content-Type: ", "Referer: ",
                                     "Depth: ", "Destination: ", "Overwrite: ", "X: ", ""};
    const QByteArrayList methods = {"GET", "PROPFIND", "COPY", "MOVE", "DELETE", "OPTIONS", "BREW"};
    // Contains neither CR nor LF, so a random tail cannot end its line or the header early; the
    // line count stays what the loop chose.
    const QByteArray alphabet("-=;,/.%:@?&0123456789abcIDxyz \t\"\\\x01\x7f\xc3\xa4");
    // The fixed seed makes each run send the same requests, so a failure can be repeated.
    QRandomGenerator random(20261218);

    std::unique_ptr<ParserFixture> f;
    int served = 0;
    int refused = 0;
    for (int i = 0; i < 200; ++i) {
        QByteArray request = methods[random.bounded(methods.size())] + " /";
        for (int k = random.bounded(12); k > 0; --k)
            request += alphabet[random.bounded(alphabet.size())];
        request += " HTTP/1.1\r\n";
        // From no lines up to seven, each with a tail of 1 to 39 characters; the upper bound of
        // bounded() is not included.
        for (int lines = random.bounded(8); lines > 0; --lines) {
            request += prefixes[random.bounded(prefixes.size())];
            for (int k = random.bounded(1, 40); k > 0; --k) // never an early blank line
                request += alphabet[random.bounded(alphabet.size())];
            request += "\r\n";
        }
        request += "\r\n";
        // One connection serves request after request until a refusal closes it, so leftovers of
        // one request would also show up in the next.
        if (!f) {
            f = std::make_unique<ParserFixture>();
            QVERIFY(f->link.open());
        }
        // An unknown method is answered like any other here; the connection stays unless the
        // block broke the field syntax (a line without a name, a blank before the colon).
        QVERIFY2(f->link.exchange(request), request.toPercentEncoding(" :/").constData());
        const Parsed &p = f->parsed.last();
        QVERIFY(p.path.startsWith(QLatin1Char('/')) || p.method == 0);
        ++served;
        // A refused request was answered and counted like the others, but its connection has to
        // close. Dropping the fixture makes the next round open a new one.
        if (!p.refusal.isEmpty()) {
            ++refused;
            QVERIFY(f->link.waitForClose());
            f.reset();
        }
    }
    QCOMPARE(served, 200);
    // Guards the mix itself: at least one request was refused, and at least 51 of the 200 were
    // accepted. If a change to the prefixes or the alphabet tipped it to one side, the loop would
    // no longer test both ways.
    QVERIFY(refused > 0 && refused < 150);
}

// The guiless main provides a QCoreApplication, whose event loop the sockets need, without a
// display. The moc file is included because the Q_OBJECT class is declared in this source and not
// in a header.
QTEST_GUILESS_MAIN(TestRequestParser)
#include "tst_requestparser.moc"
