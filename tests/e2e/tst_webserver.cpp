// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawhttp.h"

#include "config/configuration.h"
#include "server/reply.h"
#include "server/connection.h"
#include "server/webserver.h"
#include "testsupport.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// A listening server in this process, sharing a file (or the folder holding it) of a temporary folder.
struct Listening
{
    // Members are destroyed in reverse order, so the server goes first, then the profile it was
    // given by address, and the folder with the shared file last.
    QTemporaryDir dir;
    Configuration profile;
    std::unique_ptr<WebServer> server;
    QByteArray data;

    // Fill in the profile before calling this, as trafficLimit does with dataLimit. False means
    // the file could not be written or the server did not start. The default of 3000 bytes is also
    // the length signalsOfEachRequest expects in its "200 3000" lines.
    bool start(bool singleFile, qint64 size = 3000)
    {
        data = TestSupport::pattern(size);
        if (!TestSupport::writeFile(dir.filePath(QStringLiteral("shared.bin")), data))
            return false;
        auto *entry = new QNetworkAddressEntry;
        entry->setIp(QHostAddress::LocalHost);
        server = std::make_unique<WebServer>(entry, &profile);
        server->setContent(QFileInfo(singleFile ? dir.filePath(QStringLiteral("shared.bin")) : dir.path()), singleFile);
        server->configurationModifyed(&profile);
        return server->start();
    }

    // Only after start(): until then server is null.
    quint16 port() const { return server->serverPort(); }
};

const QByteArray Get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n";

// Finds the replies as children of the worker's request socket. One given to deleteLater() is
// still listed until its deferred delete has run, so callers send those events before they
// compare.
QList<Reply *> replies(Connection *worker)
{
    return worker->request.socket.findChildren<Reply *>();
}

}

// The listening server and its connection workers, driven in this process over loopback sockets.
class WebServerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void trafficLimit_data();
    void trafficLimit();
    void keptAliveConnectionReusesItsReply_data();
    void keptAliveConnectionReusesItsReply();
    void replyOfAnotherCodeIsReplaced();
    void stopAllClosesOpenConnections();
    void connectionPersistence_data();
    void connectionPersistence();
    void signalsOfEachRequest_data();
    void signalsOfEachRequest();
    void thumbnailsOfOneServerAreNotAnothers();
};

void WebServerTest::initTestCase()
{
    Configuration::setupDirectories(TestSupport::resDir());
}

void WebServerTest::trafficLimit_data()
{
    // limitKB counts units of 1024 bytes, sentBefore single bytes.
    QTest::addColumn<int>("limitKB");
    QTest::addColumn<qint64>("sentBefore");
    QTest::addColumn<bool>("reached");

    // The limit is 1024 bytes, so the first answer with its 3000-byte file crosses it.
    QTest::newRow("small limit crossed") << 1 << qint64(0) << true;
    // The limit is 3000000 * 1024 = 3072000000 bytes, more than a signed 32-bit number holds, and
    // the total starts 1000 below it; the 3000-byte file goes past. The cast comes before the
    // multiplication, which would overflow in int.
    QTest::newRow("limit beyond 32 bits crossed") << 3000000 << qint64(3000000) * 1024 - 1000 << true;
    // Starts 72000000 bytes below the limit of 3072000000, so one small file cannot reach it; a
    // total or limit cut to 32 bits could report it reached.
    QTest::newRow("totals beyond 32 bits below the limit") << 3000000 << qint64(3000000000) << false;
}

