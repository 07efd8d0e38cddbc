// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"
#include "server/validators.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a WebDAV client learns from PROPFIND: one level per answer (a folder heading its
// children), hrefs of this server, the three properties, and an XML document its reader accepts.
class TestPropFind : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs these slots in the order declared here, and some cases depend on it:
    // largeListingComesWhole() adds a folder to the common share, which would upset the exact root
    // listing and the folder test in the cases before it. A case that changes the share belongs
    // behind them or needs a DavShare of its own.
    void initTestCase();
    void depthAndSlashChooseEntryOrChildren_data();
    void depthAndSlashChooseEntryOrChildren();
    void infiniteDepthIsRefused();
    void entriesCarryTheThreeProperties();
    void namespacePrefixFollowsTheBody_data();
    void namespacePrefixFollowsTheBody();
    void dateTextIgnoresLocaleAndTimeZone_data();
    void dateTextIgnoresLocaleAndTimeZone();
    void foldersOffListsFilesOnly();
    void bodyThatIsNoXmlIsRefused_data();
    void bodyThatIsNoXmlIsRefused();
    void namedPropertiesAndTheMissingOnes_data();
    void namedPropertiesAndTheMissingOnes();
    void largeListingComesWhole();
    void mixedFolderComesByteForByte();

private:
    // Fills a share with the files every case here looks at.
    static void fill(const DavShare &share);
    // Turns paths into the full hrefs the given server answers with, keeping their order, so that
    // a comparison also checks the sorting.
    QByteArrayList hrefs(DavShare &share, const QByteArrayList &paths) const;

    // Filled and started once in initTestCase() and then used by every case that needs neither its
    // own configuration nor its own environment.
    DavShare share;
};

namespace {

// Given in UTC, so the instant is the same wherever the test runs; as seconds since 1970 it is
// 1359709384, the value mixedFolderComesByteForByte() gives its "Zeta" file.
const QDateTime stamp(QDate(2013, 2, 1), QTime(9, 3, 4), Qt::UTC);
// The same instant as the server has to write it: the day of the month without a leading zero, the
// time with one, and the zone as GMT.
const QByteArray stampText("Fri, 1 Feb 2013 09:03:04 GMT");

// An empty depth sends no Depth header at all, which the server answers differently from Depth 0
// or 1; the "no depth" rows rely on that.
RawAnswer propfind(DavShare &share, const QByteArray &path, const QByteArray &depth,
                   const QByteArray &body = QByteArray())
{
    QByteArrayList headers;
    if (!depth.isEmpty())
        headers << "Depth: " + depth;
    return share.request("PROPFIND", path, headers, body);
}

}

// QVERIFY returns only from the function it stands in, so a failure here is recorded for the
// running case while the caller goes on with its next line.
void TestPropFind::fill(const DavShare &share)
{
    // Three bytes long: the cases that look for a getcontentlength of 3 depend on this content.
    QVERIFY(share.write(QStringLiteral("B.txt"), "bee"));
    // This name and the two after it need percent-encoding in an href: the blank becomes %20, the
    // ampersand %26, and the two UTF-8 bytes of the umlaut %C3%BC.
    QVERIFY(share.write(QStringLiteral("a b.txt"), "blank"));
    QVERIFY(share.write(QStringLiteral("a&b.txt"), "amp"));
    QVERIFY(share.write(QString::fromUtf8("\xc3\xbc.txt"), "umlaut"));
    // Left out of the folder listings, yet answered when its path is asked for directly; the depth
    // cases check both.
    QVERIFY(share.write(QStringLiteral(".hidden"), "hidden"));
    QVERIFY(share.makeDir(QStringLiteral("sub")));
    QVERIFY(share.write(QStringLiteral("sub/inner.txt"), "inner"));
    // The time is set after the content is written, as a later write would replace it. ReadWrite
    // opens the file without emptying it, so its three bytes stay.
    QFile stamped(share.local(QStringLiteral("B.txt")));
    QVERIFY(stamped.open(QIODevice::ReadWrite));
    QVERIFY(stamped.setFileTime(stamp, QFileDevice::FileModificationTime));
}

