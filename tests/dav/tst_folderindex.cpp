// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <sys/time.h>

// What a file-transfer program that reads folders from HTML gets (lftp, by its User-Agent): the
// whole folder on one index page, with the listing page's entries and rules; everybody else the
// listing page as before.
class TestFolderIndex : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void userAgentChoosesIndexOrPage_data();
    void userAgentChoosesIndexOrPage();
    void indexListsEveryEntryOnce();
    void filesAndMissingPathsAsForABrowser();
    void foldersOffListsFilesOnly();
    void theWebAppFirstLeavesNamedClientsTheirPages_data();
    void theWebAppFirstLeavesNamedClientsTheirPages();

private:
    static void fill(const DavShare &share);

    // Three servers over the same set of files, so that differences between their answers come
    // from the settings they are started with.
    DavShare share;
    DavShare noFolders;
    DavShare webAppFirst; // --web modern
};

namespace {

// The 4 seconds are there to be dropped: the index gives times to the minute, so this one has to
// appear as 01-Feb-2013 09:03.
const QDateTime stamp(QDate(2013, 2, 1), QTime(9, 3, 4), Qt::UTC);

bool setStamp(const QString &path)
{
    // utimes() takes the access time first and the modification time second; both get the same
    // whole second. It works on folders as well as on files.
    const timeval times[2] = {{stamp.toSecsSinceEpoch(), 0}, {stamp.toSecsSinceEpoch(), 0}};
    return ::utimes(QFile::encodeName(path).constData(), times) == 0;
}

// An empty agent sends no User-Agent line at all, which is another case than a line with an empty
// value.
RawAnswer get(DavShare &share, const QByteArray &path, const QByteArray &agent = "lftp/4.9.2")
{
    return share.request("GET", path, agent.isEmpty() ? QByteArrayList() : QByteArrayList{"User-Agent: " + agent});
}

}

void TestFolderIndex::fill(const DavShare &share)
{
    QVERIFY(share.makeDir(QStringLiteral("many")));
    // File number i holds i bytes, so a size tells which file it belongs to: f3.txt is "xxx" and
    // f30.txt is listed with 30.
    for (int i = 1; i <= 30; ++i)
        QVERIFY(share.write(QStringLiteral("many/f%1.txt").arg(i), QByteArray(i, 'x')));
    // This name holds characters with a meaning in HTML (the angle brackets, the ampersand, the
    // quotes) and in URLs (# and ?), so an escape missing from the text or from the link shows.
    QVERIFY(share.makeDir(QStringLiteral("a <b> & \"c\" #?")));
    // The %41 is part of the name itself. Its link needs %2541; with a bare %41 the client would
    // ask for a file with an A in that place.
    QVERIFY(share.write(QString::fromUtf8("z \xc3\xbc%41.txt"), "12345"));
    QVERIFY(share.write(QStringLiteral(".hidden"), "h"));
    // The times are set last because creating files in a folder changes that folder's own
    // modification time. The files inside many keep the time they were written, so the tests do
    // not compare it.
    for (const char *name : {"many", "a <b> & \"c\" #?", "z \xc3\xbc%41.txt", ".hidden"})
        QVERIFY(setStamp(share.local(QString::fromUtf8(name))));
}

void TestFolderIndex::initTestCase()
{
    // The files are written straight to the shared folders, for which no server has to be running
    // yet.
    fill(share);
    fill(noFolders);
    Configuration all;
    QVERIFY(share.start(all));
    Configuration filesOnly;
    filesOnly.folderEnabled = 0;
    QVERIFY(noFolders.start(filesOnly));
    fill(webAppFirst);
    QVERIFY(webAppFirst.start(all, {}, {QStringLiteral("--web"), QStringLiteral("modern")}));
}

// The product has to be the first thing in the User-Agent and its name has to match in full: a
// version after a slash may follow or be absent, but lftpx is another product, and lftp named
// later in a browser's line does not count.
void TestFolderIndex::userAgentChoosesIndexOrPage_data()
{
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<bool>("index");

    QTest::newRow("lftp") << QByteArray("lftp/4.9.2") << true;
    QTest::newRow("lftp of another version") << QByteArray("lftp/5.0") << true;
    QTest::newRow("lftp without a version") << QByteArray("lftp") << true;
    QTest::newRow("a browser") << QByteArray("Mozilla/5.0 (X11; Linux x86_64) lftp/4.9.2") << false;
    QTest::newRow("another product") << QByteArray("lftpx/1.0") << false;
    QTest::newRow("the Java client") << QByteArray("mc") << false;
    QTest::newRow("none") << QByteArray() << false;
}

void TestFolderIndex::userAgentChoosesIndexOrPage()
{
    QFETCH(QByteArray, agent);
    QFETCH(bool, index);

    for (const QByteArray method : {"GET", "HEAD"}) {
        const QByteArrayList headers = agent.isEmpty() ? QByteArrayList() : QByteArrayList{"User-Agent: " + agent};
        const RawAnswer a = share.request(method, "/many/", headers);
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(a.hasLine("Content-Type: text/html; charset=UTF-8"));
        // An answer to HEAD has no body, so the status and the type are all there is to compare
        // with GET.
        if (method == "HEAD")
            continue;
        QCOMPARE(a.body.startsWith("<html><head><title>Index of /many/</title>"), index);
        // The listing page shows its first page of entries, the index all of them.
        QCOMPARE(a.body.contains("f9.txt"), index);
        // Together with the check of the index title this makes the two pages exclude each other:
        // an answer with both titles or with neither fails.
        QCOMPARE(a.body.contains("<html><head><title>Tarvolin</title>"), !index);
    }
}

