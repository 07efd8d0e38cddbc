// SPDX-License-Identifier: GPL-3.0-or-later
// The stop of tarvolin-serve: SIGTERM or SIGINT takes no more connections or requests, lets the
// transfers under way finish within the grace, then ends; a second signal ends at once. An upload
// cut by the stop leaves nothing behind, neither its file nor a part of it.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QSslSocket>
#include <QtTest>

#include <csignal>

namespace {

// Larger than what the system's buffers on loopback take in at once, so a slow download is still
// being sent when the stop comes.
constexpr qint64 BigFile = 24 * 1024 * 1024;

// curl with `arguments`, running on while the test goes on; no proxy, bounded in time.
void startCurl(QProcess &curl, const QStringList &arguments)
{
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sSk"), QStringLiteral("--noproxy"),
                                                   QStringLiteral("*"), QStringLiteral("--max-time"),
                                                   QStringLiteral("60")}
                                           + arguments);
}

// A download of the shared file into `got` at `rate` bytes a second, running on; true once it
// has begun.
bool startDownload(QProcess &curl, ServedShare &share, const char *rate, const QString &got)
{
    startCurl(curl, {QStringLiteral("--limit-rate"), QLatin1String(rate), QStringLiteral("-o"), got,
                     share.url(QStringLiteral("/shared.bin"))});
    return QTest::qWaitFor([&] { return QFileInfo(got).size() > 64 * 1024; }, 20000);
}

// Every entry of `folder`, hidden ones too.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}

class GracefulStop : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stopLetsADownloadFinish_data();
    void stopLetsADownloadFinish();
    void stopCutsAnUploadAndKeepsNothing_data();
    void stopCutsAnUploadAndKeepsNothing();
    void secondSignalEndsAtOnce();
    void stopWithNothingUnderWayEndsAtOnce_data();
    void stopWithNothingUnderWayEndsAtOnce();

private:
    // Starts `share` with the big file, over TLS when `tls`.
    bool start(ServedShare &share, bool tls, const QStringList &arguments = {});
    static void signal(ServedShare &share, int number);

    QTemporaryDir keys;
};

void GracefulStop::initTestCase()
{
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
}

bool GracefulStop::start(ServedShare &share, bool tls, const QStringList &arguments)
{
    Configuration profile;
    if (tls) {
        profile.sslMode = 2;
        profile.privateKey = keys.filePath(QStringLiteral("server.key"));
        profile.publicKey = keys.filePath(QStringLiteral("server.crt"));
    }
    return share.start(profile, arguments);
}

void GracefulStop::signal(ServedShare &share, int number)
{
    ::kill(pid_t(share.process().process().processId()), number);
}

void GracefulStop::stopLetsADownloadFinish_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("number"); // of the signal

    QTest::newRow("plain, SIGTERM") << false << int(SIGTERM);
    QTest::newRow("plain, SIGINT") << false << int(SIGINT);
    QTest::newRow("TLS, SIGTERM") << true << int(SIGTERM);
}

void GracefulStop::stopLetsADownloadFinish()
{
    QFETCH(bool, tls);
    QFETCH(int, number);

    ServedShare share(ServedShare::Folder, BigFile);
    QVERIFY(start(share, tls));
    QTemporaryDir target;
    const QString got = target.filePath(QStringLiteral("got.bin"));
    QProcess download;
    QVERIFY(startDownload(download, share, "8M", got));
    // A kept-alive connection between two requests.
    RawConnection idle;
    QVERIFY(idle.open(share.port()));
    if (!tls) {
        idle.send("GET /shared.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-9\r\n\r\n");
        QCOMPARE(idle.answer().statusLine, QByteArray("HTTP/1.1 206 Partial Content"));
    }

    signal(share, number);
    // No more connections and no more requests: the idle connection goes at once.
    QVERIFY(idle.closedByServer(5000));
    const CurlResult refused = curl({QStringLiteral("-k"), share.url(QStringLiteral("/shared.bin"))}, 10000);
    QCOMPARE(refused.exitCode, 7); // could not connect
    QProcess &serve = share.process().process();
    QCOMPARE(serve.state(), QProcess::Running);

    // The download goes on to its last byte, and then the server ends.
    QVERIFY(download.waitForFinished(60000));
    QCOMPARE(download.exitCode(), 0);
    QVERIFY(TestSupport::readFile(got) == share.fileData());
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
}

