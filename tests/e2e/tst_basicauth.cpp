/*
 * Starts one server for the whole class with two users in its profile and checks who gets the
 * shared file. initTestCase has to succeed first, since the tests talk to the server it starts.
 * Listed users log in through curl, which builds the header itself, while refused requests go over
 * a raw connection, so that the exact header line and the closing of the connection can be
 * checked.
 */
#include "servedshare.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QtTest>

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

private:
    ServedShare share;
};

void BasicAuth::initTestCase()
{
    Configuration guarded;
    guarded.authMode = 2;
    guarded.users = QStringList{QStringLiteral("ada:engine pass"), QStringLiteral("bob:b:uild:er")};
    QVERIFY(share.start(guarded));
    // start() takes the profile by reference, and the users it leaves there must be hashed. The
    // name ends at the first colon: for bob, indexOf gives 3 and mid(4) takes the whole rest.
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

QTEST_GUILESS_MAIN(BasicAuth)
#include "tst_basicauth.moc"