void WebServerTest::trafficLimit()
{
    QFETCH(int, limitKB);
    QFETCH(qint64, sentBefore);
    QFETCH(bool, reached);

    Listening l;
    l.profile.dataLimit = limitKB;
    QVERIFY(l.start(true));
    // Presets the total, so that gigabytes need not be sent to get near the limit.
    l.server->context().traffic().sentTotal = sentBefore;
    QSignalSpy limit(l.server.get(), QOverload<WebServer *>::of(&WebServer::dataLimit));

    RawConnection first;
    QVERIFY(first.open(l.port()));
    first.send(Get);
    if (!reached) {
        QVERIFY(first.answer().body == l.data);
        QVERIFY(!l.server->context().traffic().stopped);
        // Strictly more than the file's size, as the answer's head is counted too.
        QVERIFY(l.server->context().traffic().sentTotal > sentBefore + l.data.size());
        return;
    }
    // The server lives in this thread, so waiting must run the event loop. The answer itself is
    // not checked, since the limit may be reached while it is being sent.
    QVERIFY(QTest::qWaitFor([&] { return limit.count() > 0; }, 10000));
    QVERIFY(l.server->context().traffic().stopped);
    QVERIFY(l.server->isListening());

    // Still listening, as nobody stopped the server; a newcomer is closed without a byte.
    const int workers = l.server->connections().size();
    RawConnection next;
    QVERIFY(next.open(l.port()));
    QVERIFY(next.closedByServer());
    QCOMPARE(l.server->connections().size(), workers);
    // The refused newcomer must not raise the signal a second time.
    QCOMPARE(limit.count(), 1);
    QCOMPARE(limit.first().first().value<WebServer *>(), l.server.get());
}

void WebServerTest::keptAliveConnectionReusesItsReply_data()
{
    QTest::addColumn<bool>("singleFile");

    QTest::newRow("shared file") << true;
    QTest::newRow("shared folder") << false;
}

void WebServerTest::keptAliveConnectionReusesItsReply()
{
    QFETCH(bool, singleFile);

    Listening l;
    QVERIFY(l.start(singleFile));
    RawConnection c;
    QVERIFY(c.open(l.port()));
    c.send(Get);
    const RawAnswer first = c.answer();
    QVERIFY(!first.isEmpty());
    QVERIFY(!first.hasLine("Connection: close"));
    QCOMPARE(l.server->connections().size(), 1);
    Connection *worker = l.server->connections().first();
    const QList<Reply *> before = replies(worker);
    QCOMPARE(before.size(), 1);

    c.send(Get);
    QCOMPARE(c.answer().statusLine, first.statusLine);
    // A reply thrown away with deleteLater() would still be found as a child; sending the deferred
    // deletes now makes a replacement show in the comparison below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Compares pointers: the same worker must have served both requests, not a new one in its
    // place.
    QCOMPARE(l.server->connections(), QList<Connection *>{worker});
    QCOMPARE(replies(worker), before);
}

