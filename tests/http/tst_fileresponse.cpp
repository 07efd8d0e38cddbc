// SPDX-License-Identifier: GPL-3.0-or-later
// File replies: what a client receives for downloads, byte ranges, missing and
// unreadable files, the site icon and the answers of a single-file share.
#include "httpconnection.h"
#include "testsupport.h"

#include "config/configuration.h"
#include "server/filereply.h"
#include "server/sharepath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace HttpTest;
using TestSupport::pattern;
using TestSupport::writeFile;

namespace {

// Checks byte for byte what a client reads from a loopback connection when a FileReply answers. A
// test puts files into a folder, builds the whole expected answer with fileHeader() or notFound(),
// and hands it with a request from get() to FileFixture::answers(). The fixture keeps one reply
// object for the connection, so anything left over from one answer shows in the next. It also
// keeps its place in the received stream, so answers must be checked in the order of their
// requests. initTestCase() has to run first: it fills the shared folder and the bytes that later
// tests compare with.
const QByteArray Cookie("Cookie: ID=1\r\n");

// Closing adds the "Connection: close" line to the expected header. KeptAlive adds none, because
// HTTP/1.1 connections persist unless told otherwise.
enum Keep { KeptAlive, Closing };

// The header block of a file answer to a request that carried the cookie ID=1.
QByteArray fileHeader(const QByteArray &status, const QByteArrayList &middle, qint64 length, Keep keep = KeptAlive)
{
    // Answers are compared as bytes, so the order of these lines is part of the check: swapping
    // two of them here fails the tests that use this header.
    QByteArrayList lines = {"HTTP/1.1 " + status, "Server: Tarvolin_4", "Cache-Control: no-cache",
                            "Set-Cookie: ID=1; Path=/; HttpOnly; SameSite=Strict"};
    if (keep == Closing)
        lines << "Connection: close";
    lines << "Accept-Ranges: bytes";
    // The lines that differ between answers, in the order they are sent: Content-Range,
    // Content-Disposition, X-Content-Type-Options, Content-Type, each only where it applies. ETag
    // and Last-Modified do not belong here, since answers() cuts them from what it compares.
    lines += middle;
    lines << "Content-Length: " + QByteArray::number(length);
    // join() puts no break after the last line, so the first CRLF ends that line and the second
    // makes the blank line that closes the header.
    return lines.join("\r\n") + "\r\n\r\n";
}

// `target` goes out as given, so special characters must already be percent-encoded. Each of the
// `headerLines` must bring its own CRLF, as range() does; the CRLF added at the end is the blank
// line. A line without its break would run into it and leave the header unfinished.
QByteArray get(const QByteArray &target, const QByteArray &headerLines = QByteArray())
{
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Cookie + headerLines + "\r\n";
}

// The text after "bytes=" is not checked, which lets tests send forms such as "x-y" or
// "0-9,20-29".
QByteArray range(const QByteArray &ranges)
{
    return "Range: bytes=" + ranges + "\r\n";
}

// The whole 404 answer for a request path: it names the path asked for, never where the share
// lies on the device.
QByteArray notFound(const QString &path)
{
    // `path` is the decoded path. Escaping comes before the size is taken, so Content-Length
    // counts the entities and the UTF-8 bytes: one "<" adds the four bytes of "&lt;".
    const QByteArray page = "<html><title>Wrong URL</title><body><h1>Wrong URL</h1>Path=" + path.toHtmlEscaped().toUtf8()
        + "<br>Not found.</body></html>";
    return fileHeader("404 Not Found", {"Content-Type: text/html"}, page.size()) + page;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one; callers treat
// both as nothing to compare with.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A connection whose requests are answered by one FileReply: below a shared folder as
// ShareDir sends its files, or as the reply of a single-file share.
struct FileFixture
{
    Loopback link;
    // The reply gets its address, so a test can change a setting such as viewMode or privateKey
    // after building the fixture, even between two requests.
    Configuration profile;
    QString folder;
    // Used only when a single file was given to the constructor; the requests' paths are then not
    // looked up in `folder` here.
    QFileInfo sharedFile;
    bool ofTheShare = false; // sent as a file of the share, which keeps the private files out
    // Null until the first request arrives.
    FileReply *reply = nullptr;

    // Sets everything up before the connection is opened, so the first request already finds its
    // handler and its session. The caller still has to call link.open().
    explicit FileFixture(const QString &folder, const QString &singleFile = QString())
        : folder(folder)
        , sharedFile(singleFile)
    {
        link.request.singleFile = singleFile.isEmpty() ? 0 : 1;
        link.ownTable.insert("1"); // the number of the requests' cookie
        // The handler holds `this`, so the fixture must stay where it was built and not be copied.
        // Inside it `this->folder` is the member; the plain name would mean the constructor's
        // parameter, which is gone by then.
        link.reply = [this](Request &r) {
            if (!reply)
                reply = new FileReply(&profile, &r);
            // A single-file share takes precedence over `ofTheShare`. The other two branches
            // resolve the path in the same way and differ only in the call that sends the file.
            if (r.singleFile)
                reply->reply(&sharedFile);
            else if (ofTheShare)
                reply->sendSharedFile(SharePath::local(this->folder, r.path()));
            else
                reply->sendFile(SharePath::local(this->folder, r.path()));
        };
    }

    // Sends the request; true when the bytes the client receives after the previous answer
    // are exactly `expected` (nothing more, nothing less), besides the validators of each file
    // answer, which depend on the file system and are checked on their own.
    bool answers(const QByteArray &request, const QByteArray &expected)
    {
        link.send(request);
        // Worked out anew from everything received on each call, because the length of the
        // validator lines is not known beforehand and they may arrive in pieces.
        const auto received = [this] { return withoutValidators().mid(consumed); };
        // Waits for enough bytes only. Surplus bytes that are already there make the comparison
        // below fail; those that come later shift the next answer and fail its check, which is why
        // several tests send a further request.
        const bool arrived = waitUntil([&] { return received().size() >= expected.size(); });
        const QByteArray got = received();
        // Moves on by what was expected, not by what came, so the next call starts right behind
        // this answer. It counts in the stream without validator lines.
        consumed += expected.size();
        if (!arrived || got != expected) {
            // Percent-encoding keeps line breaks and binary bodies readable in the log: a CRLF
            // prints as %0D%0A. The cut at 400 bytes still shows the header of a large file.
            qWarning("received %d bytes, expected %d: %s", int(got.size()), int(expected.size()),
                     got.left(400).toPercentEncoding(" :/;=\"").constData());
            return false;
        }
        return true;
    }

    // All the client received, without the validator lines.
    QByteArray withoutValidators() const
    {
        // Works on a copy, so link.received keeps the bytes as they arrived and a test can still
        // look at the validators there.
        QByteArray all = link.received;
        for (const QByteArray &name : {QByteArray("\r\nETag: "), QByteArray("\r\nLast-Modified: ")}) {
            for (int at = all.indexOf(name); at >= 0; at = all.indexOf(name, at))
                all.remove(at, all.indexOf('\r', at + 2) - at);
        }
        return all;
    }

    int consumed = 0; // bytes of the answers checked so far, without the validator lines
};

}

// Qt Test runs all slots on one object, so a file added to `share` stays for the later tests.
// Tests that alter, replace, link or lock files therefore work in a temporary folder of their own.
class TestFileResponse : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();

