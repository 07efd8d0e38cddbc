// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"

#include "config/configuration.h"

#include <QtTest>

// One shared file, open to everybody: it answers "/" and nothing else, and knows no WebDAV.
class SingleFileShare : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rootIsTheFile();
    void otherPathsGetTheNotFoundPage_data();
    void otherPathsGetTheNotFoundPage();
    void otherMethodsAreNotAllowed_data();
    void otherMethodsAreNotAllowed();
    void unknownMethodAfterGetClosesKeptAliveConnection_data();
    void unknownMethodAfterGetClosesKeptAliveConnection();

private:
    // Started once in initTestCase and shared by the tests after it, so a test must leave it
    // running and unchanged.
    ServedShare share;
};

void SingleFileShare::initTestCase()
{
    Configuration open;
    QVERIFY(share.start(open));
}

void SingleFileShare::rootIsTheFile()
{
    const RawAnswer a = fetch({share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.hasLine("Content-Disposition: attachment; filename=\"shared.bin\""));
    QVERIFY(a.hasLine("Content-Length: " + QByteArray::number(share.fileData().size())));
    QVERIFY(a.body == share.fileData());
}

void SingleFileShare::otherPathsGetTheNotFoundPage_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("shownPath");

    QTest::newRow("another name") << "/other.txt" << QByteArray("Path=/other.txt<br>");
    QTest::newRow("the file's own name") << "/shared.bin" << QByteArray("Path=/shared.bin<br>");
    // The dots are gone from the expected path: climbing above the root ends at the root, so
    // "/../../etc/passwd" is shown as "/etc/passwd".
    QTest::newRow("climbing out") << "/../../etc/passwd" << QByteArray("Path=/etc/passwd<br>");
    // "%3Cb%3E" decodes to "<b>", which the page must show escaped as "&lt;b&gt;".
    QTest::newRow("markup in the path") << "/%3Cb%3E" << QByteArray("Path=/&lt;b&gt;<br>");
}

void SingleFileShare::otherPathsGetTheNotFoundPage()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, shownPath);

    // Without --path-as-is curl resolves "/../" itself and would ask for "/etc/passwd", so the
    // server would never see the dots.
    const RawAnswer a = fetch({QStringLiteral("--path-as-is"), share.url(path)});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    QVERIFY(a.body.startsWith("<html><title>Wrong URL</title>"));
    QVERIFY2(a.body.contains(shownPath), a.body.constData());
    QVERIFY(!a.body.contains("<b>"));
}

void SingleFileShare::otherMethodsAreNotAllowed_data()
{
    QTest::addColumn<QString>("method");

    // BREW is no WebDAV method, so the list also covers a name the server cannot know; it gets the
    // same 405 as the rest.
    for (const char *method : {"PROPFIND", "PUT", "DELETE", "MKCOL", "OPTIONS", "LOCK", "BREW"})
        QTest::newRow(method) << QString::fromLatin1(method);
}

void SingleFileShare::otherMethodsAreNotAllowed()
{
    QFETCH(QString, method);

    // -X changes just the method's name: curl sends no body here, not even for PUT.
    const RawAnswer a = fetch({QStringLiteral("-X"), method, share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QVERIFY(a.hasLine("Connection: close"));
    QVERIFY(a.hasLine("Content-Length: 0"));
    QVERIFY(a.body.isEmpty());
}

void SingleFileShare::unknownMethodAfterGetClosesKeptAliveConnection_data()
{
    QTest::addColumn<bool>("pipelined");

    QTest::newRow("after the answer") << false;
    QTest::newRow("pipelined") << true;
}

void SingleFileShare::unknownMethodAfterGetClosesKeptAliveConnection()
{
    QFETCH(bool, pipelined);

    const QByteArray propFind = "PROPFIND / HTTP/1.1\r\nHost: 127.0.0.1\r\nDepth: 1\r\n\r\n";
    RawConnection c;
    QVERIFY(c.open(share.port()));
    // In the pipelined row both requests leave in one write, so the PROPFIND may already wait at
    // the server while the GET is answered.
    c.send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n" + (pipelined ? propFind : QByteArray()));
    const RawAnswer got = c.answer();
    QCOMPARE(got.statusLine, QByteArray("HTTP/1.1 200 OK"));
    // The GET has to leave the connection open, or the 405 below could not arrive on it.
    QVERIFY(!got.hasLine("Connection: close"));
    QVERIFY(got.body == share.fileData());

    if (!pipelined)
        c.send(propFind);
    const RawAnswer refused = c.answer();
    QCOMPARE(refused.statusLine, QByteArray("HTTP/1.1 405 Method Not Allowed"));
    QVERIFY(refused.hasLine("Connection: close"));
    // The header alone is not enough: the server must really close its end after the refusal.
    QVERIFY(c.closedByServer());
}

QTEST_GUILESS_MAIN(SingleFileShare)
#include "tst_singlefileshare.moc"
