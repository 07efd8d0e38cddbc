// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions and login of a password page as browsers meet them behind a real nginx that keeps its
// upstream connection alive, and against the requests a hostile page or a guesser sends.
#include "reverseproxy.h"
#include "servedshare.h"

#include "config/configuration.h"
#include "config/passwordhash.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include <algorithm>
#include <memory>

namespace {

const QString Password = QStringLiteral("open sesame");
const QByteArray Secret = "the secret file\n";
const QByteArray LoginForm = "a=log&password=open+sesame";

// A browser of its own: a cookie jar that curl reads and writes.
class Browser
{
public:
    QStringList jar() const
    {
        const QString file = dir.filePath(QStringLiteral("cookies"));
        return {QStringLiteral("-b"), file, QStringLiteral("-c"), file};
    }

private:
    QTemporaryDir dir;
};

// The number of the "ID" cookie an answer sets; empty when it sets none.
QByteArray cookieOf(const RawAnswer &answer)
{
    return QRegularExpression(QStringLiteral("Set-Cookie: ID=(\\d+);")).match(QString::fromLatin1(answer.head)).captured(1).toLatin1();
}

QStringList args(std::initializer_list<const char *> words)
{
    QStringList list;
    for (const char *word : words)
        list << QString::fromUtf8(word);
    return list;
}

// One request on a connection of its own from the loopback address `from`, answered whole;
// `elapsed` gets the milliseconds it took. Empty when no whole answer came.
QByteArray exchangeFrom(const QHostAddress &from, quint16 port, const QByteArray &request, qint64 *elapsed = nullptr)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    if (!socket.bind(from))
        return QByteArray();
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(request);
    QByteArray received;
    while (socket.waitForReadyRead(15000))
        received += socket.readAll();
    if (elapsed)
        *elapsed = clock.elapsed();
    return received;
}

QByteArray loginRequest(const QByteArray &password)
{
    const QByteArray body = "a=log&password=" + password;
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

}

class ProxySessions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void interleavedClientsSeeOnlyTheirOwnRights();
    void plantedNumbersLetNobodyIn();
    void loginByGetIsRefused();
    void logoutEndsTheLogin();
    void foreignPageChangesNothing_data();
    void foreignPageChangesNothing();
    void failedLoginsOfOnePeerWaitLongerAndLonger();
    void guessersDoNotSlowALoggedInUser();
    void guesserBehindTheProxyLocksNobodyElseOut();
    void cookieIsSecureOverTls();

private:
    QString shared(const QString &name) const { return share.folder() + QStringLiteral("/share/") + name; }
    RawAnswer viaProxy(const QStringList &arguments) { return fetch(arguments); }
    QStringList loggedIn(const Browser &browser);

    ServedShare share{ServedShare::Folder};
    ReverseProxy proxy;
    Browser user;
};

