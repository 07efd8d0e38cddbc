// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <sys/xattr.h>

// The WebDAV methods besides PROPFIND, each against the files on disk: what they answer, what
// they change, what the profile forbids, and that no Destination leads out of the share.
class TestDavMethods : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first case. When a check in it fails, no other test
    // function runs, so the cases below can rely on three started servers.
    void initTestCase();
    // Runs before every row of every test function, so a row may change or remove what it likes in
    // `share` without harm to the next one.
    void init();

    // Qt Test pairs each slot with the one named like it plus "_data": the data slot runs first
    // and fills a table, then the test runs once for each row. Renaming one without the other
    // leaves the test's QFETCH calls with no columns to read.
    void optionsNameTheMethodsOnAnyPath_data();
    void optionsNameTheMethodsOnAnyPath();
    void headAnswersAsGetWithoutBody_data();
    void headAnswersAsGetWithoutBody();
    void lockTellsExistence_data();
    void lockTellsExistence();
    void putStoresAndReplaces_data();
    void putStoresAndReplaces();
    void deleteRemovesFilesAndTrees_data();
    void deleteRemovesFilesAndTrees();
    void mkcolCreatesWithParents_data();
    void mkcolCreatesWithParents();
    void moveRenamesAndReplaces_data();
    void moveRenamesAndReplaces();
    void copyOfAFile_data();
    void copyOfAFile();
    void copyOfAFolderReportsEachFile();
    void copyOntoItselfUnderAnotherName();
    void copyOfAFolderRefusals_data();
    void copyOfAFolderRefusals();
    void destinationStaysInTheShare_data();
    void destinationStaysInTheShare();
    void refusalsFollowTheProfile_data();
    void refusalsFollowTheProfile();
    void replacingNeedsTheRightToDelete_data();
    void replacingNeedsTheRightToDelete();
    void destinationsThatNameNothingUsable_data();
    void destinationsThatNameNothingUsable();
    void fragmentInTheTargetIsRefused_data();
    void fragmentInTheTargetIsRefused();
    void linksNeverLeadAWriteOut_data();
    void linksNeverLeadAWriteOut();
    void uploadedPagesCannotActOnTheOrigin_data();
    void uploadedPagesCannotActOnTheOrigin();
    void deadPropertiesTravelWithTheirResource();
    void aFileMadeByLockIsTheLockersToFill();
    void deadPropertiesAreBounded();
    void deadPropertiesNeverBreakAnAnswer_data();
    void deadPropertiesNeverBreakAnAnswer();
    void recordsSplitElsewhereStayUnread();

private:
    // The share's content before every case: a file, a folder with a tree, a hidden file in it.
    void resetShare(const DavShare &s) const;
    // The header line for a path in `share`, as a full URL. The path goes in percent-encoded, such
    // as "/copy%20dir". Cases that run against `readOnly` or `noDelete` must build the line from
    // their own share's url(), because this one would name another server.
    QByteArray destination(const QByteArray &path) const { return "Destination: " + share.url(path); }

    // All rights are on here. Only this share is reset by init(); a test that uses one of the two
    // below has to call resetShare() for it first.
    DavShare share;
    DavShare readOnly;  // upload off
    DavShare noDelete;  // deleting off
};

namespace {

// Every entry below `folder` as relative paths, folders with a trailing "/".
QStringList tree(const QString &folder)
{
    // Folder links are listed but not entered, since the iterator follows no links unless told to.
    // A tree behind a link therefore has to be listed by its own call, as
    // linksNeverLeadAWriteOut() does.
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // The trailing "/" tells a folder from a file of the same name: after a file has replaced
        // the folder "dir", the list holds "dir" instead of "dir/". A link to a folder counts as a
        // folder here.
        all << QDir(folder).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    // The iterator promises no order. The sort goes by character code, so the expected lists must
    // be written as "dir/", "dir/.hidden", "dir/deep/", "dir/one.txt": the dot comes before the
    // letters, and a folder before what is in it.
    all.sort();
    return all;
}

// Checks an answer that must consist of a header alone. A failed check marks the running test as
// failed but returns only from this helper, so the caller's later checks still run.
void verifyBodiless(const RawAnswer &a)
{
    // The explicit zero matters on a kept connection: without a length the client could not tell
    // where this answer ends and the next begins. A failure prints the whole header.
    QVERIFY2(a.hasLine("Content-Length: 0"), a.head.constData());
    QVERIFY(a.body.isEmpty());
    QVERIFY(!a.head.contains("Content-Type:"));
}

}

// Rebuilds the same five files and folders whatever the case before left behind. Many expectations
// rest on these exact names and contents, for example the length 12 of "file content" in
// refusalsFollowTheProfile().
void TestDavMethods::resetShare(const DavShare &s) const
{
    // Emptying comes first, so that files which an earlier case added do not show up in the tree()
    // comparisons.
    removeAllIn(s.local());
    QVERIFY(s.write(QStringLiteral("file.txt"), "file content"));
    QVERIFY(s.makeDir(QStringLiteral("dir/deep")));
    QVERIFY(s.write(QStringLiteral("dir/one.txt"), "one"));
    QVERIFY(s.write(QStringLiteral("dir/.hidden"), "hidden"));
    QVERIFY(s.write(QStringLiteral("dir/deep/two.txt"), "two"));
    // The folder beside the share is emptied as well. destinationStaysInTheShare() expects nothing
    // in it, and a file left there by one failed row would fail all rows after it.
    removeAllIn(s.outside() + QStringLiteral("/escaped"));
}

// Starts one server for each set of rights. Each of the two restricted ones differs from the
// default configuration in a single setting, so a refusal there can be put down to that setting.
void TestDavMethods::initTestCase()
{
    Configuration all;
    QVERIFY(share.start(all));
    Configuration noUpload;
    noUpload.uploadEnabled = 0;
    QVERIFY(readOnly.start(noUpload));
    Configuration keep;
    keep.deleteEnabled = 0;
    QVERIFY(noDelete.start(keep));
}

// Each row starts from the full content, even when the row before it deleted or moved everything.
void TestDavMethods::init()
{
    resetShare(share);
}

void TestDavMethods::optionsNameTheMethodsOnAnyPath_data()
{
    QTest::addColumn<QByteArray>("path");
    // The two rows expect the same answer: OPTIONS describes the server, so a path that does not
    // exist is no error.
    QTest::newRow("root") << QByteArray("/");
    QTest::newRow("missing path") << QByteArray("/no/such/thing");
}

void TestDavMethods::optionsNameTheMethodsOnAnyPath()
{
    QFETCH(QByteArray, path);
    const RawAnswer a = share.request("OPTIONS", path);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    // Class 1 is basic WebDAV and class 2 adds locking. Clients commonly look here before they try
    // a LOCK.
    QVERIFY(a.hasLine("DAV: 1,2"));
    // The methods are matched as one string, so a method added in between or a changed order has
    // to be repeated here.
    QVERIFY(a.hasLine("Allow: GET, POST, PUT, DELETE, OPTIONS, PROPFIND, PROPPATCH, COPY, MOVE, MKCOL, HEAD, LOCK, UNLOCK"));
    verifyBodiless(a);
}

void TestDavMethods::headAnswersAsGetWithoutBody_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("type");

    // The type is left empty for the file, which is recognised by its Content-Disposition header
    // instead; the folder and the error page are told by their types.
    QTest::newRow("file") << QByteArray("/file.txt") << QByteArray("200 OK") << QByteArray();
    QTest::newRow("folder") << QByteArray("/dir") << QByteArray("200 OK") << QByteArray("text/html; charset=UTF-8");
    // The error page names its type without a charset, unlike the folder's listing. HEAD must
    // repeat even that of a failed GET.
    QTest::newRow("missing") << QByteArray("/none") << QByteArray("404 Not Found") << QByteArray("text/html");
}

void TestDavMethods::headAnswersAsGetWithoutBody()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, type);

    // GET, HEAD and GET again on one connection: a byte of a body after the HEAD header would
    // spoil the last answer.
    RawConnection c;
    QVERIFY(c.open(share.port()));
    // All three requests go out in one piece, before any answer is read. The server has to answer
    // them in order on the same connection.
    c.send(share.requestBytes("GET", path) + share.requestBytes("HEAD", path) + share.requestBytes("GET", path));
    const RawAnswer get = c.answer();
    // A HEAD answer names a Content-Length with no such body behind it. It needs its own way of
    // reading, since a reader that trusted the length would take the next answer's bytes for the
    // body.
    const RawAnswer head = c.headAnswer();
    const RawAnswer again = c.answer();
    QCOMPARE(get.statusLine, "HTTP/1.1 " + status);
    // With an empty GET body the comparisons below would prove little: the length would be 0 for
    // both methods, and a body wrongly sent after HEAD could not be noticed.
    QVERIFY(!get.body.isEmpty());
    // Every answer carries a session cookie of its own; all else is the same.
    const auto withoutCookie = [](QByteArray head) {
        const int at = head.indexOf("Set-Cookie: ");
        // Cuts the whole line with its line end. With "Set-Cookie: a" at 20, the line end is found
        // at 33, and 33 + 2 - 20 = 15 bytes go: 13 of text and the two of the line end. A header
        // without a cookie comes back unchanged.
        return at < 0 ? head : head.remove(at, head.indexOf("\r\n", at) + 2 - at);
    };
    QCOMPARE(head.statusLine, get.statusLine);
    QCOMPARE(withoutCookie(head.head), withoutCookie(get.head));
    // The length in the HEAD header is checked against the bytes that GET really sent, not just
    // against the length GET announced.
    QVERIFY(head.hasLine("Content-Length: " + QByteArray::number(get.body.size())));
    QCOMPARE(head.hasLine("Content-Type: " + type), !type.isEmpty());
    // Only the row for the file expects a download name; the listing and the error page must not
    // be offered as a download of that name.
    QCOMPARE(head.head.contains("Content-Disposition: attachment; filename=\"file.txt\""), path == "/file.txt");
    QCOMPARE(again.statusLine, get.statusLine);
    QCOMPARE(withoutCookie(again.head), withoutCookie(get.head));
    // The third answer equal to the first shows that the HEAD between them left nothing on the
    // connection.
    QCOMPARE(again.body, get.body);
    // Nothing may follow the third answer either, such as a late body for the HEAD.
    QVERIFY(c.pending().isEmpty());
}

