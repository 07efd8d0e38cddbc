#include "davshare.h"

#include "config/configuration.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

// The WebDAV methods besides PROPFIND, each against the files on disk: what they answer, what
// they change, what the profile forbids, and that no Destination leads out of the share.
class TestDavMethods : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void optionsNameTheMethodsOnAnyPath_data();
    void optionsNameTheMethodsOnAnyPath();
    void headAnswersAsGetWithoutBody_data();
    void headAnswersAsGetWithoutBody();
    void lockTellsExistence_data();
    void lockTellsExistence();
    void putStoresNewFilesOnly_data();
    void putStoresNewFilesOnly();
    void deleteRemovesFilesAndTrees_data();
    void deleteRemovesFilesAndTrees();
    void mkcolCreatesWithParents_data();
    void mkcolCreatesWithParents();
    void moveRenamesNeverOverAnEntry_data();
    void moveRenamesNeverOverAnEntry();
    void copyOfAFile_data();
    void copyOfAFile();
    void copyOfAFolderReportsEachFile();
    void copyOfAFolderRefusals_data();
    void copyOfAFolderRefusals();
    void destinationStaysInTheShare_data();
    void destinationStaysInTheShare();
    void refusalsFollowTheProfile_data();
    void refusalsFollowTheProfile();

private:
    // The share's content before every case: a file, a folder with a tree, a hidden file in it.
    void resetShare(const DavShare &s) const;
    QByteArray destination(const QByteArray &path) const { return "Destination: " + share.url(path); }

    DavShare share;
    DavShare readOnly;  // upload off
    DavShare noDelete;  // deleting off
};

namespace {

void removeAllIn(const QString &folder)
{
    QDir dir(folder);
    for (const QFileInfo &e : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
    }
}

// Every entry below `folder` as relative paths, folders with a trailing "/".
QStringList tree(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        all << QDir(folder).relativeFilePath(it.filePath()) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString());
    }
    all.sort();
    return all;
}

void verifyBodiless(const RawAnswer &a)
{
    QVERIFY2(a.hasLine("Content-Length: 0"), a.head.constData());
    QVERIFY(a.body.isEmpty());
    QVERIFY(!a.head.contains("Content-Type:"));
}

}

void TestDavMethods::resetShare(const DavShare &s) const
{
    removeAllIn(s.local());
    QVERIFY(s.write(QStringLiteral("file.txt"), "file content"));
    QVERIFY(s.makeDir(QStringLiteral("dir/deep")));
    QVERIFY(s.write(QStringLiteral("dir/one.txt"), "one"));
    QVERIFY(s.write(QStringLiteral("dir/.hidden"), "hidden"));
    QVERIFY(s.write(QStringLiteral("dir/deep/two.txt"), "two"));
    removeAllIn(s.outside() + QStringLiteral("/escaped"));
}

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

void TestDavMethods::init()
{
    resetShare(share);
}

void TestDavMethods::optionsNameTheMethodsOnAnyPath_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("root") << QByteArray("/");
    QTest::newRow("missing path") << QByteArray("/no/such/thing");
}

void TestDavMethods::optionsNameTheMethodsOnAnyPath()
{
    QFETCH(QByteArray, path);
    const RawAnswer a = share.request("OPTIONS", path);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.hasLine("DAV: 1,2"));
    QVERIFY(a.hasLine("Allow: GET, POST, PUT, DELETE, OPTIONS, PROPFIND, COPY, MOVE, MKCOL, HEAD, LOCK, UNLOCK"));
    verifyBodiless(a);
}

