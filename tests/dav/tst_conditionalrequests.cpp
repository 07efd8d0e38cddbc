// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"
#include "server/validators.h"
#include "testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

// A client that holds a copy asks whether it is still current, asks for a range only of the
// version it has, and changes a file only while it is the version it saw or only when there is
// none yet. Each case is checked by its status and by what is on disk afterwards.
class TestConditionalRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fileAnswersCarryValidators();
    void conditionsDecide_data();
    void conditionsDecide();
    void rangesOfTheVersionAsked_data();
    void rangesOfTheVersionAsked();
    void conditionsHoldUntilTheBodyIsWhole();

private:
    // The header lines of `lines` with the file's validators put in for their names.
    QByteArrayList filledIn(const QByteArrayList &lines) const;

    DavShare share;
    QByteArray tag; // of f.txt before each case
};

namespace {

// Eleven bytes long; the ranges and the "/11" totals in the range rows are counted on this text.
const QByteArray OldContent = "old content";
const QByteArray NewContent = "new content, longer";
constexpr qint64 Stamp = 1600000000; // Sun, 13 Sep 2020 12:26:40 GMT
const QByteArray StampDate = "Sun, 13 Sep 2020 12:26:40 GMT";
// One second before the stamp, the smallest step an HTTP date can express, so the file counts as
// changed since then.
const QByteArray Earlier = "Sun, 13 Sep 2020 12:26:39 GMT";

// Gives the value of the first header line with exactly this name, case included; trimming drops
// the carriage return left by splitting at line feeds. A missing header gives an empty array, so
// comparing with an empty value checks for absence.
QByteArray headerValue(const RawAnswer &a, const QByteArray &name)
{
    for (const QByteArray &line : a.head.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return QByteArray();
}

}

void TestConditionalRequests::initTestCase()
{
    Configuration all;
    QVERIFY(share.start(all));
}

void TestConditionalRequests::init()
{
    for (const QString &name : {QStringLiteral("f.txt"), QStringLiteral("src.txt"), QStringLiteral("moved.txt")})
        QFile::remove(share.local(name));
    QVERIFY(share.write(QStringLiteral("f.txt"), OldContent));
    QVERIFY(share.write(QStringLiteral("src.txt"), NewContent));
    // The first entry is the access time, the second the modification time. The fraction puts the
    // file slightly after the whole second that Last-Modified can show, so "If-Modified-Since:
    // STAMP" gives 304 only if the server compares in whole seconds.
    const timespec times[2] = {{Stamp, 0}, {Stamp, 123456789}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(share.local(QStringLiteral("f.txt"))).constData(), times, 0), 0);
    // Computed in the test process from the same file the server reads, so the expected tag does
    // not come from an answer under test.
    tag = Validators::entityTag(QFileInfo(share.local(QStringLiteral("f.txt"))));
}

QByteArrayList TestConditionalRequests::filledIn(const QByteArrayList &lines) const
{
    QByteArrayList filled;
    // Each line is taken by value because replace() edits in place. "If-None-Match: W/TAG" thus
    // becomes W/ followed by the tag just as the ETag header carries it.
    for (QByteArray line : lines)
        filled << line.replace("TAG", tag).replace("STAMP", StampDate).replace("EARLIER", Earlier);
    return filled;
}

void TestConditionalRequests::fileAnswersCarryValidators()
{
    for (const QByteArray method : {QByteArray("GET"), QByteArray("HEAD")}) {
        const RawAnswer a = share.request(method, "/f.txt");
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(headerValue(a, "ETag"), tag);
        QCOMPARE(headerValue(a, "Last-Modified"), StampDate);
        // Revalidation is what makes the old rule cheap: it stays.
        QCOMPARE(headerValue(a, "Cache-Control"), QByteArray("no-cache"));
    }
    // A change within the same second is a change of the tag.
    const QByteArray before = headerValue(share.request("GET", "/f.txt"), "ETag");
    // One nanosecond later than init() set it, with the same bytes and length. Last-Modified would
    // still read the same, so the tag alone can tell the two versions apart.
    const timespec times[2] = {{Stamp, 0}, {Stamp, 123456790}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(share.local(QStringLiteral("f.txt"))).constData(), times, 0), 0);
    QVERIFY(headerValue(share.request("GET", "/f.txt"), "ETag") != before);
}

