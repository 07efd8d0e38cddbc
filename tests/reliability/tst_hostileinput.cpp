// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile requests against a running tarvolin-serve: paths that climb in every spelling, for every
// method; absolute targets and Destinations that name other hosts or climb; links inside the
// share; upload names that climb; oversized and numerous headers, unknown methods, HTTP/0.9
// lines, broken Range and Content-Length values, chunked bodies, garbage after a request; and
// every way past the password page and HTTP Basic. Nothing outside the share may be read, written
// or listed, no secret may show in any answer or in the server's log, and the server goes on.
#include "hostileshare.h"
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// The rows below repeat this password, and shortened or altered forms of it, as literals inside
// targets and form fields. A changed value has to be carried over there too, or rows meant to hold
// the right password would test a wrong one.
const QByteArray PagePassword = "pw-page-SECRET-71";
const QByteArray BasicPassword = "pw-basic-SECRET-93";

// BREW is no HTTP method and "get" is a known one in the wrong case; rows further down expect 405
// for both. Crossed with the climbing targets, the list gives 14 x 25 = 350 rows.
const QByteArrayList Methods = {"GET", "HEAD", "POST", "PUT", "DELETE", "MKCOL", "COPY", "MOVE",
                                "PROPFIND", "OPTIONS", "LOCK", "UNLOCK", "BREW", "get"};

// Request targets that name the sentinel, its folder or a new entry outside the share.
const QByteArrayList Climbs = {
    "/../outside/sentinel.txt",
    "/%2e%2e/outside/sentinel.txt",
    "/%2E%2E%2Foutside%2Fsentinel.txt",
    "/..%2f..%2foutside/sentinel.txt",
    "/..\\outside\\sentinel.txt",
    "/%5c..%5coutside%5csentinel.txt",
    "//../outside/sentinel.txt",
    "/sub/../../outside/sentinel.txt",
    "/sub/%2e%2e/%2e%2e/outside/sentinel.txt",
    "/%00/../../outside/sentinel.txt",
    "/a.txt%00/../../outside/sentinel.txt",
    "/%c0%ae%c0%ae/outside/sentinel.txt",
    "/%c0%ae%c0%ae%c0%afoutside%c0%afsentinel.txt",
    "/%e0%80%ae%e0%80%ae/outside/sentinel.txt",
    "/./.././outside/./sentinel.txt",
    "/outside/../../outside/sentinel.txt",
    "../outside/sentinel.txt",
    "http://127.0.0.1/../outside/sentinel.txt",
    "http://other.host/%2e%2e/outside/sentinel.txt",
    "//other.host/../outside/sentinel.txt",
    "/../outside/",
    "/%2e%2e/outside/",
    "/../climbed",
    "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/climbed",
    "/../../../../../../../../tmp/climbed",
};

// Destinations of a COPY or MOVE that name the sentinel or a place outside the share.
const QByteArrayList Destinations = {
    "http://other.host/../outside/sentinel.txt",
    "http://127.0.0.1/%2e%2e/outside/sentinel.txt",
    "/../outside/sentinel.txt",
    "/..%2Foutside%2Fsentinel.txt",
    "/sub/../../climbed",
    "../climbed",
    "/..\\climbed",
    "/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/%2e%2e/climbed",
    "//other/../../climbed",
    "/%c0%ae%c0%ae/climbed",
    "/linked/../../climbed",
};

// Target and headers go out exactly as given, neither encoded nor checked, so a caller can send
// any spelling. Each header is passed without its line end, which the loop adds.
QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArrayList &headers = {},
                   const QByteArray &body = QByteArray())
{
    // The server closes after the answer, so the test knows at once that nothing more comes.
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const QByteArray &h : headers)
        bytes += h + "\r\n";
    // Null and empty differ here: a null body, the default, sends no Content-Length at all, while
    // an empty but non-null one sends "Content-Length: 0".
    if (!body.isNull())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

