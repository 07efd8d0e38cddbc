// SPDX-License-Identifier: GPL-3.0-or-later
// "Show folders" off: only the files at the top of the share are shared; what lies in its
// subfolders answers as if it were not there, and no listing or search names it.
#include "servedshare.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

// Sends raw requests to one running server, whose profile has folders off but uploads and deletes
// on, and checks both the answers and the files on disk. initTestCase() lays out the tree and
// starts the server first; the _data slot then supplies rows of request, body and expected status
// to the slot of the same name. The rows share that server and its folder, so whatever one row
// creates or removes stays for the rows after it. The last slot reads the rights the web app is
// told about.
class FoldersOff : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void onlyTheTopFilesAreReached_data();
    void onlyTheTopFilesAreReached();
    void appOffersNoFolders();

private:
    QString shared(const QString &name) const { return share.folder() + QStringLiteral("/share/") + name; }

    ServedShare share{ServedShare::Folder};
};

void FoldersOff::initTestCase()
{
    QVERIFY(QDir().mkpath(shared(QStringLiteral("inner/deepest"))));
    QVERIFY(TestSupport::writeFile(shared(QStringLiteral("top.txt")), "top"));
    QVERIFY(TestSupport::writeFile(shared(QStringLiteral("inner/s9.txt")), "below"));
    QVERIFY(TestSupport::writeFile(shared(QStringLiteral("inner/deepest/d9.txt")), "deeper"));
    Configuration profile;
    // With uploads and deletes allowed, a 404 on a change comes from the path lying in a
    // subfolder, not from a missing right.
    profile.folderEnabled = 0;
    profile.uploadEnabled = 2;
    profile.deleteEnabled = 2;
    QVERIFY(share.start(profile));
}