void TestDavMethods::headAnswersAsGetWithoutBody_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("type");

    QTest::newRow("file") << QByteArray("/file.txt") << QByteArray("200 OK") << QByteArray();
    QTest::newRow("folder") << QByteArray("/dir") << QByteArray("200 OK") << QByteArray("text/html; charset=UTF-8");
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
    c.send(share.requestBytes("GET", path) + share.requestBytes("HEAD", path) + share.requestBytes("GET", path));
    const RawAnswer get = c.answer();
    const RawAnswer head = c.headAnswer();
    const RawAnswer again = c.answer();
    QCOMPARE(get.statusLine, "HTTP/1.1 " + status);
    QVERIFY(!get.body.isEmpty());
    QCOMPARE(head.statusLine, get.statusLine);
    QCOMPARE(head.head, get.head);
    QVERIFY(head.hasLine("Content-Length: " + QByteArray::number(get.body.size())));
    QCOMPARE(head.hasLine("Content-Type: " + type), !type.isEmpty());
    QCOMPARE(head.head.contains("Content-Disposition: attachment; filename=\"file.txt\""), path == "/file.txt");
    QCOMPARE(again.statusLine, get.statusLine);
    QCOMPARE(again.head, get.head);
    QCOMPARE(again.body, get.body);
    QVERIFY(c.pending().isEmpty());
}

void TestDavMethods::lockTellsExistence_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("LOCK file") << QByteArray("LOCK") << QByteArray("/file.txt") << QByteArray("200 Locked");
    QTest::newRow("LOCK missing") << QByteArray("LOCK") << QByteArray("/none") << QByteArray("404 Not Found");
    QTest::newRow("UNLOCK anything") << QByteArray("UNLOCK") << QByteArray("/none") << QByteArray("200 OK");
}

void TestDavMethods::lockTellsExistence()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);

    const RawAnswer a = share.request(method, path);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    QVERIFY(!a.head.contains("Lock-Token"));
}

void TestDavMethods::putStoresNewFilesOnly_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("agent");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("file");    // relative path that must hold `content` afterwards
    QTest::addColumn<QByteArray>("content"); // null: the file must not exist

    QTest::newRow("new name") << QByteArray("/new.txt") << QByteArray("litmus") << QByteArray("new body")
                              << QByteArray("201 Created") << "new.txt" << QByteArray("new body");
    QTest::newRow("new name in a folder") << QByteArray("/dir/n%20b.txt") << QByteArray() << QByteArray("x")
                                          << QByteArray("201 Created") << "dir/n b.txt" << QByteArray("x");
    QTest::newRow("empty body") << QByteArray("/empty") << QByteArray() << QByteArray("")
                                << QByteArray("201 Created") << "empty" << QByteArray("");
    QTest::newRow("existing file") << QByteArray("/file.txt") << QByteArray("cadaver") << QByteArray("other")
                                   << QByteArray("412 Precondition Failed") << "file.txt"
                                   << QByteArray("file content");
    QTest::newRow("existing file, Java client") << QByteArray("/file.txt") << QByteArray("mc") << QByteArray("mine")
                                                << QByteArray("201 Created") << "file.txt" << QByteArray("mine");
    QTest::newRow("longer agent than mc") << QByteArray("/file.txt") << QByteArray("mc2") << QByteArray("mine")
                                          << QByteArray("412 Precondition Failed") << "file.txt"
                                          << QByteArray("file content");
    QTest::newRow("existing folder") << QByteArray("/dir") << QByteArray("mc") << QByteArray("x")
                                     << QByteArray("423 Locked") << "dir/one.txt" << QByteArray("one");
    QTest::newRow("missing parent") << QByteArray("/nowhere/x.txt") << QByteArray() << QByteArray("x")
                                    << QByteArray("423 Locked") << "nowhere" << QByteArray();
    QTest::newRow("probe byte") << QByteArray("/probe.txt") << QByteArray("ezdavplugin") << QByteArray("p")
                                << QByteArray("201 Created") << "probe.txt" << QByteArray();
}

void TestDavMethods::putStoresNewFilesOnly()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, agent);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);

    const QByteArrayList headers = agent.isEmpty() ? QByteArrayList() : QByteArrayList{"User-Agent: " + agent};
    const RawAnswer a = share.request("PUT", path, headers, body);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    QCOMPARE(QFileInfo::exists(share.local(file)), !content.isNull());
    if (!content.isNull())
        QCOMPARE(share.read(file), content);
    QCOMPARE(partFilesIn(share.local()), QStringList());
    QCOMPARE(partFilesIn(share.local(QStringLiteral("dir"))), QStringList());
}

