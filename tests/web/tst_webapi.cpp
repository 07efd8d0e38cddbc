// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"
#include "server/validators.h"
#include "testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// The server side of the web app: its JSON interface against the disk and against the WebDAV
// methods whose rules its changes share (the same change asked both ways answers the same status
// and leaves the same tree), and the files it shows in the browser's own viewers.
class TestWebApi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void listMatchesTheDisk_data();
    void listMatchesTheDisk();
    void listPutsFoldersFirstThenNames_data();
    void listPutsFoldersFirstThenNames();
    void listRefusesWhatIsNoFolderOfTheShare_data();
    void listRefusesWhatIsNoFolderOfTheShare();
    void searchFindsByTheClientsWildcard_data();
    void searchFindsByTheClientsWildcard();
    void searchStreamsWhatItFinds();
    void changesAnswerAsWebDavDoes_data();
    void changesAnswerAsWebDavDoes();
    void changesOnlyFromTheOwnPage_data();
    void changesOnlyFromTheOwnPage();
    void lockedEntriesNeedTheirToken();
    void viewShowsSafeTypesInline_data();
    void viewShowsSafeTypesInline();

private:
    DavShare *shareNamed(const QString &name);
    static void resetShare(const DavShare &s);
    static QJsonObject json(const RawAnswer &answer);
    RawAnswer change(DavShare &s, const QByteArray &endpoint, const QByteArray &body,
                     const QByteArrayList &headers = {});

    // Everything allowed, and no thumbnails.
    DavShare share;
    DavShare readOnly; // upload off
    DavShare noDelete; // deleting off
};

namespace {

// A change without this header is answered 403, as changesOnlyFromTheOwnPage() checks.
const QByteArray appHeader = "X-Tarvolin-App: 1";
// Other body types are answered 415.
const QByteArray jsonType = "Content-Type: application/json";

// Every entry below `folder` with its content, folders with a trailing "/".
QStringList tree(const QString &folder)
{
    QStringList all;
    // Hidden entries are included, so a file left behind under a dotted name would show when two
    // trees are compared.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // Relative paths let trees be compared wherever the share lies on disk.
        const QString relative = QDir(folder).relativeFilePath(it.filePath());
        if (it.fileInfo().isDir()) {
            // The slash keeps an empty folder, "x/", apart from an empty file, "x=".
            all << relative + QStringLiteral("/");
        } else {
            QFile f(it.filePath());
            f.open(QIODevice::ReadOnly);
            all << relative + QStringLiteral("=") + QString::fromUtf8(f.readAll());
        }
    }
    // The iterator promises no order, so the list is sorted before it can be compared.
    all.sort();
    return all;
}

// Leaves "/" as it is, so the server gets a readable path; other reserved characters, such as "&",
// are encoded and cannot end the query item.
QByteArray query(const QString &path)
{
    return QUrl::toPercentEncoding(path, "/");
}

}

// Runs once before the other tests. The three servers then stay up for the whole class, so tests
// share their folders and put them in order themselves with resetShare() or removeAllIn().
void TestWebApi::initTestCase()
{
    Configuration all;
    all.viewMode = 0; // no thumbnails: "thumb" is null for every entry
    QVERIFY(share.start(all));
    Configuration noUpload;
    // The other settings keep their defaults, so a refusal on this share comes from the one right
    // that is off.
    noUpload.uploadEnabled = 0;
    QVERIFY(readOnly.start(noUpload));
    Configuration keep;
    keep.deleteEnabled = 0;
    QVERIFY(noDelete.start(keep));
}

// A name other than the two compared here, such as "all", selects the share that allows
// everything.
DavShare *TestWebApi::shareNamed(const QString &name)
{
    return name == QLatin1String("read-only") ? &readOnly : name == QLatin1String("no delete") ? &noDelete : &share;
}

// Gives a known start: file.txt, other.txt and dir with one.txt and deep/two.txt. The rows of the
// search and change tests name these paths, so an entry added here changes their expected results.
void TestWebApi::resetShare(const DavShare &s)
{
    removeAllIn(s.local());
    QVERIFY(s.write(QStringLiteral("file.txt"), "file content"));
    QVERIFY(s.makeDir(QStringLiteral("dir/deep")));
    QVERIFY(s.write(QStringLiteral("dir/one.txt"), "one"));
    QVERIFY(s.write(QStringLiteral("dir/deep/two.txt"), "two"));
    QVERIFY(s.write(QStringLiteral("other.txt"), "other"));
}

