// SPDX-License-Identifier: GPL-3.0-or-later
// Form uploads: multipart bodies as browsers send them, stored by
// FileReply::saveFileTo into a folder, over a real loopback connection.
#include "httpconnection.h"
#include "testsupport.h"

#include "config/configuration.h"
#include "server/filereply.h"
#include "server/sharepath.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

using namespace HttpTest;
using TestSupport::pattern;
using TestSupport::writeFile;

namespace {

// Without their two leading dashes, as the Content-Type header names them.
// partHeaderAtTheEndOfTheBufferIsNeverStored looks for "FormBoundary7MA4" in this value, so
// another Chrome boundary needs another marker there.
const QByteArray Chrome("----WebKitFormBoundary7MA4YWxkTrZu0gW");
const QByteArray Firefox("---------------------------974767299852498929531610575");

// The first part of a form as a browser writes it; `filename` is the raw text between the
// quotes, or the whole rest of the disposition line when `raw` is set.
QByteArray formBody(const QByteArray &boundary, const QByteArray &filename, const QByteArray &data,
                    bool closed = true, bool raw = false)
{
    // A delimiter is the boundary with two more dashes in front. With `raw` set and an empty
    // `filename` the disposition line ends after the name field, so the part has no file name at
    // all; without `raw` the same input gives filename="".
    QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"";
    body += raw ? filename : "; filename=\"" + filename + "\"";
    body += "\r\nContent-Type: application/octet-stream\r\n\r\n" + data;
    // The CR LF in front of the closing delimiter belongs to the delimiter, not to the file. Data
    // that itself ends in CR LF is therefore followed by a second one, and only that last pair may
    // be dropped. Unclosed, the data runs to the end of the body.
    if (closed)
        body += "\r\n--" + boundary + "--\r\n";
    return body;
}

QByteArray postHeader(qint64 length, const QByteArray &contentType)
{
    // The length is a parameter of its own, so a test can announce one that does not match the
    // body. The request line is 20 characters before its CR LF;
    // partHeaderAtTheEndOfTheBufferIsNeverStored cuts it off by that number.
    return "POST /?a=up HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: Mozilla/5.0\r\nCookie: ID=1\r\n"
           "Content-Type: " + contentType + "\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

QByteArray post(const QByteArray &body, const QByteArray &boundary = Chrome)
{
    return postHeader(body.size(), "multipart/form-data; boundary=" + boundary) + body;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one, so a test that expects no data
    // must also check the file list.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file and folder below `dir`, relative to it, sorted.
QStringList tree(const QString &dir)
{
    QStringList all;
    // Hidden brings in names with a leading dot, such as leftover .part- files, and System brings
    // in links whose target does not exist. Without them, remains of a failed upload would escape
    // the comparisons.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(dir).relativeFilePath(it.next());
    // The iterator promises no order, while comparing two string lists depends on it.
    all.sort();
    return all;
}

// The reply under test, answering like the folder share does once the upload has ended.
class UploadProbe : public FileReply
{
public:
    using FileReply::FileReply;
    using FileReply::reply;

    // As the tests expect them: 0 stored, 1 no target folder, 2 connection closed, 3 write failed,
    // 4 no boundary or no usable name, 5 name taken, 6 body ended without its closing boundary.
    // The list grows over all uploads of one connection.
    QList<int> codes; // the upload's results, as the folder share tells them

    // The result is noted before the answer goes out, and it is noted even when the peer has gone
    // and no answer can be sent. Tests that cut the connection therefore wait for the code alone.
    void uploadEnded(UploadResult result) override
    {
        codes << int(result);
        if (request->socket.streamSocket().state() == StreamSocket::Connected)
            sendHeader("200 OK", 0);
    }
};

// A share root/a/b whose folder "uploads" takes the files; a POST uploads, a GET downloads.
struct UploadFixture
{
    // Declared first and so destroyed last: the folder is removed after the connection that writes
    // into it has gone.
    QTemporaryDir root;
    QString share;
    QString target;
    Loopback link;
    Configuration profile;
    UploadProbe *reply = nullptr;

    UploadFixture()
    {
        // Two folders below the temporary root, so a file name that climbs up to three levels out
        // of "uploads" still lands inside the root, where files() would show it.
        share = root.filePath("a/b");
        target = share + "/uploads";
        QDir().mkpath(target);
        // Runs for each request. The first one creates the reply and later ones use it again, so
        // state left by one transfer meets the next. `share` and `target` are read anew each time,
        // which lets a test point `target` elsewhere between two uploads.
        link.reply = [this](Request &r) {
            if (!reply)
                reply = new UploadProbe(&profile, &r);
            // The folder is passed as its path below the share: with the share at root/a/b,
            // root/a/b/uploads becomes "/uploads".
            if (r.method == Request::Post)
                reply->saveFileTo(ShareRoot(share), target.mid(share.size()));
            else
                reply->sendFile(SharePath::local(share, r.path()));
        };
    }

    // Empty until the first request has created the reply.
    QList<int> codes() const { return reply ? reply->codes : QList<int>(); }

    // `n` is the total since the fixture was made, not the number of new results.
    bool waitForCodes(int n)
    {
        return waitUntil([&] { return codes().size() >= n; });
    }

    // Uploads and waits for the result and the answer that ends the exchange.
    bool upload(const QByteArray &request)
    {
        // Both counts are taken before sending, so the result and answer of an earlier upload on
        // this connection cannot pass for those of this one.
        const int before = codes().size();
        const int answers = link.received.count("\r\n\r\n");
        link.send(request);
        return waitForCodes(before + 1) && link.waitForBodilessAnswers(answers + 1);
    }

    QString uploaded(const QString &name) const { return target + '/' + name; }
    // The files of the whole tree, as paths below the share's root.
    QStringList files() const { return tree(root.path()); }
    // The whole expected tree, folders included; an empty name stands for no file. Comparing it
    // with files() also catches part files left behind and files stored in the wrong folder.
    QStringList filesWith(const QString &name) const
    {
        QStringList expected = {"a", "a/b", "a/b/uploads"};
        if (!name.isEmpty())
            expected << "a/b/uploads/" + name;
        expected.sort();
        return expected;
    }
};

}

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the one it is
// named after. Each test builds its own UploadFixture, sends a request through the loopback link,
// waits for the code UploadProbe records, and then checks both that code and the files on disk. A
// code alone would not show a stray or damaged file.
class TestUpload : public QObject
{
    Q_OBJECT
private slots:
    void uploadStoresExactlyTheFileBytes_data();
    void uploadStoresExactlyTheFileBytes();
    void uploadArrivingInSmallPiecesIsExact();
    void fileNameIsItsLastPartInsideTheFolder_data();
    void fileNameIsItsLastPartInsideTheFolder();
    void takenNameLeavesTheOldFileUnchanged();
    void missingBoundaryGivesCode4();
    void missingTargetFolderGivesCode1();
    void bodyWithoutClosingBoundaryLeavesNoFile_data();
    void bodyWithoutClosingBoundaryLeavesNoFile();
    void connectionClosedMidBodyLeavesNoFile();
    void nameTakenWhileUploadingKeepsTheNewcomer();
    void writeFailureLeavesNoFile();
    void shortContentLengthLeavesNoFile();
    void danglingLinkOfTheNameCountsAsTaken();
    void partHeaderAtTheEndOfTheBufferIsNeverStored_data();
    void partHeaderAtTheEndOfTheBufferIsNeverStored();
    void failedUploadKeepsFilesItDidNotCreate();
};

void TestUpload::uploadStoresExactlyTheFileBytes_data()
{
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QByteArray>("data");

    // Up to 600 bytes the whole request fits into 2048 bytes, the buffer size that
    // partHeaderAtTheEndOfTheBufferIsNeverStored works with; from 2000 on it does not. Size 0 must
    // still create a file, an empty one.
    for (int size : {0, 1, 100, 300, 511, 512, 513, 600, 2000, 64 * 1024 + 3, 300 * 1024})
        QTest::addRow("%d bytes", size) << Chrome << pattern(size);
    QTest::newRow("Firefox boundary") << Firefox << pattern(5000);
    QTest::newRow("ends with CR LF") << Chrome << QByteArray("line one\r\nline two\r\n");
    QTest::newRow("ends with CR LF CR LF") << Chrome << QByteArray(700, 'x') + "\r\n\r\n";
    QTest::newRow("ends with a dash") << Chrome << QByteArray("abc-");
    // The boundary text ends the file only after CR LF and two dashes. Here an "x" stands in front
    // of the dashes, so all of it is data.
    QTest::newRow("holds the boundary without CR LF") << Chrome << "x--" + Chrome + "--y" + pattern(800);
    // A delimiter that starts correctly and then breaks off: CR LF, two dashes and "----WebKit",
    // then another CR LF. The bytes held back as a possible match must come out again as data.
    QTest::newRow("holds CR LF and dashes") << Chrome << pattern(1000) + "\r\n--" + Chrome.left(10) + "\r\n";
    QTest::newRow("NUL bytes") << Chrome << QByteArray(1500, '\0');
    QTest::newRow("looks like a part header") << Chrome
                                              << QByteArray("Content-Disposition: form-data; filename=\"y\"\r\n\r\n");
}

void TestUpload::uploadStoresExactlyTheFileBytes()
{
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, data);

    UploadFixture f;
    QVERIFY(f.link.open());
    QVERIFY(f.upload(post(formBody(boundary, "photo.jpg", data), boundary)));
    QCOMPARE(f.codes(), QList<int>{0});
    QCOMPARE(f.files(), f.filesWith("photo.jpg"));
    const QByteArray stored = contents(f.uploaded("photo.jpg"));
    // Comparing the sizes first makes a failure print two numbers; the contents are then compared
    // without dumping them.
    QCOMPARE(stored.size(), data.size());
    QVERIFY(stored == data);

    // The body was taken whole: the connection serves the next request.
    QVERIFY(f.link.exchange("GET /uploads/none HTTP/1.1\r\nCookie: ID=1\r\n\r\n"));
    // The 404 follows directly on the blank line of the upload's answer, so nothing else was sent
    // in between and no rest of the body was taken for a request.
    QVERIFY(f.link.received.contains("\r\n\r\nHTTP/1.1 404 Not Found\r\n"));
    QCOMPARE(f.link.announced, 2);
}

void TestUpload::uploadArrivingInSmallPiecesIsExact()
{
    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray data = pattern(40000);
    const QByteArray request = post(formBody(Chrome, "pieces.bin", data));
    // The last piece is shorter, as mid() stops at the end of the request.
    for (int at = 0; at < request.size(); at += 997) {
        f.link.send(request.mid(at, 997));
        // Runs the event loop between the pieces, so the server side can read them one by one
        // instead of finding them joined.
        QTest::qWait(1);
    }
    QVERIFY(f.waitForCodes(1));
    QCOMPARE(f.codes(), QList<int>{0});
    QVERIFY(contents(f.uploaded("pieces.bin")) == data);
}

void TestUpload::fileNameIsItsLastPartInsideTheFolder_data()
{
    QTest::addColumn<QByteArray>("filename");
    QTest::addColumn<QString>("stored"); // empty: no file (code 4)

    QTest::newRow("plain") << QByteArray("x.jpg") << QStringLiteral("x.jpg");
    QTest::newRow("Windows path") << QByteArray("C:\\dir\\x.jpg") << QStringLiteral("x.jpg");
    QTest::newRow("Unix path") << QByteArray("/home/u/x.jpg") << QStringLiteral("x.jpg");
    QTest::newRow("../x") << QByteArray("../x") << QStringLiteral("x");
    QTest::newRow("..\\x") << QByteArray("..\\x") << QStringLiteral("x");
    QTest::newRow("deep climb") << QByteArray("../../../../etc/evil") << QStringLiteral("evil");
    // The name is cut after the last slash if there is one, and at backslashes only otherwise. The
    // backslash left in "b\x.jpg" is an ordinary character in a Unix file name.
    QTest::newRow("slash wins over backslash") << QByteArray("a/b\\x.jpg") << QStringLiteral("b\\x.jpg");
    QTest::newRow("%00 stays text") << QByteArray("evil%00.jpg") << QStringLiteral("evil%00.jpg");
    QTest::newRow("%2e%2e%2f stays text") << QByteArray("%2e%2e%2fx") << QStringLiteral("%2e%2e%2fx");
    // The explicit length keeps the bytes behind the NUL, where a plain literal would end. The
    // name must be cut at the NUL before its last part is taken: that gives "x", while the other
    // order would give "evil".
    QTest::newRow("NUL before a climb") << QByteArray("x\0/../../evil", 13) << QStringLiteral("x");
    QTest::newRow("climb before a NUL") << QByteArray("../../evil\0.jpg", 15) << QStringLiteral("evil");
    QTest::newRow("UTF-8") << QByteArray("na\xc3\xafve caf\xc3\xa9.txt") << QString::fromUtf8("na\xc3\xafve caf\xc3\xa9.txt");
    QTest::newRow("hidden") << QByteArray(".profile") << QStringLiteral(".profile");
    // Only "." and ".." are refused as names; three dots are an ordinary file name.
    QTest::newRow("three dots") << QByteArray("...") << QStringLiteral("...");

    QTest::newRow("empty (no file chosen)") << QByteArray() << QString();
    QTest::newRow(".") << QByteArray(".") << QString();
    QTest::newRow("..") << QByteArray("..") << QString();
    QTest::newRow("a/..") << QByteArray("a/..") << QString();
    QTest::newRow("dir\\..") << QByteArray("dir\\..") << QString();
    // Nothing is left after the last separator, which counts as having no name.
    QTest::newRow("folder only") << QByteArray("C:\\dir\\") << QString();
    QTest::newRow("ends with a slash") << QByteArray("x/") << QString();
    QTest::newRow("only a slash") << QByteArray("/") << QString();
    QTest::newRow(".. before a NUL") << QByteArray("..\0x", 4) << QString();
    QTest::newRow("NUL first") << QByteArray("\0x.jpg", 6) << QString();
}

void TestUpload::fileNameIsItsLastPartInsideTheFolder()
{
    QFETCH(QByteArray, filename);
    QFETCH(QString, stored);

    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray data = pattern(777);
    QVERIFY(f.upload(post(formBody(Chrome, filename, data))));
    // The expected code follows from the row: an empty `stored` means the name must be refused
    // with 4, and filesWith() then expects the bare folders.
    QCOMPARE(f.codes(), QList<int>{stored.isEmpty() ? 4 : 0});
    QCOMPARE(f.files(), f.filesWith(stored));
    if (!stored.isEmpty())
        QVERIFY(contents(f.uploaded(stored)) == data);
}

void TestUpload::takenNameLeavesTheOldFileUnchanged()
{
    UploadFixture f;
    QVERIFY(writeFile(f.uploaded("x.jpg"), "old"));
    QVERIFY(f.link.open());
    // The client's path is reduced to x.jpg first, and it is that name which clashes. The file
    // list below shows that the upload was not stored under a changed name either.
    QVERIFY(f.upload(post(formBody(Chrome, "C:\\pics\\x.jpg", pattern(5000)))));
    QCOMPARE(f.codes(), QList<int>{5});
    QCOMPARE(contents(f.uploaded("x.jpg")), QByteArray("old"));
    QCOMPARE(f.files(), f.filesWith("x.jpg"));
}

void TestUpload::missingBoundaryGivesCode4()
{
    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray body = formBody(Chrome, "x.jpg", "data");
    // The body is well formed, but the header does not name the boundary, so there is nothing to
    // split it by.
    QVERIFY(f.upload(postHeader(body.size(), "multipart/form-data") + body));
    QCOMPARE(f.codes(), QList<int>{4});
    // Also a part without any file name field.
    QVERIFY(f.upload(post(formBody(Chrome, QByteArray(), "data", true, true))));
    // And a file name whose quote never closes.
    QVERIFY(f.upload(post(formBody(Chrome, "; filename=\"x.jpg", "data", true, true))));
    // All three results came over the same connection, so a refused upload leaves it usable for
    // the next.
    QCOMPARE(f.codes(), (QList<int>{4, 4, 4}));
    QCOMPARE(f.files(), f.filesWith(QString()));
}

void TestUpload::missingTargetFolderGivesCode1()
{
    UploadFixture f;
    // The fixture's constructor has created the folder, so it has to be removed again before the
    // upload.
    QVERIFY(QDir(f.target).removeRecursively());
    QVERIFY(f.link.open());
    QVERIFY(f.upload(post(formBody(Chrome, "x.jpg", pattern(3000)))));
    QCOMPARE(f.codes(), QList<int>{1});
    QCOMPARE(f.files(), (QStringList{"a", "a/b"})); // no folder is created
}

void TestUpload::bodyWithoutClosingBoundaryLeavesNoFile_data()
{
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("small, not closed") << formBody(Chrome, "x.bin", pattern(100), false);
    QTest::newRow("large, not closed") << formBody(Chrome, "x.bin", pattern(200 * 1024), false);
    QTest::newRow("closed by another boundary")
        << formBody(Chrome, "x.bin", pattern(200 * 1024), false) + "\r\n--OtherBoundary--\r\n";
    // The last character of the boundary is missing, so the body ends inside what could have
    // become the closing delimiter.
    QTest::newRow("closing boundary cut short")
        << formBody(Chrome, "x.bin", pattern(4000), false) + "\r\n--" + Chrome.left(Chrome.size() - 1);
}

void TestUpload::bodyWithoutClosingBoundaryLeavesNoFile()
{
    QFETCH(QByteArray, body);

    UploadFixture f;
    QVERIFY(f.link.open());
    // post() announces the real size of the body. The server gets everything it was promised, and
    // the missing delimiter is the only thing wrong.
    QVERIFY(f.upload(post(body)));
    QCOMPARE(f.codes(), QList<int>{6});
    QCOMPARE(f.files(), f.filesWith(QString()));
}

void TestUpload::connectionClosedMidBodyLeavesNoFile()
{
    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray request = post(formBody(Chrome, "part.bin", pattern(600 * 1024)));
    // The header announces the full length, so after these 300 KB the upload stays open, waiting
    // for the rest.
    f.link.send(request.left(300 * 1024));
    // The start of the file is on disk before the peer goes, in a part file: nobody sees the
    // half-written file under its name.
    const auto partSize = [&] {
        const QFileInfoList parts = QDir(f.target).entryInfoList({".part-*"}, QDir::Files | QDir::Hidden);
        // -1 while there is no part file, or more than one, keeps the wait below going.
        return parts.size() == 1 ? parts.first().size() : -1;
    };
    QVERIFY(waitUntil([&] { return partSize() > 100 * 1024; }));
    QVERIFY(!QFileInfo::exists(f.uploaded("part.bin")));
    QVERIFY(f.codes().isEmpty());
    f.link.client.abort();
    // upload() would not do here: it also waits for an answer, and none is sent once the socket is
    // closed.
    QVERIFY(f.waitForCodes(1));
    QCOMPARE(f.codes(), QList<int>{2});
    QCOMPARE(f.files(), f.filesWith(QString()));
}

void TestUpload::nameTakenWhileUploadingKeepsTheNewcomer()
{
    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray request = post(formBody(Chrome, "late.bin", pattern(300 * 1024)));
    f.link.send(request.left(100 * 1024));
    // The name is free until the upload is complete: another client may take it meanwhile.
    QVERIFY(waitUntil([&] { return !QDir(f.target).entryList({".part-*"}, QDir::Files | QDir::Hidden).isEmpty(); }));
    QVERIFY(writeFile(f.uploaded("late.bin"), "the other client's"));
    // The rest completes the body. Only now does the part file have to take its final name, which
    // finds late.bin in place: the result is 5, and the part file must go too.
    f.link.send(request.mid(100 * 1024));
    QVERIFY(f.waitForCodes(1));
    QCOMPARE(f.codes(), QList<int>{5});
    QCOMPARE(contents(f.uploaded("late.bin")), QByteArray("the other client's"));
    QCOMPARE(f.files(), f.filesWith("late.bin"));
}

void TestUpload::writeFailureLeavesNoFile()
{
    // A file size limit makes the disk "full" after 64 KB.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    // The soft limit cannot be set above the hard one, so with a smaller hard limit the test could
    // not set up its 64 KB.
    if (old.rlim_max != RLIM_INFINITY && old.rlim_max < 64 * 1024)
        QSKIP("file size limit too small already");
    // SIGXFSZ ends the process by default. Ignored, it lets the write beyond the limit fail with
    // an error, which is what the upload has to handle. It must be ignored before the limit takes
    // effect.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; an unprivileged process could not raise a lowered hard limit
    // again.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process and would reach the tests that follow. A guard
    // restores it even when a failing QCOMPARE or QVERIFY returns early.
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previousHandler);
    });

    UploadFixture f;
    QVERIFY(f.link.open());
    QVERIFY(f.upload(post(formBody(Chrome, "big.bin", pattern(400 * 1024)))));
    QCOMPARE(f.codes(), QList<int>{3});
    QCOMPARE(f.files(), f.filesWith(QString()));
}