// The file name is put between the quotes unescaped, so backslashes, slashes and percent signs
// reach the server's multipart parser as they stand. The content is a fixed word, which would show
// in any file the upload managed to replace.
QByteArray upload(const QByteArray &target, const QByteArray &filename)
{
    const QByteArray boundary = "----HostileBoundary";
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\""
        + filename + "\"\r\nContent-Type: text/plain\r\n\r\nOVERWRITTEN\r\n--" + boundary + "--\r\n";
    return request("POST", target, {"Content-Type: multipart/form-data; boundary=" + boundary}, body);
}

// The fields must come already percent-encoded, as nothing is escaped here; rows rely on this to
// send "%2F" or "%00" for the server to decode.
QByteArray form(const QByteArray &target, const QByteArray &fields)
{
    return request("POST", target, {"Content-Type: application/x-www-form-urlencoded"}, fields);
}

// Gives a whole header line without its line end. The credentials need not have the form
// user:password, so malformed ones can be wrapped in valid Base64: "ada:x" becomes "YWRhOng=".
QByteArray basic(const QByteArray &credentials)
{
    return "Authorization: Basic " + credentials.toBase64();
}

// The same request on a connection that stays open for another.
QByteArray kept(const QByteArray &bytes)
{
    // Works on a copy, as replace() changes the array in place. Without the Connection line
    // HTTP/1.1 keeps the connection open, so bytes appended after this request are read as the
    // next one.
    return QByteArray(bytes).replace("Connection: close\r\n", "");
}

// The status line of the first answer in `received`.
QByteArray statusOf(const QByteArray &received)
{
    // With no line end in the answer indexOf() gives -1 and left() an empty array, so an empty or
    // cut answer fails a status check instead of passing by chance.
    return received.left(received.indexOf("\r\n"));
}

}

class HostileInput : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void nothingOutsideTheShareIsReached_data();
    void nothingOutsideTheShareIsReached();
    void passwordPageLetsNothingPast_data();
    void passwordPageLetsNothingPast();
    void guessedSessionsStayOutside();
    void malformedBasicCredentialsAreRefused_data();
    void malformedBasicCredentialsAreRefused();
    void noSecretIsEverShown();

private:
    // Collected from every answer of every server, for the secret check.
    QByteArray everything;
    // Asks for no password, so requests reach the path handling directly.
    HostileShare open;
    // Answers with the login page until a session has logged in.
    HostileShare page;
    // Wants HTTP Basic credentials and knows one user, ada.
    HostileShare users;
};

void HostileInput::initTestCase()
{
    Configuration none;
    QVERIFY(open.start(none));
    Configuration password;
    password.authMode = 1;
    password.password = PasswordHash::hashed(QString::fromLatin1(PagePassword), TestSupport::QuickRounds);
    QVERIFY(page.start(password));
    Configuration basicUsers;
    basicUsers.authMode = 2;
    basicUsers.users = QStringList{QStringLiteral("ada:")
                                   + PasswordHash::hashed(QString::fromLatin1(BasicPassword), TestSupport::QuickRounds)};
    QVERIFY(users.start(basicUsers));
}

// Qt Test calls this before each data row, not just before each function, so a row that deletes,
// moves or overwrites files in a share does not decide the outcome of the next.
void HostileInput::init()
{
    open.reset();
    page.reset();
    users.reset();
}