    void contentTypeFollowsTheSuffix_data();
    void contentTypeFollowsTheSuffix();
    void downloadSendsTheRequestedBytes_data();
    void downloadSendsTheRequestedBytes();
    void rangeOutsideTheFileIsNotSatisfiable_data();
    void rangeOutsideTheFileIsNotSatisfiable();
    void repliesFollowEachOtherOnOneConnection();
    void pipelinedRangesAreAnsweredInOrder();
    void eachRequestFindsTheFileAsItIsThen_data();
    void eachRequestFindsTheFileAsItIsThen();
    void largeFileArrivesWhole();
    void zeroByteFileIsTheHeaderAlone();
    void htmlPageIsServedInline();
    void textFileIsAnAttachmentOfUtf8Text();
    void dispositionNameCannotBreakTheHeader_data();
    void dispositionNameCannotBreakTheHeader();
    void missingFileGetsAnEscapedPage();
    void privateFilesAreMissingFromTheShare_data();
    void privateFilesAreMissingFromTheShare();
    void fileMadePrivateIsMissingFromTheNextRequest_data();
    void fileMadePrivateIsMissingFromTheNextRequest();
    void siteIconComesFromTheImageFolder_data();
    void siteIconComesFromTheImageFolder();
    void onlyRegularFilesAreSent_data();
    void onlyRegularFilesAreSent();
    void nulInThePathIsNotFound();
    void unreadableFileCannotBeRead();
    void rangeInsideAFiveGigabyteFile_data();
    void rangeInsideAFiveGigabyteFile();
    void fiveGigabyteFileAnnouncesItsLength();
    void loginPageIsServedInline();
    void singleFileShareAnswers();

private:
    QTemporaryDir share;
    // Holds an icon only when the program's image folder has none.
    QTemporaryDir icons;
    QByteArray pdf;  // the 1000 bytes of a.pdf
    QByteArray icon; // the program's icon
};

// Qt Test calls this once before the other slots, and runs none of them if a check in here fails.
void TestFileResponse::initTestCase()
{
    QVERIFY(share.isValid());
    // The length is written out in many expectations, such as "100-199/1000", so the two must
    // change together.
    pdf = pattern(1000);
    QVERIFY(writeFile(share.filePath("a.pdf"), pdf));
    QVERIFY(writeFile(share.filePath("empty.pdf"), QByteArray()));
    // The suffix in capitals lets the page test show that the type is found whatever the case. Its
    // text is repeated in htmlPageIsServedInline().
    QVERIFY(writeFile(share.filePath("Page.HTML"), "<html><body>Hello</body></html>\n"));
    QVERIFY(writeFile(share.filePath("notes.txt"), "some notes\r\n"));

    Configuration::setupDirectories(TestSupport::resDir());
    // Read only after setupDirectories() has set the folders. IconDir carries its own trailing
    // slash, so the file name can be appended directly; the assignment below adds one for the same
    // reason.
    QString iconPath = QString::fromUtf8(Configuration::IconDir) + QStringLiteral("device.ico");
    if (!QFile::exists(iconPath)) {
        // The image folder has no icon yet: one of the test's own.
        QVERIFY(icons.isValid());
        Configuration::IconDir = icons.path().toUtf8() + '/';
        iconPath = icons.filePath("device.ico");
        QVERIFY(writeFile(iconPath, "\0\0\1\0icon" + pattern(300)));
    }
    // Read back from the file, so the icon tests hold for the program's icon and for the test's
    // own alike.
    icon = contents(iconPath);
    QVERIFY(!icon.isEmpty());
}

void TestFileResponse::contentTypeFollowsTheSuffix_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("type");

    // The types this server always gave stay; two that were no media types are corrected, and
    // every other file gets the system's type, text as UTF-8.
    const char *const table[][2] = {
        {"html", "text/html; charset=UTF-8"},   {"jpg", "image/jpeg"},
        {"png", "image/png"},                   {"avi", "video/x-msvideo"},
        {"torrent", "application/x-bittorrent"}, {"pdf", "application/pdf"},
        {"mp4", "video/mp4"},                   {"aac", "audio/aac"},
        {"flv", "video/x-flv"},                 {"3gp", "video/3gpp"},
        {"mp3", "audio/mpeg"},                  {"mov", "video/quicktime"},
        {"doc", "application/msword"},          {"pps", "application/vnd.ms-powerpoint"},
        {"rtf", "application/rtf"},             {"xls", "application/excel"},
        {"wav", "audio/wav"},                   {"wmv", "video/x-ms-wmv"},
        {"zip", "application/zip"},             {"exe", "application/octet-stream"},
        {"webm", "video/webm"},                 {"svg", "image/svg+xml; charset=utf-8"},
        {"wasm", "application/wasm"},           {"js", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},     {"json", "application/json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},   {"jpeg", "image/jpeg"},
        {"htm", "text/html; charset=utf-8"},    {"csv", "text/csv; charset=utf-8"},
    };
    // The suffix serves as row name and as file name: "pdf" becomes the row "pdf" with the name
    // "file.pdf".
    for (const auto &row : table)
        QTest::newRow(row[0]) << QStringLiteral("file.") + QString::fromLatin1(row[0]) << QByteArray(row[1]);
    // The comparison is of exact bytes, so the charset's case counts: html expects "UTF-8" and htm
    // "utf-8".
    QTest::newRow("HTML") << QStringLiteral("A.HTML") << QByteArray("text/html; charset=UTF-8");
    QTest::newRow("Jpg") << QStringLiteral("a.Jpg") << QByteArray("image/jpeg");
    QTest::newRow("MP4 twice") << QStringLiteral("b.MP4") << QByteArray("video/mp4");
    // Only the last suffix decides: "archive.tar.css" is CSS, and ".tar" plays no part.
    QTest::newRow("two dots") << QStringLiteral("archive.tar.css") << QByteArray("text/css; charset=utf-8");
    // There is no suffix to go by, so the whole name has to be looked up.
    QTest::newRow("a name the system knows") << QStringLiteral("Makefile") << QByteArray("text/x-makefile; charset=utf-8");
    // An empty result means that no type is known. The lookup must say so rather than fall back to
    // a general type.
    QTest::newRow("unknown suffix") << QStringLiteral("data.qqqz") << QByteArray();
    QTest::newRow("suffix of more than eight letters") << QStringLiteral("a.abcdefghij") << QByteArray();
    QTest::newRow("no name") << QString() << QByteArray();
}

