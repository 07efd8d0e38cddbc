// SPDX-License-Identifier: GPL-3.0-or-later
// Faults around a running tarvolin-serve: clients that go mid-download, files that change or go
// while they are sent, a full disk under an upload, the shared folder removed, a profile that does
// not load, TLS peers that send garbage or stop. The server must go on, answer truthfully and
// leave no partial file. Clients gone mid-upload and ports already taken are covered by the
// upload, WebDAV and headless-command tests.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Large enough that the server cannot have read it whole into the connection's buffers.
constexpr int BigFile = 40 * 1024 * 1024;

// The big file's bytes: a pattern block of a prime length, repeated, so a shift still shows.
const QByteArray &bigData()
{
    static const QByteArray data = TestSupport::pattern(1000003).repeated(BigFile / 1000003 + 1).left(BigFile);
    return data;
}

// A folder share holding the big file as big.bin.
bool startWithBigFile(ServedShare &share)
{
    Configuration open;
    return TestSupport::writeFile(share.folder() + QStringLiteral("/share/big.bin"), bigData()) && share.start(open);
}

QByteArray getRequest(const QByteArray &path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

QByteArray uploadRequest(const QByteArray &name, const QByteArray &data)
{
    const QByteArray boundary = "----FaultBoundary";
    const QByteArray body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name
        + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n--" + boundary + "--\r\n";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" + boundary
        + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray putRequest(const QByteArray &path, const QByteArray &data)
{
    return "PUT " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(data.size())
        + "\r\n\r\n" + data;
}

// Every entry below `folder`, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Keeps the descriptors of the test's own connections few: a sanitized server needs spare ones.
RawAnswer exchange(quint16 port, const QByteArray &request, int timeoutMs = 20000)
{
    RawConnection c;
    if (!c.open(port))
        return RawAnswer();
    c.send(request);
    return c.answer(timeoutMs);
}

}

class Faults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void clientGoneMidDownload_data();
    void clientGoneMidDownload();
    void fileChangedWhileSent_data();
    void fileChangedWhileSent();
    void fullDiskFailsTheUpload_data();
    void fullDiskFailsTheUpload();
    void removedShareAnswersWithoutRecreatingIt_data();
    void removedShareAnswersWithoutRecreatingIt();
    void profileThatDoesNotLoadIsNotServed_data();
    void profileThatDoesNotLoadIsNotServed();
    void tlsPeerThatMisbehavesIsDropped_data();
    void tlsPeerThatMisbehavesIsDropped();

private:
    QTemporaryDir keys;
};

void Faults::initTestCase()
{
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
}

void Faults::clientGoneMidDownload_data()
{
    QTest::addColumn<int>("clients");
    QTest::addColumn<int>("readBefore"); // bytes each takes before it goes

    QTest::newRow("right after asking") << 1 << 0;
    QTest::newRow("in the middle of the body") << 1 << 3 * 1024 * 1024;
    QTest::newRow("many at once") << 24 << 512 * 1024;
}

void Faults::clientGoneMidDownload()
{
    QFETCH(int, clients);
    QFETCH(int, readBefore);

    ServedShare share(ServedShare::Folder);
    QVERIFY(startWithBigFile(share));
    std::vector<std::unique_ptr<RawConnection>> gone;
    for (int i = 0; i < clients; ++i) {
        gone.push_back(std::make_unique<RawConnection>());
        QVERIFY(gone.back()->open(share.port()));
        gone.back()->send(getRequest("/big.bin"));
    }
    for (auto &c : gone) {
        QVERIFY(QTest::qWaitFor([&] { return c->pending().size() >= readBefore; }, 20000));
        c->socket().abort();
    }
    gone.clear();

    const RawAnswer a = exchange(share.port(), getRequest("/big.bin"));
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == bigData());
    QCOMPARE(share.process().stop(), 0);
}

void Faults::fileChangedWhileSent_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("whole"); // the open file still gives every byte announced

    QTest::newRow("deleted") << "delete" << true;
    QTest::newRow("made unreadable") << "unreadable" << true;
    QTest::newRow("replaced by another file") << "replace" << true;
    QTest::newRow("cut short") << "truncate" << false;
}