// Both rows expect the same 400. The requests carry neither a lockinfo body nor an If header, so
// there is no lock to take and none to refresh, whether or not the path exists.
void TestDavMethods::lockTellsExistence_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");

    // Without a lockinfo body a LOCK refreshes the lock its If header names.
    QTest::newRow("LOCK missing, no body") << QByteArray("LOCK") << QByteArray("/none") << QByteArray("400 Bad Request");
    QTest::newRow("LOCK file, no body") << QByteArray("LOCK") << QByteArray("/file.txt") << QByteArray("400 Bad Request");
}

void TestDavMethods::lockTellsExistence()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);

    const RawAnswer a = share.request(method, path);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // A token would tell the client that it holds a lock, although the request was refused.
    QVERIFY(!a.head.contains("Lock-Token"));
}

// Each row names one path to look at afterwards, which need not be the path of the PUT: the row
// for an existing folder looks at a file inside that folder.
void TestDavMethods::putStoresAndReplaces_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("file");    // relative path that must hold `content` afterwards
    QTest::addColumn<QByteArray>("content"); // null: the file must not exist

    // A bare string literal streamed into a row is stored as a QString. It fits the "file" column,
    // while the QByteArray columns need the type written out, or QFETCH stops at the mismatch.
    QTest::newRow("new name") << QByteArray("/new.txt") << QByteArray("litmus") << QByteArray("new body")
                              << QByteArray("201 Created") << "new.txt" << QByteArray("new body");
    // The "%20" of the request has to arrive on disk as a blank, hence "dir/n b.txt" as the file
    // to look for.
    QTest::newRow("new name in a folder") << QByteArray("/dir/n%20b.txt") << QByteArray() << QByteArray("x")
                                          << QByteArray("201 Created") << "dir/n b.txt" << QByteArray("x");
    // QByteArray("") is empty but not null. The last column thus asks for a file of zero bytes,
    // where QByteArray() would ask for no file at all.
    QTest::newRow("empty body") << QByteArray("/empty") << QByteArray() << QByteArray("")
                                << QByteArray("201 Created") << "empty" << QByteArray("");
    // With the right to delete, whoever the client is.
    QTest::newRow("existing file") << QByteArray("/file.txt") << QByteArray("cadaver") << QByteArray("other")
                                   << QByteArray("201 Created") << "file.txt" << QByteArray("other");
    QTest::newRow("existing file, Java client") << QByteArray("/file.txt") << QByteArray("mc") << QByteArray("mine")
                                                << QByteArray("201 Created") << "file.txt" << QByteArray("mine");
    // A PUT never turns a folder into a file, even with the right to delete. COPY and MOVE differ
    // here: both let a file take a folder's place.
    QTest::newRow("existing folder") << QByteArray("/dir") << QByteArray("mc") << QByteArray("x")
                                     << QByteArray("409 Conflict") << "dir/one.txt" << QByteArray("one");
    // The Java client uploads a tree file by file.
    QTest::newRow("missing parents") << QByteArray("/nowhere/else/x.txt") << QByteArray() << QByteArray("x")
                                     << QByteArray("201 Created") << "nowhere/else/x.txt" << QByteArray("x");
    // One byte over the 255 that common Linux file systems allow for a name. The client gets a 400
    // for its request rather than a server error.
    QTest::newRow("name too long") << "/" + QByteArray(256, 'n') << QByteArray() << QByteArray("x")
                                   << QByteArray("400 Bad Request") << QString(256, QLatin1Char('n')) << QByteArray();
    // Here the file's own name is short and the folder's is too long, so the length has to be
    // checked for every part of the path and before missing parents are made.
    QTest::newRow("folder name too long") << "/" + QByteArray(300, 'n') + "/x" << QByteArray() << QByteArray("x")
                                          << QByteArray("400 Bad Request") << QString(300, QLatin1Char('n'))
                                          << QByteArray();
    // For this client a body of the single byte "p" is answered as created, yet no file may
    // appear: the content is null in the last column.
    QTest::newRow("probe byte") << QByteArray("/probe.txt") << QByteArray("ezdavplugin") << QByteArray("p")
                                << QByteArray("201 Created") << "probe.txt" << QByteArray();
}

void TestDavMethods::putStoresAndReplaces()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, agent);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    // Without an agent in the row the User-Agent line is left out altogether, not sent empty.
    const QByteArrayList headers = agent.isEmpty() ? QByteArrayList() : QByteArrayList{"User-Agent: " + agent};
    const RawAnswer a = share.request("PUT", path, headers, body);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // The null check decides between two expectations: null means that nothing may exist under the
    // name, and any other value, even an empty one, that the file is there.
    QCOMPARE(QFileInfo::exists(share.local(file)), !content.isNull());
    if (!content.isNull())
        QCOMPARE(share.read(file), content);
    // Neither a finished nor a refused upload may leave a part file behind. The root and "dir" are
    // looked at separately because rows write to both.
    QCOMPARE(partFilesIn(share.local()), QStringList());
    QCOMPARE(partFilesIn(share.local(QStringLiteral("dir"))), QStringList());
}

// The reason phrase is part of the comparison and tells which way the server went: "File deleted"
// or "Dir deleted". The last column is the complete sorted tree afterwards, so a row also shows
// what must survive.
void TestDavMethods::deleteRemovesFilesAndTrees_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("file") << QByteArray("/file.txt") << QByteArray("200 File deleted")
                          << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt"};
    // The folder holds a file whose name starts with a dot. If the removal passed over it, the
    // folder could not be removed and would stay in the list.
    QTest::newRow("folder with hidden content") << QByteArray("/dir") << QByteArray("200 Dir deleted")
                                                << QStringList{"file.txt"};
    // A trailing slash must neither stop the removal nor let it reach the parent: "dir/" and its
    // other files stay.
    QTest::newRow("folder/") << QByteArray("/dir/deep/") << QByteArray("200 Dir deleted")
                             << QStringList{"dir/", "dir/.hidden", "dir/one.txt", "file.txt"};
    QTest::newRow("missing") << QByteArray("/none") << QByteArray("404 Not Found")
                             << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt",
                                            "file.txt"};
    // Three spellings of the share's root. "/.//" has a dot part and an empty one, and "/dir/..//"
    // goes down and up again; a plain comparison with "/" would miss the last two and delete the
    // whole share.
    for (const QByteArray root : {"/", "/.//", "/dir/..//"}) {
        QTest::addRow("the share itself as %s", root.constData())
            << root << QByteArray("403 Forbidden")
            << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt", "file.txt"};
    }
}

void TestDavMethods::deleteRemovesFilesAndTrees()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QStringList, left);

    const RawAnswer a = share.request("DELETE", path);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // Comparing the whole tree shows at once that the target is gone and that nothing else went
    // with it.
    QCOMPARE(tree(share.local()), left);
}

void TestDavMethods::mkcolCreatesWithParents_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("folder"); // must exist afterwards; empty: nothing new
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("new folder") << QByteArray("/made") << QByteArray("201 Created") << "made" << QByteArray();
    QTest::newRow("existing folder") << QByteArray("/dir") << QByteArray("405 Method Not Allowed") << "dir" << QByteArray();
    // The folder column is empty and the status is 405, so the test checks only the answer and
    // that file.txt is untouched: the share itself exists both before and after.
    QTest::newRow("the share") << QByteArray("/") << QByteArray("405 Method Not Allowed") << "" << QByteArray();
    // Both "b" and "c" are missing and one request makes them. Copying a single file does not do
    // this for its destination; see the 409 in copyOfAFile_data().
    QTest::newRow("missing parents") << QByteArray("/dir/b/c") << QByteArray("201 Created") << "dir/b/c" << QByteArray();
    QTest::newRow("over a file") << QByteArray("/file.txt") << QByteArray("405 Method Not Allowed") << QString()
                                 << QByteArray();
    // The parent is a regular file, so no folder can be made below it. This is found out only
    // while creating, hence the 500, where a name already in use gives 405.
    QTest::newRow("below a file") << QByteArray("/file.txt/sub") << QByteArray("500 MKPATH Failed") << QString()
                                  << QByteArray();
    // A body could ask for something that the server does not understand, so it is refused and no
    // folder may be made.
    QTest::newRow("with a body") << QByteArray("/bodied") << QByteArray("415 Unsupported Media Type") << QString()
                                 << QByteArray("<x/>");
    // A body of zero bytes counts as none, and the folder is made.
    QTest::newRow("empty body") << QByteArray("/unbodied") << QByteArray("201 Created") << "unbodied" << QByteArray("");
    QTest::newRow("name too long") << "/" + QByteArray(256, 'n') << QByteArray("400 Bad Request") << QString()
                                   << QByteArray();
}

