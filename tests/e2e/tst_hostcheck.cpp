// SPDX-License-Identifier: GPL-3.0-or-later
// The Host a request names: a name of another site pointed at this machine is refused for
// every method, the server's own names and addresses are served.
#include "servedshare.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QFile>
#include <QHostInfo>
#include <QtTest>

// Asks one server for the same small file under many Host lines, by GET and by DELETE, and checks
// the status and whether the file survives. The server must be started by initTestCase() before
// the rows are built, because they contain its port; Qt Test runs the slots in that order. Each
// row uses a connection of its own.
class HostCheck : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheServersOwnNamesAreServed_data();
    void onlyTheServersOwnNamesAreServed();

private:
    QString victim() const { return share.folder() + QStringLiteral("/share/victim.txt"); }

    ServedShare share{ServedShare::Folder};
};

void HostCheck::initTestCase()
{
    Configuration open;
    open.uploadEnabled = 2;
    open.deleteEnabled = 2;
    QVERIFY(share.start(open, {QStringLiteral("--host"), QStringLiteral("files.example"), QStringLiteral("--host"),
                               QStringLiteral("proxy.example:8443")}));
}

void HostCheck::onlyTheServersOwnNamesAreServed_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("host"); // the whole Host line; empty: none
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("status"); // how the status line starts

    const QByteArray port = ':' + QByteArray::number(share.port());
    const QByteArray machine = QHostInfo::localHostName().toUtf8();
    for (const QByteArray method : {QByteArray("GET"), QByteArray("DELETE")}) {
        // Any 2xx will do, so one prefix fits both methods.
        const QByteArray served = "HTTP/1.1 2";
        const auto row = [&](const char *name, const QByteArray &host, const QByteArray &status,
                             const QByteArray &version = "HTTP/1.1") {
            // The method in front keeps the row names apart between the two passes of the loop.
            QTest::newRow(method + ", " + name) << method << host << version << status;
        };
        row("a foreign name", "Host: evil" + port, "HTTP/1.1 421 Misdirected Request");
        row("a foreign name without port", "Host: evil.example", "HTTP/1.1 421 Misdirected Request");
        // Begins with a given name, so comparing only the start of the Host would let it in.
        row("a given name as a prefix", "Host: files.example.evil.example" + port, "HTTP/1.1 421 Misdirected Request");
        row("no host part", "Host: :80", "HTTP/1.1 421 Misdirected Request");
        row("the listening address", "Host: 127.0.0.1" + port, served);
        row("localhost", "Host: localhost" + port, served);
        row("the machine's name", "Host: " + machine + port, served);
        row("the machine's name under .local", "Host: " + machine + ".local" + port, served);
        row("a given name", "Host: files.example", served);
        // This name was given as proxy.example:8443 and is served without that port, so the port
        // need not match.
        row("a given name with another port", "Host: proxy.example", served);
        row("HTTP/1.0 without Host", QByteArray(), served, "HTTP/1.0");
    }
}

void HostCheck::onlyTheServersOwnNamesAreServed()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, status);

    // Written anew for each row, since a served DELETE removes it.
    QVERIFY(TestSupport::writeFile(victim(), "victim"));
    RawConnection c;
    QVERIFY(c.open(share.port()));
    // A rebound name brings its own origin along, which alone would pass for the same site.
    QByteArray request = method + " /victim.txt " + version + "\r\n";
    if (!host.isEmpty())
        request += host + "\r\nOrigin: http://" + host.mid(6) + "\r\n";
    c.send(request + "Connection: close\r\n\r\n");
    const RawAnswer a = c.answer();
    QVERIFY2(a.statusLine.startsWith(status), a.statusLine.constData());
    const bool refused = status.contains(" 421 ");
    if (refused)
        QVERIFY(a.hasLine("Connection: close"));
    // The file is gone only after a DELETE that was served; a refused one must leave it in place,
    // which the 421 alone would not prove.
    QCOMPARE(QFile::exists(victim()), refused || method == "GET");
    if (method == "GET" && !refused)
        QCOMPARE(a.body, QByteArray("victim"));
}

QTEST_GUILESS_MAIN(HostCheck)
#include "tst_hostcheck.moc"
