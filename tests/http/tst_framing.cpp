// SPDX-License-Identifier: GPL-3.0-or-later
// How the server reads a request's header block and finds where its body ends, against a running
// tarvolin-serve: every recognised field in every spelling of its name and blanks, the spellings
// that would let one request hide another, chunked uploads, and a peer that sends requests and
// never takes the answers.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

const QByteArray Boundary("----WebKitFormBoundary7MA4YWxkTrZu0gW");

// One field as clients write it: canonical, lower case (HTTP/2 front ends, Node), upper case,
// mixed case, without the blank after the colon and with blanks and tabs around the value.
struct Spelling
{
    const char *tag;
    QByteArray (*write)(const QByteArray &name, const QByteArray &value);
};

const Spelling Spellings[] = {
    {"canonical", [](const QByteArray &n, const QByteArray &v) { return n + ": " + v; }},
    {"lower case", [](const QByteArray &n, const QByteArray &v) { return n.toLower() + ": " + v; }},
    {"upper case", [](const QByteArray &n, const QByteArray &v) { return n.toUpper() + ": " + v; }},
    {"mixed case",
     [](const QByteArray &n, const QByteArray &v) {
         QByteArray mixed = n.toLower();
         for (int i = 0; i < mixed.size(); i += 2)
             mixed[i] = char(QChar::toUpper(uint(uchar(mixed[i]))));
         return mixed + ": " + v;
     }},
    {"no blank", [](const QByteArray &n, const QByteArray &v) { return n + ':' + v; }},
    {"blanks around", [](const QByteArray &n, const QByteArray &v) { return n + ": \t " + v + " \t"; }},
};

QByteArray requestBytes(const QByteArray &method, const QByteArray &target, const QByteArrayList &fields,
                        const QByteArray &body = QByteArray())
{
    QByteArray bytes = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const QByteArray &field : fields)
        bytes += field + "\r\n";
    return bytes + "\r\n" + body;
}

QByteArray formBody(const QByteArray &name, const QByteArray &data)
{
    return "--" + Boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + Boundary + "--\r\n";
}

// `data` in the chunked coding, in chunks of `size` bytes.
QByteArray chunked(const QByteArray &data, int size)
{
    QByteArray coded;
    for (int at = 0; at < data.size(); at += size)
        coded += QByteArray::number(qMin(size, data.size() - at), 16) + "\r\n" + data.mid(at, size) + "\r\n";
    return coded + "0\r\n\r\n";
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

}

class TestFraming : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void everySpellingOfAFieldIsHeard_data();
    void everySpellingOfAFieldIsHeard();
    void hiddenRequestsAreAnsweredOnceOrRefused_data();
    void hiddenRequestsAreAnsweredOnceOrRefused();
    void credentialsInTheTargetAreNoLogin();
    void chunkedFormUploadIsStoredDecoded_data();
    void chunkedFormUploadIsStoredDecoded();
    void curlStreamsAChunkedUpload();
    void unreadAnswersHoldFurtherRequests();

private:
    QString local(const QString &name) const { return share.folder() + QStringLiteral("/share/") + name; }

    ServedShare share{ServedShare::Folder, 1000};
    ServedShare basic{ServedShare::Folder, 1000};
};

void TestFraming::initTestCase()
{
    // The memory bound is measured in the server's resident memory, which freed blocks held back
    // by AddressSanitizer would swamp.
    QProcessEnvironment env = share.process().process().processEnvironment();
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("quarantine_size_mb=1"));
    share.process().process().setProcessEnvironment(env);
    Configuration open;
    QVERIFY(share.start(open));
    Configuration users;
    users.authMode = 2;
    users.users = QStringList{QStringLiteral("ada:pw-93")};
    QVERIFY(basic.start(users));
}

void TestFraming::init()
{
    const QDir files(share.folder() + QStringLiteral("/share"));
    for (const QString &name : files.entryList(QDir::Files | QDir::Hidden)) {
        if (name != QLatin1String("shared.bin"))
            QFile::remove(files.filePath(name));
    }
    QVERIFY(TestSupport::writeFile(local(QStringLiteral("old.txt")), "old content"));
    QVERIFY(TestSupport::writeFile(local(QStringLiteral("victim")), "still here"));
}