void TestDavMethods::mkcolCreatesWithParents()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QString, folder);
    QFETCH(QByteArray, body);

    const RawAnswer a = share.request("MKCOL", path, {}, body);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // Three cases: a named folder must exist; without one, the requested path must not have come
    // into being; and after a 405 neither is checked, since the path was in use before. The
    // request path is taken here without decoding, so rows with an empty folder column must not
    // use percent-encoding.
    if (!folder.isEmpty())
        QVERIFY(QFileInfo(share.local(folder)).isDir());
    else if (!status.startsWith("405"))
        QVERIFY(!QFileInfo::exists(share.local(QString::fromUtf8(path))));
    // Holds for every row, above all for the two that aim at file.txt or below it.
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
}

// An empty overwrite column means that no Overwrite header is sent. The last column lists the
// whole share after the request, so it covers the source, the target and everything that had to
// stay.
void TestDavMethods::moveRenamesAndReplaces_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("overwrite");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QStringList>("after");

    QTest::newRow("file to a new name") << QByteArray("/file.txt") << QByteArray("/dir/moved.txt") << QByteArray()
                                        << QByteArray("201 Created")
                                        << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt",
                                                       "dir/moved.txt", "dir/one.txt"};
    // The folder takes its hidden file and its subfolder along, and the encoded blank of the
    // destination is decoded.
    QTest::newRow("folder to a new name") << QByteArray("/dir") << QByteArray("/new%20dir") << QByteArray()
                                          << QByteArray("201 Created")
                                          << QStringList{"file.txt", "new dir/", "new dir/.hidden", "new dir/deep/",
                                                         "new dir/deep/two.txt", "new dir/one.txt"};
    // Two results that several rows share: nothing moved, and dir/one.txt gone because it took the
    // place of file.txt.
    const QStringList unchanged{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt", "file.txt"};
    const QStringList oneReplacedFile{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "file.txt"};
    QTest::newRow("onto a file, Overwrite T") << QByteArray("/dir/one.txt") << QByteArray("/file.txt")
                                              << QByteArray("T") << QByteArray("204 No Content") << oneReplacedFile;
    // No header has the same effect as "T", so this row expects what the row before it does.
    QTest::newRow("onto a file, no Overwrite") << QByteArray("/dir/one.txt") << QByteArray("/file.txt")
                                               << QByteArray() << QByteArray("204 No Content") << oneReplacedFile;
    // Only an explicit "F" protects the target. MOVE words this refusal "Name exists", while COPY
    // answers "Precondition Failed" with the same number.
    QTest::newRow("onto a file, Overwrite F") << QByteArray("/dir/one.txt") << QByteArray("/file.txt")
                                              << QByteArray("F") << QByteArray("412 Name exists") << unchanged;
    // The folder with all it held gives way to the file. What is left is a single entry "dir",
    // without the slash that tree() gives to folders.
    QTest::newRow("a file onto a folder") << QByteArray("/file.txt") << QByteArray("/dir") << QByteArray()
                                          << QByteArray("204 No Content") << QStringList{"dir"};
    // The other direction works too: file.txt is now a folder that holds two.txt. COPY refuses
    // this for a folder; see copyOfAFolderRefusals_data().
    QTest::newRow("a folder onto a file") << QByteArray("/dir/deep") << QByteArray("/file.txt") << QByteArray("T")
                                          << QByteArray("204 No Content")
                                          << QStringList{"dir/", "dir/.hidden", "dir/one.txt", "file.txt/",
                                                         "file.txt/two.txt"};
    QTest::newRow("missing source") << QByteArray("/none") << QByteArray("/other") << QByteArray()
                                    << QByteArray("404 Not Found") << unchanged;
    // Refused before anything is touched, so the source keeps its old name.
    QTest::newRow("onto a name too long") << QByteArray("/file.txt") << "/" + QByteArray(256, 'n') << QByteArray()
                                          << QByteArray("400 Bad Request") << unchanged;
    // Replacing its own folder or moving into its own tree would lose it.
    QTest::newRow("folder into itself") << QByteArray("/dir") << QByteArray("/dir/deep/dir") << QByteArray()
                                        << QByteArray("403 Forbidden") << unchanged;
    // The target is the folder that holds the source. Clearing the target first would delete the
    // source with it.
    QTest::newRow("onto its own folder") << QByteArray("/dir/one.txt") << QByteArray("/dir") << QByteArray("T")
                                         << QByteArray("403 Forbidden") << unchanged;
    // The share's root contains every possible source, so it cannot be replaced, not even with
    // Overwrite set to T.
    QTest::newRow("onto the share") << QByteArray("/dir") << QByteArray("/") << QByteArray("T")
                                    << QByteArray("403 Forbidden") << unchanged;
}

void TestDavMethods::moveRenamesAndReplaces()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, overwrite);
    QFETCH(QByteArray, status);
    QFETCH(QStringList, after);

    QByteArrayList headers{destination(to)};
    if (!overwrite.isEmpty())
        headers << "Overwrite: " + overwrite;
    const RawAnswer a = share.request("MOVE", path, headers);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // tree() compares names, not contents. That the moved file's content arrives in the target's
    // place is checked by replacingNeedsTheRightToDelete().
    QCOMPARE(tree(share.local()), after);
}

void TestDavMethods::copyOfAFile_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("overwrite");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("file");       // relative path to look at afterwards
    QTest::addColumn<QByteArray>("content"); // null: must not exist

    QTest::newRow("to a new name") << QByteArray("/file.txt") << QByteArray("/copy.txt") << QByteArray()
                                   << QByteArray("201 Created") << "copy.txt" << QByteArray("file content");
    // The refused copy must leave the old content: "one", not "file content".
    QTest::newRow("onto a file, Overwrite F") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                              << QByteArray("F") << QByteArray("412 Precondition Failed")
                                              << "dir/one.txt" << QByteArray("one");
    // As with MOVE, a missing Overwrite header allows replacing. The 204 tells the client that
    // something was there before, where a new name gives 201.
    QTest::newRow("onto a file, no Overwrite") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                               << QByteArray() << QByteArray("204 No Content") << "dir/one.txt"
                                               << QByteArray("file content");
    QTest::newRow("onto a file, Overwrite T") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                              << QByteArray("T") << QByteArray("204 No Content") << "dir/one.txt"
                                              << QByteArray("file content");
    // A file copied onto a folder takes its place, as a move does.
    QTest::newRow("onto a folder, Overwrite F") << QByteArray("/file.txt") << QByteArray("/dir/deep") << QByteArray("F")
                                                << QByteArray("412 Precondition Failed") << "dir/deep/two.txt"
                                                << QByteArray("two");
    // After the copy "dir/deep" must be readable as a file, so the folder and the two.txt in it
    // are gone.
    QTest::newRow("onto a folder") << QByteArray("/file.txt") << QByteArray("/dir/deep") << QByteArray()
                                   << QByteArray("204 No Content") << "dir/deep" << QByteArray("file content");
    // Replacing "dir" would remove the source, dir/one.txt, before or after it was read. The row
    // therefore expects a refusal and an intact source.
    QTest::newRow("onto the folder that holds it") << QByteArray("/dir/one.txt") << QByteArray("/dir") << QByteArray()
                                                   << QByteArray("403 Forbidden") << "dir/one.txt" << QByteArray("one");
    QTest::newRow("into its own folder") << QByteArray("/file.txt") << QByteArray("/") << QByteArray()
                                         << QByteArray("403 Forbidden") << "file.txt" << QByteArray("file content");
    QTest::newRow("missing source") << QByteArray("/none") << QByteArray("/copy.txt") << QByteArray()
                                    << QByteArray("404 Not Found") << "copy.txt" << QByteArray();
    // A file's copy does not make missing folders. The row looks at "no" itself, which must not
    // have been created on the way to the refusal.
    QTest::newRow("missing destination folder") << QByteArray("/file.txt") << QByteArray("/no/copy.txt")
                                                << QByteArray() << QByteArray("409 Conflict") << "no"
                                                << QByteArray();
    // Replacing a file by itself would remove it first.
    QTest::newRow("onto itself") << QByteArray("/file.txt") << QByteArray("/file.txt") << QByteArray()
                                 << QByteArray("403 Forbidden") << "file.txt" << QByteArray("file content");
}

void TestDavMethods::copyOfAFile()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, overwrite);
    QFETCH(QByteArray, status);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    QByteArrayList headers{destination(to)};
    if (!overwrite.isEmpty())
        headers << "Overwrite: " + overwrite;
    const RawAnswer a = share.request("COPY", path, headers);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    QCOMPARE(QFileInfo::exists(share.local(file)), !content.isNull());
    if (!content.isNull())
        QCOMPARE(share.read(file), content);
    // No row may change file.txt. For most of them it is the source, and a COPY has to leave its
    // source as it was.
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
}