// A body that does not parse gives an empty object, and a warning shows its first 200 bytes. Reads
// from it return defaults, so callers compare with values that differ from the default.
QJsonObject TestWebApi::json(const RawAnswer &answer)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "no JSON:" << error.errorString() << answer.body.left(200);
    return document.object();
}

RawAnswer TestWebApi::change(DavShare &s, const QByteArray &endpoint, const QByteArray &body,
                             const QByteArrayList &headers)
{
    // The two headers a change needs go first and the caller's follow, so a test adds just what is
    // special to it.
    return s.request("POST", "/_/api/" + endpoint, QByteArrayList{appHeader, jsonType} + headers, body);
}

// The position of a name in its row matters: file i is i * 1000 + 1 bytes long, and the first file
// gets the old time.
void TestWebApi::listMatchesTheDisk_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("plain names") << QStringLiteral("plain") << QStringList{"a.txt", "b.bin", "c"};
    // JSON needs an escape for each of these characters; one left raw would make the body fail to
    // parse or change the name.
    QTest::newRow("quotes, backslashes, controls")
        << QStringLiteral("odd") << QStringList{"say \"hi\".txt", "back\\slash", "tab\there", "line\nbreak"};
    // Escapes past the start of a name, at its end, and none in a name of eight bytes.
    QTest::newRow("escapes further in") << QStringLiteral("further")
                                        << QStringList{"12345678\"quote", "1234567\\", "0123456789abcdef\x01",
                                                       "long name without any\tbut this", "\u00e9\u00e9\u00e9\u00e9\"",
                                                       "eight by"};
    // The folder's own name is beyond ASCII too, so the query and the "path" of the answer are
    // tested along with the entries.
    QTest::newRow("beyond ASCII") << QStringLiteral("wörld") << QStringList{"Ärger.txt", "日本.txt", "emoji 😀"};
    // Many listings leave dotted names out; this one must return them.
    QTest::newRow("hidden entries too") << QStringLiteral("dots") << QStringList{".hidden", "shown"};
    // No files at all: the subfolder the test makes is the single entry expected.
    QTest::newRow("empty folder") << QStringLiteral("empty") << QStringList{};
}

void TestWebApi::listMatchesTheDisk()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, names);
    removeAllIn(share.local());
    // Creates the folder on the way, so even the row without names has something to list.
    QVERIFY(share.makeDir(folder + QStringLiteral("/a folder")));
    // Sizes of 1, 1001, 2001 and so on differ within a folder, so a size given to the wrong entry
    // shows.
    for (int i = 0; i < names.size(); ++i)
        QVERIFY(share.write(folder + QLatin1Char('/') + names.at(i), QByteArray(i * 1000 + 1, 'x')));
    // A time long past: the text is made from the entry's own, not the clock's.
    if (!names.isEmpty()) {
        QFile old(share.local(folder + QLatin1Char('/') + names.first()));
        // ReadWrite keeps the content, where WriteOnly would empty the file and change its size.
        // The file has to be open for setFileTime().
        QVERIFY(old.open(QIODevice::ReadWrite));
        // 365 days after the epoch, which is 1971-01-01T00:00:00Z.
        QVERIFY(old.setFileTime(QDateTime::fromSecsSinceEpoch(86400 * 365), QFileDevice::FileModificationTime));
    }

    const RawAnswer answer = share.request("GET", "/_/api/list?path=" + query(QLatin1Char('/') + folder));
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(answer.hasLine("Content-Type: application/json"));
    const QJsonObject document = json(answer);
    // Asked without a closing slash, the server still answers with one: "/plain" comes back as
    // "/plain/".
    QCOMPARE(document.value("path").toString(), QLatin1Char('/') + folder + QLatin1Char('/'));
    // A missing member reads as false, so these checks also prove that the three rights are
    // present.
    QCOMPARE(document.value("rights").toObject().value("upload").toBool(), true);
    QCOMPARE(document.value("rights").toObject().value("delete").toBool(), true);
    QCOMPARE(document.value("rights").toObject().value("folders").toBool(), true);

    QStringList listed;
    for (const QJsonValue &value : document.value("entries").toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value("name").toString();
        // The name goes back from JSON to the disk, so a wrongly escaped one leads to no file and
        // fails just below.
        const QFileInfo disk(share.local(folder + QLatin1Char('/') + name));
        QVERIFY2(disk.exists(), qPrintable(name));
        QCOMPARE(entry.value("type").toString(), QString(disk.isDir() ? "folder" : "file"));
        // Sizes are compared for files alone, since the size of a folder depends on the file
        // system.
        if (disk.isFile())
            QCOMPARE(qint64(entry.value("size").toDouble()), disk.size());
        // The text carries whole seconds, so the disk's time is cut to seconds before the
        // comparison.
        QCOMPARE(QDateTime::fromString(entry.value("mtime").toString(), Qt::ISODate),
                 QDateTime::fromSecsSinceEpoch(disk.lastModified().toSecsSinceEpoch(), Qt::UTC));
        // Checked apart from the value: a text without the Z would be read as local time, which
        // equals UTC on some machines.
        QVERIFY(entry.value("mtime").toString().endsWith(QLatin1Char('Z')));
        QVERIFY(entry.value("thumb").isNull());
        // A folder has no entity tag. A file's must be the one Validators::entityTag() makes from
        // the same file on disk.
        if (disk.isDir())
            QVERIFY(entry.value("etag").isNull());
        else
            QCOMPARE(entry.value("etag").toString().toUtf8(), Validators::entityTag(disk));
        listed << name;
    }
    QStringList expected = names;
    expected << QStringLiteral("a folder");
    expected.sort();
    // Sorting both sides leaves the order out of this test; listPutsFoldersFirstThenNames() checks
    // it.
    listed.sort();
    QCOMPARE(listed, expected);
}