void TestUpload::shortContentLengthLeavesNoFile()
{
    // A Content-Length that does not even cover the part header.
    UploadFixture f;
    QVERIFY(f.link.open());
    const QByteArray body = formBody(Chrome, "x.bin", pattern(100));
    // The opening delimiter is 39 bytes long, two dashes and the 37 of the boundary, so 40 bytes
    // end right after the CR behind it.
    QVERIFY(f.upload(postHeader(40, "multipart/form-data; boundary=" + Chrome) + body));
    // Only the first result counts: the bytes beyond the announced 40 are no longer part of this
    // upload.
    QCOMPARE(f.codes().value(0), 6);
    QCOMPARE(f.files(), f.filesWith(QString()));
}

void TestUpload::danglingLinkOfTheNameCountsAsTaken()
{
    // Nothing is written through a link in the folder, even one whose target does not exist.
    UploadFixture f;
    QTemporaryDir outside;
    // QFile::exists() follows links and reports false for this one, so by that check alone the
    // name would look free, and opening it for writing would create the victim outside the share.
    QVERIFY(QFile::link(outside.filePath("victim"), f.uploaded("x.jpg")));
    QVERIFY(f.link.open());
    QVERIFY(f.upload(post(formBody(Chrome, "x.jpg", "data"))));
    QCOMPARE(f.codes(), QList<int>{5});
    QVERIFY(!QFile::exists(outside.filePath("victim")));
    QVERIFY(QFileInfo(f.uploaded("x.jpg")).isSymLink());
}