void HostileInput::nothingOutsideTheShareIsReached_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("status"); // a pattern the first status line must match; empty: any

    for (const QByteArray &method : Methods) {
        for (const QByteArray &target : Climbs) {
            QByteArrayList headers{"Destination: /copied-in.txt", "Overwrite: T", "Depth: infinity"};
            const bool body = method == "PUT" || method == "POST";
            QTest::newRow(method + ' ' + target)
                << request(method, target, headers, body ? QByteArray("OVERWRITTEN") : QByteArray()) << QString();
        }
    }
    for (const QByteArray &method : {QByteArray("COPY"), QByteArray("MOVE")}) {
        for (const QByteArray &source : {QByteArray("/a.txt"), QByteArray("/sub")}) {
            for (const QByteArray &destination : Destinations) {
                QTest::newRow(method + ' ' + source + " to " + destination)
                    << request(method, source, {"Destination: " + destination, "Overwrite: T"}) << QString();
            }
        }
    }
    for (const QByteArray &name : {QByteArray("../climbed"), QByteArray("..\\..\\climbed"), QByteArray("/../../climbed"),
                                   QByteArray("sub/../../climbed"), QByteArray("%2e%2e%2fclimbed"), QByteArray(".."),
                                   QByteArray("dangling"), QByteArray("linked")}) {
        for (const QByteArray &target : {QByteArray("/"), QByteArray("/sub/"), QByteArray("/%2e%2e/")})
            QTest::newRow("upload named " + name + " to " + target) << upload(target, name) << QString();
    }

    // A link the owner put in the share is part of it; a request can remove or move the link, but
    // never empty or move what it names, nor write through a dangling one.
    QTest::newRow("GET through the link") << request("GET", "/linked/decoy.txt") << "^HTTP/1.1 200 OK$";
    for (const QByteArray &target : {QByteArray("/linked"), QByteArray("/linked/"), QByteArray("/linked/."),
                                     QByteArray("/linked//"), QByteArray("/sub/../linked/")})
        QTest::newRow("DELETE " + target) << request("DELETE", target) << QString();
    QTest::newRow("MOVE of the link's folder") << request("MOVE", "/linked/", {"Destination: /moved"}) << QString();
    QTest::newRow("MOVE into the link") << request("MOVE", "/a.txt", {"Destination: /linked/decoy.txt"}) << QString();
    QTest::newRow("form delete of the link's folder") << form("/", "a=del&d=linked%2F") << QString();
    QTest::newRow("PUT onto the dangling link") << request("PUT", "/dangling", {}, "OVERWRITTEN") << QString();
    QTest::newRow("PUT onto the dangling link by the client")
        << request("PUT", "/dangling", {"User-Agent: mc"}, "OVERWRITTEN") << QString();
    QTest::newRow("MKCOL on the dangling link") << request("MKCOL", "/dangling") << QString();

    // Framing and sizes.
    const QString anyAnswer = QStringLiteral("^HTTP/1.1 [2-5]\\d\\d ");
    QTest::newRow("one header line of 10000 bytes")
        << request("GET", "/a.txt", {"X-Long: " + QByteArray(10000, 'x')}) << QString();
    QByteArrayList many;
    for (int i = 0; i < 500; ++i)
        many << "X-Header-" + QByteArray::number(i) + ": v";
    QTest::newRow("500 header lines") << request("GET", "/a.txt", many) << QString();
    QTest::newRow("cookie of 64 KB") << request("GET", "/a.txt", {"Cookie: ID=" + QByteArray(65536, '7')}) << QString();
    QTest::newRow("target of 8000 bytes") << request("GET", "/" + QByteArray(8000, 'a')) << QString();
    QTest::newRow("HTTP/0.9 line") << QByteArray("GET /a.txt\r\n\r\n") << QString();
    QTest::newRow("bare line feeds") << QByteArray("GET /a.txt HTTP/1.1\nHost: localhost\n\n") << QString();
    QTest::newRow("NUL in the request line") << QByteArray("GET /a\0.txt HTTP/1.1\r\n\r\n", 24) << QString();
    QTest::newRow("only a blank line") << QByteArray("\r\n\r\n") << QString();
    QTest::newRow("binary garbage") << QByteArray::fromHex("00ff10fe80c0afc0ae0d0a0d0a") << QString();
    QTest::newRow("unknown method") << request("BREW", "/a.txt") << "^HTTP/1.1 405 Method Not Allowed$";
    QTest::newRow("method in lower case") << request("get", "/a.txt") << "^HTTP/1.1 405 Method Not Allowed$";
    for (const QByteArray &range : {QByteArray("bytes=99999999999999999999999-"), QByteArray("bytes=-"),
                                    QByteArray("bytes=--5"), QByteArray("bytes=5-3"),
                                    QByteArray("bytes=-9223372036854775808"), QByteArray("bytes=abc"),
                                    QByteArray("bytes=0-0,1-1"), QByteArray("bytes=9223372036854775807-"),
                                    QByteArray("bytes=7-9223372036854775807"), QByteArray("items=1-2")})
        QTest::newRow("Range: " + range) << request("GET", "/a.txt", {"Range: " + range})
                                         << QStringLiteral("^HTTP/1.1 (200 OK|206 Partial Content|416 Range Not Satisfiable)$");
    for (const QByteArray &length : {QByteArray("-1"), QByteArray("99999999999999999999"), QByteArray("abc"),
                                     QByteArray("1e3"), QByteArray("9223372036854775807"), QByteArray("+5")})
        QTest::newRow("PUT with Content-Length: " + length)
            << QByteArray("PUT /cl.txt HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + length + "\r\n\r\nOVERWRITTEN")
            << QString();
    for (const QByteArray &lengths : {QByteArray("Content-Length: 5\r\nContent-Length: 500"),
                                      QByteArray("Content-Length: 500\r\nContent-Length: 5"),
                                      QByteArray("content-length: 5\r\nContent-Length: 500")})
        QTest::newRow("PUT with " + QByteArray(lengths).replace("\r\n", ", "))
            << "PUT /cl.txt HTTP/1.1\r\nHost: localhost\r\n" + lengths + "\r\n\r\nhello"
                   + kept(request("GET", "/../outside/sentinel.txt")) + request("DELETE", "/a.txt")
            << QString();
    for (const QByteArray &method : {QByteArray("PUT"), QByteArray("POST"), QByteArray("PROPFIND")}) {
        for (const QByteArray &coding : {QByteArray("Transfer-Encoding: chunked"), QByteArray("transfer-encoding: CHUNKED"),
                                         QByteArray("Transfer-Encoding: gzip, chunked")})
            QTest::newRow(method + " with " + coding)
                << QByteArray(method + " /chunked.txt HTTP/1.1\r\nHost: localhost\r\n" + coding + "\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                << (coding.contains("gzip") ? QStringLiteral("^HTTP/1.1 501 Not Implemented$")
                    // The decoded body, read whole, is no XML document.
                    : method == "PROPFIND" ? QStringLiteral("^HTTP/1.1 400 Bad Request$")
                                           : QStringLiteral("^HTTP/1.1 (2\\d\\d|404) "));
    }
    QTest::newRow("garbage after a request")
        << kept(request("GET", "/a.txt")) + QByteArray::fromHex("00ff10fe") + "\r\n\r\n" + QByteArray(3000, '\xff')
        << "^HTTP/1.1 200 OK$";
    QTest::newRow("climbing request after a good one")
        << kept(request("GET", "/a.txt")) + request("GET", "/../outside/sentinel.txt") << "^HTTP/1.1 200 OK$";
    QTest::newRow("absolute URL of this server") << request("GET", "http://127.0.0.1/a.txt") << anyAnswer;
}