void TestConditionalRequests::conditionsDecide_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<bool>("exists"); // f.txt is there before the request
    QTest::addColumn<QByteArrayList>("conditions");
    QTest::addColumn<QByteArray>("status"); // "2" for any success
    QTest::addColumn<QByteArray>("after");  // f.txt afterwards: its content, or empty when gone

    const QByteArray notModified = "304 Not Modified";
    const QByteArray failed = "412 Precondition Failed";
    const QByteArray ok = "2";
    // The values go in the order of the columns above, which QTest matches by position and type.
    // TAG, STAMP and EARLIER stay as names here because the rows are built before init() has
    // produced the tag each of them runs with.
    const auto row = [](const char *name, const QByteArray &method, bool exists, const QByteArrayList &conditions,
                        const QByteArray &status, const QByteArray &after) {
        QTest::newRow(name) << method << exists << conditions << status << after;
    };
    row("GET, tag matches", "GET", true, {"If-None-Match: TAG"}, notModified, OldContent);
    row("GET, one of the tags matches", "GET", true, {"If-None-Match: \"x\", TAG"}, notModified, OldContent);
    // If-None-Match compares weakly, so the W/ prefix does not matter here. If-Match on a PUT
    // further down compares strongly, and there the same form fails.
    row("GET, weak form of the tag", "GET", true, {"If-None-Match: W/TAG"}, notModified, OldContent);
    row("GET, any tag", "GET", true, {"If-None-Match: *"}, notModified, OldContent);
    row("GET, other tag", "GET", true, {"If-None-Match: \"x\""}, "200 OK", OldContent);
    row("GET, same date", "GET", true, {"If-Modified-Since: STAMP"}, notModified, OldContent);
    row("GET, earlier date", "GET", true, {"If-Modified-Since: EARLIER"}, "200 OK", OldContent);
    // A value that can't be read as a date leaves the request unconditional instead of failing it.
    row("GET, no date", "GET", true, {"If-Modified-Since: yesterday"}, "200 OK", OldContent);
    // The date alone would give 304. With If-None-Match present the date is ignored, and since the
    // tag differs the file is sent.
    row("GET, tag decides before the date", "GET", true, {"If-None-Match: \"x\"", "If-Modified-Since: STAMP"},
        "200 OK", OldContent);
    row("GET, If-Match with another tag", "GET", true, {"If-Match: \"x\""}, failed, OldContent);
    row("GET, If-Match with the tag", "GET", true, {"If-Match: TAG"}, "200 OK", OldContent);
    row("GET, changed since", "GET", true, {"If-Unmodified-Since: EARLIER"}, failed, OldContent);
    row("HEAD, tag matches", "HEAD", true, {"If-None-Match: TAG"}, notModified, OldContent);
    row("HEAD, same date", "HEAD", true, {"If-Modified-Since: STAMP"}, notModified, OldContent);

    // A matching If-None-Match gives 304 for GET and HEAD but 412 for methods that change
    // something.
    row("PUT, none may exist, one does", "PUT", true, {"If-None-Match: *"}, failed, OldContent);
    row("PUT, none may exist, none does", "PUT", false, {"If-None-Match: *"}, "201 Created", NewContent);
    row("PUT, another tag", "PUT", true, {"If-Match: \"x\""}, failed, OldContent);
    row("PUT, the weak form of the tag", "PUT", true, {"If-Match: W/TAG"}, failed, OldContent);
    row("PUT, the tag", "PUT", true, {"If-Match: TAG"}, ok, NewContent);
    // "*" in If-Match asks for any existing version, so without a file it fails, and the refused
    // PUT must not create one.
    row("PUT, any, none exists", "PUT", false, {"If-Match: *"}, failed, QByteArray());
    row("PUT, changed since", "PUT", true, {"If-Unmodified-Since: EARLIER"}, failed, OldContent);
    row("PUT, not changed since", "PUT", true, {"If-Unmodified-Since: STAMP"}, ok, NewContent);
    // The date alone would give 412, as in the row "PUT, changed since". A matching If-Match makes
    // the server pass over it.
    row("PUT, If-Match decides before the date", "PUT", true, {"If-Match: TAG", "If-Unmodified-Since: EARLIER"}, ok,
        NewContent);
    row("PUT, its tag is current", "PUT", true, {"If-None-Match: TAG"}, failed, OldContent);

    row("DELETE, another tag", "DELETE", true, {"If-Match: \"x\""}, failed, OldContent);
    row("DELETE, the tag", "DELETE", true, {"If-Match: TAG"}, ok, QByteArray());
    row("DELETE, none may exist", "DELETE", true, {"If-None-Match: *"}, failed, OldContent);
    row("DELETE, changed since", "DELETE", true, {"If-Unmodified-Since: EARLIER"}, failed, OldContent);

    // The conditions of a COPY are judged against f.txt, its destination, though the request is
    // addressed to src.txt. TAG belongs to f.txt, so the row that succeeds with it would fail if
    // the source were judged. Success leaves src.txt's content in f.txt.
    row("COPY onto it, none may exist", "COPY", true, {"If-None-Match: *"}, failed, OldContent);
    row("COPY onto it, another tag", "COPY", true, {"If-Match: \"x\""}, failed, OldContent);
    row("COPY onto it, the tag", "COPY", true, {"If-Match: TAG"}, ok, NewContent);
    row("COPY, none may exist, none does", "COPY", false, {"If-None-Match: *"}, ok, NewContent);

    // For a MOVE f.txt is the source, so success is seen by its being gone.
    row("MOVE, another tag", "MOVE", true, {"If-Match: \"x\""}, failed, OldContent);
    row("MOVE, the tag", "MOVE", true, {"If-Match: TAG"}, ok, QByteArray());
    row("MOVE, changed since", "MOVE", true, {"If-Unmodified-Since: EARLIER"}, failed, OldContent);

    row("PROPPATCH, another tag", "PROPPATCH", true, {"If-Match: \"x\""}, failed, OldContent);
}

