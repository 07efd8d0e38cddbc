// SPDX-License-Identifier: GPL-3.0-or-later
// Clients that go away at every phase of a request, by an orderly close and by a reset, straight
// to tarvolin-serve, over TLS and through nginx in front; among them real aria2c with eight
// connections and a real headless Chromium, cancelled half way through a download. After each the
// server still answers, no part of an upload is visible or kept, and its descriptors, memory and
// CPU time come back to what they were.
#include "headlesschromium.h"
#include "processfigures.h"
#include "reverseproxy.h"
#include "serveprocess.h"
#include "testsupport.h"
#include "vanishingclient.h"

#include "config/configuration.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

enum Route { Straight, Tls, Proxied };
enum Phase { RequestLine, Header, PutBody, ChunkedPutBody, FormUpload, Download, PropfindAnswer, TreeCopy, TreeDelete };

// Large, and sparse, so downloads are still under way when their clients go.
constexpr qint64 BigSize = qint64(1) << 30;
// An upload's announced size and the part sent before its client goes.
constexpr int UploadSize = 16 * 1024 * 1024;
constexpr int UploadSent = 2 * 1024 * 1024;
// Entries of the folder whose PROPFIND answer runs to megabytes.
constexpr int ManyEntries = 10000;
// Resident memory a server may keep after a client has gone: allocator pools and the sanitizer's
// quarantine of freed blocks, not the size of what was sent.
constexpr qint64 MemoryMargin = 12 * 1024 * 1024;
// CPU time an idle server may use in the moment after a client has gone; one that spins uses all.
constexpr int IdleMs = 300;
constexpr double IdleCpu = 0.06;

const QByteArray SmallFile = "inside a";

QByteArray head(const QByteArray &requestLine, const QByteArray &fields = QByteArray())
{
    return requestLine + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + fields + "\r\n";
}

// The bytes the client sends before it goes, and the name an upload would take.
struct Sent
{
    QByteArray bytes;
    QString target;
};

Sent requestOf(Phase phase)
{
    const QByteArray data = TestSupport::pattern(UploadSent);
    switch (phase) {
    case RequestLine:
        return {"GET /a.txt HT", QString()};
    case Header:
        return {"GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */", QString()};
    case PutBody:
        return {head("PUT /put.bin", "Content-Length: " + QByteArray::number(UploadSize) + "\r\n") + data,
                QStringLiteral("put.bin")};
    case ChunkedPutBody: {
        QByteArray chunks;
        for (int at = 0; at < data.size(); at += 65536)
            chunks += "10000\r\n" + data.mid(at, 65536) + "\r\n";
        return {head("PUT /chunked.bin", "Transfer-Encoding: chunked\r\n") + chunks, QStringLiteral("chunked.bin")};
    }
    case FormUpload: {
        const QByteArray boundary = "----GoneBoundary";
        const QByteArray partHead = "--" + boundary
            + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"form.bin\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n";
        const QByteArray tail = "\r\n--" + boundary + "--\r\n";
        const qint64 length = partHead.size() + UploadSize + tail.size();
        return {head("POST /", "Content-Type: multipart/form-data; boundary=" + boundary + "\r\nContent-Length: "
                                   + QByteArray::number(length) + "\r\n")
                    + partHead + data,
                QStringLiteral("form.bin")};
    }
    case Download:
        return {head("GET /big.bin"), QString()};
    case PropfindAnswer:
        return {head("PROPFIND /many/", "Depth: 1\r\nContent-Length: 0\r\n"), QString()};
    case TreeCopy:
        return {head("COPY /tree/", "Destination: /copied/\r\nDepth: infinity\r\n"), QString()};
    case TreeDelete:
        return {head("DELETE /doomed/"), QString()};
    }
    return {};
}