void TestWebApi::listPutsFoldersFirstThenNames_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");

    // Upper case sorts before "_" and that before lower case, so the files should come as 0, B, _,
    // a, a.txt, b, ~, after the folders Alpha, _ folder, b folder.
    QTest::newRow("ASCII") << QStringList{"b folder", "Alpha", "_ folder"} << QStringList{"b", "B", "a", "_", "0", "~", "a.txt"};
    // These names share "same first sixte", so a comparison of sixteen bytes cannot decide. A name
    // that is the start of another comes first: "sixtee", "sixteen", "sixteen-a", "sixteen-ab",
    // "sixteen-b".
    QTest::newRow("alike beyond their first sixteen bytes")
        << QStringList{"same first sixteen-d", "same first sixteen-c"}
        << QStringList{"same first sixteen-b", "same first sixteen-a", "same first sixteen", "same first sixtee",
                       "same first sixteen-ab", "same first sixteen-\u00e9", "same first sixteen-\u00e9\u00e9"};
    // QString compares UTF-16 code units: a character beyond U+FFFF (a surrogate pair) comes
    // before those from U+E000 up, though its code point is larger.
    QTest::newRow("beyond U+FFFF") << QStringList{"\U0001F600 folder", "\uFF01 folder", "a folder"}
                                   << QStringList{"x\U0001F600", "x\uFF01", "x\uE000", "x\uFFFD", "x\u00e9",
                                                  "x\u65e5", "x\uD7FB", "x\U00010000", "x",
                                                  "same first sixteen-\U0001F600", "same first sixteen-\uFF01",
                                                  "same first sixteen-\uE000z"};
}

void TestWebApi::listPutsFoldersFirstThenNames()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    removeAllIn(share.local());
    for (const QString &name : folders)
        QVERIFY(share.makeDir(QStringLiteral("order/") + name));
    for (const QString &name : files)
        QVERIFY(share.write(QStringLiteral("order/") + name, "x"));

    const RawAnswer answer = share.request("GET", "/_/api/list?path=/order/");
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QStringList listed;
    for (const QJsonValue &value : json(answer).value("entries").toArray())
        listed << value.toObject().value("name").toString();
    // QString's own order is the reference. The bytes of UTF-8 would give another: U+10000 starts
    // with F0 and comes after the EE of U+E000, while its surrogate D800 comes before E000.
    folders.sort();
    files.sort();
    // The answer's list is left unsorted here, as its order is what is tested.
    QCOMPARE(listed, folders + files);
}

void TestWebApi::listRefusesWhatIsNoFolderOfTheShare_data()
{
    QTest::addColumn<QByteArray>("path");

    QTest::newRow("missing") << QByteArray("/nothing/");
    // The name exists, so this row shows that a file is refused as well as a missing entry.
    QTest::newRow("a file") << QByteArray("/file.txt");
    // The leading ".." segments have nowhere to go above the root, so the path means
    // "/share-elsewhere" inside the share, which does not exist.
    QTest::newRow("dot segments stay inside, to a missing name") << QByteArray("/../../share-elsewhere");
}