void TestFileResponse::contentTypeFollowsTheSuffix()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, type);
    QCOMPARE(FileReply::getContentType(name), type);
    // Looked up again, as the next request does.
    QCOMPARE(FileReply::getContentType(name), type);
}

// `rangeLine` is a complete header line with its CRLF, or empty for none. An empty `contentRange`
// means that the answer has no Content-Range line. `from` and `count` pick the expected body out
// of the 1000 bytes of a.pdf.
void TestFileResponse::downloadSendsTheRequestedBytes_data()
{
    QTest::addColumn<QByteArray>("rangeLine");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contentRange");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("count");

    QTest::newRow("whole file") << QByteArray() << QByteArray("200 OK") << QByteArray() << 0 << 1000;
    QTest::newRow("100-199") << range("100-199") << QByteArray("206 Partial Content")
                             << QByteArray("100-199/1000") << 100 << 100;
    // An open end runs to the last byte: 900 to 999, both included, makes 999 - 900 + 1 = 100
    // bytes.
    QTest::newRow("900-") << range("900-") << QByteArray("206 Partial Content") << QByteArray("900-999/1000")
                          << 900 << 100;
    // An end beyond the file is cut to its last byte, 999. The answer stays a 206 even though it
    // carries the whole file.
    QTest::newRow("0-5000") << range("0-5000") << QByteArray("206 Partial Content") << QByteArray("0-999/1000")
                            << 0 << 1000;
    QTest::newRow("0-99") << range("0-99") << QByteArray("206 Partial Content") << QByteArray("0-99/1000") << 0
                          << 100;
    QTest::newRow("last byte") << range("999-999") << QByteArray("206 Partial Content")
                               << QByteArray("999-999/1000") << 999 << 1;
    QTest::newRow("last byte onwards") << range("999-") << QByteArray("206 Partial Content")
                                       << QByteArray("999-999/1000") << 999 << 1;
    // A suffix range names the file's last bytes; all of a file shorter than the suffix.
    QTest::newRow("-500") << range("-500") << QByteArray("206 Partial Content") << QByteArray("500-999/1000") << 500
                          << 500;
    // The start counts back from the size: 1000 - 1 = 999.
    QTest::newRow("-1") << range("-1") << QByteArray("206 Partial Content") << QByteArray("999-999/1000") << 999
                        << 1;
    QTest::newRow("-1000") << range("-1000") << QByteArray("206 Partial Content") << QByteArray("0-999/1000") << 0
                           << 1000;
    // 1000 - 5000 would be negative, so the start stops at 0.
    QTest::newRow("-5000, longer than the file") << range("-5000") << QByteArray("206 Partial Content")
                                                 << QByteArray("0-999/1000") << 0 << 1000;
    // A suffix of no bytes is ignored and the whole file sent; it is not answered with a 416.
    QTest::newRow("-0 is no range") << range("-0") << QByteArray("200 OK") << QByteArray() << 0 << 1000;
    // Neither the case of the field name and the unit nor the absent space after the colon may
    // matter. The start is 1000 - 10 = 990.
    QTest::newRow("lower-case field and unit") << QByteArray("range:bytes=-10\r\n") << QByteArray("206 Partial Content")
                                               << QByteArray("990-999/1000") << 990 << 10;
    // Both ends are 0 and still name one byte, so zero must not be taken for an absent value.
    QTest::newRow("first byte") << range("0-0") << QByteArray("206 Partial Content") << QByteArray("0-0/1000") << 0 << 1;
    // Several ranges are not answered in parts: the header counts as absent and the file goes out
    // whole.
    QTest::newRow("two ranges") << range("0-9,20-29") << QByteArray("200 OK") << QByteArray() << 0 << 1000;
    QTest::newRow("letters") << range("x-y") << QByteArray("200 OK") << QByteArray() << 0 << 1000;
}

void TestFileResponse::downloadSendsTheRequestedBytes()
{
    QFETCH(QByteArray, rangeLine);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contentRange);
    QFETCH(int, from);
    QFETCH(int, count);

    // A connection of its own for each row, so no row can depend on the one before.
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    QByteArrayList middle;
    if (!contentRange.isEmpty())
        middle << "Content-Range: bytes " + contentRange;
    middle << "Content-Disposition: attachment; filename=\"a.pdf\"" << "Content-Type: application/pdf";
    // The body is cut from the bytes in memory, independently of the file: "100-199" gives
    // pdf.mid(100, 100) and a Content-Length of 100.
    QVERIFY(f.answers(get("/a.pdf", rangeLine), fileHeader(status, middle, count) + pdf.mid(from, count)));
}

void TestFileResponse::rangeOutsideTheFileIsNotSatisfiable_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("rangeLine");
    QTest::addColumn<int>("size");

    // Offsets run from 0 to 999, so 1000 is the first one outside the file.
    QTest::newRow("starting at the end") << QByteArray("/a.pdf") << range("1000-") << 1000;
    QTest::newRow("starting after the end") << QByteArray("/a.pdf") << range("5000-6000") << 1000;
    QTest::newRow("one byte at the end") << QByteArray("/a.pdf") << range("1000-1000") << 1000;
    // A range that ends before it starts gets a 416 as well, unlike "x-y" or "-0", which are
    // ignored.
    QTest::newRow("start after last") << QByteArray("/a.pdf") << range("500-100") << 1000;
    // The number does not fit into 32 bits. It must still be read as an offset past the end, not
    // be dropped as unreadable.
    QTest::newRow("beyond 32 bits") << QByteArray("/a.pdf") << range("5000000000-") << 1000;
    QTest::newRow("empty file, from 1") << QByteArray("/empty.pdf") << range("1-") << 0;
    QTest::newRow("empty file, 0-10") << QByteArray("/empty.pdf") << range("0-10") << 0;
    // In a file of 1000 bytes a suffix that is too long gives all of it. Here there is not one
    // byte to give, so the range cannot be met.
    QTest::newRow("empty file, last 10") << QByteArray("/empty.pdf") << range("-10") << 0;
}

