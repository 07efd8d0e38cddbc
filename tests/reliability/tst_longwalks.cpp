// SPDX-License-Identifier: GPL-3.0-or-later
// While one client's folder walk takes its time (a recursive search through a deep tree and a
// folder of 100,000 entries, the web app's streamed search of them, a search whose pattern would make a backtracking matcher take
// seconds, a PROPFIND and a listing page of those 100,000 entries, a recursive COPY and DELETE of
// the deep tree, the same removal through the delete form), a request on another connection is answered at once: no walk holds the event
// loop.
#include "servedshare.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int WideEntries = 100000;
constexpr int DeepLevels = 40;
constexpr int FilesPerLevel = 20;
// What a person still takes for an immediate answer.
constexpr qint64 PromptMs = 100;

// The path below the share of the deepest folder of the deep tree.
QString deepest()
{
    QString path = QStringLiteral("/deep");
    for (int level = 0; level < DeepLevels; ++level)
        path += QStringLiteral("/level%1").arg(level);
    return path;
}

}

class LongWalks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void freshRequestIsAnsweredDuringAWalk_data();
    void freshRequestIsAnsweredDuringAWalk();
    void answersKeepTheirOrderOnAConnection();
    void walkOfAClientThatLeftIsDropped();
    void listingAnswersWhileOneClientWalks_data();
    void listingAnswersWhileOneClientWalks();

private:
    // How long a GET of the small shared file takes on a fresh connection.
    qint64 freshRequestMs();

    ServedShare share{ServedShare::Folder, 100};
};

void LongWalks::initTestCase()
{
    const QString root = share.folder() + QStringLiteral("/share");
    QVERIFY(TestSupport::makeEmptyFiles(root + QStringLiteral("/wide"), "entry-", WideEntries));
    QString folder = root + QStringLiteral("/deep");
    for (int level = 0; level < DeepLevels; ++level) {
        folder += QStringLiteral("/level%1").arg(level);
        QVERIFY(TestSupport::makeEmptyFiles(folder, "file-", FilesPerLevel));
    }
    QVERIFY(TestSupport::makeEmptyFiles(root + QStringLiteral("/one"), "only-", 1));
    // Names of 200 characters, all but the last an a.
    QVERIFY(TestSupport::makeEmptyFiles(root + QStringLiteral("/names"), QByteArray(199, 'a'), 10));
    Configuration open;
    QVERIFY(share.start(open));
}