void TestWebApi::listRefusesWhatIsNoFolderOfTheShare()
{
    QFETCH(QByteArray, path);
    // Puts file.txt in place; without it the "a file" row would be one more missing name.
    resetShare(share);
    const RawAnswer answer = share.request("GET", "/_/api/list?path=" + path);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
    // The refusal has a JSON body too, and it repeats the status of the first line.
    QCOMPARE(json(answer).value("status").toInt(), 404);
}

void TestWebApi::searchFindsByTheClientsWildcard_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<QStringList>("found");

    // Expected paths are written in sorted order, because the test sorts the answer before
    // comparing.
    QTest::newRow("suffix, whole tree") << QByteArray("/") << QByteArray("*.txt")
                                        << QStringList{"/dir/deep/two.txt", "/dir/one.txt", "/file.txt", "/other.txt"};
    QTest::newRow("below a folder") << QByteArray("/dir/") << QByteArray("*.txt")
                                    << QStringList{"/dir/deep/two.txt", "/dir/one.txt"};
    // A pattern without wildcards matches inside a name: "EE" is found in "deep". The file two.txt
    // below it is no hit, so the name is matched and not the path. A folder's path ends with "/".
    QTest::newRow("anywhere in the name, case ignored") << QByteArray("/") << QByteArray("EE")
                                                        << QStringList{"/dir/deep/"};
    // "o", any character, "e." is found in "one.txt". "two.txt" has an "o" where the "e" should
    // be, and "other.txt" has "the" followed by "r" and not by the dot.
    QTest::newRow("one character and a set") << QByteArray("/") << QByteArray("[ot]?e.")
                                             << QStringList{"/dir/one.txt"};
}

void TestWebApi::searchFindsByTheClientsWildcard()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, pattern);
    QFETCH(QStringList, found);
    resetShare(share);
    // The pattern is encoded because "?" and "[" have meanings of their own in a URL.
    const RawAnswer answer =
        share.request("GET", "/_/api/search?path=" + path + "&q=" + QUrl::toPercentEncoding(QString::fromUtf8(pattern)));
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    const QJsonObject document = json(answer);
    QStringList paths;
    for (const QJsonValue &value : document.value("entries").toArray()) {
        const QJsonObject entry = value.toObject();
        paths << entry.value("path").toString();
        // mid(1) drops the leading slash, as local() is given names relative to the share.
        const QFileInfo disk(share.local(entry.value("path").toString().mid(1)));
        QCOMPARE(entry.value("type").toString(), QString(disk.isDir() ? "folder" : "file"));
        if (disk.isFile())
            QCOMPARE(qint64(entry.value("size").toDouble()), disk.size());
    }
    paths.sort();
    QCOMPARE(paths, found);
    // The default is true, so an answer without "truncated" fails here and does not pass for
    // false.
    QCOMPARE(document.value("truncated").toBool(true), false);
}

