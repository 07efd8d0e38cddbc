// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QtTest>

namespace {

// Checks authentication mode 1 end to end against running servers. Two of them, one sharing a file
// and one a folder, are started once with the same hashed password and then serve the tests; only
// the empty-password case starts its own. Data functions supply the requests as curl arguments or
// raw targets, and the test bodies send them and compare status, headers and body with the login
// page or the shared file. A login lives in the cookie file of one test's temporary directory, so
// no test inherits a session from another.
const QString Password = QStringLiteral("open sesame");

// The curl options that keep the cookies of a browser in a file of `dir`.
QStringList cookieJar(const QTemporaryDir &dir)
{
    // curl reads this file with -b and rewrites it with -c. It does not exist before the first
    // request, which curl takes as having no cookies. The directory has to outlive the requests
    // that use the list.
    const QString jar = dir.filePath(QStringLiteral("cookies"));
    return {QStringLiteral("-b"), jar, QStringLiteral("-c"), jar};
}

}

// Authentication mode 1: the login page until the session of the browser's "ID" cookie holds
// the profile's password.
class PasswordPage : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot before the others, data functions included, and runs no test if it
    // fails. The data functions rely on that order when they build URLs from the started servers.
    void initTestCase();
    void withoutLoginTheLoginPageAnswersAndCloses_data();
    void withoutLoginTheLoginPageAnswersAndCloses();
    void clientArchiveDownloadNeedsNoLogin_data();
    void clientArchiveDownloadNeedsNoLogin();
    void loginLastsForTheSession_data();
    void loginLastsForTheSession();
    void wrongPasswordGetsTheLoginPage_data();
    void wrongPasswordGetsTheLoginPage();
    void emptyPasswordLetsEverybodyIn();
    void otherClientsLogInByBasic_data();
    void otherClientsLogInByBasic();
    void theAppsDataIsRefusedWithoutAChallenge_data();
    void theAppsDataIsRefusedWithoutAChallenge();

private:
    ServedShare share;
    ServedShare folder{ServedShare::Folder};
};

void PasswordPage::initTestCase()
{
    // An empty login page would equal an empty body, and the many comparisons below could then
    // pass without the server having sent anything.
    QVERIFY(!loginPage().isEmpty());
    Configuration guarded;
    guarded.authMode = 1;
    // The server gets only the hash while the requests carry the clear text, so a login has to
    // pass through the hash check.
    guarded.password = PasswordHash::hashed(Password, TestSupport::QuickRounds);
    QVERIFY(share.start(guarded));
    QVERIFY(folder.start(guarded));
}

void PasswordPage::withoutLoginTheLoginPageAnswersAndCloses_data()
{
    QTest::addColumn<QByteArray>("target");

    QTest::newRow("the file") << QByteArray("/");
    // This row and the next are near misses of the open path "/_i/TarvolinClient.jar": one shares
    // only the end of the name, the other differs in one letter of the folder. A check by suffix
    // or by file name alone would let them through.
    QTest::newRow("a name ending in Client.jar") << QByteArray("/xClient.jar");
    QTest::newRow("the client archive in another folder") << QByteArray("/_j/TarvolinClient.jar");
    // The password is right, but the action is not "log", so it must not count as a login.
    QTest::newRow("another action") << QByteArray("/?a=up&password=open%20sesame");
    QTest::newRow("the web app's page") << QByteArray("/_/");
}

void PasswordPage::withoutLoginTheLoginPageAnswersAndCloses()
{
    QFETCH(QByteArray, target);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    // The request asks for keep-alive on purpose: the "Connection: close" line and the closed
    // socket checked below are then the server's own decision. A raw connection is used because
    // the test has to watch the socket after the answer.
    c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n");
    const RawAnswer a = c.answer();
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.hasLine("Content-Type: text/html; charset=UTF-8"));
    // The number differs from answer to answer, so only the start of the line is compared; the
    // leading line break ties the match to the beginning of a header.
    QVERIFY(a.head.contains("\r\nSet-Cookie: ID="));
    QVERIFY(a.hasLine("Connection: close"));
    QVERIFY(a.body == loginPage());
    QVERIFY(c.closedByServer());
}

void PasswordPage::clientArchiveDownloadNeedsNoLogin_data()
{
    QTest::addColumn<QStringList>("request");
    QTest::addColumn<bool>("open");

    const QString archive = share.url(QStringLiteral("/_i/TarvolinClient.jar"));
    QTest::newRow("GET") << QStringList{archive} << true;
    QTest::newRow("POST of a form") << QStringList{QStringLiteral("--data"), QStringLiteral("x=1"), archive} << false;
    // With -X and no --data, curl sends the method without a form. The method alone must be enough
    // to close the exemption.
    QTest::newRow("POST without a body") << QStringList{QStringLiteral("-X"), QStringLiteral("POST"), archive} << false;
}