void TestFraming::everySpellingOfAFieldIsHeard_data()
{
    QTest::addColumn<bool>("needsLogin");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body"); // null: not compared
    QTest::addColumn<QString>("stored");  // a file the request makes or changes; empty: none
    QTest::addColumn<QByteArray>("storedBytes");

    const QByteArray data = TestSupport::pattern(1000);
    const QByteArray none;
    for (const Spelling &s : Spellings) {
        const auto field = [&s](const char *name, const QByteArray &value) { return s.write(name, value); };
        QTest::addRow("Content-Length, %s", s.tag)
            << false << requestBytes("PUT", "/put.txt", {field("Content-Length", "5")}, "hello")
            << QByteArray("201 Created") << none << QStringLiteral("put.txt") << QByteArray("hello");
        QTest::addRow("Range, %s", s.tag)
            << false << requestBytes("GET", "/shared.bin", {field("Range", "bytes=100-199")})
            << QByteArray("206 Partial Content") << data.mid(100, 100) << QString() << none;
        QTest::addRow("User-Agent of the Java client, %s", s.tag)
            << false << requestBytes("PUT", "/old.txt", {field("User-Agent", "mc"), "Content-Length: 3"}, "new")
            << QByteArray("201 Created") << none << QStringLiteral("old.txt") << QByteArray("new");
        QTest::addRow("Destination and Overwrite, %s", s.tag)
            << false
            << requestBytes("COPY", "/shared.bin", {field("Destination", "http://127.0.0.1/old.txt"), field("Overwrite", "F")})
            << QByteArray("412 Precondition Failed") << none << QStringLiteral("old.txt") << QByteArray("old content");
        QTest::addRow("Destination alone, %s", s.tag)
            << false << requestBytes("COPY", "/shared.bin", {field("Destination", "/copy.bin")})
            << QByteArray("201 Created") << none << QStringLiteral("copy.bin") << data;
        QTest::addRow("Depth, %s", s.tag)
            << false << requestBytes("PROPFIND", "/", {field("Depth", "0")}) << QByteArray("207 Multi-Status") << none
            << QString() << none;
        const QByteArray form = formBody("form.txt", "uploaded");
        QTest::addRow("Content-Type of a form upload, %s", s.tag)
            << false
            << requestBytes("POST", "/", {field("Content-Type", "multipart/form-data; boundary=" + Boundary),
                                          "Content-Length: " + QByteArray::number(form.size())}, form)
            << QByteArray("200 OK") << none << QStringLiteral("form.txt") << QByteArray("uploaded");
        QTest::addRow("Authorization, %s", s.tag)
            << true << requestBytes("GET", "/shared.bin", {field("Authorization", "Basic " + QByteArray("ada:pw-93").toBase64())})
            << QByteArray("200 OK") << data << QString() << none;
        QTest::addRow("Connection, %s", s.tag)
            << false << requestBytes("GET", "/shared.bin", {field("Connection", "close")}) << QByteArray("200 OK") << data
            << QString() << none;
    }
}

void TestFraming::everySpellingOfAFieldIsHeard()
{
    QFETCH(bool, needsLogin);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, stored);
    QFETCH(QByteArray, storedBytes);

    RawConnection c;
    QVERIFY(c.open((needsLogin ? basic : share).port()));
    c.send(request + requestBytes("OPTIONS", "/", {"Authorization: Basic " + QByteArray("ada:pw-93").toBase64()}));
    const RawAnswer a = c.answer();
    QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
    if (!body.isNull())
        QVERIFY(a.body == body);
    if (!stored.isEmpty())
        QCOMPARE(contents(local(stored)), storedBytes);
    if (QByteArray(QTest::currentDataTag()).startsWith("Depth"))
        QCOMPARE(a.body.count("response>"), 2); // the folder alone: an opening and a closing tag
    if (QByteArray(QTest::currentDataTag()).startsWith("Connection")) {
        QVERIFY(a.hasLine("Connection: close"));
        QVERIFY(c.closedByServer());
        return;
    }
    // The body ended where its framing said: the next request is answered as such.
    QVERIFY(c.answer().hasLine("DAV: 1,2"));
}