void TestFileResponse::rangeOutsideTheFileIsNotSatisfiable()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, rangeLine);
    QFETCH(int, size);

    FileFixture f(share.path());
    QVERIFY(f.link.open());
    // The refusal names neither a file nor a type: besides the usual lines it has only the size
    // and a Content-Length of 0.
    const QByteArray expected = fileHeader("416 Range Not Satisfiable",
                                           {"Content-Range: bytes */" + QByteArray::number(size)}, 0);
    QVERIFY(f.answers(get(target, rangeLine), expected));
    // No body followed: the next answer comes right after the header.
    QVERIFY(f.answers(get("/a.pdf", range("0-9")),
                      fileHeader("206 Partial Content",
                                 {"Content-Range: bytes 0-9/1000", "Content-Disposition: attachment; filename=\"a.pdf\"",
                                  "Content-Type: application/pdf"},
                                 10)
                          + pdf.left(10)));
}

void TestFileResponse::repliesFollowEachOtherOnOneConnection()
{
    // One reply object serves every request of the connection; a range of one request does not
    // stay for the next.
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    const QByteArrayList pdfLines = {"Content-Disposition: attachment; filename=\"a.pdf\"", "Content-Type: application/pdf"};
    // The list type is spelled out because a bare braced list cannot be an operand of +.
    // Content-Range has to come first, so it is not appended to the shared lines.
    QVERIFY(f.answers(get("/a.pdf", range("100-199")),
                      fileHeader("206 Partial Content", QByteArrayList{"Content-Range: bytes 100-199/1000"} + pdfLines, 100)
                          + pdf.mid(100, 100)));
    // A start or an end kept from the request before would show here as a 206 or as fewer than
    // 1000 bytes.
    QVERIFY(f.answers(get("/a.pdf"), fileHeader("200 OK", pdfLines, 1000) + pdf));
    const QByteArray notes("some notes\r\n");
    QVERIFY(f.answers(get("/notes.txt"),
                      fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"notes.txt\"", "Content-Type: text/plain; charset=utf-8"}, notes.size())
                          + notes));
    // The file before had only 12 bytes; its length must not limit a range of this one.
    QVERIFY(f.answers(get("/a.pdf", range("900-")),
                      fileHeader("206 Partial Content", QByteArrayList{"Content-Range: bytes 900-999/1000"} + pdfLines, 100)
                          + pdf.mid(900)));
    // Each request was announced exactly once, so no body bytes were taken for a further header.
    QCOMPARE(f.link.announced, 4);
}

void TestFileResponse::pipelinedRangesAreAnsweredInOrder()
{
    // The next requests wait in the buffer while a file goes out; each file is read at its own
    // range, whatever the one before read, and a HEAD's answer ends where its header does.
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    const QByteArrayList pdfLines = {"Content-Disposition: attachment; filename=\"a.pdf\"", "Content-Type: application/pdf"};
    // Written out because get() makes only GET requests.
    const QByteArray head = "HEAD /a.pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n" + Cookie + "\r\n";
    // All four requests leave in one write and their answers are compared as one string, so a
    // wrong order or a stray byte between them fails. The HEAD announces 1000 bytes but sends
    // none: the next status line follows its blank line. The suffix "-300" starts at 1000 - 300 =
    // 700.
    QVERIFY(f.answers(head + get("/a.pdf", range("900-")) + get("/a.pdf", range("-300")) + get("/a.pdf"),
                      fileHeader("200 OK", pdfLines, 1000)
                          + fileHeader("206 Partial Content", QByteArrayList{"Content-Range: bytes 900-999/1000"} + pdfLines, 100)
                          + pdf.mid(900)
                          + fileHeader("206 Partial Content", QByteArrayList{"Content-Range: bytes 700-999/1000"} + pdfLines, 300)
                          + pdf.mid(700) + fileHeader("200 OK", pdfLines, 1000) + pdf));
}

void TestFileResponse::eachRequestFindsTheFileAsItIsThen_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("grown") << QStringLiteral("grown");
    QTest::newRow("shrunk") << QStringLiteral("shrunk");
    QTest::newRow("replaced by another file") << QStringLiteral("replaced");
    QTest::newRow("turned into a folder") << QStringLiteral("folder");
    QTest::newRow("removed") << QStringLiteral("removed");
}

// The first request makes the reply object open and send f.bin. Then the file changes on disk, and
// the same connection asks again, once for the whole file and once for a range.
void TestFileResponse::eachRequestFindsTheFileAsItIsThen()
{
    // One reply object answers every request of the connection: nothing of the file it sent
    // before may stay for the next request, whole or as a range.
    QFETCH(QString, change);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.bin"));
    QVERIFY(writeFile(path, pdf));
    FileFixture f(dir.path());
    // Sends through sendSharedFile(), which is why the expected lines include the nosniff line.
    f.ofTheShare = true;
    QVERIFY(f.link.open());
    const QByteArrayList lines = {"Content-Disposition: attachment; filename=\"f.bin\"", "X-Content-Type-Options: nosniff"};
    QVERIFY(f.answers(get("/f.bin"), fileHeader("200 OK", lines, pdf.size()) + pdf));

    QByteArray body; // of the file as it is now; no file there when `failure` is set
    QByteArray failure;
    if (change == QLatin1String("grown")) {
        // The file object lives only in this block. Its end closes the file and writes out what
        // was buffered, before the next request reads it.
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append) && file.write(pattern(300)) == 300);
        body = pdf + pattern(300);
    } else if (change == QLatin1String("shrunk")) {
        // Leaves ten bytes, so the range "8-" below still has two: 8-9/10.
        QVERIFY(QFile::resize(path, 10));
        body = pdf.left(10);
    } else if (change == QLatin1String("replaced")) {
        // The new content is written under another name and then renamed over the old one. The
        // path now leads to a different file, so a reply still holding the old one open would send
        // the old bytes. With 13 bytes the range below is 8-12/13.
        body = "another file\n";
        QVERIFY(writeFile(dir.filePath(QStringLiteral("new")), body));
        // The system call replaces an existing file, whereas QFile::rename() refuses when the
        // target exists.
        QVERIFY(::rename(QFile::encodeName(dir.filePath(QStringLiteral("new"))).constData(),
                         QFile::encodeName(path).constData())
                == 0);
    } else if (change == QLatin1String("folder")) {
        // Something does lie at the path but cannot be sent as a file, so this is a 500 and not
        // the 404 of a removed file.
        QVERIFY(QFile::remove(path) && QDir().mkdir(path));
        failure = fileHeader("500 Can't read file", {}, 0);
    } else {
        // Stands for "removed". A new row in the data slot needs a branch of its own, or it would
        // end up here.
        QVERIFY(QFile::remove(path));
        failure = notFound(QStringLiteral("/f.bin"));
    }
    // Both requests must fail alike: a range must not be served from what is remembered of the
    // file. There is no body left to compare, so the test ends here.
    if (!failure.isEmpty()) {
        QVERIFY(f.answers(get("/f.bin"), failure));
        QVERIFY(f.answers(get("/f.bin", range("0-1")), failure));
        return;
    }
    QVERIFY(f.answers(get("/f.bin"), fileHeader("200 OK", lines, body.size()) + body));
    // The last offset is one less than the size: for the grown file 1299, which makes the range
    // 8-1299/1300 with 1292 bytes.
    const QByteArray last = QByteArray::number(body.size() - 1);
    QVERIFY(f.answers(get("/f.bin", range("8-")),
                      fileHeader("206 Partial Content",
                                 QByteArrayList{"Content-Range: bytes 8-" + last + '/' + QByteArray::number(body.size())}
                                     + lines,
                                 body.size() - 8)
                          + body.mid(8)));
}