void TestWebApi::searchStreamsWhatItFinds()
{
    // A hit in the first folder, then a tree that takes the walk a while, then a hit in the last.
    removeAllIn(share.local());
    // The names a, m and z put the two hits at the ends of a walk that goes by name.
    QVERIFY(share.makeDir(QStringLiteral("a")) && share.makeDir(QStringLiteral("z")));
    QVERIFY(share.write(QStringLiteral("a/hit-first.txt"), "first"));
    // 40 folders of 3000 files make 120000 names, none of which contains "hit".
    for (int i = 0; i < 40; ++i)
        QVERIFY(TestSupport::makeEmptyFiles(share.local(QStringLiteral("m/%1").arg(i)), "file-", 3000));
    QVERIFY(share.write(QStringLiteral("z/hit-last.txt"), "last"));

    RawConnection c;
    // A raw connection lets the test look at the bytes received so far while the answer is still
    // under way.
    QVERIFY(c.open(share.port()));
    c.send(share.requestBytes("GET", "/_/api/search?path=/&q=hit", {}, QByteArray()));
    // Returns as soon as the first hit arrives; ten seconds is the limit and not a fixed delay.
    QVERIFY(QTest::qWaitFor([&] { return c.pending().contains("hit-first"); }, 10000));
    // "0" on a line of its own followed by an empty line ends a chunked body, so its absence shows
    // that the answer is still unfinished.
    QVERIFY2(!c.pending().contains("hit-last") && !c.pending().contains("\r\n0\r\n\r\n"),
             "the first entry comes while the walk goes on");
    // Waits for the rest, so the document can be parsed whole and not in part.
    const RawAnswer streamed = c.answer(30000);
    QCOMPARE(streamed.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(streamed.hasLine("Transfer-Encoding: chunked"));
    QJsonArray entries = json(streamed).value("entries").toArray();
    QCOMPARE(entries.size(), 2);
    // The second entry is the hit in z, which shows that the walk went on to the end after the
    // first was sent.
    QCOMPARE(entries.at(1).toObject().value("path").toString(), QString("/z/hit-last.txt"));
    QCOMPARE(json(streamed).value("truncated").toBool(true), false);

    // Past the bound: as many as it takes, and the document says there were more.
    const RawAnswer bounded = share.request("GET", "/_/api/search?path=/&q=file-*");
    entries = json(bounded).value("entries").toArray();
    // 120000 names match, and the answer stops at 1000.
    QCOMPARE(entries.size(), 1000);
    QVERIFY(entries.at(999).toObject().value("path").toString().startsWith("/m/"));
    // Here the default is false, the opposite of the check above, so a missing member fails again.
    QCOMPARE(json(bounded).value("truncated").toBool(false), true);
    removeAllIn(share.local());
}

void TestWebApi::changesAnswerAsWebDavDoes_data()
{
    // Each row states one change twice: endpoint and body for the JSON interface, then method,
    // target, destination and overwrite for WebDAV. The status holds for both and includes the
    // reason phrase.
    QTest::addColumn<QString>("profile");
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("destination"); // a path, or empty for none
    QTest::addColumn<QByteArray>("overwrite");
    QTest::addColumn<QByteArray>("status");

    const QString all = QStringLiteral("all");
    const QString ro = QStringLiteral("read-only");
    const QString nd = QStringLiteral("no delete");
    // "/new" does not exist either, so both ways must create the missing parent.
    QTest::newRow("mkdir with parents") << all << QByteArray("mkdir") << QByteArray(R"({"path": "/new/deeper"})")
                                        << QByteArray("MKCOL") << QByteArray("/new/deeper") << QByteArray() << QByteArray()
                                        << QByteArray("201 Created");
    QTest::newRow("mkdir, upload off") << ro << QByteArray("mkdir") << QByteArray(R"({"path": "/new"})")
                                       << QByteArray("MKCOL") << QByteArray("/new") << QByteArray() << QByteArray()
                                       << QByteArray("403 Forbidden");
    QTest::newRow("delete a file") << all << QByteArray("delete") << QByteArray(R"({"path": "/file.txt"})")
                                   << QByteArray("DELETE") << QByteArray("/file.txt") << QByteArray() << QByteArray()
                                   << QByteArray("200 File deleted");
    QTest::newRow("delete a tree") << all << QByteArray("delete") << QByteArray(R"({"path": "/dir"})")
                                   << QByteArray("DELETE") << QByteArray("/dir") << QByteArray() << QByteArray()
                                   << QByteArray("200 Dir deleted");
    // The root is refused although this share allows deleting.
    QTest::newRow("delete the share") << all << QByteArray("delete") << QByteArray(R"({"path": "/"})")
                                      << QByteArray("DELETE") << QByteArray("/") << QByteArray() << QByteArray()
                                      << QByteArray("403 Forbidden");
    QTest::newRow("delete, deleting off") << nd << QByteArray("delete") << QByteArray(R"({"path": "/file.txt"})")
                                          << QByteArray("DELETE") << QByteArray("/file.txt") << QByteArray()
                                          << QByteArray() << QByteArray("403 Forbidden");
    // The body has the dot segments while the WebDAV target has the plain path; both must remove
    // the same file.
    QTest::newRow("delete, dot segments stay inside")
        << all << QByteArray("delete") << QByteArray(R"({"path": "/../../file.txt"})") << QByteArray("DELETE")
        << QByteArray("/file.txt") << QByteArray() << QByteArray() << QByteArray("200 File deleted");
    QTest::newRow("move a file") << all << QByteArray("move") << QByteArray(R"({"from": "/file.txt", "to": "/dir/moved.txt"})")
                                 << QByteArray("MOVE") << QByteArray("/file.txt") << QByteArray("/dir/moved.txt")
                                 << QByteArray() << QByteArray("201 Created");
    // With neither a header nor a member about overwriting, an existing target is replaced, and
    // the answer is 204 where a new name gives 201.
    QTest::newRow("move over a file") << all << QByteArray("move")
                                      << QByteArray(R"({"from": "/file.txt", "to": "/other.txt"})") << QByteArray("MOVE")
                                      << QByteArray("/file.txt") << QByteArray("/other.txt") << QByteArray()
                                      << QByteArray("204 No Content");
    // "overwrite": false in the body stands for the header "Overwrite: F".
    QTest::newRow("move, overwrite false") << all << QByteArray("move")
                                           << QByteArray(R"({"from": "/file.txt", "to": "/other.txt", "overwrite": false})")
                                           << QByteArray("MOVE") << QByteArray("/file.txt") << QByteArray("/other.txt")
                                           << QByteArray("F") << QByteArray("412 Name exists");
    QTest::newRow("move into its own tree") << all << QByteArray("move") << QByteArray(R"({"from": "/dir", "to": "/dir/deep/x"})")
                                            << QByteArray("MOVE") << QByteArray("/dir") << QByteArray("/dir/deep/x")
                                            << QByteArray() << QByteArray("403 Forbidden");
    // Unlike mkdir, a move does not create the parent it lacks.
    QTest::newRow("move into a missing folder") << all << QByteArray("move")
                                                << QByteArray(R"({"from": "/file.txt", "to": "/no/file.txt"})")
                                                << QByteArray("MOVE") << QByteArray("/file.txt")
                                                << QByteArray("/no/file.txt") << QByteArray() << QByteArray("409 Conflict");
    // Refused although /x.txt is free, so the right to delete is needed for the move itself and
    // not just for replacing a target.
    QTest::newRow("move, deleting off") << nd << QByteArray("move")
                                        << QByteArray(R"({"from": "/file.txt", "to": "/x.txt"})") << QByteArray("MOVE")
                                        << QByteArray("/file.txt") << QByteArray("/x.txt") << QByteArray()
                                        << QByteArray("403 Forbidden");
    QTest::newRow("copy a file") << all << QByteArray("copy") << QByteArray(R"({"from": "/file.txt", "to": "/dir/copy.txt"})")
                                 << QByteArray("COPY") << QByteArray("/file.txt") << QByteArray("/dir/copy.txt")
                                 << QByteArray() << QByteArray("201 Created");
    QTest::newRow("copy a tree") << all << QByteArray("copy") << QByteArray(R"({"from": "/dir", "to": "/dir2"})")
                                 << QByteArray("COPY") << QByteArray("/dir") << QByteArray("/dir2") << QByteArray()
                                 << QByteArray("201 Created");
    // The target exists and would be replaced. The answer is 412, where a move on this share gives
    // 403.
    QTest::newRow("copy over a file, deleting off")
        << nd << QByteArray("copy") << QByteArray(R"({"from": "/file.txt", "to": "/other.txt"})") << QByteArray("COPY")
        << QByteArray("/file.txt") << QByteArray("/other.txt") << QByteArray() << QByteArray("412 Precondition Failed");
    QTest::newRow("copy, upload off") << ro << QByteArray("copy") << QByteArray(R"({"from": "/file.txt", "to": "/x.txt"})")
                                      << QByteArray("COPY") << QByteArray("/file.txt") << QByteArray("/x.txt")
                                      << QByteArray() << QByteArray("403 Forbidden");
    // The JSON path is the plain name, so "%20" in it is three characters. The Destination is a
    // URL and needs "#" as %23 and "%" as %25, which turns "%20" into "%2520".
    QTest::newRow("copy, a name with a hash and a percent")
        << all << QByteArray("copy") << QByteArray(R"({"from": "/file.txt", "to": "/a#b%20c.txt"})") << QByteArray("COPY")
        << QByteArray("/file.txt") << QByteArray("/a%23b%2520c.txt") << QByteArray() << QByteArray("201 Created");
}

void TestWebApi::changesAnswerAsWebDavDoes()
{
    QFETCH(QString, profile);
    QFETCH(QByteArray, endpoint);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, destination);
    QFETCH(QByteArray, overwrite);
    QFETCH(QByteArray, status);
    DavShare &s = *shareNamed(profile);

    // Both requests must start from the same tree; the second reset below undoes what the WebDAV
    // request changed.
    resetShare(s);
    QByteArrayList headers;
    // The header carries a full URL, host and port included, while the JSON body names just a
    // path.
    if (!destination.isEmpty())
        headers << "Destination: " + s.url(destination);
    if (!overwrite.isEmpty())
        headers << "Overwrite: " + overwrite;
    const RawAnswer dav = s.request(method, target, headers, QByteArray(""));
    QCOMPARE(dav.statusLine, "HTTP/1.1 " + status);
    // Recorded before the second reset, as the final comparison needs it.
    const QStringList davTree = tree(s.local());

    resetShare(s);
    const RawAnswer api = change(s, endpoint, body);
    QCOMPARE(api.statusLine, "HTTP/1.1 " + status);
    const QJsonObject document = json(api);
    // "201 Created" splits into 201 for "status" and, past the space, "Created" for "message".
    QCOMPARE(document.value("status").toInt(), status.left(3).toInt());
    QCOMPARE(document.value("message").toString(), QString::fromUtf8(status.mid(4)));
    if (status.startsWith("207"))
        QCOMPARE(document.value("failed").toArray().size(), 0);
    // Equal statuses are not enough: names and contents left on disk must agree too. For a refused
    // change this means two untouched trees.
    QCOMPARE(tree(s.local()), davTree);
}

void TestWebApi::changesOnlyFromTheOwnPage_data()
{
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("another site's Origin") << QByteArrayList{appHeader, jsonType, "Origin: http://elsewhere.example"}
                                           << QByteArray("403 Forbidden");
    // Same host but another port, which makes it a different origin.
    QTest::newRow("another port of this host") << QByteArrayList{appHeader, jsonType, "Origin: http://127.0.0.1:1"}
                                               << QByteArray("403 Forbidden");
    // This request has no Origin at all, so the missing app header alone has to cause the refusal.
    QTest::newRow("no app header") << QByteArrayList{jsonType} << QByteArray("403 Forbidden");
    // A page elsewhere can send this type with a plain HTML form, without asking the server first.
    QTest::newRow("a form's body") << QByteArrayList{appHeader, "Content-Type: application/x-www-form-urlencoded"}
                                   << QByteArray("415 Unsupported Media Type");
    QTest::newRow("text") << QByteArrayList{appHeader, "Content-Type: text/plain"}
                          << QByteArray("415 Unsupported Media Type");
}

void TestWebApi::changesOnlyFromTheOwnPage()
{
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, status);
    resetShare(share);
    const RawAnswer answer = share.request("POST", "/_/api/delete", headers, R"({"path": "/file.txt"})");
    QCOMPARE(answer.statusLine, "HTTP/1.1 " + status);
    // The refusal has to come before the change, so the file must still be there.
    QVERIFY(QFileInfo::exists(share.local(QStringLiteral("file.txt"))));
    // The same request from the page itself.
    const QByteArrayList own{appHeader, jsonType, "Origin: http://127.0.0.1:" + QByteArray::number(share.port())};
    // Succeeds with the same path and body, which shows that the refusal above came from the
    // headers. It also needs the file that the refused request left in place.
    QCOMPARE(share.request("POST", "/_/api/delete", own, R"({"path": "/file.txt"})").statusLine,
             QByteArray("HTTP/1.1 200 File deleted"));
}