void ProxySessions::initTestCase()
{
    QVERIFY(!loginPage().isEmpty());
    QVERIFY(TestSupport::writeFile(shared(QStringLiteral("secret.txt")), Secret));
    Configuration guarded;
    guarded.authMode = 1;
    guarded.password = PasswordHash::hashed(Password, TestSupport::QuickRounds);
    guarded.uploadEnabled = 2;
    guarded.deleteEnabled = 2;
    QVERIFY(share.start(guarded));
    QVERIFY2(proxy.start(share.port()), proxy.errors().constData());
    const RawAnswer login = viaProxy(user.jar() + QStringList{QStringLiteral("--data"), QString::fromLatin1(LoginForm), proxy.url()});
    QCOMPARE(login.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(!cookieOf(login).isEmpty());
}

QStringList ProxySessions::loggedIn(const Browser &browser)
{
    const RawAnswer login = viaProxy(browser.jar() + QStringList{QStringLiteral("--data"), QString::fromLatin1(LoginForm), proxy.url()});
    return login.statusLine == "HTTP/1.1 200 OK" ? browser.jar() : QStringList();
}

void ProxySessions::interleavedClientsSeeOnlyTheirOwnRights()
{
    // nginx keeps one connection to the server: the requests of both follow each other on it.
    Browser stranger;
    const QString secret = proxy.url(QStringLiteral("/secret.txt"));
    QByteArray ownNumber;
    for (int round = 0; round < 4; ++round) {
        const RawAnswer mine = viaProxy(user.jar() + QStringList{secret});
        QCOMPARE(mine.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(mine.body, Secret);
        ownNumber = cookieOf(mine);

        for (const QStringList &other : {stranger.jar() + QStringList{secret}, QStringList{secret}}) {
            const RawAnswer theirs = viaProxy(other);
            QVERIFY2(theirs.body == loginPage(), theirs.body.left(200).constData());
            QVERIFY(!cookieOf(theirs).isEmpty());
            QVERIFY(cookieOf(theirs) != ownNumber);
        }
    }
    // The stranger's own number, kept in its jar, still opens nothing.
    QVERIFY(viaProxy(stranger.jar() + QStringList{secret}).body == loginPage());
}

void ProxySessions::plantedNumbersLetNobodyIn()
{
    // An attacker takes a number the server hands out and plants it in the victim's browser.
    const RawAnswer handedOut = viaProxy({proxy.url()});
    const QByteArray planted = cookieOf(handedOut);
    QCOMPARE(planted.size(), 38);
    const QString plantedCookie = QStringLiteral("ID=") + QString::fromLatin1(planted);

    const RawAnswer victim = viaProxy({QStringLiteral("-b"), plantedCookie, QStringLiteral("--data"),
                                       QString::fromLatin1(LoginForm), proxy.url(QStringLiteral("/secret.txt"))});
    QCOMPARE(victim.body, Secret);
    const QByteArray fresh = cookieOf(victim);
    QVERIFY(!fresh.isEmpty());
    QVERIFY(fresh != planted);

    QVERIFY(viaProxy({QStringLiteral("-b"), plantedCookie, proxy.url(QStringLiteral("/secret.txt"))}).body == loginPage());
    QCOMPARE(viaProxy({QStringLiteral("-b"), QStringLiteral("ID=") + QString::fromLatin1(fresh),
                       proxy.url(QStringLiteral("/secret.txt"))}).body,
             Secret);

    // Numbers the server never issued are never echoed, whatever their spelling.
    for (const QString &madeUp : {QStringLiteral("4242"), QStringLiteral("+") + QString::fromLatin1(fresh),
                                  QStringLiteral("0") + QString::fromLatin1(fresh)}) {
        const RawAnswer a = viaProxy({QStringLiteral("-b"), QStringLiteral("ID=") + madeUp, proxy.url(QStringLiteral("/secret.txt"))});
        QVERIFY(a.body == loginPage());
        QVERIFY(cookieOf(a) != madeUp.toLatin1());
        QVERIFY(cookieOf(a) != fresh);
    }
}

void ProxySessions::loginByGetIsRefused()
{
    Browser browser;
    const RawAnswer byGet = viaProxy(browser.jar() + QStringList{proxy.url(QStringLiteral("/secret.txt?a=log&password=open%20sesame"))});
    QVERIFY(byGet.body == loginPage());
    QVERIFY(viaProxy(browser.jar() + QStringList{proxy.url(QStringLiteral("/secret.txt"))}).body == loginPage());

    // Nor does a link or an image of another page log a browser out.
    const QStringList jar = loggedIn(browser);
    QVERIFY(!jar.isEmpty());
    QCOMPARE(viaProxy(jar + QStringList{proxy.url(QStringLiteral("/?a=logout"))}).statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(viaProxy(jar + QStringList{proxy.url(QStringLiteral("/?a=log&password=wrong"))}).statusLine.startsWith("HTTP/1.1 200"));
    QCOMPARE(viaProxy(jar + QStringList{proxy.url(QStringLiteral("/secret.txt"))}).body, Secret);
}

void ProxySessions::logoutEndsTheLogin()
{
    Browser browser;
    const QStringList jar = loggedIn(browser);
    QVERIFY(!jar.isEmpty());
    const RawAnswer listing = viaProxy(jar + QStringList{proxy.url()});
    QVERIFY2(listing.body.contains("<input type=\"hidden\" name=\"a\" value=\"logout\"><td><input type=\"submit\" "
                                   "value=\"Log out\"></td></form>"),
             listing.body.left(600).constData());

    const RawAnswer out = viaProxy(jar + QStringList{QStringLiteral("--data"), QStringLiteral("a=logout"), proxy.url()});
    QVERIFY(out.body == loginPage());
    QVERIFY(viaProxy(jar + QStringList{proxy.url(QStringLiteral("/secret.txt"))}).body == loginPage());
    // The others stay logged in.
    QCOMPARE(viaProxy(user.jar() + QStringList{proxy.url(QStringLiteral("/secret.txt"))}).body, Secret);
}

void ProxySessions::foreignPageChangesNothing_data()
{
    QTest::addColumn<QStringList>("request"); // curl arguments before the URL
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("made");        // what the request makes; empty: nothing
    QTest::addColumn<bool>("removesVictim");

    const QString upload = share.folder() + QStringLiteral("/up.txt"); // beside the share, not in it
    QVERIFY(TestSupport::writeFile(upload, "uploaded"));
    QTest::newRow("upload form") << QStringList{QStringLiteral("-F"), QStringLiteral("f=@") + upload} << QStringLiteral("/")
                                 << QStringLiteral("up.txt") << false;
    QTest::newRow("create-folder form") << args({"--data", "a=cfd&f=made"}) << QStringLiteral("/") << QStringLiteral("made")
                                        << false;
    QTest::newRow("delete form") << args({"--data", "a=del&f=victim.txt"}) << QStringLiteral("/") << QString() << true;
    // Action fields come from a form body only: with the right origin this deletes nothing either.
    QTest::newRow("delete in the query of a text/plain POST")
        << args({"-H", "Content-Type: text/plain", "--data", "x"}) << QStringLiteral("/?a=del&f=victim.txt") << QString()
        << false;
    QTest::newRow("PUT") << args({"-X", "PUT", "--data-binary", "put"}) << QStringLiteral("/put.txt")
                         << QStringLiteral("put.txt") << false;
    QTest::newRow("DELETE") << args({"-X", "DELETE"}) << QStringLiteral("/victim.txt") << QString() << true;
    QTest::newRow("MKCOL") << args({"-X", "MKCOL"}) << QStringLiteral("/collection") << QStringLiteral("collection") << false;
    QTest::newRow("COPY") << (args({"-X", "COPY", "-H"}) << QStringLiteral("Destination: ") + proxy.url(QStringLiteral("/copy.txt")))
                          << QStringLiteral("/victim.txt") << QStringLiteral("copy.txt") << false;
    QTest::newRow("MOVE") << (args({"-X", "MOVE", "-H"}) << QStringLiteral("Destination: ") + proxy.url(QStringLiteral("/moved.txt")))
                          << QStringLiteral("/victim.txt") << QStringLiteral("moved.txt") << true;
}

void ProxySessions::foreignPageChangesNothing()
{
    QFETCH(QStringList, request);
    QFETCH(QString, target);
    QFETCH(QString, made);
    QFETCH(bool, removesVictim);

    QVERIFY(TestSupport::writeFile(shared(QStringLiteral("victim.txt")), "victim"));
    const auto unchanged = [&] {
        return QFile::exists(shared(QStringLiteral("victim.txt"))) && (made.isEmpty() || !QFile::exists(shared(made)));
    };
    QVERIFY(unchanged());
    const QString self = QStringLiteral("127.0.0.1:") + QString::number(proxy.port());
    for (const QString &foreign : {QStringLiteral("Origin: http://evil.example"), QStringLiteral("Origin: null"),
                                   QStringLiteral("Origin: http://127.0.0.1:1"), QStringLiteral("Origin: http://") + self + QStringLiteral(".evil.example"),
                                   QStringLiteral("Referer: http://evil.example/page.html")}) {
        const RawAnswer refused = viaProxy(user.jar() + request + QStringList{QStringLiteral("-H"), foreign, proxy.url(target)});
        QVERIFY2(refused.statusLine == "HTTP/1.1 403 Forbidden", qPrintable(foreign + QLatin1Char(' ') + QString::fromLatin1(refused.statusLine)));
        QVERIFY2(unchanged(), qPrintable(foreign));
    }

    // The page's own origin does what the request asks; the scheme may differ, as behind a
    // proxy that ends TLS.
    const RawAnswer done = viaProxy(user.jar() + request
                                    + QStringList{QStringLiteral("-H"), QStringLiteral("Origin: https://") + self, proxy.url(target)});
    QVERIFY2(done.statusLine.startsWith("HTTP/1.1 2"), done.statusLine.constData());
    QCOMPARE(QFile::exists(shared(QStringLiteral("victim.txt"))), !removesVictim);
    if (made.isEmpty())
        return;
    QVERIFY(QFileInfo::exists(shared(made)));
    QVERIFY(QFileInfo(shared(made)).isDir() ? QDir(shared(made)).removeRecursively() : QFile::remove(shared(made)));
}

void ProxySessions::failedLoginsOfOnePeerWaitLongerAndLonger()
{
    // Straight to the server: behind the proxy all clients share its address.
    ServedShare direct(ServedShare::Folder);
    Configuration guarded;
    guarded.authMode = 1;
    guarded.password = PasswordHash::hashed(Password, TestSupport::QuickRounds);
    QVERIFY(direct.start(guarded));
    const QHostAddress guesser(QStringLiteral("127.0.0.2"));
    const QHostAddress other(QStringLiteral("127.0.0.3"));
    // Verified once, the right password is known without hashing: the timings below are the waits.
    QVERIFY(exchangeFrom(other, direct.port(), loginRequest("open+sesame")).contains("shared.bin"));

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        QVERIFY(exchangeFrom(guesser, direct.port(), loginRequest("guess" + QByteArray::number(i))).endsWith(loginPage()));
    QVERIFY2(clock.elapsed() < 3000, "the first failures are answered at once");

    // The fourth waits a second, the fifth two more; meanwhile everybody else is served at once.
    QTcpSocket fourth;
    QVERIFY(fourth.bind(guesser));
    fourth.connectToHost(QHostAddress::LocalHost, direct.port());
    QVERIFY(fourth.waitForConnected(5000));
    clock.restart();
    fourth.write(loginRequest("guess3"));
    QVERIFY(fourth.waitForBytesWritten(5000));

    qint64 elapsed = 0;
    QVERIFY(exchangeFrom(other, direct.port(), loginRequest("open+sesame"), &elapsed).contains("shared.bin"));
    QVERIFY2(elapsed < 700, QByteArray::number(elapsed).constData());

    QByteArray answer;
    while (fourth.waitForReadyRead(10000)) // the server closes after the login page
        answer += fourth.readAll();
    const qint64 fourthMs = clock.elapsed();
    QVERIFY(answer.endsWith(loginPage()));
    QVERIFY2(fourthMs >= 900, QByteArray::number(fourthMs).constData());

    // Even the right password waits its turn: a quick answer would tell the guesser it was right.
    clock.restart();
    const QByteArray right = exchangeFrom(guesser, direct.port(), loginRequest("open+sesame"));
    QVERIFY(right.contains("shared.bin"));
    QVERIFY2(clock.elapsed() >= 1800, QByteArray::number(clock.elapsed()).constData());
    // The login forgave the failures: the next guess waits no two seconds more.
    clock.restart();
    QVERIFY(exchangeFrom(guesser, direct.port(), loginRequest("guess5")).endsWith(loginPage()));
    QVERIFY2(clock.elapsed() < 1500, QByteArray::number(clock.elapsed()).constData());
}

void ProxySessions::guessersDoNotSlowALoggedInUser()
{
    ServedShare direct(ServedShare::Folder);
    Configuration guarded;
    guarded.authMode = 1;
    // Stored hashed: every wrong guess costs a full check.
    guarded.password = PasswordHash::hashed(Password, TestSupport::QuickRounds);
    QVERIFY(direct.start(guarded));
    const QByteArray login = exchangeFrom(QHostAddress::LocalHost, direct.port(), loginRequest("open+sesame"));
    const QByteArray id = QRegularExpression(QStringLiteral("Set-Cookie: ID=(\\d+);")).match(QString::fromLatin1(login)).captured(1).toLatin1();
    QVERIFY(!id.isEmpty());

    // 48 guessers of their own addresses, three wrong passwords each: none of them is held back
    // by the wait for repeated failures, so every guess costs a hash.
    const QString url = direct.url(QStringLiteral("/"));
    std::vector<std::unique_ptr<QProcess>> guessers;
    for (int k = 1; k <= 48; ++k) {
        auto p = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("60"),
                              QStringLiteral("--interface"), QStringLiteral("127.0.1.") + QString::number(k)};
        for (int i = 0; i < 3; ++i) {
            if (i > 0)
                arguments << QStringLiteral("--next") << QStringLiteral("--interface") << QStringLiteral("127.0.1.") + QString::number(k);
            arguments << QStringLiteral("-o") << QStringLiteral("/dev/null") << QStringLiteral("-w") << QStringLiteral("%{http_code}\\n")
                      << QStringLiteral("--data") << QStringLiteral("a=log&password=guess%1").arg(i) << url;
        }
        p->start(QStringLiteral("curl"), arguments);
        guessers.push_back(std::move(p));
    }
    const auto anyRunning = [&] {
        return std::any_of(guessers.begin(), guessers.end(), [](const auto &p) { return p->state() != QProcess::NotRunning; });
    };

    // The logged-in user's requests while they guess.
    QList<qint64> latencies;
    QTcpSocket user;
    user.connectToHost(QHostAddress::LocalHost, direct.port());
    QVERIFY(user.waitForConnected(5000));
    const QByteArray get = "GET /shared.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: ID=" + id + "\r\n\r\n";
    const int answerSize = 3000;
    while ((anyRunning() || latencies.size() < 20) && latencies.size() < 2000) {
        QElapsedTimer clock;
        clock.start();
        user.write(get);
        QByteArray received;
        while (!(received.contains("\r\n\r\n") && received.size() >= received.indexOf("\r\n\r\n") + 4 + answerSize)
               && user.waitForReadyRead(10000))
            received += user.readAll();
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK"), received.left(200).constData());
        latencies << clock.elapsed();
        QCoreApplication::processEvents(); // the guessers' processes are watched by the event loop
    }
    int refused = 0;
    for (const auto &p : guessers) {
        QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
        refused += p->readAllStandardOutput().count("200\n");
    }
    QCOMPARE(refused, 48 * 3); // every guess got the login page

    std::sort(latencies.begin(), latencies.end());
    const qint64 median = latencies.at(latencies.size() / 2);
    const qint64 worst = latencies.last();
    QVERIFY2(median < 100 && worst < 1000,
             qPrintable(QStringLiteral("median %1 ms, worst %2 ms of %3").arg(median).arg(worst).arg(latencies.size())));
}

void ProxySessions::guesserBehindTheProxyLocksNobodyElseOut()
{
    ServedShare behind(ServedShare::Folder);
    Configuration guarded;
    guarded.authMode = 1;
    guarded.password = PasswordHash::hashed(Password, TestSupport::QuickRounds);
    QVERIFY(behind.start(guarded, {QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")}));
    ReverseProxy front;
    QVERIFY2(front.start(behind.port()), front.errors().constData());

    // Ten wrong logins at once from one client of the proxy: three are answered, the others wait.
    std::vector<std::unique_ptr<QProcess>> guesses;
    for (int i = 0; i < 10; ++i) {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("30"),
                                          QStringLiteral("--interface"), QStringLiteral("127.0.0.2"), QStringLiteral("-o"),
                                          QStringLiteral("/dev/null"), QStringLiteral("--data"),
                                          QStringLiteral("a=log&password=guess%1").arg(i), front.url()});
        guesses.push_back(std::move(p));
    }
    QTRY_VERIFY_WITH_TIMEOUT(std::count_if(guesses.begin(), guesses.end(),
                                           [](const auto &p) { return p->state() == QProcess::NotRunning; })
                                 >= 3,
                             10000);

    // Another client behind the same proxy logs in at once.
    QElapsedTimer clock;
    clock.start();
    const RawAnswer other = fetch({QStringLiteral("--interface"), QStringLiteral("127.0.0.3"), QStringLiteral("--data"),
                                   QString::fromLatin1(LoginForm), front.url()});
    QCOMPARE(other.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY2(other.body.contains("shared.bin"), other.body.left(300).constData());
    QVERIFY2(clock.elapsed() < 3000, QByteArray::number(clock.elapsed()).constData());

    // The guesser's own checks still wait: its next one is not answered within a second.
    const RawAnswer guesser = fetch({QStringLiteral("--max-time"), QStringLiteral("1"), QStringLiteral("--interface"),
                                     QStringLiteral("127.0.0.2"), QStringLiteral("--data"), QString::fromLatin1(LoginForm),
                                     front.url()});
    QVERIFY(guesser.isEmpty());
    for (const auto &p : guesses)
        p->kill();
    for (const auto &p : guesses)
        p->waitForFinished(5000);
}

void ProxySessions::cookieIsSecureOverTls()
{
    ServedShare secure;
    QVERIFY(TestSupport::makeKeyPair(secure.folder()));
    Configuration profile;
    profile.sslMode = 2;
    profile.privateKey = secure.folder() + QStringLiteral("/server.key");
    profile.publicKey = secure.folder() + QStringLiteral("/server.crt");
    QVERIFY(secure.start(profile));
    QVERIFY(secure.url().startsWith(QLatin1String("https://")));
    const RawAnswer a = fetch({QStringLiteral("-k"), secure.url()});
    QVERIFY2(QRegularExpression(QStringLiteral("\r\nSet-Cookie: ID=\\d{38}; Path=/; HttpOnly; SameSite=Strict; Secure\r\n"))
                 .match(QString::fromLatin1("\r\n" + a.head)).hasMatch(),
             a.head.constData());
    // Plain HTTP has no Secure cookie: the browser would never send it back.
    const RawAnswer plain = fetch({proxy.url()});
    QVERIFY(plain.hasLine("Set-Cookie: ID=" + cookieOf(plain) + "; Path=/; HttpOnly; SameSite=Strict"));
}

QTEST_GUILESS_MAIN(ProxySessions)
#include "tst_proxysessions.moc"