void TestDavMethods::copyOntoItselfUnderAnotherName()
{
    // The source is the target through a link: replacing the target must not lose them both.
    QVERIFY(QFile::link(share.local(QStringLiteral("file.txt")), share.local(QStringLiteral("alias"))));
    // The two paths differ, so this is not refused as the same path is in copyOfAFile_data().
    // Opening /alias reads file.txt, which is also the file to be replaced: the content must be
    // read in full before the old file goes.
    const RawAnswer a = share.request("COPY", "/alias", {destination("/file.txt")});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 204 No Content"));
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
    // The new content may pass through a part file on its way, but none may be left in the share.
    QCOMPARE(partFilesIn(share.local()), QStringList());
}

// Works through one sequence on the same two folders. The steps build on each other: the copy made
// first is changed and then serves as the existing target of the later requests, so their order
// matters.
void TestDavMethods::copyOfAFolderReportsEachFile()
{
    QVERIFY(share.write(QStringLiteral("dir/a&b.txt"), "amp"));
    // The destination is encoded, while the local paths below use the plain name "copy dir".
    const RawAnswer a = share.request("COPY", "/dir", {destination("/copy%20dir")});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 201 Created"));
    verifyBodiless(a);
    // Hidden files are copied too.
    QCOMPARE(tree(share.local(QStringLiteral("copy dir"))), tree(share.local(QStringLiteral("dir"))));
    QCOMPARE(share.read(QStringLiteral("copy dir/deep/two.txt")), QByteArray("two"));

    // Into an existing tree: files there stay unless overwriting is allowed, and only those
    // that stayed are reported, depth first, by name ignoring case.
    QVERIFY(share.write(QStringLiteral("copy dir/one.txt"), "changed"));
    // With a&b.txt taken out of the copy, it is the one file that the next request can store
    // without overwriting. It must come back and must not be reported.
    QVERIFY(QFile::remove(share.local(QStringLiteral("copy dir/a&b.txt"))));
    const RawAnswer kept = share.request("COPY", "/dir", {destination("/copy%20dir"), "Overwrite: F"});
    QCOMPARE(kept.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QVERIFY(kept.hasLine("Content-Type: text/xml; charset=\"utf-8\""));
    // The start is compared byte for byte, while the rest goes through an XML parser. Depth first
    // puts deep/two.txt before one.txt in the list that follows, and .hidden before both.
    QVERIFY(kept.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><multistatus xmlns=\"DAV:\"><response>"));
    const Multistatus m = parseMultistatus(kept.body);
    QVERIFY2(m.wellFormed, kept.body.constData());
    QCOMPARE(m.rootNamespace, QStringLiteral("DAV:"));
    QCOMPARE(m.hrefs(), (QByteArrayList{share.url("/copy%20dir/.hidden"), share.url("/copy%20dir/deep/two.txt"),
                                        share.url("/copy%20dir/one.txt")}));
    for (const DavEntry &e : m.entries)
        QCOMPARE(e.status, QByteArray("HTTP/1.1 412 Precondition Failed"));
    // The file that was changed keeps its content although its source says "one": a report of 412
    // has to mean that nothing was written.
    QCOMPARE(share.read(QStringLiteral("copy dir/one.txt")), QByteArray("changed"));
    QCOMPARE(share.read(QStringLiteral("copy dir/a&b.txt")), QByteArray("amp"));

    // Allowed to overwrite, it replaces what is there.
    const RawAnswer replaced = share.request("COPY", "/dir", {destination("/copy%20dir"), "Overwrite: T"});
    // With overwriting allowed no file fails, so there is no multistatus. The 204 says that the
    // target folder existed already.
    QCOMPARE(replaced.statusLine, QByteArray("HTTP/1.1 204 No Content"));
    QCOMPARE(share.read(QStringLiteral("copy dir/one.txt")), QByteArray("one"));

    // Depth 0 copies the folder without its members.
    const RawAnswer shallow = share.request("COPY", "/dir", {destination("/shallow"), "Depth: 0"});
    QCOMPARE(shallow.statusLine, QByteArray("HTTP/1.1 201 Created"));
    // tree() gives an empty list for an empty folder and for a missing one alike. The check after
    // it, that the path is a folder, is what tells them apart.
    QCOMPARE(tree(share.local(QStringLiteral("shallow"))), QStringList());
    QVERIFY(QFileInfo(share.local(QStringLiteral("shallow"))).isDir());

    // A folder's copy makes the folders above it that are missing.
    const RawAnswer deeper = share.request("COPY", "/dir", {destination("/none/deeper/copy")});
    QCOMPARE(deeper.statusLine, QByteArray("HTTP/1.1 201 Created"));
    // Both "none" and "none/deeper" were missing. The complete tree has to be there, hidden file
    // and a&b.txt included.
    QCOMPARE(tree(share.local(QStringLiteral("none/deeper/copy"))), tree(share.local(QStringLiteral("dir"))));
}

void TestDavMethods::copyOfAFolderRefusals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("status");

    // No Overwrite header is sent, which would allow replacing, and still the answer is 412: a
    // folder's copy does not take a file's place.
    QTest::newRow("onto a file") << QByteArray("/dir") << QByteArray("/file.txt")
                                 << QByteArray("412 Precondition Failed");
    // A copy into its own tree would find its copies to copy again.
    QTest::newRow("into its own tree") << QByteArray("/dir") << QByteArray("/dir/deep/copy")
                                       << QByteArray("403 Forbidden");
    // The slash at the end of the source must not hide that the destination lies below it. A
    // comparison of raw strings would look for "/dir//" at the start of "/dir/deep/copy" and find
    // nothing.
    QTest::newRow("folder/ into its own tree") << QByteArray("/dir/") << QByteArray("/dir/deep/copy")
                                               << QByteArray("403 Forbidden");
    // "/.//" is the share's root, so any destination in the share lies in the source's own tree.
    QTest::newRow("the share into itself") << QByteArray("/.//") << QByteArray("/copy")
                                           << QByteArray("403 Forbidden");
    // Source and destination differ by a slash only and are the same folder.
    QTest::newRow("onto itself") << QByteArray("/dir") << QByteArray("/dir/") << QByteArray("403 Forbidden");
    QTest::newRow("onto itself, doubled slashes") << QByteArray("//dir") << QByteArray("/dir//")
                                                  << QByteArray("403 Forbidden");
}

void TestDavMethods::copyOfAFolderRefusals()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, status);

    const QStringList before = tree(share.local());
    const RawAnswer a = share.request("COPY", path, {destination(to)});
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // Even a refusal must come before the first file is copied: a half-made "dir/deep/copy" would
    // show up here.
    QCOMPARE(tree(share.local()), before);
}

void TestDavMethods::destinationStaysInTheShare_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("to"); // the whole Destination value
    QTest::addColumn<QString>("landed"); // where the file must be in the share

    // COPY and MOVE run through the same rows, since both read the Destination header.
    for (const QByteArray method : {"COPY", "MOVE"}) {
        // At the root ".." has nowhere to go and is dropped, so "/../escaped/x.txt" becomes
        // "escaped/x.txt" in the share. The request succeeds there instead of being refused.
        QTest::addRow("%s, climbing out", method.constData())
            << method << share.url("/../escaped/x.txt") << "escaped/x.txt";
        // The first ".." takes back "dir", and the two others stay at the root: the result is
        // "escaped/x.txt" again.
        QTest::addRow("%s, climbing out of a folder", method.constData())
            << method << share.url("/dir/../../../escaped/x.txt") << "escaped/x.txt";
        // "%2e" and "%2E" are both a dot. The dots have to be resolved after decoding, or the
        // parts would pass as ordinary names and climb once they reach the file system.
        QTest::addRow("%s, encoded dots", method.constData())
            << method << share.url("/%2e%2e/%2E%2E/escaped/x.txt") << "escaped/x.txt";
        // The header may hold a path alone, without scheme and host, and the same rule applies to
        // it.
        QTest::addRow("%s, path only", method.constData()) << method << QByteArray("/../../escaped/x.txt")
                                                           << "escaped/x.txt";
        // Host and port play no part in the choice of the target: "/../x.txt" is read as a path in
        // this share and the file lands as "x.txt" in it.
        QTest::addRow("%s, another server", method.constData())
            << method << QByteArray("http://192.0.2.1:9/../x.txt") << "x.txt";
    }
}

void TestDavMethods::destinationStaysInTheShare()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, to);
    QFETCH(QString, landed);

    // A file's copy needs an existing folder, or the answer would be 409. The folder has the same
    // name as the one beside the share, so each row can end up in either, and the checks tell
    // which.
    QVERIFY(share.makeDir(QStringLiteral("escaped")));
    const RawAnswer a = share.request(method, "/file.txt", {"Destination: " + to});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(share.read(landed), QByteArray("file content"));
    // The folder of that name outside stays empty, and no x.txt appears beside the share either.
    QCOMPARE(tree(share.outside() + QStringLiteral("/escaped")), QStringList());
    QVERIFY(!QFileInfo::exists(share.outside() + QStringLiteral("/x.txt")));
}