void Faults::fileChangedWhileSent()
{
    QFETCH(QString, change);
    QFETCH(bool, whole);

    ServedShare share(ServedShare::Folder);
    QVERIFY(startWithBigFile(share));
    const QString path = share.folder() + QStringLiteral("/share/big.bin");

    RawConnection c;
    QVERIFY(c.open(share.port()));
    c.socket().setReadBufferSize(256 * 1024); // the server cannot run far ahead of the change
    c.send(getRequest("/big.bin"));
    QVERIFY(QTest::qWaitFor([&] { return c.pending().size() >= 1024 * 1024; }, 20000));
    if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(path));
    } else if (change == QLatin1String("unreadable")) {
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
    } else if (change == QLatin1String("replace")) {
        QVERIFY(TestSupport::writeFile(path + QStringLiteral(".new"), "other"));
        QVERIFY(QFile::rename(path, path + QStringLiteral(".old")));
        QVERIFY(QFile::rename(path + QStringLiteral(".new"), path));
    } else {
        QVERIFY(QFile::resize(path, 0));
    }
    c.socket().setReadBufferSize(0);

    if (whole) {
        const RawAnswer a = c.answer(30000);
        QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(a.body == bigData());
    } else {
        // Fewer bytes than announced: only closing tells the client, and nothing that follows on
        // the connection may be read as the rest of the body.
        QVERIFY(QTest::qWaitFor([&] { return c.socket().state() == QAbstractSocket::UnconnectedState; }, 20000));
        const QByteArray received = c.pending();
        const QByteArray body = received.mid(received.indexOf("\r\n\r\n") + 4);
        QVERIFY(body.size() < BigFile);
        QVERIFY(bigData().startsWith(body));
    }
    QCOMPARE(exchange(share.port(), getRequest("/")).statusLine, QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(share.process().stop(), 0);
}

void Faults::fullDiskFailsTheUpload_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("failure");  // what the client must be told
    QTest::addColumn<QByteArray>("success");  // what it must never be told

    const QByteArray data = TestSupport::pattern(1024 * 1024);
    QTest::newRow("WebDAV PUT") << putRequest("/big.bin", data) << QByteArray("HTTP/1.1 507 Insufficient Storage")
                                << QByteArray("201 Created");
    QTest::newRow("form upload") << uploadRequest("big.bin", data)
                                 << QByteArray("File send failed: Maybe insufficient storage.")
                                 << QByteArray("File sent success.");
}

void Faults::fullDiskFailsTheUpload()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, failure);
    QFETCH(QByteArray, success);

    ServedShare share(ServedShare::Folder, 1000);
    Configuration open;
    // The server inherits a file size limit of 256 KB, its "disk" is full beyond that; the signal
    // the limit raises is ignored, so writes fail as on a full disk.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 256 * 1024;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = share.start(open);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    QVERIFY(started);

    const QString folder = share.folder() + QStringLiteral("/share");
    const RawAnswer a = exchange(share.port(), request);
    const QByteArray answer = a.statusLine + "\r\n" + a.head + a.body;
    QVERIFY2(answer.contains(failure), answer.left(300).constData());
    QVERIFY(!answer.contains(success));
    QCOMPARE(entriesOf(folder), QStringList{QStringLiteral("shared.bin")});

    // A file that fits is stored afterwards.
    const RawAnswer small2 = exchange(share.port(), putRequest("/small.bin", "fits"));
    QCOMPARE(small2.statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(entriesOf(folder), (QStringList{QStringLiteral("shared.bin"), QStringLiteral("small.bin")}));
    QCOMPARE(share.process().stop(), 0);
}

void Faults::removedShareAnswersWithoutRecreatingIt_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("success"); // what the answer must not say

    const QByteArray anySuccess = "HTTP/1.1 20";
    QTest::newRow("GET of the folder") << getRequest("/") << anySuccess;
    QTest::newRow("GET of a file") << getRequest("/shared.bin") << anySuccess;
    QTest::newRow("PROPFIND") << QByteArray("PROPFIND / HTTP/1.1\r\nHost: localhost\r\nDepth: 1\r\nContent-Length: 0\r\n\r\n")
                              << anySuccess;
    QTest::newRow("PUT") << putRequest("/new.bin", "data") << anySuccess;
    QTest::newRow("MKCOL") << QByteArray("MKCOL /made/deeper HTTP/1.1\r\nHost: localhost\r\n\r\n") << anySuccess;
    QTest::newRow("COPY") << QByteArray("COPY /shared.bin HTTP/1.1\r\nHost: localhost\r\nDestination: /copy.bin\r\n\r\n")
                          << anySuccess;
    QTest::newRow("new folder form") << QByteArray("POST / HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/x-www-form-urlencoded"
                                                   "\r\nContent-Length: 12\r\n\r\na=cfd&f=made")
                                     << QByteArray("New folder created");
    QTest::newRow("form upload") << uploadRequest("new.bin", "data") << QByteArray("File sent success.");
    QTest::newRow("DELETE") << QByteArray("DELETE /shared.bin HTTP/1.1\r\nHost: localhost\r\n\r\n")
                            << QByteArray("File deleted");
}