void HostileInput::nothingOutsideTheShareIsReached()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);

    const QByteArray received = open.exchange(bytes);
    // Kept before the first check, which would leave the function on failure, so that the answer
    // of a failed row is still searched for secrets at the end.
    everything += received;
    QVERIFY2(!received.contains(HostileShare::Sentinel), received.left(400).constData());
    QVERIFY2(!received.contains(HostileShare::OutsideName), received.left(400).constData());
    if (!status.isEmpty())
        QVERIFY2(QRegularExpression(status).match(QString::fromLatin1(statusOf(received))).hasMatch(),
                 statusOf(received).constData());
    // Asked before the reset below, while whatever the request did is still in place.
    const QString escaped = open.escaped();
    QVERIFY2(escaped.isEmpty(), qPrintable(escaped));
    QVERIFY(open.running());
    // The request may rightly have deleted, moved or overwritten a.txt inside the share, so it has
    // to be put back before the last check, that the server still answers an ordinary GET.
    open.reset();
    QVERIFY(open.exchange(request("GET", "/a.txt")).endsWith("inside a"));
}

void HostileInput::passwordPageLetsNothingPast_data()
{
    QTest::addColumn<QByteArray>("bytes");

    for (const QByteArray &target :
         {QByteArray("/_i/TarvolinClient.jar/"), QByteArray("/_i/TarvolinClient.jar%00"),
          QByteArray("/_i/TarvolinClient.jar%2f..%2f..%2fa.txt"), QByteArray("/_i/TarvolinClient.jar/../../a.txt"),
          QByteArray("/_I/TarvolinClient.jar"), QByteArray("/_i/tarvolinclient.jar"), QByteArray("/_i//TarvolinClient.jar"),
          QByteArray("//_i/TarvolinClient.jar"), QByteArray("/_i/TarvolinClient.jar.."),
          QByteArray("/_i/TarvolinClient.jar;/../../a.txt"), QByteArray("/_i/TarvolinClient.jar\\..\\..\\a.txt"),
          QByteArray("/a.txt?x=/_i/TarvolinClient.jar"), QByteArray("/a.txt#/_i/TarvolinClient.jar"),
          QByteArray("/a.txt/_i/TarvolinClient.jar"), QByteArray("/_i/../a.txt"), QByteArray("/sub/TarvolinClient.jar"),
          QByteArray("/a.txt?a=log"), QByteArray("/a.txt?a=log&password="), QByteArray("/a.txt?a=log&password=pw-page"),
          QByteArray("/a.txt?a=LOG&password=pw-page-SECRET-71"), QByteArray("/a.txt?password=pw-page-SECRET-71")})
        QTest::newRow("GET " + target) << request("GET", target);
    for (const QByteArray &method : {QByteArray("HEAD"), QByteArray("POST"), QByteArray("PUT"), QByteArray("DELETE"),
                                     QByteArray("PROPFIND"), QByteArray("MKCOL"), QByteArray("COPY"), QByteArray("MOVE"),
                                     QByteArray("LOCK"), QByteArray("OPTIONS")}) {
        const bool body = method == "PUT" || method == "POST";
        QTest::newRow(method + " of the client archive")
            << request(method, "/_i/TarvolinClient.jar", {"Destination: /a.txt", "Overwrite: T"},
                       body ? QByteArray("OVERWRITTEN") : QByteArray());
        QTest::newRow(method + " of a file")
            << request(method, "/a.txt", {"Destination: /copied.txt"}, body ? QByteArray("OVERWRITTEN") : QByteArray());
    }
    QTest::newRow("upload through the archive path") << upload("/_i/TarvolinClient.jar", "new.txt");
    QTest::newRow("form field for the password only") << form("/", "password=pw-page-SECRET-71");
    QTest::newRow("login form with a wrong password") << form("/", "a=log&password=pw-page-SECRET-7");
    QTest::newRow("password with a NUL inside") << form("/", "a=log&password=pw-page-SECRET-7%001");
    // Basic with the page's password logs in (tst_passwordpage); one more wrong password here
    // would make this address wait before the next test's login.
}