QByteArrayList TestPropFind::hrefs(DavShare &s, const QByteArrayList &paths) const
{
    QByteArrayList all;
    for (const QByteArray &p : paths)
        all << s.url(p);
    return all;
}

void TestPropFind::initTestCase()
{
    // The files are in place before the server starts. If this function fails, Qt Test runs none
    // of the cases.
    fill(share);
    Configuration open;
    QVERIFY(share.start(open));
}

void TestPropFind::depthAndSlashChooseEntryOrChildren_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("depth");
    QTest::addColumn<QByteArrayList>("expected"); // hrefs' paths; empty: 404

    // Sorted by name, case-sensitive; hidden entries are left out; names are percent-encoded.
    // With Depth 1 the folder itself comes first, its href ending in "/".
    const QByteArrayList rootChildren{"/B.txt", "/a%20b.txt", "/a%26b.txt", "/sub", "/%C3%BC.txt"};
    // Depth 0 answers for the named entry alone, so the root comes back without any of its
    // children.
    QTest::newRow("root, depth 0") << QByteArray("/") << QByteArray("0") << QByteArrayList{"/"};
    QTest::newRow("root, depth 1") << QByteArray("/") << QByteArray("1") << QByteArrayList{"/"} + rootChildren;
    // Without a Depth header a path ending in "/" means the children only: the folder does not
    // head the list as it does with Depth 1.
    QTest::newRow("root, no depth") << QByteArray("/") << QByteArray() << rootChildren;
    // The request has no final slash, but the folder's own href in the answer does, the same as
    // for "/sub/" in the next row.
    QTest::newRow("folder, depth 1") << QByteArray("/sub") << QByteArray("1")
                                     << QByteArrayList{"/sub/", "/sub/inner.txt"};
    QTest::newRow("folder/, depth 1") << QByteArray("/sub/") << QByteArray("1")
                                      << QByteArrayList{"/sub/", "/sub/inner.txt"};
    // The other way round with Depth 0: the request ends in a slash and the href comes back
    // without it.
    QTest::newRow("folder/, depth 0") << QByteArray("/sub/") << QByteArray("0") << QByteArrayList{"/sub"};
    // Without a Depth header the slash decides: "/sub" is answered with the folder itself, "/sub/"
    // in the next row with what is inside.
    QTest::newRow("folder, no depth") << QByteArray("/sub") << QByteArray() << QByteArrayList{"/sub"};
    QTest::newRow("folder/, no depth") << QByteArray("/sub/") << QByteArray() << QByteArrayList{"/sub/inner.txt"};
    QTest::newRow("file, depth 0") << QByteArray("/B.txt") << QByteArray("0") << QByteArrayList{"/B.txt"};
    QTest::newRow("blank in the name") << QByteArray("/a%20b.txt") << QByteArray("0")
                                       << QByteArrayList{"/a%20b.txt"};
    QTest::newRow("non-ASCII name") << QByteArray("/%C3%BC.txt") << QByteArray("0")
                                    << QByteArrayList{"/%C3%BC.txt"};
    QTest::newRow("hidden file named directly") << QByteArray("/.hidden") << QByteArray("0")
                                                << QByteArrayList{"/.hidden"};
    // One folder down and three steps up: the steps beyond the root are dropped, and the answer is
    // the root's own entry rather than an error.
    QTest::newRow("climbing out stays at the root") << QByteArray("/sub/../../..") << QByteArray("0")
                                                    << QByteArrayList{"/"};
    // The empty list is the mark for a 404, so no row can use it to stand for a folder without
    // entries.
    QTest::newRow("missing") << QByteArray("/nothing") << QByteArray("0") << QByteArrayList();
}