void TestFileResponse::largeFileArrivesWhole()
{
    // More than the channel queues at once: the transfer goes on as the socket drains.
    const QByteArray big = pattern(3 * 1024 * 1024 + 17);
    // 3145745 bytes: the odd 17 at the end make the last piece a partial one for power-of-two
    // block sizes above 16.
    QVERIFY(writeFile(share.filePath("big.zip"), big));
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get("/big.zip"), fileHeader("200 OK",
                                                  {"Content-Disposition: attachment; filename=\"big.zip\"",
                                                   "Content-Type: application/zip"},
                                                  big.size())
                                           + big));
    // A single byte asked for afterwards shows that the long transfer ended exactly at its last
    // byte and left the connection usable.
    QVERIFY(f.answers(get("/a.pdf", range("0-0")), fileHeader("206 Partial Content",
                                                              {"Content-Range: bytes 0-0/1000",
                                                               "Content-Disposition: attachment; filename=\"a.pdf\"",
                                                               "Content-Type: application/pdf"},
                                                              1)
                                                       + pdf.left(1)));
}

void TestFileResponse::zeroByteFileIsTheHeaderAlone()
{
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    // No Content-Type for an empty body, however the file is named.
    const QByteArray expected =
        fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"empty.pdf\""}, 0);
    QVERIFY(f.answers(get("/empty.pdf"), expected));
    // Nothing else was written: the next answer follows the header directly, and after an
    // answer to a request that asked for it the connection closes with nothing more.
    QVERIFY(f.answers(get("/empty.pdf", "Connection: close\r\n"),
                      fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"empty.pdf\""}, 0, Closing)));
    // Only after the close is it certain that no more bytes can come. The total can then be held
    // against what the two answers account for.
    QVERIFY(f.link.waitForClose());
    QCOMPARE(f.withoutValidators().size(), f.consumed);
}

// A page has no Content-Disposition line, so a browser shows it instead of saving it.
void TestFileResponse::htmlPageIsServedInline()
{
    const QByteArray page("<html><body>Hello</body></html>\n");
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get("/Page.HTML"),
                      fileHeader("200 OK", {"Content-Type: text/html; charset=UTF-8"}, page.size()) + page));
}

void TestFileResponse::textFileIsAnAttachmentOfUtf8Text()
{
    // The line break of the file is CRLF and has to arrive unchanged: a text file is sent as it
    // is, byte for byte.
    const QByteArray notes("some notes\r\n");
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get("/notes.txt"),
                      fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"notes.txt\"", "Content-Type: text/plain; charset=utf-8"}, notes.size())
                          + notes));
}

// `name` is the file on disk, `target` the same name percent-encoded for the request line, and
// `sent` what may stand between the quotes of the header. Quotes and control characters each turn
// into one underscore, so a CRLF in a name gives two and cannot begin a header line of its own.
void TestFileResponse::dispositionNameCannotBreakTheHeader_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("sent");

    QTest::newRow("quote") << QStringLiteral("a\"b.bin") << QByteArray("/a%22b.bin") << QByteArray("a_b.bin");
    QTest::newRow("line break and header")
        << QStringLiteral("x\r\nSet-Cookie: ID=1.bin") << QByteArray("/x%0D%0ASet-Cookie:%20ID=1.bin")
        << QByteArray("x__Set-Cookie: ID=1.bin");
    // A single backslash would escape the closing quote, so it is doubled. The four in the last
    // literal are two characters.
    QTest::newRow("trailing backslash") << QStringLiteral("a\\") << QByteArray("/a%5C") << QByteArray("a\\\\");
    QTest::newRow("tab and DEL") << QStringLiteral("t\tu\x7fv.bin") << QByteArray("/t%09u%7Fv.bin")
                                 << QByteArray("t_u_v.bin");
    // In the name the letter is one character, in the request the two UTF-8 bytes C3 A9, and in
    // the header the single Latin-1 byte E9.
    QTest::newRow("Latin-1") << QString::fromUtf8("caf\xc3\xa9.bin") << QByteArray("/caf%C3%A9.bin")
                             << QByteArray("caf\xe9.bin");
}

void TestFileResponse::dispositionNameCannotBreakTheHeader()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, sent);

    QTemporaryDir dir;
    // Five bytes, the length expected below. The body matters little here; the test is about the
    // header line.
    QVERIFY(writeFile(dir.filePath(name), "12345"));
    FileFixture f(dir.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get(target),
                      fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"" + sent + "\""}, 5)
                          + "12345"));
}