void TestDavMethods::refusalsFollowTheProfile_data()
{
    QTest::addColumn<bool>("uploadOff");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");

    // A missing right is 403 for every method: 423 would be a lock, which clients wait out.
    for (const QByteArray method : {"PUT", "MKCOL", "COPY", "MOVE", "PROPPATCH", "LOCK"}) {
        QTest::addRow("%s, upload off", method.constData()) << true << method << QByteArray("/file.txt")
                                                            << QByteArray("403 Forbidden");
    }
    // The two rights do not depend on each other: without upload, deleting still works.
    QTest::newRow("DELETE, upload off") << true << QByteArray("DELETE") << QByteArray("/file.txt")
                                        << QByteArray("200 File deleted");
    QTest::newRow("DELETE, deleting off") << false << QByteArray("DELETE") << QByteArray("/file.txt")
                                          << QByteArray("403 Forbidden");
    // A MOVE takes the source away from its place, so it needs the right to delete even when the
    // destination is a new name.
    QTest::newRow("MOVE, deleting off") << false << QByteArray("MOVE") << QByteArray("/file.txt")
                                        << QByteArray("403 Forbidden");
    // Storing under a new name destroys nothing and needs the right to upload alone. Replacing a
    // file is another matter; see replacingNeedsTheRightToDelete().
    QTest::newRow("PUT, deleting off") << false << QByteArray("PUT") << QByteArray("/new.txt")
                                       << QByteArray("201 Created");
    // Methods that only read must answer on both restricted shares as they do on the full one.
    for (const bool uploadOff : {true, false}) {
        const char *off = uploadOff ? "upload off" : "deleting off";
        QTest::addRow("HEAD, %s", off) << uploadOff << QByteArray("HEAD") << QByteArray("/file.txt")
                                       << QByteArray("200 OK");
        QTest::addRow("OPTIONS, %s", off) << uploadOff << QByteArray("OPTIONS") << QByteArray("/")
                                          << QByteArray("200 OK");
    }
}

void TestDavMethods::refusalsFollowTheProfile()
{
    QFETCH(bool, uploadOff);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);

    DavShare &s = uploadOff ? readOnly : noDelete;
    // init() resets only `share`, so the chosen restricted share gets its content here. Without
    // this, the row that deletes file.txt would leave it missing for the HEAD after it.
    resetShare(s);
    const QStringList before = tree(s.local());
    // True for just two rows: the DELETE with upload off and the PUT with deleting off. After all
    // others, refused or merely reading, the tree has to be the same as before.
    const bool changes = status.startsWith("20") && (method == "DELETE" || method == "PUT");
    // The Destination goes with every method so that one call serves all rows. It has a meaning
    // for COPY and MOVE only, and they must fail for lack of a right, not for lack of this header.
    const RawAnswer a = s.request(method, path, {"Destination: " + s.url("/elsewhere.txt")},
                                  method == "PUT" ? QByteArray("body") : QByteArray());
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    // HEAD is the exception to verifyBodiless(): it names the 12 bytes of "file content" in its
    // header and sends none of them.
    if (method == "HEAD")
        QVERIFY(a.hasLine("Content-Length: 12")); // the file's, as GET would send it
    else
        verifyBodiless(a);
    if (!changes)
        QCOMPARE(tree(s.local()), before);
}

void TestDavMethods::replacingNeedsTheRightToDelete_data()
{
    QTest::addColumn<QByteArray>("rights"); // "all", "no delete" or "no upload"
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<bool>("existing");     // the target file.txt exists; else new.txt is the target
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("content"); // of the target afterwards; null: it does not exist

    // What resetShare() puts into file.txt, and so what the target must still hold after a
    // refusal.
    const QByteArray old("file content");
    // PUT stores "body"; COPY and MOVE take dir/one.txt, which holds "one".
    const auto rows = [&](const char *rights, const char *method, const char *agent, const QByteArray &existing,
                          const QByteArray &existingAfter, const QByteArray &fresh, const QByteArray &freshAfter) {
        // Each call adds two rows. The one for "no delete", "PUT" and "mc" gives "no delete, PUT
        // mc, existing", which expects 412 and the old content, and "no delete, PUT mc, new",
        // which expects 201 and "body".
        QTest::addRow("%s, %s %s, existing", rights, method, agent)
            << QByteArray(rights) << QByteArray(method) << QByteArray(agent) << true << existing << existingAfter;
        QTest::addRow("%s, %s %s, new", rights, method, agent)
            << QByteArray(rights) << QByteArray(method) << QByteArray(agent) << false << fresh << freshAfter;
    };
    const QByteArray body("body");
    const QByteArray one("one");
    // Both clients get the same answers: the rights alone decide, not the User-Agent.
    for (const char *agent : {"cadaver", "mc"}) {
        rows("all", "PUT", agent, "201 Created", body, "201 Created", body);
        // Replacing a file destroys its old content, which amounts to deleting it. Hence the 412
        // on the existing name, while a new name is still accepted.
        rows("no delete", "PUT", agent, "412 Precondition Failed", old, "201 Created", body);
        // The null content in the last place says that the refused PUT must not have created
        // new.txt.
        rows("no upload", "PUT", agent, "403 Forbidden", old, "403 Forbidden", QByteArray());
    }
    rows("all", "COPY", "", "204 No Content", one, "201 Created", one);
    rows("no delete", "COPY", "", "412 Precondition Failed", old, "201 Created", one);
    rows("no upload", "COPY", "", "403 Forbidden", old, "403 Forbidden", QByteArray());
    rows("all", "MOVE", "", "204 No Content", one, "201 Created", one);
    // Unlike COPY, a MOVE is refused for the new name as well, because its source would disappear.
    rows("no delete", "MOVE", "", "403 Forbidden", old, "403 Forbidden", QByteArray());
    rows("no upload", "MOVE", "", "403 Forbidden", old, "403 Forbidden", QByteArray());
}

void TestDavMethods::replacingNeedsTheRightToDelete()
{
    QFETCH(QByteArray, rights);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, agent);
    QFETCH(bool, existing);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, content);

    DavShare &s = rights == "all" ? share : rights == "no delete" ? noDelete : readOnly;
    // Needed for the two restricted shares, which init() does not touch.
    resetShare(s);
    const QString target = existing ? QStringLiteral("file.txt") : QStringLiteral("new.txt");
    const QByteArray path = '/' + target.toUtf8();
    QByteArrayList headers;
    if (!agent.isEmpty())
        headers << "User-Agent: " + agent;
    RawAnswer a;
    if (method == "PUT") {
        a = s.request(method, path, headers, "body");
    } else {
        // Built from the chosen share and not with destination(), which would name the server of
        // `share`.
        headers << "Destination: " + s.url(path);
        a = s.request(method, "/dir/one.txt", headers);
    }
    // From here on the checks are the same for all three methods: the status, then whether the
    // target exists, then its content.
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    QCOMPARE(QFileInfo::exists(s.local(target)), !content.isNull());
    if (!content.isNull())
        QCOMPARE(s.read(target), content);
    // Only a MOVE that was done takes its source away.
    const bool moved = method == "MOVE" && status.startsWith("20");
    // A source that was moved away reads as empty. After a refused MOVE, and after every PUT and
    // COPY, it still holds "one".
    QCOMPARE(s.read(QStringLiteral("dir/one.txt")), moved ? QByteArray() : QByteArray("one"));
    QCOMPARE(partFilesIn(s.local()), QStringList());
}

void TestDavMethods::destinationsThatNameNothingUsable_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("status");

    // Combines both methods with a file and a folder as the source: a header that names nothing
    // usable must be refused in the same way for all four.
    for (const QByteArray method : {"COPY", "MOVE"}) {
        const char *m = method.constData();
        for (const QByteArray path : {"/file.txt", "/dir"}) {
            const char *p = path.constData();
            QTest::addRow("%s %s, no Destination", m, p) << method << path << QByteArrayList() << QByteArray("400 Bad Request");
            QTest::addRow("%s %s, empty Destination", m, p) << method << path << QByteArrayList{"Destination: "}
                                                            << QByteArray("400 Bad Request");
            // A name without a leading slash is not resolved against the request's path, as a
            // browser would do with a link, but refused.
            QTest::addRow("%s %s, a relative path", m, p) << method << path << QByteArrayList{"Destination: copy.txt"}
                                                          << QByteArray("400 Bad Request");
            QTest::addRow("%s %s, garbage", m, p) << method << path << QByteArrayList{"Destination: ::%%zz<>"}
                                                  << QByteArray("400 Bad Request");
            // The path would fit, but a scheme that this server does not speak cannot name a place
            // in the share.
            QTest::addRow("%s %s, another scheme", m, p) << method << path
                                                         << QByteArrayList{"Destination: ftp://127.0.0.1/x.txt"}
                                                         << QByteArray("400 Bad Request");
            // Read as a fragment, "#x" would leave the folder as the destination, to be replaced.
            QTest::addRow("%s %s, a fragment", m, p) << method << path
                                                     << QByteArrayList{destination("/dir/#x"), "Overwrite: T"}
                                                     << QByteArray("400 Bad Request");
            // Left out for the COPY of a folder, which makes the missing folders above its target
            // and succeeds; see the end of copyOfAFolderReportsEachFile().
            if (method == "MOVE" || path == "/file.txt") {
                QTest::addRow("%s %s, into a missing folder", m, p) << method << path
                                                                    << QByteArrayList{destination("/none/x")}
                                                                    << QByteArray("409 Conflict");
                // Several levels are missing here and the path ends in a slash. The answer stays
                // 409, and no part of "none" may be created.
                QTest::addRow("%s %s, into a missing tree", m, p) << method << path
                                                                  << QByteArrayList{destination("/none/deeper/x/")}
                                                                  << QByteArray("409 Conflict");
            }
            QTest::addRow("%s %s, itself", m, p) << method << path << QByteArrayList{destination(path)}
                                                 << QByteArray("403 Forbidden");
            // The added slash does not make another path of it. This holds for file.txt too, where
            // the slash would fit only a folder.
            QTest::addRow("%s %s, itself with a slash", m, p) << method << path << QByteArrayList{destination(path + '/')}
                                                              << QByteArray("403 Forbidden");
        }
        QTest::addRow("%s, its own subfolder", m) << method << QByteArray("/dir")
                                                  << QByteArrayList{destination("/dir/deep/x")}
                                                  << QByteArray("403 Forbidden");
        // "/x/../dir/deep" comes down to "/dir/deep", although no "x" exists. The dots must be
        // resolved before source and destination are compared, or the folder would be put into
        // itself.
        QTest::addRow("%s, its own subfolder by dots", m) << method << QByteArray("/dir")
                                                          << QByteArrayList{destination("/x/../dir/deep")}
                                                          << QByteArray("403 Forbidden");
    }
}