void TestFraming::hiddenRequestsAreAnsweredOnceOrRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArrayList>("statuses"); // of the answers, in order
    QTest::addColumn<bool>("closed");             // the server closes after them

    const QByteArray del = requestBytes("DELETE", "/victim", {});
    const QByteArray refused("400 Bad Request");
    const auto put = [](const QByteArrayList &fields, const QByteArray &rest) {
        return requestBytes("PUT", "/smuggler", fields, rest);
    };

    // Texts that look like a Content-Length but are none: the DELETE after them is a request.
    QTest::newRow("length in the target") << requestBytes("GET", "/shared.bin?content-length:40", {}) + del
                                          << QByteArrayList{"200 OK", "200 File deleted"} << false;
    QTest::newRow("length in another field's value")
        << requestBytes("POST", "/", {"Referer: http://127.0.0.1/?content-length:300"}) + del
        << QByteArrayList{"200 OK", "200 File deleted"} << false;
    QTest::newRow("X-Content-Length") << put({"X-Content-Length: 40", "Content-Length: 5"}, "hello" + del)
                                      << QByteArrayList{"201 Created", "200 File deleted"} << false;

    // Bodies whose end two parties could see in different places: refused, and nothing after them read.
    QTest::newRow("two lengths") << put({"Content-Length: 5", "Content-Length: " + QByteArray::number(5 + del.size())},
                                        "hello" + del)
                                 << QByteArrayList{refused} << true;
    QTest::newRow("two lengths in one field") << put({"Content-Length: 5, 40"}, "hello" + del)
                                              << QByteArrayList{refused} << true;
    QTest::newRow("length and chunks") << put({"Content-Length: 5", "Transfer-Encoding: chunked"}, "0\r\n\r\n" + del)
                                       << QByteArrayList{refused} << true;
    QTest::newRow("chunks and length") << put({"transfer-encoding: chunked", "content-length: 5"}, "0\r\n\r\n" + del)
                                       << QByteArrayList{refused} << true;
    QTest::newRow("chunked not last") << put({"Transfer-Encoding: chunked, identity"}, "0\r\n\r\n" + del)
                                      << QByteArrayList{refused} << true;
    QTest::newRow("chunked twice") << put({"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"}, "0\r\n\r\n" + del)
                                   << QByteArrayList{refused} << true;
    QTest::newRow("unknown coding") << put({"Transfer-Encoding: xchunked"}, "0\r\n\r\n" + del)
                                    << QByteArrayList{refused} << true;
    QTest::newRow("coding this server cannot undo") << put({"Transfer-Encoding: gzip, chunked"}, "0\r\n\r\n" + del)
                                                    << QByteArrayList{"501 Not Implemented"} << true;
    QTest::newRow("length with letters") << put({"Content-Length: 5x"}, "hello" + del) << QByteArrayList{refused} << true;
    QTest::newRow("length with a sign") << put({"Content-Length: +5"}, "hello" + del) << QByteArrayList{refused} << true;
    QTest::newRow("blank before the colon") << put({"Content-Length : 5"}, "hello" + del)
                                            << QByteArrayList{refused} << true;
    QTest::newRow("folded line") << put({"X-Note: a", " Content-Length: 5"}, "hello" + del)
                                 << QByteArrayList{refused} << true;
    QTest::newRow("line without a colon") << put({"Content-Length 5"}, "hello" + del) << QByteArrayList{refused} << true;
    QTest::newRow("bare LF line ends") << "PUT /smuggler HTTP/1.1\nHost: localhost\nContent-Length: 5\n\nhello" + del
                                       << QByteArrayList{refused} << true;
    QTest::newRow("one bare LF") << "PUT /smuggler HTTP/1.1\r\nContent-Length: 5\nHost: localhost\r\n\r\nhello" + del
                                 << QByteArrayList{refused} << true;
    QTest::newRow("bare CR") << "PUT /smuggler HTTP/1.1\r\nContent-Length: 5\rHost: localhost\r\n\r\nhello" + del
                             << QByteArrayList{refused} << true;
    QTest::newRow("NUL in a value") << put({QByteArray("X-Note: a\0b", 11)}, del) << QByteArrayList{refused} << true;

    // A request inside chunk data is data.
    QTest::newRow("request in chunks") << put({"Transfer-Encoding: chunked"}, chunked(del, 7))
                                       << QByteArrayList{"201 Created"} << false;
}