void TestDavMethods::deleteRemovesFilesAndTrees_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("file") << QByteArray("/file.txt") << QByteArray("200 File deleted")
                          << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt"};
    QTest::newRow("folder with hidden content") << QByteArray("/dir") << QByteArray("200 Dir deleted")
                                                << QStringList{"file.txt"};
    QTest::newRow("folder/") << QByteArray("/dir/deep/") << QByteArray("200 Dir deleted")
                             << QStringList{"dir/", "dir/.hidden", "dir/one.txt", "file.txt"};
    QTest::newRow("missing") << QByteArray("/none") << QByteArray("200 Not exists")
                             << QStringList{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt",
                                            "file.txt"};
    for (const QByteArray root : {"/", "/.//", "/dir/..//"}) {
        QTest::addRow("the share itself as %s", root.constData())
            << root << QByteArray("423 Locked")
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
    QCOMPARE(tree(share.local()), left);
}

void TestDavMethods::mkcolCreatesWithParents_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QString>("folder"); // must exist afterwards; empty: nothing new

    QTest::newRow("new folder") << QByteArray("/made") << QByteArray("201 Created") << "made";
    QTest::newRow("existing folder") << QByteArray("/dir") << QByteArray("201 Created") << "dir";
    QTest::newRow("missing parents") << QByteArray("/dir/b/c") << QByteArray("201 Created") << "dir/b/c";
    QTest::newRow("over a file") << QByteArray("/file.txt") << QByteArray("500 MKPATH Failed") << QString();
}

void TestDavMethods::mkcolCreatesWithParents()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, status);
    QFETCH(QString, folder);

    const RawAnswer a = share.request("MKCOL", path);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    verifyBodiless(a);
    if (!folder.isEmpty())
        QVERIFY(QFileInfo(share.local(folder)).isDir());
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
}

void TestDavMethods::moveRenamesNeverOverAnEntry_data()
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
    QTest::newRow("folder to a new name") << QByteArray("/dir") << QByteArray("/new%20dir") << QByteArray()
                                          << QByteArray("201 Created")
                                          << QStringList{"file.txt", "new dir/", "new dir/.hidden", "new dir/deep/",
                                                         "new dir/deep/two.txt", "new dir/one.txt"};
    const QStringList unchanged{"dir/", "dir/.hidden", "dir/deep/", "dir/deep/two.txt", "dir/one.txt", "file.txt"};
    QTest::newRow("onto a file, Overwrite T") << QByteArray("/dir/one.txt") << QByteArray("/file.txt")
                                              << QByteArray("T") << QByteArray("412 Name exists") << unchanged;
    QTest::newRow("onto a folder") << QByteArray("/file.txt") << QByteArray("/dir") << QByteArray()
                                   << QByteArray("412 Name exists") << unchanged;
    QTest::newRow("missing source") << QByteArray("/none") << QByteArray("/other") << QByteArray()
                                    << QByteArray("500 Rename Failed") << unchanged;
    QTest::newRow("folder into itself") << QByteArray("/dir") << QByteArray("/dir/deep/dir") << QByteArray()
                                        << QByteArray("500 Rename Failed") << unchanged;
}