void TestDavMethods::destinationsThatNameNothingUsable()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, status);

    const QStringList before = tree(share.local());
    const RawAnswer a = share.request(method, path, headers);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    // The tree shows that no name came or went; the two contents after it show that nothing was
    // emptied or replaced under an unchanged name.
    QCOMPARE(tree(share.local()), before);
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
    QCOMPARE(share.read(QStringLiteral("dir/deep/two.txt")), QByteArray("two"));
}

void TestDavMethods::fragmentInTheTargetIsRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArrayList>("headers");

    // Read as fragments, each would act on the folder "/dir/".
    QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArrayList();
    // The destination is valid, so the 400 can come only from the "#" in the request's own target.
    QTest::newRow("MOVE") << QByteArray("MOVE") << QByteArrayList{destination("/moved")};
    QTest::newRow("COPY") << QByteArray("COPY") << QByteArrayList{destination("/copied")};
    QTest::newRow("MKCOL") << QByteArray("MKCOL") << QByteArrayList();
    // Declares the single byte that the test sends after every request, so that the PUT is
    // complete and is refused for its target alone.
    QTest::newRow("PUT") << QByteArray("PUT") << QByteArrayList{"Content-Length: 1"};
    QTest::newRow("PROPPATCH") << QByteArray("PROPPATCH") << QByteArrayList();
    QTest::newRow("LOCK") << QByteArray("LOCK") << QByteArrayList();
    QTest::newRow("PROPFIND") << QByteArray("PROPFIND") << QByteArrayList{"Depth: 1"};
    QTest::newRow("GET") << QByteArray("GET") << QByteArrayList();
    // Its target is "/?a=del&d=dir#x", where the fragment stands behind the query instead of the
    // path.
    QTest::newRow("POST of the delete form") << QByteArray("POST") << QByteArrayList{"Content-Length: 0"};
}

void TestDavMethods::fragmentInTheTargetIsRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArrayList, headers);

    const QStringList before = tree(share.local());
    const QByteArray target = method == "POST" ? "/?a=del&d=dir#x" : "/dir/#x";
    RawConnection c;
    QVERIFY(c.open(share.port()));
    // The "x" is the body of the PUT. For the other methods it is a stray byte after the request.
    c.send(share.requestBytes(method, target, headers) + "x");
    const RawAnswer a = c.answer();
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 400 Bad Request"));
    // After the refusal the server has to close the connection, so the stray "x" cannot become the
    // start of another request.
    QVERIFY(c.closedByServer());
    QCOMPARE(tree(share.local()), before);
}

void TestDavMethods::linksNeverLeadAWriteOut_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("to"); // the Destination path; empty: none
    QTest::addColumn<QByteArray>("status");

    // "tofile" links to a file outside the share, "todir" to a folder outside holding x.txt.
    QTest::newRow("PUT onto a link to a file") << QByteArray("PUT") << QByteArray("/tofile") << QByteArray()
                                               << QByteArray("409 Conflict");
    // On a link itself the PUT gives 409, while a path that passes through a linked folder gives
    // 403, for an existing name as for a new one.
    QTest::newRow("PUT into a linked folder") << QByteArray("PUT") << QByteArray("/todir/x.txt") << QByteArray()
                                              << QByteArray("403 Forbidden");
    QTest::newRow("PUT a new name in a linked folder") << QByteArray("PUT") << QByteArray("/todir/new.txt")
                                                       << QByteArray() << QByteArray("403 Forbidden");
    // The folders are made one by one below the link, and that already fails at the first, so
    // neither "sub" nor "deeper" may turn up outside.
    QTest::newRow("MKCOL in a linked folder") << QByteArray("MKCOL") << QByteArray("/todir/sub/deeper")
                                              << QByteArray() << QByteArray("500 MKPATH Failed");
    QTest::newRow("DELETE in a linked folder") << QByteArray("DELETE") << QByteArray("/todir/x.txt") << QByteArray()
                                               << QByteArray("403 Forbidden");
    // The link goes and the folder it points to stays, even though the path ends in a slash. "File
    // deleted" in the answer shows that the link was treated as a file and not emptied as a
    // folder.
    QTest::newRow("DELETE the linked folder") << QByteArray("DELETE") << QByteArray("/todir/") << QByteArray()
                                              << QByteArray("200 File deleted");
    QTest::newRow("DELETE the link to a file") << QByteArray("DELETE") << QByteArray("/tofile") << QByteArray()
                                               << QByteArray("200 File deleted");
    QTest::newRow("COPY into a linked folder") << QByteArray("COPY") << QByteArray("/file.txt")
                                               << QByteArray("/todir/x.txt") << QByteArray("500 File Copy Failed");
    // The link is replaced by a regular file in the share. Writing through it would have changed
    // target.txt outside.
    QTest::newRow("COPY onto a link to a file") << QByteArray("COPY") << QByteArray("/file.txt")
                                                << QByteArray("/tofile") << QByteArray("204 No Content");
    // The answer is a multistatus because a folder's copy reports each file; the test looks into
    // it for the single failures.
    QTest::newRow("COPY a folder into a linked folder") << QByteArray("COPY") << QByteArray("/dir")
                                                        << QByteArray("/todir/copy") << QByteArray("207 Multi-Status");
    QTest::newRow("MOVE into a linked folder") << QByteArray("MOVE") << QByteArray("/file.txt")
                                               << QByteArray("/todir/x.txt") << QByteArray("500 Rename Failed");
    // The destination is an ordinary place in the share. The source is what matters: moving it
    // would remove x.txt from the folder outside.
    QTest::newRow("MOVE out of a linked folder") << QByteArray("MOVE") << QByteArray("/todir/x.txt")
                                                 << QByteArray("/taken.txt") << QByteArray("403 Forbidden");
    QTest::newRow("MOVE onto a link to a file") << QByteArray("MOVE") << QByteArray("/file.txt")
                                                << QByteArray("/tofile") << QByteArray("204 No Content");
    // The link to the folder is replaced like any other target, and the folder behind it keeps its
    // content.
    QTest::newRow("MOVE onto a linked folder") << QByteArray("MOVE") << QByteArray("/dir/one.txt")
                                               << QByteArray("/todir") << QByteArray("204 No Content");
}

void TestDavMethods::linksNeverLeadAWriteOut()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, status);

    const QString linked = share.outside() + QStringLiteral("/linked");
    // init() does not clear this folder, so each row builds it anew. The result of removing is not
    // checked, as before the first row there is nothing to remove.
    QDir(linked).removeRecursively();
    QVERIFY(QDir().mkpath(linked + QStringLiteral("/folder")));
    QVERIFY(TestSupport::writeFile(linked + QStringLiteral("/target.txt"), "outside file"));
    QVERIFY(TestSupport::writeFile(linked + QStringLiteral("/folder/x.txt"), "outside x"));
    QVERIFY(QFile::link(linked + QStringLiteral("/target.txt"), share.local(QStringLiteral("tofile"))));
    QVERIFY(QFile::link(linked + QStringLiteral("/folder"), share.local(QStringLiteral("todir"))));
    // Taken after the folder is filled and before any request, so any later difference is the
    // server's doing.
    const QStringList outsideBefore = tree(linked);

    // Reading through the owner's links works as for any program.
    QCOMPARE(share.request("GET", "/todir/x.txt").body, QByteArray("outside x"));
    QCOMPARE(share.request("GET", "/tofile").body, QByteArray("outside file"));

    QByteArrayList headers;
    if (!to.isEmpty())
        headers << destination(to);
    // Only PUT has a body. Its text differs from both files outside, so a write through a link
    // would be seen in the content checks.
    const RawAnswer a = share.request(method, path, headers, method == "PUT" ? QByteArray("written") : QByteArray());
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    // Names alone would not show a file that was overwritten in place, so both contents are
    // compared as well.
    QCOMPARE(tree(linked), outsideBefore);
    QCOMPARE(TestSupport::readFile(linked + QStringLiteral("/target.txt")), QByteArray("outside file"));
    QCOMPARE(TestSupport::readFile(linked + QStringLiteral("/folder/x.txt")), QByteArray("outside x"));
    if (method == "COPY" && to == "/todir/copy") {
        // Every file of the folder copy failed: none reached the linked folder.
        for (const DavEntry &e : parseMultistatus(a.body).entries)
            QCOMPARE(e.status, QByteArray("HTTP/1.1 500 File copy error"));
    }
    // A part file beside its target would be a write outside the share even when the final rename
    // fails, so both outside folders are searched.
    QCOMPARE(partFilesIn(linked), QStringList());
    QCOMPARE(partFilesIn(linked + QStringLiteral("/folder")), QStringList());
}

