// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawhttp.h"
#include "windowfixture.h"

#include "config/configuration.h"
#include "server/clientmanager.h"
#include "server/webserver.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QSignalSpy>
#include <QSslSocket>
#include <QtTest>

#include <memory>

namespace {

// Ends after the Host line without the blank line that closes a request head, so callers can
// append header lines and must then add "\r\n" themselves.
const QByteArray Get = "GET /a.bin HTTP/1.1\r\nHost: localhost\r\n";

}

// What the configuration dialog's Apply does to a running entry: the edited copy of its profile
// reaches the server, and the next connection is served by the new values.
class ProfileChange : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test function, so every test starts with a fresh set of profiles and a
    // newly started entry, and no setting carries over from the one before.
    void init();
    void cleanup();
    void authenticationFollowsProfile();
    void keysAreReadAgainFromTheSamePaths();
    void trafficLimitTakesEffect();
    void sessionLifetimeTakesEffect();

private:
    // Applies `change` to a copy of the entry's profile, as the dialog does, and hands it over.
    template <class Change>
    void apply(Change change);
    RawAnswer request(const QByteArray &extraLines = QByteArray());
    QByteArray peerCertificateDigest();

    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<ListenEntry> item;
    // Outlives the single tests, unlike the profiles and the entry; init() writes a.bin into it
    // again each time.
    QTemporaryDir shared;
};

void ProfileChange::init()
{
    profiles = std::make_unique<Profiles>();
    Configuration::LangPath = TestSupport::resDir() + QLatin1String("lang/C/");
    // The port is set before the entry is created and started on these profiles.
    profiles->global()->port = freePort();
    QVERIFY(TestSupport::writeFile(shared.filePath(QStringLiteral("a.bin")), TestSupport::pattern(3000)));
    item = std::make_unique<ListenEntry>(profiles->store(), new QNetworkAddressEntry(loopbackEntry(QStringLiteral("127.0.0.1"))));
    item->setContent(shared.path(), false);
    item->start();
    QVERIFY(item->isRunning());
}

void ProfileChange::cleanup()
{
    // The entry was built on the store that belongs to the profiles, so it goes first.
    item.reset();
    profiles.reset();
}

template <class Change>
void ProfileChange::apply(Change change)
{
    // The change is made on a clone, so the running entry's profile keeps its old values until the
    // store applies the edit. The clone is freed when this function returns.
    std::unique_ptr<Configuration> copy(item->profile()->clone());
    change(copy.get());
    profiles->store()->apply(item->profile(), copy.get());
    // Comes after the store has applied the copy, so the entry is told about a profile that
    // already has the new values. The profile is asked for again here rather than remembered from
    // before.
    item->profileEdited(item->profile());
}

RawAnswer ProfileChange::request(const QByteArray &extraLines)
{
    // Each call opens its own connection, because a change is expected to show on the next
    // connection. If it can't be opened, a default answer is returned and the caller's comparison
    // decides.
    RawConnection connection;
    if (!connection.open(quint16(item->port())))
        return RawAnswer();
    connection.send(Get + extraLines + "\r\n");
    return connection.answer();
}

QByteArray ProfileChange::peerCertificateDigest()
{
    QSslSocket tls;
    // The test wants to see which certificate is served, not whether it is trusted; with
    // verification on, a generated certificate would end the handshake.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(item->port()));
    // Waits with the event loop running, so objects in this thread can go on working during the
    // handshake. An empty result means that encryption was not reached in ten seconds.
    if (!QTest::qWaitFor([&tls] { return tls.isEncrypted(); }, 10000))
        return QByteArray();
    return tls.peerCertificate().digest();
}

void ProfileChange::authenticationFollowsProfile()
{
    // Builds a whole header line including its line end, ready for request(): "bob:pw" becomes
    // "Authorization: Basic Ym9iOnB3".
    const auto basic = [](const char *credentials) {
        return "Authorization: Basic " + QByteArray(credentials).toBase64() + "\r\n";
    };
    QCOMPARE(request().statusLine, QByteArray("HTTP/1.1 200 OK"));

    apply([](Configuration *c) {
        c->authMode = 2;
        c->users = QStringList{QStringLiteral("bob:pw")};
    });
    QCOMPARE(request().statusLine, QByteArray("HTTP/1.1 401 Authorization Required"));
    QCOMPARE(request(basic("bob:pw")).statusLine, QByteArray("HTTP/1.1 200 OK"));

    // Replaces the list instead of adding to it, so both sides are checked: the old user is
    // refused and the new one let in.
    apply([](Configuration *c) { c->users = QStringList{QStringLiteral("ann:other")}; });
    QCOMPARE(request(basic("bob:pw")).statusLine, QByteArray("HTTP/1.1 401 Authorization Required"));
    QCOMPARE(request(basic("ann:other")).statusLine, QByteArray("HTTP/1.1 200 OK"));

    // The password page, then a new password.
    apply([](Configuration *c) {
        c->authMode = 1;
        c->password = QStringLiteral("first");
    });
    // The login page is expected byte for byte as the body, so it is read from the directory that
    // init() set.
    QFile login(Configuration::LangPath + QLatin1String("login.html"));
    QVERIFY(login.open(QIODevice::ReadOnly));
    const QByteArray loginPage = login.readAll();
    QCOMPARE(request().body, loginPage);
    RawConnection form;
    QVERIFY(form.open(quint16(item->port())));
    // Content-Length must equal the form body: "a=log" is 5, "&" 1, "password=" 9 and "first" 5,
    // which makes 20.
    form.send("POST /a.bin HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 20\r\n\r\na=log&password=first");
    QCOMPARE(form.answer().body, TestSupport::pattern(3000));

    apply([](Configuration *c) { c->password = QStringLiteral("second"); });
    RawConnection late;
    QVERIFY(late.open(quint16(item->port())));
    // The same form that was accepted above now gets the login page back, as its password is the
    // old one.
    late.send("POST /a.bin HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: 20\r\n\r\na=log&password=first");
    QCOMPARE(late.answer().body, loginPage);

    apply([](Configuration *c) { c->authMode = 0; });
    QCOMPARE(request().body, TestSupport::pattern(3000));
}