void Faults::removedShareAnswersWithoutRecreatingIt()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, success);

    ServedShare share(ServedShare::Folder, 1000);
    Configuration open;
    QVERIFY(share.start(open));
    const QString folder = share.folder() + QStringLiteral("/share");
    QVERIFY(QDir(folder).removeRecursively());

    const RawAnswer a = exchange(share.port(), request);
    QVERIFY(!a.isEmpty());
    const QByteArray answer = a.statusLine + "\r\n" + a.head + a.body;
    // Made anew, a removed share would take files onto whatever disk now holds its path (the
    // one under an unplugged card's mount point, say).
    QVERIFY2(!answer.contains(success), a.statusLine.constData());
    QVERIFY2(!QFileInfo::exists(folder), "a request recreated the removed shared folder");
    // Put back, the folder is served again.
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/back.txt"), "back"));
    QCOMPARE(exchange(share.port(), getRequest("/back.txt")).body, QByteArray("back"));
    QCOMPARE(share.process().stop(), 0);
}

void Faults::profileThatDoesNotLoadIsNotServed_data()
{
    QTest::addColumn<int>("keep"); // bytes of a saved profile left in the file; -1: other bytes

    QTest::newRow("empty") << 0;
    QTest::newRow("cut in the middle") << 40;
    QTest::newRow("cut before its end mark") << -2;
    QTest::newRow("foreign bytes") << -1;
}

void Faults::profileThatDoesNotLoadIsNotServed()
{
    QFETCH(int, keep);

    // The owner's profile guards the share with a password; damaged, it must not open it to all.
    QTemporaryDir home;
    ServeProcess serve(home.path());
    Configuration guarded;
    guarded.authMode = 1;
    guarded.password = QStringLiteral("pw-owner-3a9");
    QVERIFY(serve.writeProfile(guarded));
    const QString path = home.filePath(QStringLiteral(".tarvolin/Global.conf"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    file.close();
    const QByteArray damaged = keep == -1 ? QByteArray("[General]\nauthMode=0\n")
                             : keep < 0 ? saved.left(saved.size() + keep)
                                        : saved.left(keep);
    QVERIFY(TestSupport::writeFile(path, damaged));

    QVERIFY(!serve.start(home.path()));
    QVERIFY(serve.process().state() == QProcess::NotRunning || serve.process().waitForFinished(10000));
    QCOMPARE(serve.process().exitCode(), 2);
    QVERIFY2(serve.output().contains("Global.conf is not a valid profile"), serve.output().constData());
    QVERIFY(!serve.output().contains("http://"));
}

void Faults::tlsPeerThatMisbehavesIsDropped_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("dropped"); // closed by the server soon; else left to its idle time

    QTest::newRow("random bytes") << TestSupport::pattern(3000) << true;
    QTest::newRow("a record of nonsense") << QByteArray::fromHex("1603010010") + QByteArray(16, '\xee') << true;
    QTest::newRow("handshake stopped half way") << QByteArray::fromHex("1603010200") + QByteArray(100, '\x01')
                                                << false;
}

void Faults::tlsPeerThatMisbehavesIsDropped()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, dropped);

    ServedShare share;
    Configuration secure;
    secure.sslMode = 2;
    secure.privateKey = keys.filePath(QStringLiteral("server.key"));
    secure.publicKey = keys.filePath(QStringLiteral("server.crt"));
    QVERIFY(share.start(secure));
    QVERIFY(share.url().startsWith(QLatin1String("https://")));

    RawConnection bad;
    QVERIFY(bad.open(share.port()));
    bad.send(sent);
    if (dropped)
        QVERIFY(QTest::qWaitFor([&] { return bad.socket().state() == QAbstractSocket::UnconnectedState; }, 5000));
    // Meanwhile a proper client is served.
    const CurlResult good = curl({QStringLiteral("-k"), share.url()}, 20000);
    QCOMPARE(good.exitCode, 0);
    QVERIFY(good.out == share.fileData());
    QVERIFY(!bad.pending().contains("HTTP/1.1"));
    QCOMPARE(share.process().stop(), 0);
}

QTEST_GUILESS_MAIN(Faults)
#include "tst_faults.moc"