void TestDavMethods::uploadedPagesCannotActOnTheOrigin_data()
{
    QTest::addColumn<QByteArray>("path");    // stored by PUT first unless it is the program's own
    QTest::addColumn<QByteArray>("type");    // the Content-Type line's value; empty: none
    QTest::addColumn<bool>("shared");        // a file of the share: no type guessing
    QTest::addColumn<bool>("sandboxed");

    QTest::newRow("an HTML page") << QByteArray("/readme.html") << QByteArray("text/html; charset=UTF-8") << true << true;
    // This path makes the test upload with the browser's form instead of PUT. Both ways have to
    // lead to the same headers on GET.
    QTest::newRow("an HTML page by the upload form") << QByteArray("/form.html") << QByteArray("text/html; charset=UTF-8")
                                                     << true << true;
    // The ending has to be recognised whatever its case.
    QTest::newRow("an HTML page, upper case") << QByteArray("/Page.HTM") << QByteArray() << true << true;
    QTest::newRow("an SVG picture") << QByteArray("/pic.svg") << QByteArray() << true << true;
    // SVG and XML can carry scripts that a browser runs when it opens them, so they are treated
    // like HTML.
    QTest::newRow("an XML file") << QByteArray("/data.xml") << QByteArray() << true << true;
    QTest::newRow("a script") << QByteArray("/app.js") << QByteArray() << true << true;
    // A browser runs no script from plain text, so only the ban on type guessing applies.
    QTest::newRow("a text file") << QByteArray("/notes.txt") << QByteArray() << true << false;
    QTest::newRow("a PDF") << QByteArray("/a.pdf") << QByteArray("application/pdf") << true << false;
    // The program's own pages and images are not uploads: neither header is expected on them.
    QTest::newRow("the listing") << QByteArray("/") << QByteArray("text/html; charset=UTF-8") << false << false;
    QTest::newRow("a page image") << QByteArray("/_i/sand-light.jpg") << QByteArray("image/jpeg") << false << false;
}

void TestDavMethods::uploadedPagesCannotActOnTheOrigin()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, type);
    QFETCH(bool, shared);
    QFETCH(bool, sandboxed);

    // Every shared row stores these same bytes, even as a PDF or a text file. The headers can
    // differ only by the file's name.
    const QByteArray page("<html><script>document.cookie</script></html>");
    if (path == "/form.html") {
        // The empty line ends the part's header, and the line break before the closing "--b--"
        // belongs to the boundary. What is stored must therefore be exactly `page`, with no line
        // break added.
        const QByteArray form = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"form.html\"\r\n\r\n"
            + page + "\r\n--b--\r\n";
        share.request("POST", "/", {"Content-Type: multipart/form-data; boundary=b"}, form);
        QCOMPARE(share.read(QStringLiteral("form.html")), page);
    } else if (shared) {
        QCOMPARE(share.request("PUT", path, {}, page).statusLine, QByteArray("HTTP/1.1 201 Created"));
    }
    const RawAnswer a = share.request("GET", path);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    if (shared)
        QCOMPARE(a.body, page);
    // Without this header a browser could take the HTML in notes.txt for a page and run its
    // script, although the name does not suggest one.
    QCOMPARE(a.hasLine("X-Content-Type-Options: nosniff"), shared);
    // A sandbox with no exceptions bars scripts and gives the page an origin of its own, so it can
    // neither read this server's cookies nor act in the user's name.
    QCOMPARE(a.hasLine("Content-Security-Policy: sandbox"), sandboxed);
    // Counts the header by name: the sandboxed rows have it once, and the others must not have it
    // with any other value either.
    QCOMPARE(a.head.count("Content-Security-Policy"), sandboxed ? 1 : 0);
    QCOMPARE(a.hasLine("Content-Type: " + type), !type.isEmpty());
}