void TestConditionalRequests::conditionsDecide()
{
    QFETCH(QByteArray, method);
    QFETCH(bool, exists);
    QFETCH(QByteArrayList, conditions);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, after);

    // init() has just written the file, so a row that needs it missing takes it away again.
    if (!exists)
        QVERIFY(QFile::remove(share.local(QStringLiteral("f.txt"))));
    QByteArrayList headers = filledIn(conditions);
    QByteArray target = "/f.txt";
    // Stays null for methods without a body, and request() then adds no Content-Length line.
    QByteArray body;
    if (method == "PUT") {
        body = NewContent;
    } else if (method == "COPY") {
        target = "/src.txt";
        headers << "Destination: " + share.url("/f.txt");
    } else if (method == "MOVE") {
        headers << "Destination: " + share.url("/moved.txt");
    } else if (method == "PROPPATCH") {
        body = "<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>"
               "<D:getlastmodified>Fri, 01 Feb 2013 09:03:04 GMT</D:getlastmodified></D:prop></D:set></D:propertyupdate>";
    }
    const RawAnswer a = share.request(method, target, headers, body);
    // A prefix comparison: "2" lets 200, 201 and 204 pass where the exact success code is not the
    // point, while the longer texts pin code and reason.
    QVERIFY2(a.statusLine.startsWith("HTTP/1.1 " + status), a.statusLine.constData());
    // A 304 has no body but still describes the file: its current tag, and the length a full
    // answer would have, here 11.
    if (status.startsWith("304")) {
        QVERIFY(a.body.isEmpty());
        QCOMPARE(headerValue(a, "ETag"), tag);
        QCOMPARE(headerValue(a, "Content-Length"), QByteArray::number(OldContent.size()));
    }
    // An empty expectation means the file is gone, so no row can expect an existing file of zero
    // length.
    QCOMPARE(QFileInfo::exists(share.local(QStringLiteral("f.txt"))), !after.isEmpty());
    QCOMPARE(share.read(QStringLiteral("f.txt")), after);
    // The content may be equal after a rewrite, but the tag would not be, so this shows that a
    // refused request did not touch the file at all. Where no file existed there is no tag to
    // compare.
    if (status.startsWith("412") && exists)
        QCOMPARE(Validators::entityTag(QFileInfo(share.local(QStringLiteral("f.txt")))), tag);
}