void TestWebApi::lockedEntriesNeedTheirToken()
{
    resetShare(share);
    const QByteArray lockInfo = "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope>"
                                "<D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
    // The lock lasts 600 seconds, far longer than the requests below, so it cannot run out between
    // them.
    const RawAnswer locked = share.request("LOCK", "/dir/one.txt", {"Timeout: Second-600"}, lockInfo);
    QCOMPARE(locked.statusLine, QByteArray("HTTP/1.1 200 Locked"));
    const int at = locked.head.indexOf("Lock-Token: <");
    QVERIFY(at >= 0);
    // "Lock-Token: <" is 13 characters long. With the match at 100 and ">" at 150, the token is
    // the 37 characters from 113 to 149.
    const QByteArray token = locked.head.mid(at + 13, locked.head.indexOf('>', at) - at - 13);

    // The lock is on a file inside the folder, and still the whole folder cannot be deleted.
    QCOMPARE(change(share, "delete", R"({"path": "/dir"})").statusLine, QByteArray("HTTP/1.1 423 Locked"));
    QCOMPARE(change(share, "move", R"({"from": "/dir/one.txt", "to": "/moved.txt"})").statusLine,
             QByteArray("HTTP/1.1 423 Locked"));
    // Neither refused request may have removed or moved the locked file, or the last deletion
    // would have nothing to act on.
    QVERIFY(QFileInfo::exists(share.local(QStringLiteral("dir/one.txt"))));
    // The token goes in angle brackets inside parentheses, as WebDAV's If header writes a state
    // token.
    QCOMPARE(change(share, "delete", R"({"path": "/dir/one.txt"})", {"If: (<" + token + ">)"}).statusLine,
             QByteArray("HTTP/1.1 200 File deleted"));
}