void TestPropFind::depthAndSlashChooseEntryOrChildren()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, depth);
    QFETCH(QByteArrayList, expected);

    const RawAnswer a = propfind(share, path, depth);
    // The missing entry's answer has to state a length of 0, so that a client on a kept connection
    // knows that no body follows.
    if (expected.isEmpty()) {
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 404 Not Found"));
        QVERIFY(a.hasLine("Content-Length: 0"));
        return;
    }
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QVERIFY(a.hasLine("Content-Type: text/xml; charset=\"utf-8\""));
    // The length counts the bytes of the body, not its characters; a wrong one would make a client
    // wait for more or cut the document short.
    QVERIFY(a.hasLine("Content-Length: " + QByteArray::number(a.body.size())));
    const Multistatus m = parseMultistatus(a.body);
    QVERIFY2(m.wellFormed, a.body.constData());
    // Compares whole lists: a missing, additional or misplaced entry fails, not just a wrong name.
    QCOMPARE(m.hrefs(), hrefs(share, expected));
}

void TestPropFind::infiniteDepthIsRefused()
{
    // The value of the Depth header is matched without regard to case, so both spellings get the
    // same refusal.
    for (const QByteArray depth : {"infinity", "Infinity"}) {
        const RawAnswer a = propfind(share, "/", depth);
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 403 Forbidden"));
        // The element names the precondition that WebDAV defines for this case, which tells a
        // client to ask level by level instead.
        QCOMPARE(a.body, QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
                                    "<D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>"));
        QVERIFY(a.hasLine("Content-Length: " + QByteArray::number(a.body.size())));
    }
}

void TestPropFind::entriesCarryTheThreeProperties()
{
    // With Depth 1 one answer holds the root and its children, so the loop sees files and folders
    // alike.
    const Multistatus m = parseMultistatus(propfind(share, "/", "1").body);
    QVERIFY(m.wellFormed);
    for (const DavEntry &e : m.entries) {
        // What is a folder is told from the href: the root ends in "/" and "/sub" is the only
        // folder among its children. A further folder made in fill() has to be added here.
        const bool folder = e.href.endsWith("/sub") || e.href.endsWith('/');
        QCOMPARE(e.collection, folder);
        QCOMPARE(e.status, QByteArray("HTTP/1.1 200 OK"));
        // path() decodes the href and mid(1) drops the leading slash: "/a%20b.txt" becomes "a
        // b.txt". The root's "/" leaves an empty name.
        const QString name = QUrl::fromEncoded(e.href).path().mid(1);
        const QFileInfo info(share.local(name));
        // This holds for folders too: their length is the size the file system reports for the
        // directory itself.
        QCOMPARE(e.length, QByteArray::number(info.size()));
        // Qt 6 reads an RFC 2822 date's zone only in the numeric form, which for GMT is +0000.
        QVERIFY2(e.modified.endsWith(" GMT"), e.modified.constData());
        // "Fri, 1 Feb 2013 09:03:04 GMT" becomes "Fri, 1 Feb 2013 09:03:04 +0000". The check for
        // GMT before it makes sure that the three characters cut off are the zone.
        const QString modified = QString::fromLatin1(e.modified.chopped(3) + "+0000");
        // Compared in whole seconds, because the text carries no fraction while the file system's
        // time may have one.
        QVERIFY2(QDateTime::fromString(modified, Qt::RFC2822Date).toSecsSinceEpoch()
                     == info.lastModified().toSecsSinceEpoch(),
                 e.modified.constData());
    }
    // The raw text is checked from here on, since the parsed entries do not tell an empty element
    // from one that is left out.
    const RawAnswer root = propfind(share, "/", "0");
    QVERIFY(root.body.contains("<resourcetype><collection/></resourcetype>"));
    const RawAnswer file = propfind(share, "/B.txt", "0");
    // A file's resource type is empty: some clients take a missing one for a folder.
    QVERIFY(file.body.contains("<resourcetype/>"));
    QVERIFY(file.body.contains("<getcontentlength>3</getcontentlength>"));
    QVERIFY(!root.body.contains("getcontenttype"));
    // The entity tag a download of the file is sent with.
    const QByteArray tag = Validators::entityTag(QFileInfo(share.local(QStringLiteral("B.txt"))));
    // With an empty tag the next check would accept an empty getetag element.
    QVERIFY(!tag.isEmpty());
    QVERIFY2(file.body.contains("<getetag>" + tag + "</getetag>"), file.body.constData());
    QVERIFY(!root.body.contains("getetag"));
}