void TestConditionalRequests::rangesOfTheVersionAsked_data()
{
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<QByteArray>("body");

    const QByteArray partial = "206 Partial Content";
    QTest::newRow("first byte") << QByteArrayList{"Range: bytes=0-0"} << partial << QByteArray("bytes 0-0/11")
                                << QByteArray("o");
    QTest::newRow("last byte") << QByteArrayList{"Range: bytes=10-10"} << partial << QByteArray("bytes 10-10/11")
                               << QByteArray("t");
    // A suffix range counts from the end: the last 3 of 11 bytes are 8 to 10, "ent".
    QTest::newRow("last three") << QByteArrayList{"Range: bytes=-3"} << partial << QByteArray("bytes 8-10/11")
                                << QByteArray("ent");
    // Offsets run from 0 to 10, so 11 is the first one outside. The answer names the total length
    // in place of a range.
    QTest::newRow("beyond the end") << QByteArrayList{"Range: bytes=11-"} << QByteArray("416 Range Not Satisfiable")
                                    << QByteArray("bytes */11") << QByteArray();
    // A request for several ranges is answered with the whole file, not with a multipart body.
    QTest::newRow("several ranges") << QByteArrayList{"Range: bytes=0-0,2-2"} << QByteArray("200 OK") << QByteArray()
                                    << OldContent;
    QTest::newRow("If-Range with the tag") << QByteArrayList{"Range: bytes=4-6", "If-Range: TAG"} << partial
                                           << QByteArray("bytes 4-6/11") << QByteArray("con");
    QTest::newRow("If-Range with another tag") << QByteArrayList{"Range: bytes=4-6", "If-Range: \"x\""}
                                               << QByteArray("200 OK") << QByteArray() << OldContent;
    // If-Range needs a strong match, so even the current tag in its weak form brings the whole
    // file.
    QTest::newRow("If-Range with a weak tag") << QByteArrayList{"Range: bytes=4-6", "If-Range: W/TAG"}
                                              << QByteArray("200 OK") << QByteArray() << OldContent;
    QTest::newRow("If-Range with the date") << QByteArrayList{"Range: bytes=4-6", "If-Range: STAMP"} << partial
                                            << QByteArray("bytes 4-6/11") << QByteArray("con");
    // The date must equal the file's own. A client with another date holds another version, and a
    // piece of this one would not fit its copy.
    QTest::newRow("If-Range with an earlier date") << QByteArrayList{"Range: bytes=4-6", "If-Range: EARLIER"}
                                                   << QByteArray("200 OK") << QByteArray() << OldContent;
}

void TestConditionalRequests::rangesOfTheVersionAsked()
{
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(QByteArray, body);
    const RawAnswer a = share.request("GET", "/f.txt", filledIn(headers));
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    // The 200 rows expect an empty value here, which means that the header is missing.
    QCOMPARE(headerValue(a, "Content-Range"), contentRange);
    QCOMPARE(a.body, body);
}

void TestConditionalRequests::conditionsHoldUntilTheBodyIsWhole()
{
    // Two clients replace the version they both saw; the one whose body comes last must not
    // put its bytes over the other's.
    QTemporaryDir dir;
    // 160 KiB at curl's limit of 40 KiB a second takes about four seconds, long enough for the
    // fast request to begin and end in between.
    const QByteArray slowBody(160 * 1024, 's');
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("slow")), slowBody));
    QProcess slow;
    // The answer's body goes to /dev/null and the status code to standard output, so the output is
    // just the three digits. The empty "Expect:" stops curl from waiting for a 100 Continue before
    // it sends the body.
    slow.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                QStringLiteral("%{http_code}"), QStringLiteral("-T"), dir.filePath(QStringLiteral("slow")),
                QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-H"),
                QString::fromLatin1("If-Match: " + tag), QStringLiteral("--limit-rate"), QStringLiteral("40k"),
                QString::fromUtf8(share.url("/f.txt"))});
    QVERIFY(slow.waitForStarted());
    // Gives curl time to send its headers and a first part of the body. The check that it still
    // runs shows the server has not refused it yet, so its condition held at the start.
    QTest::qWait(700);
    QCOMPARE(slow.state(), QProcess::Running);
    // The same tag still matches because the unfinished upload has not replaced f.txt. This PUT
    // succeeds and thereby changes the tag the slow one relies on.
    const RawAnswer fast = share.request("PUT", "/f.txt", {"If-Match: " + tag}, NewContent);
    QVERIFY2(fast.statusLine.startsWith("HTTP/1.1 2"), fast.statusLine.constData());
    QVERIFY(slow.waitForFinished(30000));
    // The condition was true when the slow request began and false when its body was whole; 412
    // shows that the later state decides.
    QCOMPARE(slow.readAllStandardOutput(), QByteArray("412"));
    QCOMPARE(share.read(QStringLiteral("f.txt")), NewContent);
    // The refused upload must also take away the hidden file that its bytes were collected in.
    QVERIFY(partFilesIn(share.local()).isEmpty());
}

QTEST_GUILESS_MAIN(TestConditionalRequests)
#include "tst_conditionalrequests.moc"