void GracefulStop::stopCutsAnUploadAndKeepsNothing_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("secondSignal"); // else the grace of one second runs out

    for (const char *kind : {"PUT", "chunked PUT", "form"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, grace over").arg(QLatin1String(kind)))) << kind << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, second signal").arg(QLatin1String(kind)))) << kind << true;
    }
}

void GracefulStop::stopCutsAnUploadAndKeepsNothing()
{
    QFETCH(QString, kind);
    QFETCH(bool, secondSignal);

    ServedShare share(ServedShare::Folder);
    QVERIFY(start(share, false, {QStringLiteral("--upload"), QStringLiteral("--grace"), secondSignal ? "30" : "1"}));
    const QString folder = share.folder() + QStringLiteral("/share");
    const QStringList before = entriesOf(folder);
    QTemporaryDir source;
    const QString data = source.filePath(QStringLiteral("data.bin"));
    QVERIFY(TestSupport::writeFile(data, TestSupport::pattern(8 * 1024 * 1024)));

    QStringList arguments{QStringLiteral("--limit-rate"), QStringLiteral("1M"), QStringLiteral("-o"),
                          QStringLiteral("/dev/null")};
    if (kind == QLatin1String("form")) {
        arguments << QStringLiteral("-H") << QStringLiteral("Origin: ") + share.url(QString()) << QStringLiteral("-F")
                  << QStringLiteral("file=@%1;filename=up.bin").arg(data) << share.url(QStringLiteral("/?a=up"));
    } else {
        arguments << QStringLiteral("-T") << data << share.url(QStringLiteral("/up.bin"));
        if (kind == QLatin1String("chunked PUT"))
            arguments << QStringLiteral("-H") << QStringLiteral("Transfer-Encoding: chunked");
    }
    QProcess upload;
    startCurl(upload, arguments);
    // Its body is being stored.
    QVERIFY(QTest::qWaitFor([&] { return entriesOf(folder).size() > before.size(); }, 20000));

    QElapsedTimer clock;
    clock.start();
    signal(share, SIGTERM);
    if (secondSignal) {
        QTest::qWait(200);
        QCOMPARE(share.process().process().state(), QProcess::Running);
        signal(share, SIGTERM);
    }
    QProcess &serve = share.process().process();
    QVERIFY(serve.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms to the end").arg(clock.elapsed())));
    QCOMPARE(serve.exitCode(), 0);
    QVERIFY(upload.waitForFinished(20000));
    QVERIFY(upload.exitCode() != 0);
    QCOMPARE(entriesOf(folder), before);
}

void GracefulStop::secondSignalEndsAtOnce()
{
    ServedShare share(ServedShare::Folder, BigFile);
    QVERIFY(start(share, false));
    QTemporaryDir target;
    const QString got = target.filePath(QStringLiteral("got.bin"));
    QProcess download;
    QVERIFY(startDownload(download, share, "2M", got));

    signal(share, SIGTERM);
    QTest::qWait(200);
    QProcess &serve = share.process().process();
    QCOMPARE(serve.state(), QProcess::Running);
    QElapsedTimer clock;
    clock.start();
    signal(share, SIGTERM);
    QVERIFY(serve.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms to the end").arg(clock.elapsed())));
    QCOMPARE(serve.exitCode(), 0);
    QVERIFY(download.waitForFinished(20000));
    QCOMPARE(download.exitCode(), 18); // cut short
}

void GracefulStop::stopWithNothingUnderWayEndsAtOnce_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("idleConnection");

    QTest::newRow("plain, no connection") << false << false;
    QTest::newRow("plain, an idle connection") << false << true;
    QTest::newRow("TLS, an idle connection") << true << true;
}

void GracefulStop::stopWithNothingUnderWayEndsAtOnce()
{
    QFETCH(bool, tls);
    QFETCH(bool, idleConnection);

    ServedShare share(ServedShare::Folder);
    QVERIFY(start(share, tls));
    QSslSocket idle;
    if (idleConnection) {
        idle.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (tls)
            idle.connectToHostEncrypted(QStringLiteral("127.0.0.1"), share.port());
        else
            idle.connectToHost(QHostAddress::LocalHost, share.port());
        QVERIFY(tls ? idle.waitForEncrypted(10000) : idle.waitForConnected(10000));
    }
    QElapsedTimer clock;
    clock.start();
    signal(share, SIGTERM);
    QProcess &serve = share.process().process();
    QVERIFY(serve.waitForFinished(10000));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms to the end").arg(clock.elapsed())));
    QCOMPARE(serve.exitCode(), 0);
}

QTEST_GUILESS_MAIN(GracefulStop)
#include "tst_gracefulstop.moc"