void TestFraming::hiddenRequestsAreAnsweredOnceOrRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArrayList, statuses);
    QFETCH(bool, closed);

    RawConnection c;
    QVERIFY(c.open(share.port()));
    c.send(bytes);
    for (const QByteArray &status : statuses) {
        const RawAnswer a = c.answer();
        QCOMPARE(a.statusLine, "HTTP/1.1 " + status);
        if (closed)
            QVERIFY(a.hasLine("Connection: close"));
    }
    if (closed) {
        QVERIFY(c.closedByServer());
    } else {
        QTest::qWait(200);
        QCOMPARE(c.socket().state(), QAbstractSocket::ConnectedState);
        QVERIFY(c.pending().isEmpty());
    }
    const bool deleted = statuses.contains("200 File deleted");
    QCOMPARE(QFile::exists(local(QStringLiteral("victim"))), !deleted);
    if (closed)
        QVERIFY(!QFile::exists(local(QStringLiteral("smuggler"))));
    if (QByteArray(QTest::currentDataTag()) == "request in chunks")
        QCOMPARE(contents(local(QStringLiteral("smuggler"))), requestBytes("DELETE", "/victim", {}));
}

void TestFraming::credentialsInTheTargetAreNoLogin()
{
    const QByteArray data = TestSupport::pattern(1000);
    RawConnection c;
    QVERIFY(c.open(basic.port()));
    c.send(requestBytes("GET", "http://ada:pw-93@127.0.0.1/shared.bin", {}));
    QCOMPARE(c.answer().statusLine, QByteArray("HTTP/1.1 401 Authorization Required"));

    RawConnection field;
    QVERIFY(field.open(basic.port()));
    field.send(requestBytes("GET", "http://eve:wrong@127.0.0.1/shared.bin",
                            {"Authorization: Basic " + QByteArray("ada:pw-93").toBase64()}));
    const RawAnswer a = field.answer();
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == data);
}

void TestFraming::chunkedFormUploadIsStoredDecoded_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("chunkSize");
    QTest::addColumn<int>("pause"); // where the client pauses: bytes from the body's start (> 0) or end (< 0)
    QTest::addColumn<bool>("malformed");

    QTest::newRow("small, one chunk") << 300 << 100000 << 0 << false;
    QTest::newRow("chunks of 5 bytes") << 3000 << 5 << 0 << false;
    QTest::newRow("chunks of 1000 bytes") << 300000 << 1000 << 0 << false;
    QTest::newRow("chunks of 64 KB") << 1000000 << 65536 << 0 << false;
    QTest::newRow("paused in the part header") << 3000 << 700 << 40 << false;
    QTest::newRow("paused between CR and LF after data") << 3000 << 700 << 5 + 700 + 1 << false;
    QTest::newRow("paused in the closing boundary") << 3000 << 700 << -20 << false;
    QTest::newRow("malformed size line") << 300000 << 1000 << 0 << true;
}