void FoldersOff::onlyTheTopFilesAreReached_data()
{
    QTest::addColumn<QByteArray>("request"); // request line and headers but Host
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status"); // how the status line starts; empty: no status line

    // The arguments come in another order than the columns: status before body in the call, body
    // before status in the row, so that the body can be left out.
    const auto row = [](const char *name, const QByteArray &request, const QByteArray &status,
                        const QByteArray &body = QByteArray()) { QTest::newRow(name) << request << body << status; };
    // The web app's changes, as its page sends them.
    const auto change = [&row](const char *name, const char *method, const QByteArray &json, const QByteArray &status) {
        // No CRLF ends the last header here: the test appends Content-Length and Host, each after
        // a CRLF of its own, so one more would end the head early.
        row(name, QByteArray("POST /_/api/") + method + " HTTP/1.1\r\nX-Tarvolin-App: 1\r\nContent-Type: application/json",
            status, json);
    };
    const QByteArray form = "\r\nContent-Type: application/x-www-form-urlencoded";
    row("a file of the top", "GET /top.txt HTTP/1.1", "HTTP/1.1 200");
    row("the listing of the top", "GET / HTTP/1.1", "HTTP/1.1 200");
    row("PROPFIND of the top", "PROPFIND / HTTP/1.1\r\nDepth: 1", "HTTP/1.1 207");
    row("lftp's index of the top", "GET / HTTP/1.1\r\nUser-Agent: lftp/4.9.2", "HTTP/1.1 200");
    // An empty status demands an answer that does not begin with "HTTP/"; refusals to the same
    // client further down do carry a status line.
    row("Java client, the top", "PROPFIND / HTTP/1.1\r\nUser-Agent: mc", "");
    row("Java client, a search", "PROPFIND /?r=1&p=* HTTP/1.1\r\nUser-Agent: mc", "");
    row("a file in a subfolder", "GET /inner/s9.txt HTTP/1.1", "HTTP/1.1 404");
    row("a file deeper down", "GET /inner/deepest/d9.txt HTTP/1.1", "HTTP/1.1 404");
    row("HEAD of a file in a subfolder", "HEAD /inner/s9.txt HTTP/1.1", "HTTP/1.1 404");
    row("the listing of a subfolder", "GET /inner/ HTTP/1.1", "HTTP/1.1 404");
    row("a subfolder without its slash", "GET /inner HTTP/1.1", "HTTP/1.1 404");
    row("its thumbnail", "GET /_t/inner/s9.txt HTTP/1.1", "HTTP/1.1 404");
    row("PROPFIND of a subfolder", "PROPFIND /inner/ HTTP/1.1\r\nDepth: 1", "HTTP/1.1 404");
    row("Java client, a subfolder", "PROPFIND /inner/ HTTP/1.1\r\nUser-Agent: mc", "HTTP/1.1 404");
    row("Java client, a file in it", "PROPFIND /inner/s9.txt HTTP/1.1\r\nUser-Agent: mc", "HTTP/1.1 404");
    row("DELETE of a file in a subfolder", "DELETE /inner/s9.txt HTTP/1.1", "HTTP/1.1 404");
    row("DELETE of a subfolder", "DELETE /inner HTTP/1.1", "HTTP/1.1 404");
    row("COPY out of a subfolder", "COPY /inner/s9.txt HTTP/1.1\r\nDestination: /copied.txt", "HTTP/1.1 404");
    row("COPY into a subfolder", "COPY /top.txt HTTP/1.1\r\nDestination: /inner/copied.txt", "HTTP/1.1 404");
    row("COPY onto a subfolder", "COPY /top.txt HTTP/1.1\r\nDestination: http://127.0.0.1/inner\r\nOverwrite: T",
        "HTTP/1.1 404");
    row("the app's listing of the top", "GET /_/api/list?path=/ HTTP/1.1", "HTTP/1.1 200");
    row("the app's listing of a subfolder", "GET /_/api/list?path=/inner/ HTTP/1.1", "HTTP/1.1 404");
    row("the app's listing, a subfolder without its slash", "GET /_/api/list?path=/inner HTTP/1.1", "HTTP/1.1 404");
    // 9 occurs in s9.txt and d9.txt but in no file at the top, so a search that went down would
    // find them. The query holds neither full name, so the test's name check stays on for both.
    row("the app's search of the top", "GET /_/api/search?path=/&q=9 HTTP/1.1", "HTTP/1.1 200");
    row("the app's search in a subfolder", "GET /_/api/search?path=/inner/&q=9 HTTP/1.1", "HTTP/1.1 404");
    row("the app's archive of the top", "GET /_/zip?path=/ HTTP/1.1", "HTTP/1.1 200");
    row("the app's archive of a subfolder", "GET /_/zip?path=/inner/ HTTP/1.1", "HTTP/1.1 404");
    row("the app's archive of picked top files", "POST /_/zip HTTP/1.1" + form, "HTTP/1.1 200", "path=/&n=top.txt");
    row("the app's archive of a picked subfolder", "POST /_/zip HTTP/1.1" + form, "HTTP/1.1 404", "path=/&n=inner");
    // One subfolder among the picks refuses the whole archive, rather than being left out of it.
    row("the app's archive of a top file and a subfolder", "POST /_/zip HTTP/1.1" + form, "HTTP/1.1 404",
        "path=/&n=top.txt&n=inner");
    change("the app's copy at the top", "copy", R"({"from":"/top.txt","to":"/top2.txt"})", "HTTP/1.1 201");
    change("the app's copy out of a subfolder", "copy", R"({"from":"/inner/s9.txt","to":"/copied.txt"})", "HTTP/1.1 404");
    change("the app's copy into a subfolder", "copy", R"({"from":"/top.txt","to":"/inner/copied.txt"})", "HTTP/1.1 404");
    change("the app's copy onto a subfolder", "copy", R"({"from":"/top.txt","to":"/inner","overwrite":true})",
           "HTTP/1.1 404");
    change("the app's move out of a subfolder", "move", R"({"from":"/inner/s9.txt","to":"/copied.txt"})", "HTTP/1.1 404");
    change("the app's move into a subfolder", "move", R"({"from":"/top.txt","to":"/inner/copied.txt"})", "HTTP/1.1 404");
    change("the app's move of a subfolder", "move", R"({"from":"/inner","to":"/copied.txt"})", "HTTP/1.1 404");
    // Resolves to /inner/copied.txt: the .. removes x, so a check of the first segment as written
    // would miss the subfolder.
    change("the app's move, dot segments to a subfolder", "move", R"({"from":"/top.txt","to":"/x/../inner/copied.txt"})",
           "HTTP/1.1 404");
    change("the app's delete of a file in a subfolder", "delete", R"({"path":"/inner/s9.txt"})", "HTTP/1.1 404");
    change("the app's delete of a subfolder", "delete", R"({"path":"/inner/"})", "HTTP/1.1 404");
    change("the app's delete, dot segments to a subfolder", "delete", R"({"path":"/inner/./deepest"})", "HTTP/1.1 404");
    change("the app's new folder in a subfolder", "mkdir", R"({"path":"/inner/made"})", "HTTP/1.1 404");
    change("the app's new folder at a subfolder", "mkdir", R"({"path":"/inner"})", "HTTP/1.1 404");
    // 403 where the rows above have 404: the path is at the top and names nothing hidden, so it is
    // the making of a folder that is refused.
    change("the app's new folder at the top", "mkdir", R"({"path":"/made"})", "HTTP/1.1 403");
    row("MKCOL at the top", "MKCOL /made HTTP/1.1", "HTTP/1.1 403");
    row("the page's delete of a subfolder", "POST / HTTP/1.1" + form, "HTTP/1.1 404", "a=del&d=inner");
    row("the page's delete of a file in a subfolder", "POST / HTTP/1.1" + form, "HTTP/1.1 404", "a=del&f=inner%2Fs9.txt");
    // The refusal has to come before any deleting, since top.txt must still exist after this row.
    row("the page's delete of a top file and a subfolder", "POST / HTTP/1.1" + form, "HTTP/1.1 404",
        "a=del&f=top.txt&d=inner");
    // The page answers 200 here although no folder may appear; the check on disk for "made" is
    // what tells.
    row("the page's new folder", "POST / HTTP/1.1" + form, "HTTP/1.1 200", "a=cfd&f=made");
    // The metadata values are base64, so "inner" travels as aW5uZXI= and the request does not
    // contain the plain name. The test therefore also checks that the 404 does not give it away.
    const auto tus = [](const QByteArray &folder, const QByteArray &name) {
        return "POST /_/tus/ HTTP/1.1\r\nTus-Resumable: 1.0.0\r\nUpload-Length: 0\r\nUpload-Metadata: filename "
            + name.toBase64() + ",folder " + folder.toBase64();
    };
    row("a resumable upload to the top", tus("/", "up.txt"), "HTTP/1.1 201");
    row("a resumable upload into a subfolder", tus("/inner/", "up.txt"), "HTTP/1.1 404");
    row("a resumable upload into a new subfolder", tus("/made/", "up.txt"), "HTTP/1.1 404");
    row("a resumable upload named as a subfolder", tus("/", "inner"), "HTTP/1.1 404");
}