namespace {

// Wraps the set or remove instructions in a complete request body. The prefixes D and x are
// declared here, so the content can use both without declaring them.
QByteArray propertyUpdate(const QByteArray &content)
{
    return "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:x=\"urn:x\">" + content + "</D:propertyupdate>";
}

// The dead properties of `path` that a PROPFIND of all properties gives, as their XML.
QByteArray deadOf(DavShare &share, const QByteArray &path)
{
    // Without a body PROPFIND asks for all properties, and Depth 0 keeps it to the one resource,
    // so the first "</prop>" found below belongs to it.
    const RawAnswer a = share.request("PROPFIND", path, {"Depth: 0"});
    // In the order of namespace and name: the one without a namespace first.
    int start = a.body.indexOf("<plain");
    // A resource may have just one of the two properties, so the search falls back to the second
    // name.
    if (start < 0)
        start = a.body.indexOf("<colour");
    // Cuts from the first dead property up to the end of the prop element, so a property that
    // should not be there would show in the comparison. An empty result stands for no dead
    // properties and for a failed request alike.
    return a.statusLine == "HTTP/1.1 207 Multi-Status" && start >= 0
        ? a.body.mid(start, a.body.indexOf("</prop>", start) - start)
        : QByteArray();
}

// PROPFIND of dir/one.txt and of its folder's listing: XML that a client's reader takes, and no
// element that a property's name smuggled in.
void verifyDirAnswersParse(DavShare &share)
{
    // The same property is read in both ways: directly on the file, and as one entry in the
    // listing of its folder, where a broken entry would spoil the answer for all others.
    for (const auto &[path, depth] : {std::pair("/dir/one.txt", "0"), std::pair("/dir", "1")}) {
        const RawAnswer found = share.request("PROPFIND", path, {QByteArray("Depth: ") + depth});
        QCOMPARE(found.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
        QVERIFY2(parseMultistatus(found.body).wellFormed, found.body.constData());
        // "evil" is the element name that the callers hide in a namespace. The check is on the raw
        // bytes, so it must not appear in escaped form either.
        QVERIFY2(!found.body.contains("evil"), found.body.constData());
    }
}

}

void TestDavMethods::deadPropertiesTravelWithTheirResource()
{
    // Two shapes of property: one in a namespace with an escaped "&" and a nested element, and one
    // that has no namespace at all, which xmlns="" states.
    const QByteArray set = propertyUpdate("<D:set><D:prop><x:colour>red &amp; <x:b>bold</x:b></x:colour>"
                                          "<plain xmlns=\"\">no namespace</plain></D:prop></D:set>");
    for (const QByteArray path : {"/file.txt", "/dir"}) {
        const RawAnswer a = share.request("PROPPATCH", path, {}, set);
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
        // Each property is reported with its own status. The names come back with a default
        // namespace declaration in place of the client's prefix.
        QVERIFY2(a.body.contains("<D:prop><colour xmlns=\"urn:x\"/></D:prop><D:status>HTTP/1.1 200 OK"), a.body.constData());
        QVERIFY2(a.body.contains("<D:prop><plain xmlns=\"\"/></D:prop><D:status>HTTP/1.1 200 OK"), a.body.constData());
    }
    // The form in which both are given back: the one without a namespace first, prefixes dissolved
    // into declarations, and "&amp;" still escaped. The client sent them in the other order, so
    // the server's order is what counts.
    const QByteArray kept = "<plain xmlns=\"\">no namespace</plain>"
                            "<colour xmlns=\"urn:x\">red &amp; <b xmlns=\"urn:x\">bold</b></colour>";
    QCOMPARE(deadOf(share, "/file.txt"), kept);
    // Asks for one property by name, with the prefix declared on another element than at storing.
    // The namespace and the local name have to match, not the prefix.
    const RawAnswer named = share.request("PROPFIND", "/file.txt", {"Depth: 0"},
                                          "<D:propfind xmlns:D=\"DAV:\"><D:prop><x:colour xmlns:x=\"urn:x\"/></D:prop></D:propfind>");
    QVERIFY2(named.body.contains("<D:prop><colour xmlns=\"urn:x\">red &amp; <b xmlns=\"urn:x\">bold</b></colour></D:prop>"
                                 "<D:status>HTTP/1.1 200 OK"),
             named.body.constData());

    // Moved, copied, replaced by a PUT and removed with their file or folder.
    QCOMPARE(share.request("MOVE", "/file.txt", {destination("/moved.txt")}).statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(deadOf(share, "/moved.txt"), kept);
    QCOMPARE(share.request("COPY", "/moved.txt", {destination("/copied.txt")}).statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(deadOf(share, "/copied.txt"), kept);
    // The copy has its own set of properties, and the source keeps its set too.
    QCOMPARE(deadOf(share, "/moved.txt"), kept);
    // Replacing the content must not drop the properties, even if the new content arrives as a new
    // file that takes the old one's name.
    QCOMPARE(share.request("PUT", "/copied.txt", {}, "saved anew").statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(deadOf(share, "/copied.txt"), kept);
    QCOMPARE(share.request("COPY", "/dir", {destination("/dir%20copy")}).statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(deadOf(share, "/dir%20copy"), kept);
    QCOMPARE(share.request("DELETE", "/moved.txt").statusLine, QByteArray("HTTP/1.1 200 File deleted"));
    // A file made anew under a deleted name must start without the old one's properties, so they
    // have to go with the DELETE and not stay behind under the path.
    QCOMPARE(share.request("PUT", "/moved.txt", {}, "new").statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(deadOf(share, "/moved.txt"), QByteArray());

    const RawAnswer removed = share.request(
        "PROPPATCH", "/copied.txt", {},
        propertyUpdate("<D:remove><D:prop><x:colour/><plain xmlns=\"\"/><x:never/></D:prop></D:remove>"));
    // Removing a property that was never set counts as done: the request's aim, that it be absent,
    // is met.
    QVERIFY2(removed.body.contains("<D:prop><never xmlns=\"urn:x\"/></D:prop><D:status>HTTP/1.1 200 OK"),
             removed.body.constData());
    QCOMPARE(deadOf(share, "/copied.txt"), QByteArray());
}

void TestDavMethods::aFileMadeByLockIsTheLockersToFill()
{
    // davfs2 locks a new name before it writes it: on a share without the right to delete, the
    // empty file that made is still its own to fill, once; an empty file that was there is not.
    resetShare(noDelete);
    QVERIFY(noDelete.write(QStringLiteral("was empty.txt"), ""));
    // Asks for an exclusive write lock. With this body a LOCK takes a new lock instead of
    // refreshing one.
    const QByteArray lockInfo = "<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                                "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
    // Takes the lock and returns the If header that later requests need to show it. An unexpected
    // status or a missing token gives an empty result, which the callers check first, so a failure
    // is not mistaken for a refused PUT.
    const auto lock = [&](const QByteArray &path, const QByteArray &status) {
        const RawAnswer a = noDelete.request("LOCK", path, {}, lockInfo);
        // The search text is 13 bytes long. Found at 100, the token starts at 113; with the ">" at
        // 158 its length is 158 - 100 - 13 = 45.
        const int at = a.head.indexOf("Lock-Token: <");
        return a.statusLine == "HTTP/1.1 " + status && at >= 0
            ? "If: (<" + a.head.mid(at + 13, a.head.indexOf('>', at) - at - 13) + ">)"
            : QByteArray();
    };
    // The 201 tells that the LOCK itself created the file, still empty.
    const QByteArray made = lock("/made.txt", "201 Created");
    QVERIFY(!made.isEmpty());
    QCOMPARE(noDelete.request("PUT", "/made.txt", {made}, "filled").statusLine, QByteArray("HTTP/1.1 201 Created"));
    // Same lock, same name, but now the file has content. Writing again would replace it, and that
    // takes the right to delete, which this share does not give.
    QCOMPARE(noDelete.request("PUT", "/made.txt", {made}, "again").statusLine,
             QByteArray("HTTP/1.1 412 Precondition Failed"));
    QCOMPARE(noDelete.read(QStringLiteral("made.txt")), QByteArray("filled"));
    // The 200 tells that the file was there before the lock. Holding the lock does not make it the
    // client's own.
    const QByteArray there = lock("/was%20empty.txt", "200 Locked");
    QVERIFY(!there.isEmpty());
    QCOMPARE(noDelete.request("PUT", "/was%20empty.txt", {there}, "filled").statusLine,
             QByteArray("HTTP/1.1 412 Precondition Failed"));
    // The file is as empty as before, so the refused PUT wrote nothing.
    QCOMPARE(noDelete.read(QStringLiteral("was empty.txt")), QByteArray());
}

void TestDavMethods::deadPropertiesAreBounded()
{
    // Properties of 1,500 bytes each, more than a resource keeps: the file system or the
    // server's bound ends them, and what was kept stays readable.
    int kept = 0;
    QByteArray refused;
    // 50 rounds are enough to meet the bound checked below: 50 times 1,500 is 75,000 bytes, more
    // than 64 * 1024 = 65,536. The loop ends at the first refusal.
    for (int n = 0; n < 50 && refused.isEmpty(); ++n) {
        // A new name each time, so every round adds a property instead of replacing the last one.
        const QByteArray name = "p" + QByteArray::number(n);
        const RawAnswer a = share.request("PROPPATCH", "/file.txt", {},
                                          propertyUpdate("<D:set><D:prop><x:" + name + ">" + QByteArray(1500, 'v')
                                                         + "</x:" + name + "></D:prop></D:set>"));
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
        // The outer status is 207 in either case; whether the property was kept stands only inside
        // the body.
        if (a.body.contains("HTTP/1.1 200 OK"))
            ++kept;
        else
            refused = a.body;
    }
    // If no round was refused, `refused` is still empty and this fails as well.
    QVERIFY2(refused.contains("<D:status>HTTP/1.1 507 Insufficient Storage</D:status>"), refused.constData());
    // At least one property must fit. At most 43 can: 43 * 1,500 is 64,500, and one more would
    // make 66,000, above the bound of 65,536.
    QVERIFY(kept > 0 && kept * 1500 <= 64 * 1024);
    const RawAnswer all = share.request("PROPFIND", "/file.txt", {"Depth: 0"});
    // Each value is a run of exactly 1,500 letters and so counts once. The number must match: the
    // refused property left no trace, and no earlier one was lost to it.
    QCOMPARE(all.body.count(QByteArray(1500, 'v')), kept);

    // A body larger than the server reads is refused as such, not as broken XML.
    const RawAnswer large = share.request("PROPPATCH", "/file.txt", {},
                                          propertyUpdate("<D:set><D:prop><x:big>" + QByteArray(70 * 1024, 'v')
                                                         + "</x:big></D:prop></D:set>"));
    // 70 * 1024 bytes of value make the body too large. The whole request is refused before its
    // properties are looked at, so there is no multistatus.
    QCOMPARE(large.statusLine, QByteArray("HTTP/1.1 413 Payload Too Large"));

    // The server's own properties are not the client's to set.
    const RawAnswer live = share.request("PROPPATCH", "/file.txt", {},
                                         propertyUpdate("<D:set><D:prop><D:getetag>x</D:getetag></D:prop></D:set>"));
    // The request is well-formed and small, so the refusal concerns this property alone and stands
    // inside the multistatus.
    QVERIFY2(live.body.contains("<D:prop><getetag xmlns=\"DAV:\"/></D:prop><D:status>HTTP/1.1 403 Forbidden"),
             live.body.constData());
}

void TestDavMethods::deadPropertiesNeverBreakAnAnswer_data()
{
    QTest::addColumn<QByteArray>("property");
    // The character references survive parsing, while a plain line break in an attribute would be
    // turned into a blank. Decoded, the namespace holds a real line feed followed by the start of
    // an element named "evil".
    QTest::newRow("markup after a line feed in the namespace")
        << QByteArray("<z:n xmlns:z=\"urn:x&#10;&gt;&lt;y:evil xmlns:y=&quot;q&quot;\">v</z:n>");
    // This and the next row hold no markup. A control character in the namespace is enough for the
    // refusal.
    QTest::newRow("carriage return in the namespace") << QByteArray("<z:n xmlns:z=\"urn:&#13;x\">v</z:n>");
    QTest::newRow("tab in the namespace") << QByteArray("<z:n xmlns:z=\"urn:&#9;x\">v</z:n>");
}

void TestDavMethods::deadPropertiesNeverBreakAnAnswer()
{
    QFETCH(QByteArray, property);
    const RawAnswer set = share.request("PROPPATCH", "/dir/one.txt", {},
                                        propertyUpdate("<D:set><D:prop>" + property + "</D:prop></D:set>"));
    QCOMPARE(set.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    // Only the property is refused, within an answer that is otherwise a normal 207.
    QVERIFY2(set.body.contains("<D:status>HTTP/1.1 403 Forbidden</D:status>"), set.body.constData());
    // The refusal repeats the property's name and namespace, so it could itself be broken by what
    // it refuses.
    QVERIFY2(parseMultistatus(set.body).wellFormed, set.body.constData());
    verifyDirAnswersParse(share);
}

void TestDavMethods::recordsSplitElsewhereStayUnread()
{
    // A record stored for a namespace that held a line feed, as a server without the check kept
    // it: split at its line feeds, its name would be markup.
    const QByteArray space = "urn:x\n><y:evil xmlns:y=\"q\"";
    // The name is "user.dav." and the SHA-1 of namespace, line feed and local name in hex: always
    // 9 + 40 = 49 characters, however long the namespace is. It has to match what the server looks
    // for, or the record would not be reached at all.
    const QByteArray attribute = "user.dav." + QCryptographicHash::hash(space + "\nn", QCryptographicHash::Sha1).toHex();
    // Namespace, name and value, separated by line feeds. As the namespace holds one itself,
    // splitting yields "urn:x" as the namespace and the text with "evil" as the name, with "n" and
    // "v" left for the value.
    const QByteArray record = space + "\nn\nv";
    // setxattr() takes the path as the file system's bytes, so the QString has to be encoded
    // first.
    const QByteArray file = QFile::encodeName(share.local(QStringLiteral("dir/one.txt")));
    // Goes past the server, which refuses such a namespace in a PROPPATCH. The size is given
    // without a closing zero byte. Some file systems have no user attributes, and then the case
    // cannot be set up and is skipped.
    if (::setxattr(file.constData(), attribute.constData(), record.constData(), size_t(record.size()), 0) != 0)
        QSKIP("The temporary folder's file system keeps no user attributes");
    // The record has to be passed over: the answers stay well-formed and do not show its name.
    verifyDirAnswersParse(share);
}

// Gives the program a main() with a core application only, so the tests run without a display. The
// .moc file must be included after it because the class with Q_OBJECT is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TestDavMethods)
#include "tst_davmethods.moc"