void TestFileResponse::missingFileGetsAnEscapedPage()
{
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    // The path as the server decodes it. The request below carries the same one with <, \" and >
    // percent-encoded, while & may stand as it is.
    const QString path = QStringLiteral("/x<y&z\">.txt");
    const QByteArray answer = notFound(path);
    // notFound() escapes with Qt as well, so its result is held against literal text first.
    // Otherwise the test would only show that both sides escape alike.
    QVERIFY(answer.contains("Path=/x&lt;y&amp;z&quot;&gt;.txt<br>Not found."));
    QVERIFY(answer.endsWith("/x&lt;y&amp;z&quot;&gt;.txt<br>Not found.</body></html>"));
    QVERIFY(f.answers(get("/x%3Cy&z%22%3E.txt"), answer));
    // The exchange ended with the page.
    QVERIFY(f.answers(get("/a.pdf", range("0-1")),
                      fileHeader("206 Partial Content", {"Content-Range: bytes 0-1/1000",
                                                         "Content-Disposition: attachment; filename=\"a.pdf\"",
                                                         "Content-Type: application/pdf"}, 2)
                          + pdf.left(2)));
}

void TestFileResponse::nulInThePathIsNotFound()
{
    FileFixture f(share.path());
    QVERIFY(f.link.open());
    // Qt refuses the name; the page names the file up to its NUL.
    const QString path = QStringLiteral("/a.pdf") + QChar(0) + QStringLiteral(".txt");
    // Qt Test swallows this one warning, and fails the test if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Broken filename passed to function");
    QVERIFY(f.answers(get("/a.pdf%00.txt"), notFound(path)));
}

// Only the last segment of the path counts, and its case matters. With viewMode 0 the icon is an
// ordinary path and, as the shared folder holds no such file, not found.
void TestFileResponse::siteIconComesFromTheImageFolder_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<int>("viewMode");
    QTest::addColumn<bool>("isIcon");

    QTest::newRow("show images on") << QByteArray("/favicon.ico") << 2 << true;
    QTest::newRow("in a folder") << QByteArray("/sub/favicon.ico") << 2 << true;
    QTest::newRow("show images off") << QByteArray("/favicon.ico") << 0 << false;
    QTest::newRow("other case") << QByteArray("/Favicon.ico") << 2 << false;
    QTest::newRow("other name") << QByteArray("/xfavicon.ico") << 2 << false;
}

void TestFileResponse::siteIconComesFromTheImageFolder()
{
    QFETCH(QByteArray, target);
    QFETCH(int, viewMode);
    QFETCH(bool, isIcon);

    FileFixture f(share.path());
    // The profile starts with its default, so the mode is set here before any request can arrive.
    f.profile.viewMode = viewMode;
    QVERIFY(f.link.open());
    if (isIcon) {
        // The download name is that of the file in the image folder, device.ico, not the
        // favicon.ico asked for.
        QVERIFY(f.answers(get(target), fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"device.ico\"",
                                                             "Content-Type: image/vnd.microsoft.icon"},
                                                  icon.size())
                                           + icon));
    } else {
        // These targets hold no percent-encoded characters, so the text sent is also the decoded
        // path that the page names.
        const QString path = QString::fromUtf8(target);
        QVERIFY(f.answers(get(target), notFound(path)));
    }
}

void TestFileResponse::privateFilesAreMissingFromTheShare_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("served");
    QTest::newRow("a file beside them") << QByteArray("/open/b.pdf") << true;
    QTest::newRow("by its name") << QByteArray("/data/a.cnf") << false;
    QTest::newRow("a key file") << QByteArray("/open/key.pem") << false;
    // The path is spelled differently from the configured one but leads to the same file, so
    // comparing the two texts would not do.
    QTest::newRow("a key file after an empty segment") << QByteArray("/open//key.pem") << false;
    // The requested path lies in a public folder. What counts is the file it leads to, in this row
    // through a link to the file and in the next through a link to its folder.
    QTest::newRow("through a link to it") << QByteArray("/open/a.cnf") << false;
    QTest::newRow("through a link to its folder") << QByteArray("/door/a.cnf") << false;
}

void TestFileResponse::privateFilesAreMissingFromTheShare()
{
    QFETCH(QByteArray, target);
    QFETCH(bool, served);

    QTemporaryDir dir;
    // ConfigDir is shared by the whole program. A failed QVERIFY returns at once, so the old value
    // is put back by a guard instead of a last line.
    const QString saved = Configuration::ConfigDir;
    const auto restore = qScopeGuard([&] { Configuration::ConfigDir = saved; });
    // Makes everything below data/ private for this test. The folder lies inside the shared one,
    // so without the check its files would be served.
    Configuration::ConfigDir = dir.filePath(QStringLiteral("data/"));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("data")) && QDir(dir.path()).mkpath(QStringLiteral("open")));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("data/a.cnf")), pdf));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("open/b.pdf")), pdf));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("open/key.pem")), pdf));
    // The first argument is the existing target, the second the link to create.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("data/a.cnf")), dir.filePath(QStringLiteral("open/a.cnf"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("door"))));

    FileFixture f(dir.path());
    f.ofTheShare = true;
    // This file lies outside the data folder and is private only because the profile names it.
    f.profile.privateKey = dir.filePath(QStringLiteral("open/key.pem"));
    QVERIFY(f.link.open());
    const QString path = QString::fromUtf8(target);
    if (served) {
        QVERIFY(f.answers(get(target), fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"b.pdf\"",
                                                              "X-Content-Type-Options: nosniff",
                                                              "Content-Type: application/pdf"}, pdf.size())
                                           + pdf));
    } else {
        // The page is the one for a file that does not exist, so the answer does not tell that
        // there is a private one.
        QVERIFY(f.answers(get(target), notFound(path)));
    }
}

void TestFileResponse::fileMadePrivateIsMissingFromTheNextRequest_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the profile's private key") << QStringLiteral("private key");
    QTest::newRow("the profile's certificate") << QStringLiteral("certificate");
    QTest::newRow("a key of another profile") << QStringLiteral("other profile");
    QTest::newRow("the data directory") << QStringLiteral("data directory");
}