void ProfileChange::keysAreReadAgainFromTheSamePaths()
{
    QTemporaryDir keys;
    QTemporaryDir other;
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    QVERIFY(TestSupport::makeKeyPair(other.path()));
    const QString key = keys.filePath(QStringLiteral("server.key"));
    const QString certificate = keys.filePath(QStringLiteral("server.crt"));
    apply([&](Configuration *c) {
        c->sslMode = 2;
        c->privateKey = key;
        c->publicKey = certificate;
    });
    QVERIFY(item->getUrl().startsWith(QLatin1String("https://")));
    const QByteArray first = peerCertificateDigest();
    QVERIFY(!first.isEmpty());

    // A renewed pair written over the old files.
    for (const QString &name : {QStringLiteral("server.key"), QStringLiteral("server.crt")}) {
        // QFile::copy does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(keys.filePath(name)));
        QVERIFY(QFile::copy(other.filePath(name), keys.filePath(name)));
    }
    // Nothing in the profile changes, not even the paths, so a different certificate can only come
    // from reading the files again.
    apply([](Configuration *) {});
    const QByteArray renewed = peerCertificateDigest();
    QVERIFY(!renewed.isEmpty());
    QVERIFY(renewed != first);

    apply([](Configuration *c) { c->sslMode = 0; });
    QVERIFY(item->getUrl().startsWith(QLatin1String("http://")));
    QCOMPARE(request().statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void ProfileChange::trafficLimitTakesEffect()
{
    // Uses up 3000 bytes of content plus the response head before there is a limit.
    QCOMPARE(request().body.size(), 3000);
    // Watches from before the limit is set, so the signal can't be missed.
    QSignalSpy limit(item.get(), &ListenEntry::dataLimit);
    apply([](Configuration *c) { c->dataLimit = 4; }); // 4096 bytes, of which more than 3000 are gone
    QCOMPARE(item->getServer()->limitBytes(), qint64(4096));
    RawConnection cut;
    QVERIFY(cut.open(quint16(item->port())));
    // Fewer than 1096 of the 4096 bytes are left, so this second download of 3000 must be cut off
    // midway.
    cut.send(Get + "\r\n");
    QTRY_COMPARE(limit.count(), 1);
    QTRY_COMPARE(cut.socket().state(), QAbstractSocket::UnconnectedState);
    // What arrived includes the response head and is still shorter than the file alone.
    QVERIFY(cut.pending().size() < 3000);

    // Reached: new connections are closed without a byte.
    RawConnection refused;
    QVERIFY(refused.open(quint16(item->port())));
    refused.send(Get + "\r\n");
    QVERIFY(refused.closedByServer());
}

void ProfileChange::sessionLifetimeTakesEffect()
{
    apply([](Configuration *c) {
        c->authMode = 1;
        c->password = QStringLiteral("pw");
    });
    QByteArray cookie;
    {
        // The block closes this connection before the wait below, since the session has to be idle
        // to expire.
        RawConnection form;
        QVERIFY(form.open(quint16(item->port())));
        form.send("POST /a.bin HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 17\r\n\r\na=log&password=pw");
        const RawAnswer in = form.answer();
        QCOMPARE(in.body, TestSupport::pattern(3000));
        const int at = in.head.indexOf("Set-Cookie: ID=");
        QVERIFY(at >= 0);
        // Skips the 12 characters of "Set-Cookie: " and stops before the semicolon. With
        // "Set-Cookie: ID=abc; ..." at 0 the semicolon is at 18, so 6 characters are taken:
        // "ID=abc".
        cookie = in.head.mid(at + 12, in.head.indexOf(';', at) - at - 12);
    }
    const QByteArray withCookie = "Cookie: " + cookie + "\r\n";
    // The cookie alone opens the file on a new connection, which shows that the session was valid
    // before the lifetime is cut.
    QCOMPARE(request(withCookie).body, TestSupport::pattern(3000));

    apply([](Configuration *c) { c->lifetime = 1; });
    QTest::qWait(2100); // the connections closed, so the session has been idle longer than that
    // Runs the session check directly, so the test does not depend on when it would otherwise
    // happen.
    item->getServer()->clients.checkSessions();
    QVERIFY(request(withCookie).body != TestSupport::pattern(3000));
}

QTEST_MAIN(ProfileChange)
#include "tst_profilechange.moc"