void TestWebApi::viewShowsSafeTypesInline_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArray>("disposition");
    QTest::addColumn<QByteArray>("type"); // empty: none
    QTest::addColumn<bool>("sandboxed");

    QTest::newRow("picture") << QStringLiteral("a.jpg") << QByteArray("?view") << QByteArray("inline")
                             << QByteArray("image/jpeg") << false;
    // The type is found from the suffix whatever its case.
    QTest::newRow("picture, upper case") << QStringLiteral("B.PNG") << QByteArray("?view") << QByteArray("inline")
                                         << QByteArray("image/png") << false;
    QTest::newRow("video") << QStringLiteral("v.webm") << QByteArray("?view") << QByteArray("inline")
                           << QByteArray("video/webm") << false;
    QTest::newRow("audio") << QStringLiteral("s.mp3") << QByteArray("?view") << QByteArray("inline")
                           << QByteArray("audio/mpeg") << false;
    QTest::newRow("PDF") << QStringLiteral("d.pdf") << QByteArray("?view") << QByteArray("inline")
                         << QByteArray("application/pdf") << false;
    QTest::newRow("text") << QStringLiteral("n.txt") << QByteArray("?view") << QByteArray("inline")
                          << QByteArray("text/plain; charset=UTF-8") << false;
    // Without "view" the same picture keeps its type and is offered as a download.
    QTest::newRow("a picture without view") << QStringLiteral("a.jpg") << QByteArray() << QByteArray("attachment")
                                            << QByteArray("image/jpeg") << false;
    // An SVG can carry script that would run with the rights of the page's origin, so "view" does
    // not open it inline and the answer is sandboxed as well.
    QTest::newRow("SVG stays an attachment") << QStringLiteral("i.svg") << QByteArray("?view")
                                             << QByteArray("attachment") << QByteArray("image/svg+xml; charset=utf-8") << true;
    QTest::newRow("XML stays an attachment") << QStringLiteral("x.xml") << QByteArray("?view")
                                             << QByteArray("attachment") << QByteArray("application/xml; charset=utf-8") << true;
    QTest::newRow("script stays an attachment") << QStringLiteral("s.js") << QByteArray("?view")
                                                << QByteArray("attachment") << QByteArray("application/javascript; charset=utf-8") << true;
    // An unknown suffix gets no Content-Type, and no sandbox either.
    QTest::newRow("unknown stays an attachment") << QStringLiteral("u.bin") << QByteArray("?view")
                                                 << QByteArray("attachment") << QByteArray() << false;
    // "view" counts as a query item wherever it stands, also with "=" and an empty value.
    QTest::newRow("with other query items") << QStringLiteral("a.jpg") << QByteArray("?x=1&view=")
                                            << QByteArray("inline") << QByteArray("image/jpeg") << false;
}