void TestPropFind::namespacePrefixFollowsTheBody_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("start");

    // Nothing stands between the XML declaration and the root element, not even a line break,
    // because the answer's start is compared byte for byte.
    const QByteArray declaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    const QByteArray plain = declaration + "<multistatus xmlns=\"DAV:\"><response><href>";
    QTest::newRow("prefix A") << QByteArray("<A:propfind xmlns:A=\"DAV:\"><A:prop/></A:propfind>")
                              << declaration + "<A:multistatus xmlns:A=\"DAV:\"><A:response><A:href>";
    // Here the root element comes after a declaration and a line break, so its prefix is not at
    // the very start of the body.
    QTest::newRow("prefix D, allprop")
        << QByteArray("<?xml version=\"1.0\"?>\n<D:propfind xmlns:D=\"DAV:\"><D:allprop/></D:propfind>")
        << declaration + "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>";
    QTest::newRow("default namespace") << QByteArray("<propfind xmlns=\"DAV:\"><allprop/></propfind>") << plain;
    // An empty and a null body both have to lead to the answer in the default namespace.
    QTest::newRow("empty body") << QByteArray("") << plain;
    QTest::newRow("no body") << QByteArray() << plain;
    // A prefix whose last character cannot start a name would make the answer unreadable.
    QTest::newRow("prefix ending in a digit") << QByteArray("<ns0:propfind xmlns:ns0=\"DAV:\"><ns0:prop/></ns0:propfind>")
                                              << plain;
}

void TestPropFind::namespacePrefixFollowsTheBody()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, start);

    const RawAnswer a = propfind(share, "/", "0", body);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    // Only the start is compared, up to the first href, since the rest depends on the server's
    // address and the folder's time.
    QVERIFY2(a.body.startsWith(start), a.body.constData());
    const Multistatus m = parseMultistatus(a.body);
    QVERIFY(m.wellFormed);
    // The parser resolves the prefix, so this shows that the one chosen is also declared and means
    // DAV:, whatever it is called.
    QCOMPARE(m.rootNamespace, QStringLiteral("DAV:"));
    QCOMPARE(m.hrefs(), hrefs(share, {"/"}));
    QVERIFY(m.entries.first().collection);
}

void TestPropFind::bodyThatIsNoXmlIsRefused_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");

    QTest::newRow("not closed") << QByteArray("<foo>") << QByteArray("400 Bad Request");
    // A prefix cannot be bound to an empty namespace name, so this is refused even though every
    // tag is closed.
    QTest::newRow("empty namespace of a prefix")
        << QByteArray("<D:propfind xmlns:D=\"DAV:\"><D:prop><bar:foo xmlns:bar=\"\"/></D:prop></D:propfind>")
        << QByteArray("400 Bad Request");
    QTest::newRow("undeclared prefix") << QByteArray("<D:propfind xmlns:D=\"DAV:\"><x:a/></D:propfind>")
                                       << QByteArray("400 Bad Request");
    // Well-formed XML, but its root is not propfind, which is refused with the same status.
    QTest::newRow("another document") << QByteArray("<D:propertyupdate xmlns:D=\"DAV:\"/>")
                                      << QByteArray("400 Bad Request");
    // Nothing but white space counts as no body, not as a broken document.
    QTest::newRow("blanks only") << QByteArray(" \r\n") << QByteArray("207 Multi-Status");
    // Beyond what the channel holds with the header only the start is seen, which is not judged.
    QByteArray many = "<D:propfind xmlns:D=\"DAV:\"><D:prop>";
    // The start has 35 characters and each round adds 22, so the loop ends after 272 rounds at
    // 6019, before the closing tags are added.
    while (many.size() < 6000)
        many += "<x:p xmlns:x=\"urn:x\"/>";
    QTest::newRow("longer than the channel holds") << many + "</D:prop></D:propfind>" << QByteArray("207 Multi-Status");
}

