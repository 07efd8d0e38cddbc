// SPDX-License-Identifier: GPL-3.0-or-later
// Which Origin and Referer headers name another site than the Host a request was sent to.
#include "server/crosssite.h"
#include "server/request.h"
#include "server/serverhosts.h"

#include <QHostInfo>

#include <QtTest>

// Feeds tables of header values straight to the functions under test and compares the verdicts,
// with no connection involved. A request counts as foreign when its Origin, or its Referer if
// there is no Origin, differs from its Host in host name or port. A Host is accepted when it is
// empty, an IP address, localhost, the machine's own name or a name added to ServerHosts. Qt Test
// runs each _data slot first, then calls the slot of the same name once for every row; rows share
// no state.
class TestCrossSite : public QObject
{
    Q_OBJECT
private slots:
    void originIsComparedByHostAndPort_data();
    void originIsComparedByHostAndPort();
    void onlySafeMethodsGoUnchecked();
    void hostMustNameTheServer_data();
    void hostMustNameTheServer();
};

void TestCrossSite::originIsComparedByHostAndPort_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("origin");
    QTest::addColumn<QByteArray>("referer");
    QTest::addColumn<bool>("foreign");

    // Stands for a header the request does not carry. With both absent nothing is foreign, so
    // clients that send neither header still get through.
    const QByteArray none;
    QTest::newRow("neither header") << QByteArray("127.0.0.1:8080") << none << none << false;
    QTest::newRow("own origin") << QByteArray("127.0.0.1:8080") << QByteArray("http://127.0.0.1:8080") << none << false;
    QTest::newRow("own origin over TLS ended by a proxy")
        << QByteArray("share.example:8443") << QByteArray("https://share.example:8443") << none << false;
    QTest::newRow("default port left out of both") << QByteArray("share.example") << QByteArray("https://share.example")
                                                   << none << false;
    // The absent port follows from the scheme: https means 443, which equals the port written in
    // the Host.
    QTest::newRow("default port in one only") << QByteArray("share.example:443") << QByteArray("https://share.example")
                                              << none << false;
    QTest::newRow("host in another case") << QByteArray("Share.Example") << QByteArray("http://share.example") << none
                                          << false;
    QTest::newRow("IPv6") << QByteArray("[::1]:8080") << QByteArray("http://[::1]:8080") << none << false;
    QTest::newRow("another host") << QByteArray("127.0.0.1:8080") << QByteArray("http://evil.example") << none << true;
    QTest::newRow("another port") << QByteArray("127.0.0.1:8080") << QByteArray("http://127.0.0.1:8081") << none << true;
    // The whole host has to match. A test with startsWith() would take this longer name for the
    // server's own.
    QTest::newRow("host as a prefix") << QByteArray("share.example") << QByteArray("http://share.example.evil.example")
                                      << none << true;
    QTest::newRow("opaque origin") << QByteArray("127.0.0.1:8080") << QByteArray("null") << none << true;
    QTest::newRow("no origin at all") << QByteArray("127.0.0.1:8080") << QByteArray("garbage") << none << true;
    // An Origin with no Host to hold it against counts as foreign, while the first row, with
    // neither Origin nor Referer, does not.
    QTest::newRow("origin, no Host") << QByteArray() << QByteArray("http://127.0.0.1:8080") << none << true;
    QTest::newRow("Host with a path") << QByteArray("127.0.0.1:8080/x") << QByteArray("http://127.0.0.1:8080") << none
                                      << true;
    QTest::newRow("own origin wins over a foreign Referer")
        << QByteArray("127.0.0.1:8080") << QByteArray("http://127.0.0.1:8080") << QByteArray("http://evil.example/")
        << false;
    QTest::newRow("own Referer") << QByteArray("127.0.0.1:8080") << none << QByteArray("http://127.0.0.1:8080/a?b=c")
                                 << false;
    QTest::newRow("foreign Referer") << QByteArray("127.0.0.1:8080") << none << QByteArray("http://evil.example/page")
                                     << true;
    // https without a port means 443, not the 8080 of the Host, so the same address is still
    // another site.
    QTest::newRow("Referer of another port") << QByteArray("127.0.0.1:8080") << none
                                             << QByteArray("https://127.0.0.1/page") << true;
    // A Referer that is present but yields no host is foreign; it must not be treated like an
    // absent one.
    QTest::newRow("Referer that does not parse") << QByteArray("127.0.0.1:8080") << none
                                                 << QByteArray("http://evil example/%zz") << true;
    QTest::newRow("Referer without a host") << QByteArray("127.0.0.1:8080") << none << QByteArray("/page") << true;
}

void TestCrossSite::originIsComparedByHostAndPort()
{
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, origin);
    QFETCH(QByteArray, referer);
    QFETCH(bool, foreign);
    QCOMPARE(CrossSite::isForeign(host, origin, referer), foreign);
}

void TestCrossSite::onlySafeMethodsGoUnchecked()
{
    for (int method : {Request::Get, Request::Head, Request::Options})
        QVERIFY(!CrossSite::changesState(method));
    // PropFind only reads in WebDAV, yet it belongs to the checked methods here, so the list does
    // not simply follow what a method does.
    for (int method : {Request::Post, Request::Put, Request::Delete, Request::MkCol,
                       Request::Copy, Request::Move, Request::Lock, Request::UnLock,
                       Request::PropFind})
        QVERIFY(CrossSite::changesState(method));
}

void TestCrossSite::hostMustNameTheServer_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<bool>("accepted");

    // Asked for at run time, so the rows with the machine's name hold wherever the test runs.
    const QByteArray machine = QHostInfo::localHostName().toUtf8();
    QTest::newRow("no Host (HTTP/1.0)") << QByteArray() << true;
    QTest::newRow("IPv4 address") << QByteArray("127.0.0.1:8080") << true;
    // An address is accepted whether or not it is one of this machine's: only names are compared.
    QTest::newRow("another machine's address") << QByteArray("192.0.2.1:8080") << true;
    QTest::newRow("IPv6 address") << QByteArray("[::1]:8080") << true;
    QTest::newRow("localhost") << QByteArray("localhost:8080") << true;
    QTest::newRow("localhost in capitals, with the root's dot") << QByteArray("LocalHost.:8080") << true;
    QTest::newRow("the machine's name") << machine + ":8080" << true;
    QTest::newRow("the machine's name under .local") << machine + ".local" << true;
    QTest::newRow("a given name") << QByteArray("share.example:443") << true;
    QTest::newRow("another name") << QByteArray("evil:8080") << false;
    QTest::newRow("a given name as a prefix") << QByteArray("share.example.evil.example") << false;
    QTest::newRow("localhost as a prefix") << QByteArray("localhost.evil.example") << false;
    // Before the @ stands user information; the host of this value is what follows it.
    QTest::newRow("user information") << QByteArray("localhost@evil:8080") << false;
    QTest::newRow("a path") << QByteArray("localhost/x") << false;
}

void TestCrossSite::hostMustNameTheServer()
{
    QFETCH(QByteArray, host);
    QFETCH(bool, accepted);
    ServerHosts hosts;
    // Added in mixed case while the row sends small letters, so the match has to ignore case.
    hosts.addName(QStringLiteral("Share.Example"));
    QCOMPARE(hosts.accepts(host), accepted);
}

QTEST_GUILESS_MAIN(TestCrossSite)
#include "tst_crosssite.moc"