// Every part file under `folder`, hidden ones included.
QStringList partFiles(const QString &folder)
{
    QStringList parts;
    QDirIterator it(folder, {QStringLiteral(".part-*")}, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        parts << it.next().mid(folder.size() + 1);
    return parts;
}

// Whether anything the upload to `target` is writing has appeared in `folder` with some bytes.
bool storing(const QString &folder, const QString &target)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    return std::any_of(entries.cbegin(), entries.cend(), [&](const QFileInfo &f) {
        return (f.fileName() == target || f.fileName().startsWith(QLatin1String(".part-"))) && f.size() > 0;
    });
}

}

class ClientsGone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void clientGoesAway_data();
    void clientGoesAway();
    void aria2cCancelled_data();
    void aria2cCancelled();
    void chromiumDownloadCancelled_data();
    void chromiumDownloadCancelled();

private:
    bool startServer(Route route);
    bool warmUp(Route route);
    ServeProcess &serverOf(Route route) { return route == Tls ? *secure : *plain; }
    quint16 portOf(Route route) const;
    QString urlOf(Route route, const QString &path) const;
    QString share() const { return work.filePath(QStringLiteral("share")); }
    // Checks what must hold once a client has gone: the server noticed and let go of all it
    // held for the client, kept nothing of a cut upload, idles and answers.
    void verifyRecovered(Route route, const QString &target);
    // What a listing of the share's top folder, as page and as PROPFIND, shows of part files and `target`.
    QByteArray listedUploads(Route route, const QString &target);

    QTemporaryDir work;
    std::unique_ptr<ServeProcess> plain;
    std::unique_ptr<ServeProcess> secure;
    std::unique_ptr<ReverseProxy> proxy;
    ProcessFigures before;
    std::map<qint64, qint64> highestResident; // by server process
};