void TestPropFind::bodyThatIsNoXmlIsRefused()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);

    const RawAnswer a = propfind(share, "/", "1", body);
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    // A refusal carries no body, while a 207 always has one; the one comparison covers both kinds
    // of row.
    QCOMPARE(a.body.isEmpty(), status.startsWith("400"));
}

void TestPropFind::dateTextIgnoresLocaleAndTimeZone_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("tz");

    // Each row pairs a language with other names for days and months and a zone away from GMT. The
    // time stamp's 09:03 in GMT would be 04:03 in New York, 14:48 in Kathmandu and 23:03 in
    // Kiritimati.
    QTest::newRow("German, New York") << "de_DE.UTF-8" << "America/New_York";
    QTest::newRow("Japanese, Kathmandu") << "ja_JP.UTF-8" << "Asia/Kathmandu";
    QTest::newRow("Arabic, UTC+14") << "ar_EG.UTF-8" << "Pacific/Kiritimati";
}

void TestPropFind::dateTextIgnoresLocaleAndTimeZone()
{
    QFETCH(QString, lang);
    QFETCH(QString, tz);

    // Needs a server of its own, since the environment is handed over when the server starts.
    DavShare local;
    fill(local);
    QProcessEnvironment env;
    // LC_ALL overrides LANG and the other LC_ variables, so the language holds for every category,
    // dates included.
    env.insert(QStringLiteral("LANG"), lang);
    env.insert(QStringLiteral("LC_ALL"), lang);
    env.insert(QStringLiteral("TZ"), tz);
    Configuration open;
    QVERIFY(local.start(open, env));
    const Multistatus m = parseMultistatus(propfind(local, "/B.txt", "0").body);
    QCOMPARE(m.entries.size(), 1);
    QCOMPARE(m.entries.first().modified, stampText);
}

void TestPropFind::foldersOffListsFilesOnly()
{
    DavShare filesOnly;
    fill(filesOnly);
    Configuration noFolders;
    // Only the configuration differs from the common share: the files are the same, and "/sub" is
    // what has to vanish. The root itself still heads the list.
    noFolders.folderEnabled = 0;
    QVERIFY(filesOnly.start(noFolders));
    const Multistatus m = parseMultistatus(propfind(filesOnly, "/", "1").body);
    QCOMPARE(m.hrefs(), hrefs(filesOnly, {"/", "/B.txt", "/a%20b.txt", "/a%26b.txt", "/%C3%BC.txt"}));
}