// Negative shifts move the edge back into the CR LF CR LF that ends the part header: -2 ends the
// buffer between the two pairs, -1 between the last CR and its LF.
void TestUpload::partHeaderAtTheEndOfTheBufferIsNeverStored_data()
{
    // The channel announces a large upload when its 2048-byte buffer is full; a long request
    // header (big cookies) pushes the part header to that edge.
    QTest::addColumn<QByteArray>("marker"); // the buffer ends right before this text,
    QTest::addColumn<int>("shift");         // or this many bytes after the part header when none
    QTest::newRow("in the opening boundary") << QByteArray("FormBoundary7MA4") << 0;
    QTest::newRow("in the disposition line") << QByteArray("; filename=") << 0;
    QTest::newRow("in the part's Content-Type line") << QByteArray("octet-stream") << 0;
    QTest::newRow("before the blank line") << QByteArray() << -2;
    QTest::newRow("inside the blank line") << QByteArray() << -1;
    QTest::newRow("after the blank line") << QByteArray() << 0;
    QTest::newRow("in the data") << QByteArray() << 100;
}

void TestUpload::partHeaderAtTheEndOfTheBufferIsNeverStored()
{
    QFETCH(QByteArray, marker);
    QFETCH(int, shift);

    const QByteArray data = pattern(20000);
    const QByteArray body = formBody(Chrome, "x.bin", data);
    // How many bytes of the body fall into the first 2048 of the request. For "FormBoundary7MA4"
    // these are the 12 of "------WebKit". A marker that is not in the body gives -1 and fails the
    // check below.
    const int edgeInBody = marker.isEmpty() ? body.indexOf("\r\n\r\n") + 4 + shift : body.indexOf(marker);
    QVERIFY(edgeInBody > 0);
    // A filler cookie line in front of the usual header lines.
    const QByteArray start = "POST /?a=up HTTP/1.1\r\nCookie: other=";
    // Drops the request line, which `start` already holds, but keeps its CR LF; that ends the
    // filler cookie line.
    const QByteArray rest = postHeader(body.size(), "multipart/form-data; boundary=" + Chrome).mid(20);
    // For that first row: 2048 - 36 - 166 - 12 = 1834 filler bytes.
    const int filler = 2048 - start.size() - rest.size() - edgeInBody;
    QVERIFY(filler > 0);
    const QByteArray request = start + QByteArray(filler, 'c') + rest + body;
    // Confirms the sum on the finished request, as the rows would test nothing special if the edge
    // were off by a byte.
    QCOMPARE(request.indexOf(body) + edgeInBody, 2048);

    UploadFixture f;
    QVERIFY(f.link.open());
    QVERIFY(f.upload(request));
    QCOMPARE(f.codes().size(), 1);
    // Stored exactly, or refused without a file: never a file that starts with part header bytes.
    const bool exact = f.codes()[0] == 0 && contents(f.uploaded("x.bin")) == data;
    const bool refused = f.codes()[0] != 0 && f.files() == f.filesWith(QString());
    QVERIFY2(exact || refused, qPrintable(QStringLiteral("code %1, %2 bytes stored")
                                              .arg(f.codes()[0])
                                              .arg(QFileInfo(f.uploaded("x.bin")).size())));
}