void ClientsGone::initTestCase()
{
    QVERIFY(work.isValid());
    // A sanitized server holds freed memory back, up to 256 MB by default, before it reuses it:
    // its resident memory would show what was freed, not what is kept.
    QByteArrayList sanitizer{qgetenv("ASAN_OPTIONS"), "quarantine_size_mb=16"};
    sanitizer.removeAll(QByteArray());
    qputenv("ASAN_OPTIONS", sanitizer.join(':'));
    QVERIFY(TestSupport::makeKeyPair(work.path()));
    QVERIFY(QDir().mkpath(share()));
    QVERIFY(TestSupport::writeFile(share() + QStringLiteral("/a.txt"), SmallFile));
    QFile big(share() + QStringLiteral("/big.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(BigSize));
    big.close();
    QVERIFY(QDir().mkpath(share() + QStringLiteral("/many")));
    for (int i = 0; i < ManyEntries; ++i)
        QVERIFY(QFile(share() + QStringLiteral("/many/entry-with-a-longer-name-%1.txt").arg(i)).open(QIODevice::WriteOnly));
    for (int d = 0; d < 8; ++d) {
        const QString folder = share() + QStringLiteral("/tree/folder-%1").arg(d);
        QVERIFY(QDir().mkpath(folder));
        for (int f = 0; f < 16; ++f)
            QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/file-%1.bin").arg(f), TestSupport::pattern(256 * 1024 + f)));
    }
    QVERIFY(startServer(Straight));
    QVERIFY(startServer(Tls));
}

void ClientsGone::cleanupTestCase()
{
    // A sanitized server reports at its end what it never freed.
    if (plain)
        QCOMPARE(plain->stop(), 0);
    if (secure)
        QCOMPARE(secure->stop(), 0);
}

bool ClientsGone::startServer(Route route)
{
    if (route == Tls) {
        secure = std::make_unique<ServeProcess>(work.filePath(QStringLiteral("securehome")));
        Configuration tls;
        tls.sslMode = 2;
        tls.privateKey = work.filePath(QStringLiteral("server.key"));
        tls.publicKey = work.filePath(QStringLiteral("server.crt"));
        return secure->writeProfile(tls) && secure->start(share()) && warmUp(Tls);
    }
    proxy.reset();
    plain = std::make_unique<ServeProcess>(work.filePath(QStringLiteral("plainhome")));
    proxy = std::make_unique<ReverseProxy>();
    Configuration open;
    return plain->writeProfile(open) && plain->start(share()) && proxy->start(plain->port()) && warmUp(Straight);
}

bool ClientsGone::warmUp(Route route)
{
    // What a server sets up once, on the first folder walk or upload, and the memory its
    // allocator keeps for the next one, are there before any row measures the server.
    const QString upload = work.filePath(QStringLiteral("server.crt"));
    const QList<QStringList> requests{
        {QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"), QStringLiteral("Depth: 1"),
         urlOf(route, QStringLiteral("/many/"))},
        {QStringLiteral("-X"), QStringLiteral("COPY"), QStringLiteral("-H"), QStringLiteral("Destination: /warm/"),
         urlOf(route, QStringLiteral("/tree/"))},
        {QStringLiteral("-X"), QStringLiteral("DELETE"), urlOf(route, QStringLiteral("/warm/"))},
        {QStringLiteral("-T"), upload, urlOf(route, QStringLiteral("/warm.txt"))},
        {QStringLiteral("-X"), QStringLiteral("DELETE"), urlOf(route, QStringLiteral("/warm.txt"))},
        {QStringLiteral("-F"), QStringLiteral("file=@%1;filename=warm.txt").arg(upload), urlOf(route, QStringLiteral("/"))},
        {QStringLiteral("-X"), QStringLiteral("DELETE"), urlOf(route, QStringLiteral("/warm.txt"))},
    };
    // Eight downloads at once, as aria2c makes them: the most that the server's buffers hold at one time.
    QStringList parallel{QStringLiteral("-Z"), QStringLiteral("--parallel-max"), QStringLiteral("8"),
                         QStringLiteral("-r"), QStringLiteral("0-16777215")};
    for (int i = 0; i < 8; ++i) {
        if (i > 0) // the first takes the "-o" that every request has
            parallel << QStringLiteral("-o") << QStringLiteral("/dev/null");
        parallel << urlOf(route, QStringLiteral("/big.bin"));
    }
    for (const QStringList &request : requests + QList<QStringList>{parallel}) {
        const CurlResult r = curl(QStringList{QStringLiteral("-k"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                              QStringLiteral("-w"), QStringLiteral("%{http_code}")}
                                  + request);
        if (r.exitCode != 0 || !r.out.startsWith('2')) {
            qWarning() << "warming up failed:" << request << r.out << r.err;
            return false;
        }
    }
    // A long answer that its client stops reading is the most that the server holds for one
    // client (over TLS its encrypted records as well).
    VanishingClient reader;
    if (!reader.open(portOf(route), route == Tls))
        return false;
    reader.send(requestOf(PropfindAnswer).bytes);
    const bool read = reader.waitUntilReceived(64 * 1024, 30000);
    reader.leave(VanishingClient::Reset);
    return read;
}

quint16 ClientsGone::portOf(Route route) const
{
    return route == Proxied ? proxy->port() : route == Tls ? secure->port() : plain->port();
}

QString ClientsGone::urlOf(Route route, const QString &path) const
{
    return (route == Tls ? QStringLiteral("https://127.0.0.1:") : QStringLiteral("http://127.0.0.1:"))
        + QString::number(portOf(route)) + path;
}

void ClientsGone::init()
{
    // A server that a row before killed or left in a bad state is not this row's fault.
    QFETCH(int, route);
    if (serverOf(Route(route)).process().state() != QProcess::Running)
        QVERIFY(startServer(Route(route)));
    QDir(share() + QStringLiteral("/copied")).removeRecursively();
    for (const char *upload : {"put.bin", "chunked.bin", "form.bin"})
        QFile::remove(share() + QLatin1Char('/') + QLatin1String(upload));
    for (const QString &part : partFiles(share()))
        QFile::remove(share() + QLatin1Char('/') + part);
    for (int d = 0; d < 20; ++d) {
        const QString folder = share() + QStringLiteral("/doomed/folder-%1").arg(d);
        QVERIFY(QDir().mkpath(folder));
        for (int f = 0; f < 50; ++f) {
            const QString file = folder + QStringLiteral("/file-%1.txt").arg(f);
            QVERIFY(QFileInfo::exists(file) || TestSupport::writeFile(file, "doomed"));
        }
    }
}

void ClientsGone::cleanup()
{
    QFETCH(int, route);
    if (QTest::currentTestFailed())
        startServer(Route(route) == Tls ? Tls : Straight);
}

void ClientsGone::clientGoesAway_data()
{
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("close");
    QTest::addColumn<int>("route");

    const std::pair<Phase, const char *> phases[] = {
        {RequestLine, "in the request line"}, {Header, "in the header"}, {PutBody, "in a PUT body"},
        {ChunkedPutBody, "in a chunked PUT body"}, {FormUpload, "in a form upload"}, {Download, "in a download"},
        {PropfindAnswer, "in a PROPFIND answer"}, {TreeCopy, "during a tree's COPY"}, {TreeDelete, "during a tree's DELETE"}};
    const std::pair<VanishingClient::Close, const char *> closes[] = {{VanishingClient::Orderly, "closed"},
                                                                      {VanishingClient::Reset, "reset"}};
    const std::pair<Route, const char *> routes[] = {{Straight, "straight"}, {Tls, "TLS"}, {Proxied, "through nginx"}};
    for (const auto &phase : phases) {
        for (const auto &close : closes) {
            for (const auto &route : routes) {
                QTest::addRow("%s, %s, %s", phase.second, close.second, route.second)
                    << int(phase.first) << int(close.first) << int(route.first);
            }
        }
    }
}

void ClientsGone::clientGoesAway()
{
    QFETCH(int, phase);
    QFETCH(int, close);
    QFETCH(int, route);
    const Route via = Route(route);
    const qint64 pid = serverOf(via).process().processId();
    // Warmed by one whole answer first, so what the first connection costs is not counted.
    QCOMPARE(curl({QStringLiteral("-k"), urlOf(via, QStringLiteral("/a.txt"))}).out, SmallFile);
    before = ProcessFigures::settled(pid);

    const Sent sent = requestOf(Phase(phase));
    VanishingClient client;
    QVERIFY(client.open(portOf(via), via == Tls));
    client.send(sent.bytes);
    QVERIFY(client.waitUntilSent());
    switch (Phase(phase)) {
    case PutBody:
    case ChunkedPutBody:
    case FormUpload:
        // nginx takes a whole body before it passes it on: the server sees nothing of a cut one.
        if (via != Proxied)
            QVERIFY2(QTest::qWaitFor([&] { return storing(share(), sent.target); }, 10000),
                     "the server did not start storing the upload");
        QVERIFY2(!QFileInfo::exists(share() + QLatin1Char('/') + sent.target),
                 "the upload under way has its final name");
        QCOMPARE(listedUploads(via, sent.target), QByteArray());
        break;
    case Download:
        QVERIFY(client.waitUntilReceived(1024 * 1024));
        break;
    case PropfindAnswer:
        QVERIFY(client.waitUntilReceived(64 * 1024, 30000));
        break;
    case TreeCopy:
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo::exists(share() + QStringLiteral("/copied")); }, 10000));
        break;
    default:
        QTest::qWait(100); // the server has read what came
    }
    client.leave(VanishingClient::Close(close));

    verifyRecovered(via, sent.target);
    if (Phase(phase) == TreeCopy) {
        // Whatever the copy made before it stopped is whole.
        QDirIterator copied(share() + QStringLiteral("/copied"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (copied.hasNext()) {
            const QString file = copied.next();
            const QString source = QString(file).replace(QStringLiteral("/copied/"), QStringLiteral("/tree/"));
            QVERIFY2(TestSupport::readFile(file) == TestSupport::readFile(source), qPrintable(file));
        }
    }
}

QByteArray ClientsGone::listedUploads(Route route, const QString &target)
{
    const QByteArray page = curl({QStringLiteral("-k"), urlOf(route, QStringLiteral("/"))}).out;
    const QByteArray propfind = curl({QStringLiteral("-k"), QStringLiteral("-X"), QStringLiteral("PROPFIND"),
                                      QStringLiteral("-H"), QStringLiteral("Depth: 1"), urlOf(route, QStringLiteral("/"))})
                                    .out;
    QByteArray shown;
    for (const QByteArray &listing : {page, propfind}) {
        if (!listing.contains("a.txt"))
            shown += "a listing without a.txt; ";
        if (listing.contains(".part-"))
            shown += "a part file listed; ";
        if (listing.contains(target.toUtf8()))
            shown += target.toUtf8() + " listed; ";
    }
    return shown;
}

void ClientsGone::verifyRecovered(Route route, const QString &target)
{
    ServeProcess &server = serverOf(route);
    const qint64 pid = server.process().processId();
    const auto alive = [&] { return server.process().state() == QProcess::Running; };
    const auto died = [&] {
        return (server.process().exitStatus() == QProcess::CrashExit ? "the server died of signal "
                                                                      : "the server ended with exit status ")
            + QByteArray::number(server.process().exitCode());
    };
    // nginx may keep one connection of its own to the server that it did not have before.
    const int allowed = before.descriptors + (route == Proxied ? 1 : 0);
    // Noticed, the server has let go of the connection and of every part file it wrote for it
    // (a folder walk, such as a COPY's, ends at its next entry).
    const bool released = QTest::qWaitFor(
        [&] { return !alive() || (ProcessFigures::of(pid).descriptors <= allowed && partFiles(share()).isEmpty()); }, 5000);
    QVERIFY2(alive(), died().constData());
    QVERIFY2(released, qPrintable(QStringLiteral("%1 descriptors open, %2 before; part files: %3")
                                      .arg(ProcessFigures::of(pid).descriptors)
                                      .arg(before.descriptors)
                                      .arg(partFiles(share()).join(QLatin1Char(' ')))));
    if (!target.isEmpty())
        QVERIFY2(!QFileInfo::exists(share() + QLatin1Char('/') + target), "a cut upload was kept");

    const double cpu = ProcessFigures::of(pid).cpuSeconds;
    QTest::qWait(IdleMs);
    const ProcessFigures after = ProcessFigures::of(pid);
    QVERIFY2(after.cpuSeconds - cpu < IdleCpu,
             qPrintable(QStringLiteral("%1 s of CPU in %2 ms of idling").arg(after.cpuSeconds - cpu).arg(IdleMs)));
    // The allocator gives memory back to the system now and then and takes it again: what was
    // resident at its highest so far is what the server may come back to.
    qint64 &highest = highestResident[pid];
    highest = std::max(highest, before.residentBytes);
    QVERIFY2(after.residentBytes - highest < MemoryMargin,
             qPrintable(QStringLiteral("resident memory grew from %1 to %2 KiB")
                            .arg(highest / 1024)
                            .arg(after.residentBytes / 1024)));
    highest = std::max(highest, after.residentBytes);
    const QByteArray answer = curl({QStringLiteral("-k"), urlOf(route, QStringLiteral("/a.txt"))}).out;
    QVERIFY2(alive(), died().constData());
    QCOMPARE(answer, SmallFile);
}

void ClientsGone::aria2cCancelled_data()
{
    QTest::addColumn<int>("route");
    QTest::newRow("straight") << int(Straight);
    QTest::newRow("TLS") << int(Tls);
    QTest::newRow("through nginx") << int(Proxied);
}

void ClientsGone::aria2cCancelled()
{
    QFETCH(int, route);
    const Route via = Route(route);
    const QString program = QStandardPaths::findExecutable(QStringLiteral("aria2c"));
    QVERIFY2(!program.isEmpty(), "aria2c is missing");
    const qint64 pid = serverOf(via).process().processId();
    QCOMPARE(curl({QStringLiteral("-k"), urlOf(via, QStringLiteral("/a.txt"))}).out, SmallFile);
    before = ProcessFigures::settled(pid);

    QTemporaryDir into;
    QProcess aria;
    aria.setProcessChannelMode(QProcess::MergedChannels);
    // Held to a pace that takes many seconds for the whole file, so it is cut half way.
    aria.start(program, {QStringLiteral("-x8"), QStringLiteral("-s8"), QStringLiteral("-k1M"),
                         QStringLiteral("--max-overall-download-limit=64M"), QStringLiteral("--file-allocation=none"),
                         QStringLiteral("--check-certificate=false"), QStringLiteral("--no-conf"),
                         QStringLiteral("--all-proxy="), QStringLiteral("-d"), into.path(), urlOf(via, QStringLiteral("/big.bin"))});
    QVERIFY(aria.waitForStarted());
    // Cut once its eight connections are busy (nginx may carry one on the connection it keeps).
    const int busy = before.descriptors + (via == Proxied ? 7 : 8);
    const bool connected = QTest::qWaitFor([&] { return ProcessFigures::of(pid).descriptors >= busy; }, 10000);
    QTest::qWait(500);
    QVERIFY2(aria.state() == QProcess::Running, aria.readAll().constData());
    aria.kill();
    aria.waitForFinished();
    QVERIFY2(connected, "aria2c did not open its connections");
    verifyRecovered(via, QString());
}

void ClientsGone::chromiumDownloadCancelled_data()
{
    aria2cCancelled_data();
}

void ClientsGone::chromiumDownloadCancelled()
{
    QFETCH(int, route);
    const Route via = Route(route);
    const qint64 pid = serverOf(via).process().processId();
    QCOMPARE(curl({QStringLiteral("-k"), urlOf(via, QStringLiteral("/a.txt"))}).out, SmallFile);
    before = ProcessFigures::settled(pid);

    auto chromium = std::make_unique<HeadlessChromium>();
    QVERIFY2(chromium->start(), chromium->output().constData());
    const QString downloads = chromium->profileFolder() + QStringLiteral("/downloads");
    QVERIFY(QDir().mkpath(downloads));
    QVERIFY(!chromium->answerTo(chromium->send(QStringLiteral("Browser.setDownloadBehavior"),
                                             {{QStringLiteral("behavior"), QStringLiteral("allow")},
                                              {QStringLiteral("downloadPath"), downloads},
                                              {QStringLiteral("eventsEnabled"), true}}))
                  .contains(QStringLiteral("error")));
    chromium->send(QStringLiteral("Target.createTarget"), {{QStringLiteral("url"), urlOf(via, QStringLiteral("/big.bin"))}});
    const QJsonObject progress = chromium->waitFor([](const QJsonObject &m) {
        return m.value(QStringLiteral("method")) == QLatin1String("Browser.downloadProgress")
            && m.value(QStringLiteral("params")).toObject().value(QStringLiteral("receivedBytes")).toDouble() > 0;
    });
    QVERIFY2(!progress.isEmpty(), "Chromium did not start the download");
    const QJsonObject params = progress.value(QStringLiteral("params")).toObject();
    QVERIFY2(params.value(QStringLiteral("state")) == QLatin1String("inProgress"), "the download ended before it was cancelled");
    chromium->send(QStringLiteral("Browser.cancelDownload"), {{QStringLiteral("guid"), params.value(QStringLiteral("guid"))}});
    const QJsonObject cancelled = chromium->waitFor([](const QJsonObject &m) {
        return m.value(QStringLiteral("params")).toObject().value(QStringLiteral("state")) == QLatin1String("canceled");
    });
    QVERIFY2(!cancelled.isEmpty(), "Chromium did not cancel the download");
    // A browser keeps a connection to the server open for its next request: it has gone once
    // the browser has.
    chromium.reset();
    verifyRecovered(via, QString());
}

QTEST_GUILESS_MAIN(ClientsGone)
#include "tst_clientsgone.moc"