void TestFileResponse::fileMadePrivateIsMissingFromTheNextRequest()
{
    // The private files are resolved once for a connection: a change of the profiles must still
    // reach its very next request.
    QFETCH(QString, change);

    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("keys")));
    const QString path = dir.filePath(QStringLiteral("keys/k.pem"));
    QVERIFY(writeFile(path, pdf));
    const QString savedDir = Configuration::ConfigDir;
    // Declared before the guard, so it is destroyed after it: the guard takes its address off the
    // list while the object still exists.
    Configuration other;
    // Undoes every variant at once. Removing an entry that was never added does nothing, so the
    // guard need not know which row ran.
    const auto restore = qScopeGuard([&] {
        Configuration::ConfigDir = savedDir;
        Configuration::confList.removeAll(&other);
    });
    FileFixture f(dir.path());
    f.ofTheShare = true;
    QVERIFY(f.link.open());
    // Served once while nothing makes it private. Only this gives the connection an older state
    // that the change below has to overcome.
    QVERIFY(f.answers(get("/keys/k.pem"), fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"k.pem\"",
                                                                 "X-Content-Type-Options: nosniff",
                                                                 "Content-Type: application/x-x509-ca-cert"}, pdf.size())
                                             + pdf));

    if (change == QLatin1String("private key")) {
        f.profile.privateKey = path;
    } else if (change == QLatin1String("certificate")) {
        f.profile.publicKey = path;
    } else if (change == QLatin1String("other profile")) {
        other.privateKey = path;
        // The connection does not use this profile; being on the list is enough to make its key
        // private for all of them.
        Configuration::confList.append(&other);
    } else {
        // This time no file is named: the whole keys/ folder becomes the data directory.
        Configuration::ConfigDir = dir.filePath(QStringLiteral("keys/"));
    }
    // Same connection and same path as before, but now the page for a file that is not there.
    QVERIFY(f.answers(get("/keys/k.pem"), notFound(QStringLiteral("/keys/k.pem"))));
}

void TestFileResponse::onlyRegularFilesAreSent_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << QStringLiteral("folder");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("link to a device") << QStringLiteral("device");
    QTest::newRow("link to a folder") << QStringLiteral("folder link");
}