void TestDavMethods::moveRenamesNeverOverAnEntry()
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
    QTest::newRow("onto a file, Overwrite F") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                              << QByteArray("F") << QByteArray("412 Precondition Failed")
                                              << "dir/one.txt" << QByteArray("one");
    QTest::newRow("onto a file, no Overwrite") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                               << QByteArray() << QByteArray("204 No Content") << "dir/one.txt"
                                               << QByteArray("file content");
    QTest::newRow("onto a file, Overwrite T") << QByteArray("/file.txt") << QByteArray("/dir/one.txt")
                                              << QByteArray("T") << QByteArray("204 No Content") << "dir/one.txt"
                                              << QByteArray("file content");
    QTest::newRow("onto a folder") << QByteArray("/file.txt") << QByteArray("/dir/deep") << QByteArray("F")
                                   << QByteArray("201 Created") << "dir/deep/file.txt" << QByteArray("file content");
    QTest::newRow("missing source") << QByteArray("/none") << QByteArray("/copy.txt") << QByteArray()
                                    << QByteArray("410 Gone") << "copy.txt" << QByteArray();
    QTest::newRow("missing destination folder") << QByteArray("/file.txt") << QByteArray("/no/copy.txt")
                                                << QByteArray() << QByteArray("500 File Copy Failed") << "no"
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
    QCOMPARE(share.read(QStringLiteral("file.txt")), QByteArray("file content"));
}

void TestDavMethods::copyOfAFolderReportsEachFile()
{
    QVERIFY(share.write(QStringLiteral("dir/a&b.txt"), "amp"));
    const RawAnswer a = share.request("COPY", "/dir", {destination("/copy%20dir"), "Depth: 0"});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QVERIFY(a.hasLine("Content-Type: text/xml; charset=\"utf-8\""));
    QVERIFY(a.body.startsWith("<?xml version=\"1.0\" encoding=\"utf-8\"?><multistatus xmlns=\"DAV:\"><response>"));
    const Multistatus m = parseMultistatus(a.body);
    QVERIFY2(m.wellFormed, a.body.constData());
    QCOMPARE(m.rootNamespace, QStringLiteral("DAV:"));
    // Depth first, by name ignoring case; hidden files are copied too; hrefs name the copies here.
    QCOMPARE(m.hrefs(), (QByteArrayList{share.url("/copy%20dir/.hidden"), share.url("/copy%20dir/a%26b.txt"),
                                        share.url("/copy%20dir/deep/two.txt"), share.url("/copy%20dir/one.txt")}));
    for (const DavEntry &e : m.entries)
        QCOMPARE(e.status, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(tree(share.local(QStringLiteral("copy dir"))), tree(share.local(QStringLiteral("dir"))));
    QCOMPARE(share.read(QStringLiteral("copy dir/deep/two.txt")), QByteArray("two"));

    // Into an existing tree: files there stay unless overwriting is allowed.
    QVERIFY(share.write(QStringLiteral("copy dir/one.txt"), "changed"));
    const Multistatus kept = parseMultistatus(
        share.request("COPY", "/dir", {destination("/copy%20dir"), "Overwrite: F"}).body);
    QCOMPARE(kept.entries.size(), 4);
    QCOMPARE(kept.entries.last().href, share.url("/copy%20dir/one.txt"));
    QCOMPARE(kept.entries.last().status, QByteArray("HTTP/1.1 412 Precondition Failed"));
    QCOMPARE(share.read(QStringLiteral("copy dir/one.txt")), QByteArray("changed"));
}

void TestDavMethods::copyOfAFolderRefusals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("onto a file") << QByteArray("/dir") << QByteArray("/file.txt")
                                 << QByteArray("412 Precondition Failed");
    // A copy into its own tree would find its copies to copy again.
    QTest::newRow("into its own tree") << QByteArray("/dir") << QByteArray("/dir/deep/copy")
                                       << QByteArray("403 Forbidden");
    QTest::newRow("folder/ into its own tree") << QByteArray("/dir/") << QByteArray("/dir/deep/copy")
                                               << QByteArray("403 Forbidden");
    QTest::newRow("the share into itself") << QByteArray("/.//") << QByteArray("/copy")
                                           << QByteArray("403 Forbidden");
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
    QCOMPARE(tree(share.local()), before);
}

