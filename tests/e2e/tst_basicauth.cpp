// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"

#include "config/configuration.h"
#include "config/passwordhash.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>

// Authentication mode 2: HTTP Basic against the profile's users, as saved (in the hash form).
class BasicAuth : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void listedUserIsServed_data();
    void listedUserIsServed();
    void othersGetAuthorizationRequired_data();
    void othersGetAuthorizationRequired();
    void wrongPasswordTakesAsLongForAnyName();
    void guessesFromManyAddressesAreHeldToTheServerRate();

private:
    ServedShare share;
};

void BasicAuth::initTestCase()
{
    Configuration guarded;
    guarded.authMode = 2;
    // One typed, hashed with today's rounds as the profile is saved; one kept from an older save.
    guarded.users = QStringList{QStringLiteral("ada:engine pass"),
                                QStringLiteral("bob:") + PasswordHash::hashed(QStringLiteral("b:uild:er"), TestSupport::QuickRounds)};
    QVERIFY(share.start(guarded));
    for (const QString &entry : qAsConst(guarded.users))
        QVERIFY(PasswordHash::isHashed(entry.mid(entry.indexOf(QLatin1Char(':')) + 1)));
}

void BasicAuth::listedUserIsServed_data()
{
    QTest::addColumn<QString>("credentials");

    QTest::newRow("password with a space") << "ada:engine pass";
    QTest::newRow("password with colons") << "bob:b:uild:er";
}

void BasicAuth::listedUserIsServed()
{
    QFETCH(QString, credentials);

    const RawAnswer a = fetch({QStringLiteral("-u"), credentials, share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == share.fileData());
}

void BasicAuth::othersGetAuthorizationRequired_data()
{
    QTest::addColumn<QByteArray>("authorization"); // the header line, or nothing

    // The text is encoded as it stands: "ada" makes credentials without a colon, ":" an empty name
    // with an empty password.
    const auto basic = [](const char *credentials) {
        return "Authorization: Basic " + QByteArray(credentials).toBase64() + "\r\n";
    };
    QTest::newRow("wrong password") << basic("ada:engine");
    QTest::newRow("another user's password") << basic("ada:b:uild:er");
    QTest::newRow("unknown user") << basic("eve:engine pass");
    QTest::newRow("user name in another case") << basic("Ada:engine pass");
    QTest::newRow("user name only") << basic("ada");
    QTest::newRow("empty credentials") << basic(":");
    QTest::newRow("no credentials") << QByteArray();
}

void BasicAuth::othersGetAuthorizationRequired()
{
    QFETCH(QByteArray, authorization);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // Keep-alive is asked for, so the close checked below is the server's own decision. An empty
    // authorization adds no line, and the last CRLF still ends the head.
    c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n" + authorization + "\r\n");
    const RawAnswer a = c.answer();
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 401 Authorization Required"));
    QVERIFY(a.hasLine("WWW-Authenticate: Basic realm=\"Private Area\""));
    QVERIFY(a.hasLine("Connection: close"));
    QCOMPARE(a.body, QByteArray("<h2>Wrong password</h2>"));
    QVERIFY(c.closedByServer());
}

void BasicAuth::wrongPasswordTakesAsLongForAnyName()
{
    // Users enough that no name fails more than the free times, each try from an address of
    // its own, and the tries spaced so that the server's rate is never passed: only the check
    // itself is timed.
    ServedShare users;
    Configuration guarded;
    guarded.authMode = 2;
    for (int i = 0; i < 7; ++i)
        guarded.users << QStringLiteral("user%1:").arg(i) + PasswordHash::hashed(QStringLiteral("password %1").arg(i), TestSupport::QuickRounds);
    QVERIFY(users.start(guarded));
    int address = 0;
    const auto wrongTry = [&](const QByteArray &name) {
        RawConnection c;
        if (!c.socket().bind(QHostAddress(QStringLiteral("127.0.5.%1").arg(++address))) || !c.open(users.port()))
            return qint64(-1);
        QElapsedTimer clock;
        clock.start();
        c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic " + (name + ":wrong").toBase64() + "\r\n\r\n");
        const RawAnswer a = c.answer();
        const qint64 ms = clock.nsecsElapsed() / 1000;
        QTest::qWait(150);
        return a.statusLine == "HTTP/1.1 401 Authorization Required" ? ms : qint64(-1);
    };
    // The first check of a server also starts its thread pool.
    wrongTry("user6");
    QList<qint64> known, unknown;
    for (int i = 0; i < 6; ++i) {
        known << wrongTry("user" + QByteArray::number(i));
        unknown << wrongTry("nobody" + QByteArray::number(i));
    }
    QVERIFY(!known.contains(-1) && !unknown.contains(-1));
    std::sort(known.begin(), known.end());
    std::sort(unknown.begin(), unknown.end());
    const qint64 knownUs = known.at(known.size() / 2), unknownUs = unknown.at(unknown.size() / 2);
    QVERIFY2(knownUs < 2 * unknownUs && unknownUs < 2 * knownUs,
             qPrintable(QStringLiteral("median %1 us for a user, %2 us for no user").arg(knownUs).arg(unknownUs)));
}

void BasicAuth::guessesFromManyAddressesAreHeldToTheServerRate()
{
    ServedShare users;
    Configuration guarded;
    guarded.authMode = 2;
    // Rounds of a quick check, so the guesses answered are held by the rate, not by the hash.
    guarded.users = QStringList{QStringLiteral("ada:") + PasswordHash::hashed(QStringLiteral("engine pass"), TestSupport::QuickRounds)};
    QVERIFY(users.start(guarded));
    const QByteArray right = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
        + QByteArray("ada:engine pass").toBase64() + "\r\n\r\n";
    // Verified once, the right password is known without a check.
    RawConnection user;
    QVERIFY(user.open(users.port()));
    user.send(right);
    QCOMPARE(user.answer().statusLine, QByteArray("HTTP/1.1 200 OK"));

    // 400 guessers, one guess each from an address of its own and for a name of its own: none
    // waits for its own failures, so only the rate of the whole server holds them.
    std::vector<std::unique_ptr<RawConnection>> guessers;
    for (int i = 0; i < 400; ++i) {
        guessers.push_back(std::make_unique<RawConnection>());
        RawConnection &g = *guessers.back();
        QVERIFY(g.socket().bind(QHostAddress(QStringLiteral("127.0.%1.%2").arg(8 + i / 200).arg(1 + i % 200))));
        QVERIFY(g.open(users.port()));
    }
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 400; ++i) {
        guessers[size_t(i)]->send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Basic "
                                  + ("user" + QByteArray::number(i) + ":guess").toBase64() + "\r\n\r\n");
    }
    // Meanwhile the user goes on.
    QElapsedTimer userClock;
    userClock.start();
    user.send(right);
    QCOMPARE(user.answer().statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY2(userClock.elapsed() < 1000, QByteArray::number(userClock.elapsed()).constData());

    QTest::qWait(int(qMax<qint64>(0, 2000 - clock.elapsed())));
    const qint64 seconds = (clock.elapsed() + 999) / 1000;
    const auto answered = std::count_if(guessers.begin(), guessers.end(), [](const auto &g) {
        return g->pending().startsWith("HTTP/1.1 401");
    });
    // Ten at once, then ten a second; more than twice that would be no bound.
    QVERIFY2(answered <= 2 * (10 + 10 * seconds),
             qPrintable(QStringLiteral("%1 guesses answered in %2 s").arg(answered).arg(seconds)));
}

QTEST_GUILESS_MAIN(BasicAuth)
#include "tst_basicauth.moc"