void TestPropFind::namedPropertiesAndTheMissingOnes_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("asked"); // the content of the propfind element
    QTest::addColumn<QByteArrayList>("present");
    QTest::addColumn<QByteArrayList>("absent");

    // Both texts begin with the closing prop tag, so a property placed in front of them is shown
    // to be the last in the block with that status, not merely somewhere in the answer.
    const QByteArray found("</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>");
    const QByteArray notFound("</D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>");
    // The property that is not found comes back in an element declaring its own namespace, without
    // the D prefix. A property that was not asked for must not appear at all, hence
    // getlastmodified.
    QTest::newRow("a file's live properties and an unknown one")
        << QByteArray("/B.txt") << QByteArray("<D:prop><D:getcontentlength/><D:resourcetype/><D:displayname/></D:prop>")
        << QByteArrayList{"<D:prop><D:getcontentlength>3</D:getcontentlength><D:resourcetype/>" + found,
                          "<D:propstat><D:prop><displayname xmlns=\"DAV:\"/>" + notFound}
        << QByteArrayList{"getlastmodified"};
    // The only property asked for is missing, so the response goes straight from the href to the
    // 404 block and has no 200 block. The share's address is known here because initTestCase() has
    // run before any row is built.
    QTest::newRow("a folder has no content type")
        << QByteArray("/sub") << QByteArray("<D:prop><D:getcontenttype/></D:prop>")
        << QByteArrayList{"<D:href>" + share.url("/sub") + "</D:href><D:propstat><D:prop><getcontenttype xmlns=\"DAV:\"/>"
                          + notFound + "</D:response>"}
        << QByteArrayList{"200 OK"};
    // The prefix x of the request is not repeated: the element comes back under its namespace
    // alone.
    QTest::newRow("a property of another namespace, none set")
        << QByteArray("/B.txt") << QByteArray("<D:prop><x:colour xmlns:x=\"urn:x\"/><D:getcontentlength/></D:prop>")
        << QByteArrayList{"<D:getcontentlength>3</D:getcontentlength>" + found, "<colour xmlns=\"urn:x\"/>" + notFound}
        << QByteArrayList{};
    // With propname the elements are empty; the absence of "GMT" shows that no date slipped in as
    // a value.
    QTest::newRow("the names only")
        << QByteArray("/B.txt") << QByteArray("<D:propname/>")
        << QByteArrayList{"<D:prop><D:getlastmodified/><D:resourcetype/><D:getcontentlength/>"}
        << QByteArrayList{"GMT", "404"};
    // Without a lock lockdiscovery is empty but still found, so it must not end up in a 404 block.
    QTest::newRow("the lock properties of a file without a lock")
        << QByteArray("/B.txt") << QByteArray("<D:prop><D:lockdiscovery/><D:supportedlock/></D:prop>")
        << QByteArrayList{"<D:prop><D:lockdiscovery></D:lockdiscovery><D:supportedlock><D:lockentry>"}
        << QByteArrayList{"404"};
}

void TestPropFind::namedPropertiesAndTheMissingOnes()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, asked);
    QFETCH(QByteArrayList, present);
    QFETCH(QByteArrayList, absent);

    // The wrapper uses the prefix D, and the answer takes it over; the expected texts of the rows
    // are written with it for that reason.
    const RawAnswer a = propfind(share, path, "0", "<D:propfind xmlns:D=\"DAV:\">" + asked + "</D:propfind>");
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QVERIFY(parseMultistatus(a.body).wellFormed);
    for (const QByteArray &text : present)
        QVERIFY2(a.body.contains(text), (text + " missing in " + a.body).constData());
    for (const QByteArray &text : absent)
        QVERIFY2(!a.body.contains(text), (text + " found in " + a.body).constData());
}

void TestPropFind::largeListingComesWhole()
{
    // Larger than the answer is kept in memory for: it comes from a spool file, as exact.
    QVERIFY(share.makeDir(QStringLiteral("many")));
    // The folder heads its own listing, so it is the first expected path.
    QByteArrayList paths{"/many/"};
    for (int i = 0; i < 1500; ++i) {
        // The number is padded to four digits, 7 giving "0007", so the order of creation is also
        // the sorted order. Unpadded, "10" would come before "7".
        const QString name = QStringLiteral("entry with a long name to fill the listing %1.txt").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(share.write(QStringLiteral("many/") + name, "x"));
        paths << "/many/" + QUrl::toPercentEncoding(name);
    }
    const RawAnswer a = propfind(share, "/many/", "1");
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    // Fails if fewer entries or shorter names ever shrink the answer to 262144 bytes or less, as
    // the case would then no longer test a large one. With 1500 entries that takes about 175 bytes
    // each.
    QVERIFY(a.body.size() > 256 * 1024);
    QVERIFY(a.hasLine("Content-Length: " + QByteArray::number(a.body.size())));
    const Multistatus m = parseMultistatus(a.body);
    QVERIFY(m.wellFormed);
    QCOMPARE(m.hrefs(), hrefs(share, paths));
}

