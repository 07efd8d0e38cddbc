// SPDX-License-Identifier: GPL-3.0-or-later
#include "serveprocess.h"

#include "config/configuration.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// The applet page and the launch descriptor that start the Java file manager from the listing,
// byte for byte as a browser receives them.
class TestClientPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test pairs the two by name: the function with the _data suffix fills the table, then the
    // other runs once for each row.
    void pagesCarrySessionFolderAndToken_data();
    void pagesCarrySessionFolderAndToken();

private:
    // One folder for the whole run: the rows share its "share" tree, and each keeps its server's
    // home beside that.
    QTemporaryDir temp;
};

namespace {

// Part of the expected bytes, so it has to match the page to the character. The size is capped at
// 1600 by 1200 before 40 comes off the height, which leaves a height of at most 1160.
const QByteArray resizeScript =
    "function resize(){var w,h;var mw=1600,mh=1200;if (navigator.appName.indexOf(\"Microsoft\") != -1)"
    "{w=document.body.clientWidth;h=document.body.clientHeight;}else{w=window.innerWidth;h=window.innerHeight;}"
    "if(w>mw)w=mw;if(h>mh)h=mh;h=h-40;document.mc.setSize(w,h);window.scroll(0,0);}"
    "window.onResize=resize;window.onLoad=resize;document.body.style.overflow='hidden';";

// Only the value is quoted, the name stands bare. Nothing is escaped here, so `value` must come as
// it has to stand in the page.
QByteArray param(const QByteArray &name, const QByteArray &value)
{
    return "<param name=" + name + " value=\"" + value + "\">";
}

// Name and value form one text joined by "=", unlike in param(), where they are separate
// attributes.
QByteArray argument(const QByteArray &name, const QByteArray &value)
{
    return "<argument>" + name + '=' + value + "</argument>";
}

// A null `path` or `token` leaves its entry out altogether, while an empty but non-null array
// would still produce an entry with an empty value. `back` is the target as requested, without an
// added slash.
QByteArray appletPage(const QByteArray &back, const QByteArray &cookie, const QByteArray &path, const QByteArray &token)
{
    return "<html><head><title>Tarvolin</title></head><body onResize=\"resize()\" onLoad=\"resize()\" topmargin=\"0\" "
           "leftmargin=\"0\" marginwidth=\"0\" marginheight=\"0\"><script type=\"text/javascript\">"
        + resizeScript + "</script><a href=\"" + back
        + "\"><-Back</a>&nbsp;&nbsp;&nbsp;File manager for copy selected files and folders<br><APPLET name=\"mc\" "
          "archive=\"/_i/TarvolinClient.jar\" code=\"tarvolinclient/TarvolinApplet.class\" width=1600 height=1200>"
        + param("Cookie", cookie) + (path.isNull() ? QByteArray() : param("Path", path))
        + (token.isNull() ? QByteArray() : param("Token", token))
        + "Applet not supported in this browser.</APPLET></body></html>";
}

// `base` appears twice, as the codebase and as the URL argument. The arguments follow in the order
// URL, Cookie, Path, Token, and a null path or token is left out as in appletPage().
QByteArray descriptor(const QByteArray &base, const QByteArray &cookie, const QByteArray &path, const QByteArray &token)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><jnlp spec=\"1.0+\" codebase=\"" + base
        + "\"><information><title>Tarvolin</title><vendor>Quenmark, Inc.</vendor>"
          "<homepage href=\"https://www.example.com/\" /><description>Tarvolin client filemanager</description>"
          "</information><security><all-permissions/></security><resources><j2se version=\"1.5+\" "
          "href=\"https://java.example.com/products/autodl/j2se\" java-vm-args=\"-client\">"
          "<property name=\"http.keepAlive\" value=\"true\"/></j2se><jar href=\"/_i/TarvolinClient.jar\" "
          "main=\"true\" download=\"eager\" /></resources><application-desc name=\"Tarvolin\" "
          "main-class=\"tarvolinclient.TarvolinApplet\">"
        + argument("URL", base) + argument("Cookie", cookie) + (path.isNull() ? QByteArray() : argument("Path", path))
        + (token.isNull() ? QByteArray() : argument("Token", token)) + "</application-desc></jnlp>";
}

}

void TestClientPages::initTestCase()
{
    QVERIFY(temp.isValid());
    // The rows ask for /Music, so the folder must exist before the first server starts. mkpath()
    // makes "share" along with it.
    QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("share/Music"))));
}