void FoldersOff::onlyTheTopFilesAreReached()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    if (!body.isEmpty())
        request += "\r\nContent-Length: " + QByteArray::number(body.size());
    c.send(request + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" + body);
    QByteArray answer;
    // Connection: close lets the loop run to the end of the answer whatever its form, with or
    // without a status line; ten seconds without data end it too.
    while (c.socket().state() == QAbstractSocket::ConnectedState && c.socket().waitForReadyRead(10000))
        answer += c.socket().readAll();
    answer = c.pending() + answer + c.socket().readAll();
    // The empty status needs its own case, because startsWith() with an empty array is true for
    // every answer.
    QVERIFY2(status.isEmpty() ? !answer.startsWith("HTTP/") : answer.startsWith(status), answer.left(300).constData());
    // A name the request itself holds may be echoed, so it is skipped: for GET /inner/s9.txt only
    // deepest, d9.txt and below are looked for. For the listing, search and archive of the top,
    // all five are.
    for (const QByteArray name : {"inner", "s9.txt", "deepest", "d9.txt", "below"}) {
        if (!request.contains(name) && !body.contains(name))
            QVERIFY2(!answer.contains(name), (name + ": " + answer.left(600)).constData());
    }
    // Checked after every row, so damage shows at the row that did it. That top.txt is still there
    // proves that the mixed delete and the refused moves took nothing.
    QVERIFY(QFile::exists(shared(QStringLiteral("inner/s9.txt"))));
    QVERIFY(QFile::exists(shared(QStringLiteral("inner/deepest/d9.txt"))));
    QVERIFY(!QFile::exists(shared(QStringLiteral("copied.txt"))));
    QVERIFY(!QFile::exists(shared(QStringLiteral("inner/copied.txt"))));
    QVERIFY(QFileInfo(shared(QStringLiteral("inner"))).isDir());
    QVERIFY(QFile::exists(shared(QStringLiteral("top.txt"))));
    QVERIFY(!QFile::exists(shared(QStringLiteral("made"))));
    QVERIFY(!QFile::exists(shared(QStringLiteral("inner/up.txt"))));
}

void FoldersOff::appOffersNoFolders()
{
    RawConnection c;
    QVERIFY(c.open(share.port()));
    c.send("GET /_/api/list?path=/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const RawAnswer answer = c.answer();
    QCOMPARE(answer.statusLine, QByteArray("HTTP/1.1 200 OK"));
    const QJsonObject rights = QJsonDocument::fromJson(answer.body).object().value(QLatin1String("rights")).toObject();
    QCOMPARE(rights.value(QLatin1String("upload")).toBool(), true);
    // The default true makes a missing "folders" fail; for "upload" the usual default of false
    // does the same.
    QCOMPARE(rights.value(QLatin1String("folders")).toBool(true), false);
}

QTEST_GUILESS_MAIN(FoldersOff)
#include "tst_foldersoff.moc"