void WebServerTest::replyOfAnotherCodeIsReplaced()
{
    Listening l;
    QVERIFY(l.start(true));
    RawConnection c;
    QVERIFY(c.open(l.port()));
    c.send(Get);
    QVERIFY(c.answer().body == l.data);
    Connection *worker = l.server->connections().first();
    // The QPointer turns null when the reply is destroyed, which is how the test sees it go.
    // value(0) gives null for an empty list, where first() must not be called.
    const QPointer<Reply> fileReply = replies(worker).value(0);
    QVERIFY(fileReply);
    QCOMPARE(fileReply->objectName(), QStringLiteral("HR"));

    // The order of these checks matters: asking for the code the reply has keeps it, while asking
    // for another one discards it, so the same question about "HR" is answered differently
    // afterwards.
    QVERIFY(worker->checkResponse(QLatin1String("HR")));
    QVERIFY(!worker->checkResponse(QLatin1String("PF")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!fileReply);
    QVERIFY(!worker->checkResponse(QLatin1String("HR")));

    // The next request makes a reply of its own again.
    c.send(Get);
    QVERIFY(c.answer().body == l.data);
    QCOMPARE(replies(worker).size(), 1);
}

void WebServerTest::stopAllClosesOpenConnections()
{
    Listening l;
    QVERIFY(l.start(true));
    RawConnection idle;
    QVERIFY(idle.open(l.port()));
    // open() tells only that the client's side is connected; the worker appears once the server's
    // event loop has accepted it. Stopping earlier would leave no worker to close.
    QVERIFY(QTest::qWaitFor([&] { return l.server->connections().size() == 1; }, 10000));

    l.server->stopAll();
    QVERIFY(l.server->connections().isEmpty());
    QVERIFY(!l.server->isListening());
    QVERIFY(idle.closedByServer());

    // start() serves again: the flag that drops newcomers is cleared.
    QVERIFY(l.server->start());
    RawConnection again;
    // The port is read anew, as the restarted server need not listen on the old one.
    QVERIFY(again.open(l.port()));
    again.send(Get);
    QVERIFY(again.answer().body == l.data);
}

void WebServerTest::connectionPersistence_data()
{
    QTest::addColumn<QByteArray>("version");
    QTest::addColumn<QByteArray>("connection"); // the Connection field's line, if any
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QByteArray>("answerLine"); // the line the answer carries about it; empty: none

    QTest::newRow("1.0 plain") << QByteArray("HTTP/1.0") << QByteArray() << false << QByteArray("Connection: close");
    QTest::newRow("1.0 keep-alive") << QByteArray("HTTP/1.0") << QByteArray("Connection: keep-alive\r\n") << true
                                    << QByteArray("Connection: keep-alive");
    // Same as the row before but for the case of the value, which must not matter; the answer's
    // own line stays in lower case.
    QTest::newRow("1.0 Keep-Alive") << QByteArray("HTTP/1.0") << QByteArray("Connection: Keep-Alive\r\n") << true
                                    << QByteArray("Connection: keep-alive");
    // Staying open is the default in HTTP/1.1, so the answer carries no Connection field at all.
    QTest::newRow("1.1 plain") << QByteArray("HTTP/1.1") << QByteArray() << true << QByteArray();
    QTest::newRow("1.1 close") << QByteArray("HTTP/1.1") << QByteArray("Connection: close\r\n") << false
                               << QByteArray("Connection: close");
}

void WebServerTest::connectionPersistence()
{
    QFETCH(QByteArray, version);
    QFETCH(QByteArray, connection);
    QFETCH(bool, kept);
    QFETCH(QByteArray, answerLine);

    Listening l;
    QVERIFY(l.start(true));
    RawConnection c;
    QVERIFY(c.open(l.port()));
    // After a request that kept the connection, so each request decides by its own version
    // and fields; a kept one is followed by another on the same connection.
    c.send(Get);
    QVERIFY(c.answer().body == l.data);
    // A row's Connection line brings its own line end, so the last "\r\n" is the empty line that
    // ends the head, with or without that field.
    const QByteArray request = "GET / " + version + "\r\nHost: 127.0.0.1\r\n" + connection + "\r\n";
    c.send(request);
    const RawAnswer answer = c.answer();
    QVERIFY(answer.body == l.data);
    if (answerLine.isEmpty())
        QVERIFY(!answer.head.toLower().contains("connection:"));
    else
        QVERIFY(answer.hasLine(answerLine));
    if (!kept) {
        QVERIFY(c.closedByServer());
        return;
    }
    // Sent with the same version and fields, to show that the connection announced as kept really
    // takes another request.
    c.send(request);
    QVERIFY(c.answer().body == l.data);
}

void WebServerTest::signalsOfEachRequest_data()
{
    QTest::addColumn<QByteArrayList>("requests"); // sent one after the other on one connection
    QTest::addColumn<QStringList>("expected");

    const QString from = QStringLiteral("from 127.0.0.1");
    const QString got = QStringLiteral("received 127.0.0.1 GET /");
    const QString answered = QStringLiteral("answered 127.0.0.1 GET / 200 3000");
    QTest::newRow("one GET") << QByteArrayList{Get} << QStringList{from, got, answered};
    // "from" comes again before the second GET: newConnectionFrom is raised for each request, not
    // once per connection.
    QTest::newRow("two GETs kept alive") << QByteArrayList{Get, Get}
                                         << QStringList{from, got, answered, from, got, answered};
    // An unknown method is reported as "?" with an empty path, hence the trailing blank in the one
    // line and the two blanks before 405 in the other.
    QTest::newRow("GET, then an unknown method")
        << QByteArrayList{Get, "BREW / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}
        << QStringList{from, got, answered, from, QStringLiteral("received 127.0.0.1 ? "),
                       QStringLiteral("answered 127.0.0.1 ?  405 0")};
}

void WebServerTest::signalsOfEachRequest()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QStringList, expected);

    Listening l;
    QVERIFY(l.start(true));
    QStringList seen;
    WebServer *server = l.server.get();
    connect(server, &WebServer::newConnectionFrom, this,
            [&](const QString &address) { seen << QStringLiteral("from ") + address; });
    connect(server, &WebServer::requestReceived, this, [&](const QString &address, const char *method, const QString &path) {
        seen << QStringLiteral("received %1 %2 %3").arg(address, QLatin1String(method), path);
    });
    connect(server, &WebServer::requestAnswered, this, [&](const AnsweredRequest &r) {
        // One arg() call fills in all five values at once, so a "%1" inside a path would not be
        // taken for a placeholder.
        seen << QStringLiteral("answered %1 %2 %3 %4 %5")
                    .arg(r.peer, QLatin1String(r.method), r.path, QString::number(r.status), QString::number(r.length));
    });

    // A second connection reports its own requests in the same way.
    for (int connection = 0; connection < 2; ++connection) {
        {
            // The inner scope closes the client at its end; without that the wait for an empty
            // connection list could run out.
            RawConnection c;
            QVERIFY(c.open(l.port()));
            for (const QByteArray &request : requests) {
                c.send(request);
                // Reading each answer before sending the next request keeps the order of the
                // signals fixed.
                QVERIFY(!c.answer().isEmpty());
            }
            QCOMPARE(seen, expected);
        }
        // The first worker must be gone before the list is cleared, so that nothing of it lands
        // among the second round's signals.
        QVERIFY(QTest::qWaitFor([&] { return server->connections().isEmpty(); }, 10000));
        seen.clear();
    }
}