void TestClientPages::pagesCarrySessionFolderAndToken_data()
{
    // The values in each row below must follow the order and types of these columns, and QFETCH
    // asks for them by the same names.
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("basic");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QByteArray>("path"); // the Path value; null: no Path entry

    // At the root the path is null, so the page is expected to have no Path entry at all, not one
    // with "/".
    QTest::newRow("applet, root") << QByteArray("upm") << QByteArray("/") << false << false << QByteArray();
    QTest::newRow("applet, /Music") << QByteArray("upm") << QByteArray("/Music") << false << false
                                    << QByteArray("/Music/");
    // The applet page gives the same Path for /Music and /Music/, with one slash at the end.
    QTest::newRow("applet, /Music/") << QByteArray("upm") << QByteArray("/Music/") << false << false
                                     << QByteArray("/Music/");
    QTest::newRow("applet, Basic user") << QByteArray("upm") << QByteArray("/Music") << true << false
                                        << QByteArray("/Music/");
    QTest::newRow("descriptor, root") << QByteArray("upfm") << QByteArray("/") << false << false << QByteArray();
    QTest::newRow("descriptor, /Music") << QByteArray("upfm") << QByteArray("/Music") << false << false
                                        << QByteArray("/Music/");
    // Here the expected Path is the target with a slash added even though it already ends in one,
    // so /Music/ becomes /Music//, unlike on the applet page.
    QTest::newRow("descriptor, /Music/") << QByteArray("upfm") << QByteArray("/Music/") << false << false
                                         << QByteArray("/Music//");
    QTest::newRow("descriptor, Basic user") << QByteArray("upfm") << QByteArray("/") << true << false << QByteArray();
    QTest::newRow("descriptor, SSL mode") << QByteArray("upfm") << QByteArray("/Music") << false << true
                                          << QByteArray("/Music/");
}

void TestClientPages::pagesCarrySessionFolderAndToken()
{
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, target);
    QFETCH(bool, basic);
    QFETCH(bool, ssl);
    QFETCH(QByteArray, path);

    // A user name and password with characters the page must escape.
    const QByteArray aut = "ann:p&<w\"d";
    Configuration profile;
    profile.authMode = basic ? 2 : 0;
    // The entry is the whole "name:password" text, the same that is given to curl for the Basic
    // rows.
    profile.users = QStringList{QString::fromUtf8(aut)};
    // SSL mode without a readable key pair: served plainly, but the descriptor names the secure scheme.
    profile.sslMode = ssl ? 2 : 0;
    profile.privateKey = profile.publicKey = temp.filePath(QStringLiteral("missing"));
    // Each row gets a home of its own, named after its tag. Slashes are replaced so that the tag
    // stays a single folder name: "applet, /Music/" becomes "applet, _Music_", still different
    // from "applet, _Music".
    ServeProcess serve(temp.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char('/'), QLatin1Char('_'))));
    QVERIFY(serve.writeProfile(profile));
    QVERIFY(serve.start(temp.filePath(QStringLiteral("share"))));

    // -i puts the response head in front of the body in the output, and -d turns the request into
    // a POST with the field "a", as the listing's action form sends it.
    QStringList args{QStringLiteral("-i"), QStringLiteral("-d"), QStringLiteral("a=") + QString::fromLatin1(action)};
    if (basic)
        args << QStringLiteral("-u") << QString::fromUtf8(aut);
    // The SSL row is answered without encryption, so an https address has to be asked by http. In
    // the other rows there is nothing to replace.
    const CurlResult result = curl(args << serve.url().replace(QLatin1String("https"), QLatin1String("http"))
                                                + QString::fromLatin1(target));
    QCOMPARE(result.exitCode, 0);
    const int split = result.out.indexOf("\r\n\r\n");
    const QByteArray head = result.out.left(split);
    const QByteArray body = result.out.mid(split + 4);
    // The session number is new in each run, so it is read from the response head. The comparison
    // below then shows that the page carries the same number as the cookie.
    const QByteArray cookie = QRegularExpression(QStringLiteral("Set-Cookie: ID=(\\d+)"))
                                  .match(QString::fromLatin1(head)).captured(1).toLatin1();
    QVERIFY(!cookie.isEmpty());
    // An exit code of 0 tells that the transfer worked, not which status came back, so the status
    // line is checked as well.
    QVERIFY(head.startsWith("HTTP/1.1 200 OK\r\n"));

    // A Basic user's page hands the client a token of the session, never the password.
    const QByteArray token = QRegularExpression(QStringLiteral("[\">=]([0-9a-f]{32})[\"<]"))
                                 .match(QString::fromLatin1(body)).captured(1).toLatin1();
    // A token has to be there for the Basic rows and only for them. The pattern takes 32
    // lower-case hex digits between the characters that param() and argument() put around a value,
    // so one expression serves both pages.
    QCOMPARE(token.isEmpty(), !basic);
    // The password would appear in its escaped form, so that is the text looked for. The next
    // check finds the user name with its colon, which needs no escaping.
    QVERIFY(!body.contains("p&amp;&lt;w&quot;d"));
    QVERIFY(!body.contains("ann:"));
    if (action == "upm") {
        // The leading line break ties the match to the start of a header line.
        QVERIFY(head.contains("\r\nContent-Type: text/html; charset=UTF-8"));
        // The token was taken from this same body, so the comparison proves its place and form but
        // not its value. The other rows pass a null token and so expect no Token entry.
        QCOMPARE(body, appletPage(target, cookie, path, basic ? token : QByteArray()));
    } else {
        QVERIFY(head.contains("\r\nContent-Type: application/x-java-jnlp-file; charset=UTF-8"));
        QVERIFY(head.contains("\r\nContent-Disposition: attachment; filename=\"filemanager.jnlp\""));
        // The scheme follows the profile's SSL setting and not the connection used, so the SSL row
        // expects https in a descriptor fetched by http.
        const QByteArray base = (ssl ? "https://127.0.0.1:" : "http://127.0.0.1:") + QByteArray::number(serve.port()) + '/';
        QCOMPARE(body, descriptor(base, cookie, path, basic ? token : QByteArray()));
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestClientPages)
#include "tst_clientpages.moc"