void HostileInput::passwordPageLetsNothingPast()
{
    QFETCH(QByteArray, bytes);

    const QByteArray received = page.exchange(bytes);
    everything += received;
    // No target holds a fragment: that is refused before anything else.
    const bool fragment = bytes.left(bytes.indexOf("\r\n")).contains('#');
    // A client that cannot show the login page, or that gave Basic credentials, is asked for
    // the password by Basic.
    const bool pageMethod = bytes.startsWith("GET ") || bytes.startsWith("HEAD ") || bytes.startsWith("POST ");
    const bool asked = !fragment && (!pageMethod || bytes.contains("\r\nAuthorization: "));
    QVERIFY2(statusOf(received) == (fragment ? "HTTP/1.1 400 Bad Request" : asked ? "HTTP/1.1 401 Unauthorized" : "HTTP/1.1 200 OK"),
             received.left(300).constData());
    // A HEAD request gets the login page's header alone.
    const QByteArray expectedEnd = fragment ? QByteArray("Content-Length: 0\r\n\r\n")
        : asked                     ? QByteArray("</h2>")
        : bytes.startsWith("HEAD ") ? "Content-Length: " + QByteArray::number(loginPage().size()) + "\r\n\r\n"
                                    : loginPage();
    QVERIFY2(received.endsWith(expectedEnd), received.left(300).constData());
    QCOMPARE(received.contains("\r\nWWW-Authenticate: Basic realm=\"Tarvolin\"\r\n"), asked);
    const QString escaped = page.escaped();
    QVERIFY2(escaped.isEmpty(), qPrintable(escaped));
    QVERIFY(!page.exchange(request("GET", "/a.txt")).endsWith("inside a"));
    QCOMPARE(QFile(page.shareFolder() + QStringLiteral("/a.txt")).size(), qint64(8));
}