void TestDavMethods::destinationStaysInTheShare_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("to"); // the whole Destination value
    QTest::addColumn<QString>("landed"); // where the file must be in the share

    for (const QByteArray method : {"COPY", "MOVE"}) {
        QTest::addRow("%s, climbing out", method.constData())
            << method << share.url("/../escaped/x.txt") << "escaped/x.txt";
        QTest::addRow("%s, climbing out of a folder", method.constData())
            << method << share.url("/dir/../../../escaped/x.txt") << "escaped/x.txt";
        QTest::addRow("%s, encoded dots", method.constData())
            << method << share.url("/%2e%2e/%2E%2E/escaped/x.txt") << "escaped/x.txt";
        QTest::addRow("%s, path only", method.constData()) << method << QByteArray("/../../escaped/x.txt")
                                                           << "escaped/x.txt";
        QTest::addRow("%s, another server", method.constData())
            << method << QByteArray("http://192.0.2.1:9/../x.txt") << "x.txt";
    }
}

void TestDavMethods::destinationStaysInTheShare()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, to);
    QFETCH(QString, landed);

    QVERIFY(share.makeDir(QStringLiteral("escaped")));
    const RawAnswer a = share.request(method, "/file.txt", {"Destination: " + to});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(share.read(landed), QByteArray("file content"));
    QCOMPARE(tree(share.outside() + QStringLiteral("/escaped")), QStringList());
    QVERIFY(!QFileInfo::exists(share.outside() + QStringLiteral("/x.txt")));
}

void TestDavMethods::refusalsFollowTheProfile_data()
{
    QTest::addColumn<bool>("uploadOff");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("PUT, upload off") << true << QByteArray("PUT") << QByteArray("/new.txt")
                                     << QByteArray("423 Read only");
    QTest::newRow("MKCOL, upload off") << true << QByteArray("MKCOL") << QByteArray("/new")
                                       << QByteArray("423 Read only");
    QTest::newRow("COPY, upload off") << true << QByteArray("COPY") << QByteArray("/file.txt")
                                      << QByteArray("423 Read only");
    QTest::newRow("MOVE, upload off") << true << QByteArray("MOVE") << QByteArray("/file.txt")
                                      << QByteArray("423 Read only");
    QTest::newRow("DELETE, upload off") << true << QByteArray("DELETE") << QByteArray("/file.txt")
                                        << QByteArray("200 File deleted");
    QTest::newRow("DELETE, deleting off") << false << QByteArray("DELETE") << QByteArray("/file.txt")
                                          << QByteArray("423 Read-only");
    QTest::newRow("MOVE, deleting off") << false << QByteArray("MOVE") << QByteArray("/file.txt")
                                        << QByteArray("423 Read-only");
    QTest::newRow("PUT, deleting off") << false << QByteArray("PUT") << QByteArray("/new.txt")
                                       << QByteArray("201 Created");
    for (const bool uploadOff : {true, false}) {
        const char *off = uploadOff ? "upload off" : "deleting off";
        QTest::addRow("LOCK, %s", off) << uploadOff << QByteArray("LOCK") << QByteArray("/file.txt")
                                       << QByteArray("200 Locked");
        QTest::addRow("HEAD, %s", off) << uploadOff << QByteArray("HEAD") << QByteArray("/file.txt")
                                       << QByteArray("200 OK");
        QTest::addRow("UNLOCK, %s", off) << uploadOff << QByteArray("UNLOCK") << QByteArray("/file.txt")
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
    resetShare(s);
    const QStringList before = tree(s.local());
    const bool changes = status.startsWith("20") && (method == "DELETE" || method == "PUT");
    const RawAnswer a = s.request(method, path, {"Destination: " + s.url("/elsewhere.txt")},
                                  method == "PUT" ? QByteArray("body") : QByteArray());
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    if (method == "HEAD")
        QVERIFY(a.hasLine("Content-Length: 12")); // the file's, as GET would send it
    else
        verifyBodiless(a);
    if (!changes)
        QCOMPARE(tree(s.local()), before);
}

QTEST_GUILESS_MAIN(TestDavMethods)
#include "tst_davmethods.moc"