void PasswordPage::clientArchiveDownloadNeedsNoLogin()
{
    QFETCH(QStringList, request);
    QFETCH(bool, open);

    const RawAnswer a = fetch(request);
    if (!open) {
        QVERIFY(a.body == loginPage());
        return;
    }
    // A shared file has no client archive below it: the file reply's own answer, not the login.
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    // The path in the body shows that the request got past the login and was looked up.
    QVERIFY(a.body.contains("Path=/_i/TarvolinClient.jar<br>"));
}

void PasswordPage::loginLastsForTheSession_data()
{
    QTest::addColumn<bool>("loginPageFirst");
    QTest::addColumn<QStringList>("login");

    // A browser encodes a space of a form field as "+".
    const QStringList form{QStringLiteral("--data"), QStringLiteral("a=log&password=open+sesame"), share.url()};
    QTest::newRow("form after the login page") << true << form;
    QTest::newRow("form without a cookie yet") << false << form;
    // The order of the fields is reversed too, so the login cannot depend on "a=log" coming first.
    QTest::newRow("form with the space percent-encoded")
        << false << QStringList{QStringLiteral("--data"), QStringLiteral("password=open%20sesame&a=log"), share.url()};
}

void PasswordPage::loginLastsForTheSession()
{
    QFETCH(bool, loginPageFirst);
    QFETCH(QStringList, login);

    QTemporaryDir dir;
    const QStringList jar = cookieJar(dir);
    if (loginPageFirst)
        QVERIFY(fetch(jar + QStringList{share.url()}).body == loginPage());

    // The answer to the login form is the shared file itself. In the rows without a first visit,
    // the cookie set by this answer is the one that must carry the login.
    const RawAnswer loggedIn = fetch(jar + login);
    QCOMPARE(loggedIn.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(loggedIn.body == share.fileData());

    // These requests send the cookie but no password. The second one catches a login that survives
    // only a single use.
    for (int later = 0; later < 2; ++later) {
        const RawAnswer a = fetch(jar + QStringList{share.url()});
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY2(a.body == share.fileData(), "the session forgot the login");
    }
    // Without the jar the same URL is closed again: the login belongs to the cookie, not to the
    // client's address or the server as a whole.
    QVERIFY(fetch({share.url()}).body == loginPage());
}

void PasswordPage::wrongPasswordGetsTheLoginPage_data()
{
    QTest::addColumn<QStringList>("login");

    // "sesame" is the end of the real password, and "open" in a later row is its beginning, so a
    // comparison of only a part would be caught.
    QTest::newRow("form, other password") << QStringList{QStringLiteral("--data"), QStringLiteral("a=log&password=sesame"), share.url()};
    QTest::newRow("form, other case") << QStringList{QStringLiteral("--data"), QStringLiteral("a=log&password=Open+Sesame"), share.url()};
    QTest::newRow("form, no password") << QStringList{QStringLiteral("--data"), QStringLiteral("a=log"), share.url()};
    QTest::newRow("query, other password") << QStringList{share.url(QStringLiteral("/?a=log&password=open"))};
    QTest::newRow("password without a=log") << QStringList{share.url(QStringLiteral("/?password=open%20sesame"))};
    // A password in a URL ends up in histories and logs: only a form body logs in.
    QTest::newRow("query of a GET, right password") << QStringList{share.url(QStringLiteral("/?a=log&password=open%20sesame"))};
    QTest::newRow("query of a POST of another type, right password")
        << QStringList{QStringLiteral("-H"), QStringLiteral("Content-Type: text/plain"), QStringLiteral("--data"),
                       QStringLiteral("x"), share.url(QStringLiteral("/?a=log&password=open%20sesame"))};
}

void PasswordPage::wrongPasswordGetsTheLoginPage()
{
    QFETCH(QStringList, login);

    QTemporaryDir dir;
    const QStringList jar = cookieJar(dir);
    const RawAnswer refused = fetch(jar + login);
    QVERIFY(refused.hasLine("Connection: close"));
    QVERIFY(refused.body == loginPage());
    // The refused request may have left a cookie in the jar. Asking again with it shows that the
    // refusal did not mark that session as logged in, which matters most for the rows that carry
    // the right password.
    QVERIFY(fetch(jar + QStringList{share.url()}).body == loginPage());
}

void PasswordPage::emptyPasswordLetsEverybodyIn()
{
    ServedShare open;
    // The password keeps the default of Configuration, while mode 1 stays on. The shared servers
    // have a password, hence a server of its own.
    Configuration noPassword;
    noPassword.authMode = 1;
    QVERIFY(open.start(noPassword));
    const RawAnswer a = fetch({open.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == open.fileData());
}


void PasswordPage::otherClientsLogInByBasic_data()
{
    QTest::addColumn<QStringList>("request");
    QTest::addColumn<QByteArray>("status");

    const QString url = folder.url();
    const QString user = QStringLiteral("-u");
    QTest::newRow("PROPFIND") << QStringList{QStringLiteral("-X"), QStringLiteral("PROPFIND"), url}
                              << QByteArray("HTTP/1.1 401 Unauthorized");
    QTest::newRow("OPTIONS") << QStringList{QStringLiteral("-X"), QStringLiteral("OPTIONS"), url}
                             << QByteArray("HTTP/1.1 401 Unauthorized");
    QTest::newRow("PUT") << QStringList{QStringLiteral("-X"), QStringLiteral("PUT"), QStringLiteral("--data"),
                                        QStringLiteral("x"), url}
                         << QByteArray("HTTP/1.1 401 Unauthorized");
    // Any user name with the page's password.
    QTest::newRow("GET, the password") << QStringList{user, QStringLiteral("anyone:open sesame"), url}
                                       << QByteArray("HTTP/1.1 200 OK");
    QTest::newRow("GET, no user name") << QStringList{user, QStringLiteral(":open sesame"), url}
                                       << QByteArray("HTTP/1.1 200 OK");
    // A plain GET gets the login page with 200, but one that offers Basic credentials gets 401
    // when they are wrong.
    QTest::newRow("GET, another password") << QStringList{user, QStringLiteral("anyone:sesame"), url}
                                           << QByteArray("HTTP/1.1 401 Unauthorized");
    QTest::newRow("PROPFIND, another password")
        << QStringList{user, QStringLiteral("anyone:open"), QStringLiteral("-X"), QStringLiteral("PROPFIND"), url}
        << QByteArray("HTTP/1.1 401 Unauthorized");
}

void PasswordPage::otherClientsLogInByBasic()
{
    QFETCH(QStringList, request);
    QFETCH(QByteArray, status);

    const RawAnswer a = fetch(request);
    QCOMPARE(a.statusLine, status);
    if (status.contains("401")) {
        // A client asks its user and tries again; the login page would read as a success.
        QVERIFY(a.hasLine("WWW-Authenticate: Basic realm=\"Tarvolin\""));
        QVERIFY(a.body != loginPage());
    } else {
        // The status cannot tell success here, because the login page is a 200 as well; the body
        // has to differ from it.
        QVERIFY(!a.body.isEmpty() && a.body != loginPage());
    }
}

void PasswordPage::theAppsDataIsRefusedWithoutAChallenge_data()
{
    QTest::addColumn<QStringList>("request");

    const QString header = QStringLiteral("-H");
    const QString data = QStringLiteral("--data");
    QTest::newRow("a listing") << QStringList{folder.url(QStringLiteral("/_/api/list?path=/"))};
    QTest::newRow("a delete") << QStringList{header, QStringLiteral("X-Tarvolin-App: 1"), header,
                                             QStringLiteral("Content-Type: application/json"), data,
                                             QStringLiteral("{\"path\": \"/shared.bin\"}"),
                                             folder.url(QStringLiteral("/_/api/delete"))};
    QTest::newRow("a folder's zip") << QStringList{folder.url(QStringLiteral("/_/zip?path=/"))};
    QTest::newRow("a zip of picked entries")
        << QStringList{data, QStringLiteral("path=/&n=shared.bin"), folder.url(QStringLiteral("/_/zip"))};
    // A tus client that has not logged in: its creation is a POST, as a page's form is.
    QTest::newRow("a resumable upload's creation")
        << QStringList{header, QStringLiteral("Tus-Resumable: 1.0.0"), header, QStringLiteral("Upload-Length: 5"),
                       QStringLiteral("-X"), QStringLiteral("POST"), folder.url(QStringLiteral("/_/tus/"))};
    // -I makes curl send HEAD, whose answer has no body, so for this row the status and the
    // missing challenge carry the test.
    QTest::newRow("a resumable upload's offset")
        << QStringList{QStringLiteral("-I"), header, QStringLiteral("Tus-Resumable: 1.0.0"),
                       folder.url(QStringLiteral("/_/tus/0123456789abcdef-0123456789abcdef0123456789abcdef"))};
}

void PasswordPage::theAppsDataIsRefusedWithoutAChallenge()
{
    QFETCH(QStringList, request);

    // The app's page logs in by its own form: a browser's dialog over it would be a second one,
    // and the login page's "200 OK" would read as success.
    const RawAnswer a = fetch(request);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 401 Unauthorized"));
    // The bare header name is searched, so a challenge of another scheme or realm fails too; the
    // head is printed on failure.
    QVERIFY2(!a.head.contains("WWW-Authenticate"), a.head.constData());
    QVERIFY(a.body != loginPage());
    // This matters for the delete row: a 401 sent after the file was already removed would pass
    // the checks above.
    QVERIFY(QFile::exists(folder.folder() + QStringLiteral("/share/shared.bin")));
}

// The GUI-less main creates a QCoreApplication, so the tests run without a display. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(PasswordPage)
#include "tst_passwordpage.moc"