void TestWebApi::viewShowsSafeTypesInline()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, disposition);
    QFETCH(QByteArray, type);
    QFETCH(bool, sandboxed);
    // The share is not reset between rows; a repeated name such as a.jpg is written again with the
    // same content.
    QVERIFY(share.write(name, "content"));
    const RawAnswer answer = share.request("GET", "/" + name.toUtf8() + query);
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(answer.body, QByteArray("content"));
    // The file name is part of the compared line, and the received head is printed when it does
    // not match.
    QVERIFY2(answer.hasLine("Content-Disposition: " + disposition + "; filename=\"" + name.toUtf8() + '"'),
             answer.head.constData());
    // Tells the browser not to guess a type from the content, which matters most for the row that
    // has none.
    QVERIFY(answer.hasLine("X-Content-Type-Options: nosniff"));
    // Compares both ways: the header must be there for SVG, XML and script, and absent for the
    // other rows.
    QCOMPARE(answer.hasLine("Content-Security-Policy: sandbox"), sandboxed);
    // An empty type in the row means that the header must be missing, not that it is empty.
    if (type.isEmpty())
        QVERIFY(!answer.head.contains("Content-Type:"));
    else
        QVERIFY2(answer.hasLine("Content-Type: " + type), answer.head.constData());
}

QTEST_GUILESS_MAIN(TestWebApi)
#include "tst_webapi.moc"