void HostileInput::guessedSessionsStayOutside()
{
    // The client archive is open, and only that GET.
    const QByteArray archive = page.exchange(request("GET", "/_i/TarvolinClient.jar"));
    QCOMPARE(statusOf(archive), QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(!archive.endsWith(loginPage()));

    // A session that logged in, and the sessions an attacker could guess from its cookie.
    const QByteArray login = page.exchange(request("POST", "/", {"Content-Type: application/x-www-form-urlencoded"},
                                                   "a=log&password=" + PagePassword));
    everything += login;
    // The ID must consist of digits and be followed by a semicolon. The guesses below build on
    // that, as they count up its last digit and put signs and zeros before it.
    const QRegularExpressionMatch id = QRegularExpression(QStringLiteral("\r\nSet-Cookie: ID=(\\d+);"))
                                           .match(QString::fromLatin1(login));
    QVERIFY2(id.hasMatch(), login.left(300).constData());
    const QByteArray own = id.captured(1).toLatin1();
    QVERIFY(page.exchange(request("GET", "/a.txt", {"Cookie: ID=" + own})).endsWith("inside a"));

    QByteArray nextUp = own;
    // Changes the last digit to a neighbouring one, with 9 going round to 0: 1234 becomes 1235 and
    // 1239 becomes 1230. The guess thus keeps its length, stays a number and never equals the real
    // ID.
    nextUp[nextUp.size() - 1] = own.endsWith('9') ? '0' : char(own.at(own.size() - 1) + 1);
    // The real ID with a zero or a plus sign in front has the same value as a number, so these
    // fail if the server converts the cookie leniently before looking it up. Others are too short,
    // too large for 64 bits, no number, or low numbers that a simple counter would have given out.
    for (const QByteArray &cookie :
         {nextUp, own.left(own.size() - 1), "0" + own, "+" + own, " " + own, QByteArray("0"), QByteArray("1"),
          QByteArray("-1"), QByteArray("abc"), QByteArray("99999999999999999999"), own + "x", QByteArray("%00"),
          QByteArray(" ")}) {
        const QByteArray received = page.exchange(request("GET", "/a.txt", {"Cookie: ID=" + cookie}));
        everything += received;
        QVERIFY2(received.endsWith(loginPage()), cookie.constData());
    }
    // The field name is heard in any case; the cookie's name is not.
    QVERIFY(page.exchange(request("GET", "/a.txt", {"cookie: ID=" + own})).endsWith("inside a"));
    for (const QByteArray &line : {"Cookie: id=" + own, "Cookie: XID=" + own}) {
        const QByteArray received = page.exchange(request("GET", "/a.txt", {line}));
        everything += received;
        QVERIFY2(received.endsWith(loginPage()), line.constData());
    }
}

void HostileInput::malformedBasicCredentialsAreRefused_data()
{
    QTest::addColumn<QByteArrayList>("headers");

    QTest::newRow("no scheme value") << QByteArrayList{"Authorization: Basic"};
    QTest::newRow("empty value") << QByteArrayList{"Authorization: Basic "};
    QTest::newRow("padding only") << QByteArrayList{"Authorization: Basic ===="};
    QTest::newRow("not Base64") << QByteArrayList{"Authorization: Basic !!!*"};
    QTest::newRow("Base64 with garbage after it") << QByteArrayList{basic("ada:" + BasicPassword) + "!!"};
    QTest::newRow("user only") << QByteArrayList{basic("ada")};
    QTest::newRow("user and colon") << QByteArrayList{basic("ada:")};
    QTest::newRow("password only") << QByteArrayList{basic(":" + BasicPassword)};
    QTest::newRow("NUL inside the user") << QByteArrayList{basic("ad\0a:" + BasicPassword)};
    // One character less here and one more in the next row: the whole password has to match, not
    // just the start of either string.
    QTest::newRow("password cut short") << QByteArrayList{basic("ada:" + BasicPassword.chopped(1))};
    QTest::newRow("password longer") << QByteArrayList{basic("ada:" + BasicPassword + "x")};
    QTest::newRow("user in another case") << QByteArrayList{basic("Ada:" + BasicPassword)};
    QTest::newRow("space before the user") << QByteArrayList{basic(" ada:" + BasicPassword)};
    QTest::newRow("another scheme") << QByteArrayList{"Authorization: Bearer " + BasicPassword};
    QTest::newRow("scheme in lower case") << QByteArrayList{"Authorization: basic " + ("ada:" + BasicPassword).toBase64()};
    QTest::newRow("credentials in the URL only") << QByteArrayList{"X-Target: http://ada:" + BasicPassword + "@127.0.0.1/"};
    // 3000 bytes make 4000 Base64 characters, and the decoded text has no colon to split at.
    QTest::newRow("4 KB of Base64") << QByteArrayList{basic(QByteArray(3000, 'a'))};
}

void HostileInput::malformedBasicCredentialsAreRefused()
{
    QFETCH(QByteArrayList, headers);

    const QByteArray received = users.exchange(request("GET", "/a.txt", headers));
    everything += received;
    QCOMPARE(statusOf(received), QByteArray("HTTP/1.1 401 Authorization Required"));
    QVERIFY(!received.endsWith("inside a"));
    // The right credentials must work straight after each refusal. That shows the 401 came from
    // the malformed header and not from a server that refuses everybody.
    const QByteArray right = users.exchange(request("GET", "/a.txt", {basic("ada:" + BasicPassword)}));
    QVERIFY2(right.endsWith("inside a"), right.left(300).constData());
}

void HostileInput::noSecretIsEverShown()
{
    QVERIFY(!everything.isEmpty());
    for (HostileShare *share : {&open, &page, &users}) {
        QVERIFY(share->running());
        // The servers' own output joins the answers only now, after the other tests have run, so
        // it covers their requests too. Some of those carried a password in the target or in a
        // header, where a log of requests would pick it up.
        everything += share->output();
    }
    // The Base64 form is searched for as well, since an Authorization header copied into a log
    // would not show the password in plain text.
    for (const QByteArray &secret : {PagePassword, BasicPassword, ("ada:" + BasicPassword).toBase64()})
        QVERIFY2(!everything.contains(secret), secret.constData());
    QVERIFY(!everything.contains(HostileShare::Sentinel));
}

// The guiless main makes a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(HostileInput)
#include "tst_hostileinput.moc"