void WebServerTest::thumbnailsOfOneServerAreNotAnothers()
{
    // Two servers of one program, as the window runs them, each sharing a folder of its own.
    Listening mine, theirs;
    QVERIFY(mine.start(false));
    QVERIFY(theirs.start(false));
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    // A picture of one colour makes a small JPEG, so 30000 zero bytes are put after its data to
    // pass the size limit whatever the encoder yields.
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "JPG"));
    // From 20000 bytes on a picture gets a thumbnail.
    QVERIFY(TestSupport::writeFile(mine.dir.filePath(QStringLiteral("photo.jpg")), jpeg + QByteArray(30000, '\0')));

    // Each call uses a connection of its own. If it cannot be opened the answer is empty, and the
    // caller's comparison fails on that.
    const auto get = [](quint16 port, const QByteArray &target) {
        RawConnection c;
        if (!c.open(port))
            return RawAnswer();
        c.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return c.answer();
    };
    QByteArray link;
    // The first listing may come before the thumbnail is ready, so the page is asked for again
    // until it has a link, for 20 seconds at most.
    QVERIFY(QTest::qWaitFor([&] {
        const RawAnswer page = get(mine.port(), "/");
        // The group leaves out the quotes, giving a target that can be requested as it stands;
        // without a match it is empty and the wait goes on.
        link = QRegularExpression(QStringLiteral("\"(/_t/[^\"]+)\"")).match(QString::fromUtf8(page.body)).captured(1).toUtf8();
        return page.statusLine == "HTTP/1.1 200 OK" && !link.isEmpty();
    }, 20000));
    QCOMPARE(get(mine.port(), link).statusLine, QByteArray("HTTP/1.1 200 OK"));
    // The link is valid on the first server, yet the second, sharing another folder, must not know
    // it.
    QCOMPARE(get(theirs.port(), link).statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    // Nor does a server of the very same folder whose clients have listed nothing: the thumbnail
    // is its share's, however the file is reached.
    Listening same;
    QVERIFY(same.start(false));
    // Replaces the folder made by start() with the first server's, so the two now differ only in
    // what their clients have listed.
    same.server->setContent(mine.server->content(), false);
    QCOMPARE(get(same.port(), link).statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    // Its own listing makes its own.
    QVERIFY(QTest::qWaitFor([&] { return get(same.port(), "/").body.contains(link); }, 20000));
    // The link is the same text as on the first server, and now works here because this server's
    // own page has offered it.
    QCOMPARE(get(same.port(), link).statusLine, QByteArray("HTTP/1.1 200 OK"));

    // With folders hidden, a thumbnail of a picture at the top is still shown.
    mine.profile.folderEnabled = 0;
    QCOMPARE(get(mine.port(), link).statusLine, QByteArray("HTTP/1.1 200 OK"));
}

QTEST_GUILESS_MAIN(WebServerTest)
#include "tst_webserver.moc"