void TestFraming::chunkedFormUploadIsStoredDecoded()
{
    QFETCH(int, size);
    QFETCH(int, chunkSize);
    QFETCH(int, pause);
    QFETCH(bool, malformed);

    const QByteArray data = TestSupport::pattern(size);
    QByteArray body = chunked(formBody("chunked.bin", data), chunkSize);
    if (malformed)
        body[body.indexOf("\r\n3e8\r\n", body.size() / 2) + 3] = 'g';
    const QByteArray header = requestBytes("POST", "/", {"Content-Type: multipart/form-data; boundary=" + Boundary,
                                                         "Transfer-Encoding: chunked"});
    RawConnection c;
    QVERIFY(c.open(share.port()));
    if (pause != 0) {
        const int at = pause > 0 ? pause : body.size() + pause;
        c.send(header + body.left(at));
        QVERIFY(c.socket().waitForBytesWritten(5000));
        QTest::qWait(100);
        c.send(body.mid(at));
    } else {
        c.send(header + body);
    }
    const RawAnswer a = c.answer(20000);
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    if (malformed) {
        QVERIFY(a.body.contains("File send failed: Network read error."));
        QVERIFY(c.closedByServer());
        QVERIFY(!QFile::exists(local(QStringLiteral("chunked.bin"))));
        return;
    }
    QVERIFY(a.body.contains("File sent success."));
    const QByteArray stored = contents(local(QStringLiteral("chunked.bin")));
    QCOMPARE(stored.size(), data.size());
    QVERIFY(stored == data);
    c.send(requestBytes("OPTIONS", "/", {}));
    QVERIFY(c.answer().hasLine("DAV: 1,2"));
}

void TestFraming::curlStreamsAChunkedUpload()
{
    // curl sends in chunks when told so, as streaming clients do.
    const QByteArray data = TestSupport::pattern(2000000);
    const QString source = share.folder() + QStringLiteral("/streamed.bin");
    QVERIFY(TestSupport::writeFile(source, data));
    const QStringList chunkedAnswerCode{QStringLiteral("-H"), QStringLiteral("Transfer-Encoding: chunked"),
                                        QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-w"),
                                        QStringLiteral("%{http_code}")};
    const CurlResult form = curl(chunkedAnswerCode + QStringList{QStringLiteral("-F"), QStringLiteral("file=@") + source,
                                                                share.url()});
    QCOMPARE(form.out, QByteArray("200"));
    QVERIFY(contents(local(QStringLiteral("streamed.bin"))) == data);

    const CurlResult put = curl(chunkedAnswerCode + QStringList{QStringLiteral("-X"), QStringLiteral("PUT"),
                                                               QStringLiteral("--data-binary"), QStringLiteral("@") + source,
                                                               share.url(QStringLiteral("/put-streamed.bin"))});
    QCOMPARE(put.out, QByteArray("201"));
    QVERIFY(contents(local(QStringLiteral("put-streamed.bin"))) == data);
}

void TestFraming::unreadAnswersHoldFurtherRequests()
{
    // Folder listings of about 40 KB each, asked for many times on each connection by peers that
    // read nothing: what waits for them must stay bounded.
    const QString folder = share.folder() + QStringLiteral("/share/many");
    QVERIFY(QDir().mkpath(folder));
    for (int i = 0; i < 150; ++i)
        QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/entry-with-a-long-name-%1.txt").arg(i), "x"));
    const QByteArray propfind = requestBytes("PROPFIND", "/many/", {"Depth: 1"});
    constexpr int Connections = 8;
    constexpr int Requests = 400;

    const qint64 pid = share.process().process().processId();
    const qint64 before = residentKiB(pid);
    QVERIFY(before > 0);
    std::vector<std::unique_ptr<QTcpSocket>> peers;
    for (int i = 0; i < Connections; ++i) {
        peers.push_back(std::make_unique<QTcpSocket>());
        QTcpSocket &peer = *peers.back();
        peer.setReadBufferSize(4096); // then the socket stops taking in
        peer.connectToHost(QHostAddress::LocalHost, share.port());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(propfind.repeated(Requests));
    }
    qint64 most = before;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 4000) {
        QTest::qWait(100);
        most = qMax(most, residentKiB(pid));
    }
    // Beyond what the system buffers, about 6 MB a connection, 100 MB of answers would wait in
    // the server without the bound.
    QVERIFY2(most - before < 40 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(most - before)));

    // Once a peer reads, every one of its requests is answered.
    QTcpSocket &reader = *peers.front();
    reader.setReadBufferSize(0);
    QByteArray received;
    QVERIFY(QTest::qWaitFor([&] {
        received += reader.readAll();
        return received.count("HTTP/1.1 207 Multi-Status\r\n") == Requests;
    }, 30000));
    peers.clear();
    QDir(folder).removeRecursively();
}

QTEST_GUILESS_MAIN(TestFraming)
#include "tst_framing.moc"