void TestUpload::failedUploadKeepsFilesItDidNotCreate()
{
    // One kept-alive connection, one reply object and its one QFile for every transfer: a
    // failure that comes before the upload created its file must leave alone whatever file
    // the previous transfer used.
    UploadFixture f;
    QVERIFY(writeFile(f.share + "/shared.pdf", pattern(1000)));
    QVERIFY(f.link.open());

    f.link.send("GET /shared.pdf HTTP/1.1\r\nCookie: ID=1\r\n\r\n");
    QVERIFY(f.link.waitForBytes(1000));
    // The 1000 bytes waited for above include the answer's header, so the download is complete
    // only once the received data ends with the whole file.
    QVERIFY(waitUntil([&] { return f.link.received.endsWith(pattern(1000)); }));
    const QByteArray body = formBody(Chrome, "x.jpg", "data");
    QVERIFY(f.upload(postHeader(body.size(), "multipart/form-data") + body)); // 4: no boundary
    QCOMPARE(contents(f.share + "/shared.pdf"), pattern(1000));

    QVERIFY(f.upload(post(formBody(Chrome, "first.txt", "first"))));                 // 0
    QVERIFY(f.upload(post(formBody(Chrome, QByteArray(), "second"))));                // 4: no name
    QVERIFY(f.upload(post(formBody(Chrome, "first.txt", "third"))));                  // 5: taken
    QVERIFY(f.upload(post(formBody(Chrome, "..", "fourth"))));                        // 4: no name
    // The handler reads `target` at the next request, so the same reply object now meets a folder
    // that does not exist, right after it has worked with first.txt.
    f.target = f.share + "/missing";
    QVERIFY(f.upload(post(formBody(Chrome, "first.txt", "fifth"))));                  // 1: no folder
    f.target = f.share + "/uploads";
    QVERIFY(f.upload(post(formBody(Chrome, "second.txt", pattern(3000), false))));   // 6: removed
    // Seven uploads give seven codes; the download adds none.
    QCOMPARE(f.codes(), (QList<int>{4, 0, 4, 5, 4, 1, 6}));
    QCOMPARE(contents(f.uploaded("first.txt")), QByteArray("first"));
    QCOMPARE(contents(f.share + "/shared.pdf"), pattern(1000));
    QVERIFY(!QFile::exists(f.uploaded("second.txt")));
    QVERIFY(!QFile::exists(f.share + "/missing"));
}

// Runs the tests under a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(TestUpload)
#include "tst_upload.moc"