void TestFolderIndex::indexListsEveryEntryOnce()
{
    const RawAnswer root = get(share, "/");
    QCOMPARE(root.statusLine, QByteArray("HTTP/1.1 200 OK"));
    // Folders first, each linked with its "/"; the listing page's hidden entries too; names
    // escaped in the text and percent-encoded in the link; times in UTC to the minute.
    QCOMPARE(root.body,
             QByteArray("<html><head><title>Index of /</title></head><body><h1>Index of /</h1><pre>\n"
                        "<a href=\"/a%20%3Cb%3E%20%26%20%22c%22%20%23%3F/\">a &lt;b&gt; &amp; &quot;c&quot; #?/</a> "
                        "01-Feb-2013 09:03  -\n"
                        "<a href=\"/many/\">many/</a> 01-Feb-2013 09:03  -\n"
                        "<a href=\"/.hidden\">.hidden</a> 01-Feb-2013 09:03  1\n"
                        "<a href=\"/z%20%C3%BC%2541.txt\">z \xc3\xbc%41.txt</a> 01-Feb-2013 09:03  5\n"
                        "</pre></body></html>\n"));

    // A folder of more entries than a listing page shows, reached with or without its "/".
    for (const QByteArray path : {"/many", "/many/", "/./many/"}) {
        const RawAnswer many = get(share, path);
        QCOMPARE(many.statusLine, QByteArray("HTTP/1.1 200 OK"));
        // Exactly 30 links, and all 30 names found below, mean that none is missing and none is
        // listed twice. The links start with /many/ even when the folder was asked for as
        // /./many/, so they come from the tidied path and not from the request's.
        QCOMPARE(many.body.count("<a href="), 30);
        for (int i = 1; i <= 30; ++i) {
            const QByteArray name = "f" + QByteArray::number(i) + ".txt";
            QVERIFY2(many.body.contains("<a href=\"/many/" + name + "\">" + name + "</a> "), name.constData());
        }
        QVERIFY(many.body.contains("f30.txt</a> "));
        // The size of f30.txt, set off by two spaces and ending its line.
        QVERIFY(many.body.contains("  30\n"));
    }
}

void TestFolderIndex::filesAndMissingPathsAsForABrowser()
{
    const RawAnswer file = get(share, "/many/f3.txt");
    QCOMPARE(file.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(file.body, QByteArray("xxx"));
    QVERIFY(file.head.contains("Content-Disposition: attachment; filename=\"f3.txt\""));
    // The missing folder is asked for under both agents first, so a difference between them fails
    // even before the status itself is checked.
    QCOMPARE(get(share, "/none/").statusLine, get(share, "/none/", "Mozilla/5.0").statusLine);
    QCOMPARE(get(share, "/none/").statusLine, QByteArray("HTTP/1.1 404 Not Found"));
}

void TestFolderIndex::foldersOffListsFilesOnly()
{
    const RawAnswer root = get(noFolders, "/");
    QCOMPARE(root.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(!root.body.contains("many"));
    // A slash right before the closing quote is how the link of a folder ends, so this catches any
    // folder, whatever its name.
    QVERIFY(!root.body.contains("/\">"));
    // Of the four entries in the root the two folders drop out, which leaves .hidden and the file
    // starting with z.
    QCOMPARE(root.body.count("<a href="), 2);
}

// With the web app first, a browser and a client that sends no name are redirected to it. Wget
// gets the listing page and lftp its index, both directly with 200. An empty title marks the rows
// that expect the redirect.
void TestFolderIndex::theWebAppFirstLeavesNamedClientsTheirPages_data()
{
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("title"); // of the page

    const QByteArray index = "<html><head><title>Index of /</title>";
    const QByteArray page = "<html><head><title>Tarvolin</title>";
    QTest::newRow("lftp") << QByteArray("lftp/4.9.2") << QByteArray("200 OK") << index;
    QTest::newRow("wget") << QByteArray("Wget/1.21.3") << QByteArray("200 OK") << page;
    QTest::newRow("a browser") << QByteArray("Mozilla/5.0 (X11; Linux x86_64) lftp/4.9.2") << QByteArray("303 See Other")
                               << QByteArray();
    QTest::newRow("none") << QByteArray() << QByteArray("303 See Other") << QByteArray();
}

void TestFolderIndex::theWebAppFirstLeavesNamedClientsTheirPages()
{
    QFETCH(QByteArray, agent);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, title);

    // The redirect is not followed here: its status and its Location line are what the test looks
    // at.
    const RawAnswer a = get(webAppFirst, "/", agent);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    if (title.isEmpty())
        QVERIFY2(a.hasLine("Location: /_/"), a.head.constData());
    else
        QVERIFY2(a.body.contains(title), a.body.left(200).constData());
}

QTEST_GUILESS_MAIN(TestFolderIndex)
#include "tst_folderindex.moc"