qint64 LongWalks::freshRequestMs()
{
    QElapsedTimer clock;
    clock.start();
    RawConnection fresh;
    if (!fresh.open(share.port()))
        return -1;
    fresh.send("GET /shared.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    return fresh.answer(20000).body == share.fileData() ? clock.elapsed() : -1;
}

void LongWalks::freshRequestIsAnsweredDuringAWalk_data()
{
    QTest::addColumn<QByteArray>("walk");
    QTest::addColumn<QByteArray>("answerHolds"); // a piece of the walk's whole answer
    QTest::addColumn<int>("count");              // how often it holds it

    const QByteArray client = " HTTP/1.1\r\nHost: localhost\r\nUser-Agent: mc\r\nConnection: close\r\n\r\n";
    QTest::newRow("recursive search") << "PROPFIND /?r=1" + client << deepest().toUtf8() + "/file-19\r\n" << 1;
    // The web app's search, whose entries go out as they are found.
    QTest::newRow("web app search") << "GET /_/api/search?path=/&q=file-19" + client << QByteArray("/file-19\"")
                                    << DeepLevels;
    // The pattern never matches a name of the folder, each a run of letters a.
    QByteArray pattern;
    for (int i = 0; i < 100; ++i)
        pattern += "*a";
    pattern += "*b";
    QVERIFY(pattern.size() == 202);
    QTest::newRow("pathological wildcard")
        << "PROPFIND /names/?p=" + pattern.toPercentEncoding() + client
        << QByteArray("\r\n") << 1;
    // The folder itself heads its children.
    QTest::newRow("propfind of 100,000 entries")
        << QByteArray("PROPFIND /wide/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\nConnection: close\r\n\r\n")
        << QByteArray("</response>") << WideEntries + 1;
    QTest::newRow("listing of 100,000 entries")
        << QByteArray("GET /wide/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        << QByteArray("?a=p&p=4166\">4167</a>") << 1;
    // The copy made here is what the removal after it takes away.
    QTest::newRow("recursive copy")
        << QByteArray("COPY /deep HTTP/1.1\r\nHost: localhost\r\nDestination: /copied\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 201 Created\r\n") << 1;
    QTest::newRow("recursive delete")
        << QByteArray("DELETE /copied HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 Dir deleted\r\n") << 1;
    QTest::newRow("copy for the delete form")
        << QByteArray("COPY /deep HTTP/1.1\r\nHost: localhost\r\nDestination: /ticked\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 201 Created\r\n") << 1;
    // Its files and its subfolders are counted.
    const QByteArray ticked = "a=del&d=ticked";
    QTest::newRow("delete form")
        << "POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
               + QByteArray::number(ticked.size()) + "\r\nConnection: close\r\n\r\n" + ticked
        << QByteArray::number(DeepLevels * FilesPerLevel + DeepLevels) + " file removed." << 1;
}

void LongWalks::freshRequestIsAnsweredDuringAWalk()
{
    QFETCH(QByteArray, walk);
    QFETCH(QByteArray, answerHolds);
    QFETCH(int, count);

    RawConnection walking;
    QVERIFY(walking.open(share.port()));
    walking.send(walk);
    QTest::qWait(30);
    qint64 slowest = 0;
    for (int probe = 0; probe < 3; ++probe) {
        const qint64 ms = freshRequestMs();
        QVERIFY(ms >= 0);
        slowest = qMax(slowest, ms);
    }
    QVERIFY2(slowest < PromptMs, qPrintable(QStringLiteral("a fresh request took %1 ms").arg(slowest)));

    // The walk itself comes to its whole answer.
    QVERIFY(QTest::qWaitFor([&] { return walking.socket().state() == QAbstractSocket::UnconnectedState; }, 60000));
    QCOMPARE(walking.pending().count(answerHolds), count);
}

void LongWalks::answersKeepTheirOrderOnAConnection()
{
    // Sent together: the file, quick to serve, still comes after the walk's answer.
    RawConnection connection;
    QVERIFY(connection.open(share.port()));
    connection.send("PROPFIND /wide/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\n\r\n"
                    "GET /shared.bin HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const RawAnswer walked = connection.answer(60000);
    QCOMPARE(walked.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QCOMPARE(walked.body.count("</response>"), WideEntries + 1);
    const RawAnswer file = connection.answer();
    QCOMPARE(file.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(file.body, share.fileData());
}

void LongWalks::walkOfAClientThatLeftIsDropped()
{
    for (int i = 0; i < 5; ++i) {
        RawConnection leaving;
        QVERIFY(leaving.open(share.port()));
        leaving.send("PROPFIND /?r=1 HTTP/1.1\r\nHost: localhost\r\nUser-Agent: mc\r\n\r\n");
        leaving.send("PROPFIND /wide/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\n\r\n");
        RawConnection searching;
        QVERIFY(searching.open(share.port()));
        searching.send("GET /_/api/search?path=/&q=none-such HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QTest::qWait(10);
        leaving.socket().abort();
        searching.socket().abort();
    }
    // The server goes on serving, promptly, and the walks stop instead of keeping its pool busy.
    const qint64 ms = freshRequestMs();
    QVERIFY(ms >= 0 && ms < PromptMs);
    RawConnection listing;
    QVERIFY(listing.open(share.port()));
    listing.send("PROPFIND /deep/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\n\r\n");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(listing.answer(60000).statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    // Left to run, the ten searches would hold both walk threads for seconds.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    QVERIFY(share.process().process().state() == QProcess::Running);
}

void LongWalks::listingAnswersWhileOneClientWalks_data()
{
    QTest::addColumn<QByteArray>("walk"); // each through all the trees
    QTest::newRow("recursive searches") << QByteArray("PROPFIND /?r=1&p=*x* HTTP/1.1\r\nHost: localhost\r\nUser-Agent: mc\r\n\r\n");
    QTest::newRow("archives of the whole share") << QByteArray("GET /_/zip?path=/ HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

void LongWalks::listingAnswersWhileOneClientWalks()
{
    QFETCH(QByteArray, walk);

    // Ten walks of one client at once.
    std::vector<std::unique_ptr<RawConnection>> searches;
    for (int i = 0; i < 10; ++i) {
        searches.push_back(std::make_unique<RawConnection>());
        QVERIFY(searches.back()->socket().bind(QHostAddress(QStringLiteral("127.0.0.2"))));
        QVERIFY(searches.back()->open(share.port()));
        searches.back()->send(walk);
    }
    QTest::qWait(300);
    // Another client's listing of a folder of one file, as a mounted share asks for it.
    QList<qint64> times;
    for (int probe = 0; probe < 3; ++probe) {
        RawConnection listing;
        QVERIFY(listing.socket().bind(QHostAddress(QStringLiteral("127.0.0.3"))));
        QVERIFY(listing.open(share.port()));
        QElapsedTimer clock;
        clock.start();
        listing.send("PROPFIND /one/ HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\n\r\n");
        const RawAnswer a = listing.answer(60000);
        times << clock.elapsed();
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
        QVERIFY(a.body.contains("only-0"));
    }
    const qint64 slowest = *std::max_element(times.cbegin(), times.cend());
    QVERIFY2(slowest < PromptMs, qPrintable(QStringLiteral("a listing took %1 ms").arg(slowest)));
    for (auto &search : searches)
        search->socket().abort();
}

QTEST_GUILESS_MAIN(LongWalks)
#include "tst_longwalks.moc"