void TestFileResponse::onlyRegularFilesAreSent()
{
    QFETCH(QString, kind);

    QTemporaryDir dir;
    const QString path = dir.filePath("special.pdf");
    // The calls mkfifo() and open() take the name as the file system's bytes, not as a QString.
    const QByteArray native = QFile::encodeName(path);
    // Each kind has the same name, special.pdf, so the suffix gives no hint. /dev/zero is the
    // telling one: it can be opened and read without end, so a successful open is no proof of a
    // file that can be sent.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(path));
    else if (kind == QLatin1String("fifo"))
        QVERIFY(mkfifo(native.constData(), 0600) == 0);
    else if (kind == QLatin1String("device"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else
        QVERIFY(QFile::link(dir.path(), path));

    // Opening a FIFO for reading waits for a writer: should the reply do so, this writer
    // releases it, so the test fails instead of hanging.
    std::atomic<bool> done{false};
    // Needs a thread of its own, because client and server share the test's thread: a blocking
    // open in the reply would stop the event loop and waitUntil() with it.
    std::thread writer([&] {
        // At most 100 tries with 50 ms between them, about 5 seconds, after which the thread ends
        // by itself.
        for (int i = 0; i < 100 && !done; ++i) {
            // Without O_NONBLOCK this open would wait for a reader in turn. With it, it fails at
            // once while nobody reads the FIFO, and the loop tries again.
            const int fd = ::open(native.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
                // One opening is enough to release a waiting reader; closing the descriptor then
                // gives it the end of the file.
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Runs on an early return too. A thread that is destroyed without having been joined ends the
    // program, and the guard, declared after the thread, runs before that could happen.
    const auto stop = qScopeGuard([&] {
        // Set before join(), which would otherwise wait until the tries are used up.
        done = true;
        writer.join();
    });

    FileFixture f(dir.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get("/special.pdf"), fileHeader("500 Can't read file", {}, 0)));
    // Asked a second time on the same connection: the refusal keeps it open, and a range makes no
    // difference.
    QVERIFY(f.answers(get("/special.pdf", range("0-9")), fileHeader("500 Can't read file", {}, 0)));
}

void TestFileResponse::unreadableFileCannotBeRead()
{
    if (geteuid() == 0)
        QSKIP("root reads files whatever their mode");
    QTemporaryDir dir;
    const QString path = dir.filePath("locked.pdf");
    QVERIFY(writeFile(path, pdf));
    // No permission bits at all, so even the owner cannot open the file. It can still be removed
    // with its folder, which depends on the folder's mode.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    FileFixture f(dir.path());
    QVERIFY(f.link.open());
    QVERIFY(f.answers(get("/locked.pdf"), fileHeader("500 Can't read file", {}, 0)));
    QVERIFY(f.answers(get("/locked.pdf", range("1-2")), fileHeader("500 Can't read file", {}, 0)));
}

namespace {
// The LL makes the whole product 64 bits wide; in int it would overflow. The result is 5368709120.
constexpr qint64 FiveGB = 5LL * 1024 * 1024 * 1024;
// Lies above 4294967296, so an offset cut to 32 bits would land at 205032704, in the zeros, and
// the body would not match.
constexpr qint64 MarkAt = 4500000000LL;

// A sparse file of 5 GB with a pattern of 100 bytes at MarkAt and 120 at its end.
bool makeSparse(const QString &path, QByteArray *mark, QByteArray *tail)
{
    // resize() only sets the length. Where the file system supports holes, the unwritten parts
    // take no room and read as zeros.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(FiveGB))
        return false;
    *mark = pattern(100);
    *tail = pattern(120).toBase64().left(120);
    // True only when both seeks and both writes succeed in full. The tail begins at 5368709120 -
    // 120 = 5368709000, the offset used in the range rows.
    return f.seek(MarkAt) && f.write(*mark) == mark->size() && f.seek(FiveGB - 120) && f.write(*tail) == 120;
}
}

void TestFileResponse::rangeInsideAFiveGigabyteFile_data()
{
    QTest::addColumn<QByteArray>("ranges");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");

    QTest::newRow("the mark") << QByteArray("4500000000-4500000099") << MarkAt << MarkAt + 99;
    // Crosses the edge between hole and mark: ten zeros from 4499999990, then the first ten bytes
    // of the mark.
    QTest::newRow("into the mark") << QByteArray("4499999990-4500000009") << MarkAt - 10 << MarkAt + 9;
    QTest::newRow("the end") << QByteArray("5368709000-") << FiveGB - 120 << FiveGB - 1;
    // The end is cut to the last byte, 5368709119, so this row expects the same answer as the one
    // before.
    QTest::newRow("past the end") << QByteArray("5368709000-9999999999") << FiveGB - 120 << FiveGB - 1;
}

void TestFileResponse::rangeInsideAFiveGigabyteFile()
{
    QFETCH(QByteArray, ranges);
    QFETCH(qint64, first);
    QFETCH(qint64, last);

    QTemporaryDir dir;
    QByteArray mark, tail;
    if (!makeSparse(dir.filePath("big.avi"), &mark, &tail))
        QSKIP("no room for a sparse 5 GB file here");
    // Says what the file holds at an offset without reading it, so the expected body does not
    // depend on the code that reads files.
    const auto expectedByte = [&](qint64 at) -> char {
        if (at >= MarkAt && at < MarkAt + 100)
            return mark[int(at - MarkAt)];
        if (at >= FiveGB - 120)
            return tail[int(at - (FiveGB - 120))];
        return '\0';
    };
    QByteArray body;
    // Both ends belong to the range. The rows span at most 120 bytes, so going byte by byte costs
    // nothing.
    for (qint64 at = first; at <= last; ++at)
        body += expectedByte(at);

    FileFixture f(dir.path());
    QVERIFY(f.link.open());
    // The size is written out as text, so a wrong FiveGB constant would be noticed as well.
    const QByteArray contentRange = "Content-Range: bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
        + "/5368709120";
    QVERIFY(f.answers(get("/big.avi", range(ranges)),
                      fileHeader("206 Partial Content",
                                 {contentRange, "Content-Disposition: attachment; filename=\"big.avi\"",
                                  "Content-Type: video/x-msvideo"},
                                 last - first + 1)
                          + body));
}

void TestFileResponse::fiveGigabyteFileAnnouncesItsLength()
{
    QTemporaryDir dir;
    QByteArray mark, tail;
    if (!makeSparse(dir.filePath("big.avi"), &mark, &tail))
        QSKIP("no room for a sparse 5 GB file here");
    FileFixture f(dir.path());
    QVERIFY(f.link.open());
    const QByteArray expected = fileHeader("200 OK",
                                           {"Content-Disposition: attachment; filename=\"big.avi\"",
                                            "Content-Type: video/x-msvideo"},
                                           FiveGB);
    // Sent directly, not through answers(), which would need all five gigabytes as its expected
    // value.
    f.link.send(get("/big.avi"));
    // Waits for the length of the header only; by then some of the body may have arrived too,
    // hence the left() in the comparison.
    QVERIFY(waitUntil([&] { return f.withoutValidators().size() >= expected.size(); }));
    QCOMPARE(f.withoutValidators().left(expected.size()), expected);
    f.link.client.abort(); // the rest is zeros
    // Lets the server's side notice the broken connection while the fixture and the file still
    // exist, so the transfer ends before they are taken down.
    QVERIFY(waitUntil([&] { return f.link.request.socket.streamSocket().state() == StreamSocket::Unconnected; }));
}

void TestFileResponse::loginPageIsServedInline()
{
    const QString login = Configuration::LangPath + QStringLiteral("login.html");
    const QByteArray page = contents(login);
    if (page.isEmpty())
        QSKIP("no login page staged");
    // Built without FileFixture, because the handler sends one fixed page whatever path is asked
    // for, and that page does not come from a shared folder.
    Loopback link;
    link.ownTable.insert("1");
    Configuration profile;
    FileReply *reply = nullptr;
    link.reply = [&](Request &r) {
        if (!reply)
            reply = new FileReply(&profile, &r);
        // The path of the request plays no part: /private/page gets the login page with a plain
        // 200 and no redirect.
        reply->sendInPlace(login);
    };
    QVERIFY(link.open());
    const QByteArray expected = fileHeader("200 OK", {"Content-Type: text/html; charset=UTF-8"}, page.size()) + page;
    link.send(get("/private/page"));
    QVERIFY(link.waitForBytes(expected.size()));
    // Compares the raw stream, from which nothing has been cut, so this answer must carry neither
    // an ETag nor a Last-Modified line.
    QCOMPARE(link.received, expected);
}

void TestFileResponse::singleFileShareAnswers()
{
    // The second argument makes this a single-file share: the handler then leaves every request to
    // reply(), and \"/\" stands for the file itself.
    FileFixture f(share.path(), share.filePath("a.pdf"));
    QVERIFY(f.link.open());
    // A file of the share: the browser is told not to guess its type.
    const QByteArrayList pdfLines = {"Content-Disposition: attachment; filename=\"a.pdf\"",
                                     "X-Content-Type-Options: nosniff", "Content-Type: application/pdf"};

    // The shared file at "/", also with a range.
    QVERIFY(f.answers(get("/"), fileHeader("200 OK", pdfLines, 1000) + pdf));
    QVERIFY(f.answers(get("/", range("10-19")),
                      fileHeader("206 Partial Content", QByteArrayList{"Content-Range: bytes 10-19/1000"} + pdfLines, 10)
                          + pdf.mid(10, 10)));

    // A POST that is no upload gets the file too.
    QVERIFY(f.answers("POST /?a=x HTTP/1.1\r\n" + Cookie + "Content-Length: 0\r\n\r\n",
                      fileHeader("200 OK", pdfLines, 1000) + pdf));

    // An upload has no folder to go to.
    const QByteArray forbidden("<html><body><h1>Forbidden</h1>Uploads need a shared folder.</body></html>");
    // A complete form with one file part. Its length is taken from the bytes, so the text can
    // change without a second edit.
    const QByteArray body("--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.txt\"\r\n\r\nx\r\n--b--\r\n");
    // Header and body go out together, and the connection stays open. The requests that follow
    // also show that the refused body was consumed and not read as a new request.
    QVERIFY(f.answers("POST /?a=up HTTP/1.1\r\n" + Cookie + "Content-Type: multipart/form-data; boundary=b\r\n"
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                      fileHeader("403 Forbidden", {"Content-Type: text/html; charset=UTF-8"}, forbidden.size())
                          + forbidden));
    // Nothing may have been stored, neither below the shared file as if it were a folder nor
    // beside it.
    QVERIFY(!QFile::exists(share.filePath("a.pdf/uploads/x.txt")));
    QVERIFY(!QFile::exists(share.filePath("x.txt")));

    // Nothing lies below a file, but browsers get their icon.
    QVERIFY(f.answers(get("/a.pdf"), notFound(QStringLiteral("/a.pdf"))));
    // The icon comes from the image folder and is no file of the share, so its answer has no
    // nosniff line.
    QVERIFY(f.answers(get("/favicon.ico"),
                      fileHeader("200 OK", {"Content-Disposition: attachment; filename=\"device.ico\"", "Content-Type: image/vnd.microsoft.icon"}, icon.size())
                          + icon));
}

// Starts a QCoreApplication, which gives the sockets their event loop without needing a display.
QTEST_GUILESS_MAIN(TestFileResponse)
#include "tst_fileresponse.moc"