void TestPropFind::mixedFolderComesByteForByte()
{
    // Every kind of entry and of name, each with a time of its own: the whole document is
    // known. In order of their UTF-16 code units, where U+1D11E comes before U+FF21.
    struct Entry
    {
        QString name;
        // The last part of the path only, already percent-encoded; the server's address and "/m/"
        // are put in front when the document is built.
        QByteArray href;
        // Null and empty differ here: the empty literal of the file with "&<>" in its name is not
        // null, so it makes a file of no bytes, not a folder.
        QByteArray content; // a folder's: null
        // Seconds since 1970. The values include one before that time, -1, and one that does not
        // fit into 32 signed bits, 2147483648.
        qint64 modified;
        QByteArray modifiedText;
        QByteArray type; // the content type, or none
    };
    const QByteArray text("text/plain; charset=utf-8");
    // The order of the rows is the expected order of the answer: "+" before digits, capitals
    // before small letters, "abcdefghijklmnop" before the same name with a suffix, and non-ASCII
    // names last. A new row has to go where it sorts.
    const QVector<Entry> listed{
        {"+plus.txt", "%2Bplus.txt", "1", 0, "Thu, 1 Jan 1970 00:00:00 GMT", text},
        {"10.txt", "10.txt", "12", -1, "Wed, 31 Dec 1969 23:59:59 GMT", text},
        {"9.txt", "9.txt", "123", 951782400, "Tue, 29 Feb 2000 00:00:00 GMT", text},
        {"B&<>\".txt", "B%26%3C%3E%22.txt", "", 2147483648, "Tue, 19 Jan 2038 03:14:08 GMT", text},
        {"Zeta", "Zeta", "zeta", 1359709384, "Fri, 1 Feb 2013 09:03:04 GMT", QByteArray()},
        {"a b%20.txt", "a%20b%2520.txt", "ab", 946684799, "Fri, 31 Dec 1999 23:59:59 GMT", text},
        {"abcdefghijklmno", "abcdefghijklmno", "15", 1700000000, "Tue, 14 Nov 2023 22:13:20 GMT", QByteArray()},
        {"abcdefghijklmnop", "abcdefghijklmnop", "16", 1700000001, "Tue, 14 Nov 2023 22:13:21 GMT", QByteArray()},
        {"abcdefghijklmnop.txt", "abcdefghijklmnop.txt", "20", 4102444800, "Fri, 1 Jan 2100 00:00:00 GMT", text},
        {"sub", "sub", QByteArray(), 1234567890, "Fri, 13 Feb 2009 23:31:30 GMT", QByteArray()},
        {"~tilde.txt", "~tilde.txt", "~", 1600000000, "Sun, 13 Sep 2020 12:26:40 GMT", text},
        {QString::fromUtf8("\xc3\x84rger"), "%C3%84rger", QByteArray(), 1000000000, "Sun, 9 Sep 2001 01:46:40 GMT",
         QByteArray()},
        {QString::fromUtf8("\xc3\xbc.txt"), "%C3%BC.txt", "umlaut", 1100000000, "Tue, 9 Nov 2004 11:33:20 GMT", text},
        {QString::fromUtf8("\xe6\x97\xa5.txt"), "%E6%97%A5.txt", "nichi", 1200000000, "Thu, 10 Jan 2008 21:20:00 GMT",
         text},
        {QString::fromUtf8("\xf0\x9d\x84\x9e.txt"), "%F0%9D%84%9E.txt", "clef", 1300000000,
         "Sun, 13 Mar 2011 07:06:40 GMT", text},
        {QString::fromUtf8("\xef\xbc\xa1.txt"), "%EF%BC%A1.txt", "wide", 1400000000, "Tue, 13 May 2014 16:53:20 GMT",
         text},
    };
    DavShare mixed;
    const auto setTime = [&mixed](const QString &name, qint64 seconds) {
        // The first time is that of the last access, the second that of the last change; both get
        // whole seconds.
        const timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        return ::utimensat(AT_FDCWD, QFile::encodeName(mixed.local(name)).constData(), times, 0) == 0;
    };
    QVERIFY(mixed.makeDir(QStringLiteral("m")));
    for (const Entry &e : listed) {
        const QString name = QStringLiteral("m/") + e.name;
        // A null content makes a folder, anything else a file with exactly those bytes.
        QVERIFY(e.content.isNull() ? mixed.makeDir(name) : mixed.write(name, e.content));
        // Follows the creation, as writing the file would set the time anew.
        QVERIFY(setTime(name, e.modified));
    }
    // Never listed: hidden, a pipe, a broken link, the program's part file (made after the
    // start, which sweeps older ones away); a link is its target.
    QVERIFY(mixed.write(QStringLiteral("m/.hidden"), "h"));
    QCOMPARE(::mkfifo(QFile::encodeName(mixed.local(QStringLiteral("m/pipe"))).constData(), 0600), 0);
    QVERIFY(QFile::link(mixed.local(QStringLiteral("m/gone")), mixed.local(QStringLiteral("m/broken"))));
    // Listed with the size and time of "9.txt", 3 bytes and 29 February 2000, but without a
    // content type, since its own name has no suffix.
    QVERIFY(QFile::link(mixed.local(QStringLiteral("m/9.txt")), mixed.local(QStringLiteral("m/link"))));
    Configuration open;
    QVERIFY(mixed.start(open));
    QVERIFY(mixed.write(QStringLiteral("m/.part-tarvolin-0123456789abcdef"), "part"));
    // Has to come last: each entry made inside the folder changes the folder's own time.
    QVERIFY(setTime(QStringLiteral("m"), 1500000000));

    const auto response = [](const QByteArray &href, const QByteArray &modified, bool folder, qint64 size,
                             const QByteArray &type) {
        QByteArray r = "<response><href>" + href + "</href><propstat><prop><getlastmodified>" + modified
            + "</getlastmodified>" + (folder ? "<resourcetype><collection/></resourcetype>" : "<resourcetype/>")
            + "<getcontentlength>" + QByteArray::number(size) + "</getcontentlength>";
        if (!type.isEmpty())
            r += "<getcontenttype>" + type + "</getcontenttype>";
        r += "</prop><status>HTTP/1.1 200 OK</status></propstat><propstat><prop>";
        // Whatever was asked for and not found is gathered in the 404 block in the order of the
        // request, so a missing content type stands before nosuch, which is missing everywhere.
        if (type.isEmpty())
            r += "<getcontenttype xmlns=\"DAV:\"/>";
        return r + "<nosuch xmlns=\"DAV:\"/></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>";
    };
    // Read from the disk instead of written down, because the size of a directory depends on the
    // file system.
    const auto folderSize = [&mixed](const QString &name) { return QFileInfo(mixed.local(name)).size(); };
    QByteArray expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?><multistatus xmlns=\"DAV:\">"
        + response(mixed.url("/m/"), "Fri, 14 Jul 2017 02:40:00 GMT", true, folderSize(QStringLiteral("m")), QByteArray());
    for (const Entry &e : listed) {
        const bool folder = e.content.isNull();
        const qint64 size = folder ? folderSize(QStringLiteral("m/") + e.name) : e.content.size();
        expected += response(mixed.url("/m/" + e.href), e.modifiedText, folder, size, e.type);
        // The link is not among the rows, as it is made separately; "link" sorts behind the names
        // with "a" and before "sub", so it is put in here.
        if (e.name == QLatin1String("abcdefghijklmnop.txt"))
            expected += response(mixed.url("/m/link"), "Tue, 29 Feb 2000 00:00:00 GMT", false, 3, QByteArray());
    }
    expected += "</multistatus>";

    // The request uses the default namespace, so the answer comes without prefixes, as the
    // expected text is written.
    const RawAnswer a = propfind(mixed, "/m/", "1",
                                 "<?xml version=\"1.0\"?><propfind xmlns=\"DAV:\"><prop><getlastmodified/><resourcetype/>"
                                 "<getcontentlength/><getcontenttype/><nosuch/></prop></propfind>");
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QCOMPARE(a.body, expected);
}

// No window is needed, so the cases run on a plain core application and without a display. The moc
// file is included because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestPropFind)
#include "tst_propfind.moc"
