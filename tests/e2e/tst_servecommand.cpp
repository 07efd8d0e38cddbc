#include "servedshare.h"

#include "config/configuration.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <csignal>

namespace {

struct Finished
{
    int exitCode = -1;
    QByteArray output;
};

// Runs tarvolin-serve to its end, with a HOME of its own.
Finished runServe(const QString &home, const QStringList &arguments)
{
    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    serve.setProcessEnvironment(env);
    serve.setProcessChannelMode(QProcess::MergedChannels);
    serve.start(qEnvironmentVariable("TARVOLIN_SERVE"), arguments);
    Finished f;
    if (!serve.waitForFinished(20000)) {
        serve.kill();
        serve.waitForFinished();
        return f;
    }
    f.output = serve.readAll();
    if (serve.exitStatus() == QProcess::NormalExit)
        f.exitCode = serve.exitCode();
    return f;
}

// A profile whose every secret is a word that must never be printed.
const QByteArray Secrets[] = {"pw-page-9f3", "pw-user-4d2", "user-7c1", "pw-key-2b8", "pw-dns-6e5"};

void fillSecrets(Configuration &profile, const QString &folder)
{
    // SSL on with keys that are not there: the warning about them is printed too.
    profile.sslMode = 2;
    profile.privateKey = folder + QStringLiteral("/missing.key");
    profile.publicKey = folder + QStringLiteral("/missing.crt");
    profile.password = QStringLiteral("pw-page-9f3");
    profile.users = QStringList{QStringLiteral("user-7c1:pw-user-4d2")};
    profile.keyPassword = QStringLiteral("pw-key-2b8");
    profile.dnsUser = QStringLiteral("user-7c1");
    profile.dnsPassword = QStringLiteral("pw-dns-6e5");
}

}

// The headless command: its options, its exit statuses, what it prints and what it never prints.
class ServeCommand : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void helpListsTheOptions();
    void refusesToServe_data();
    void refusesToServe();
    void stopSignalEndsWithZero_data();
    void stopSignalEndsWithZero();
    void verboseLogShowsRequestsAndNoSecrets_data();
    void verboseLogShowsRequestsAndNoSecrets();
    void verboseLogEscapesControlCharacters();
    void trafficLimitStopsTheServer();

private:
    QTemporaryDir home;
    QTcpServer taken; // holds a port, so that the server cannot listen there
};

void ServeCommand::initTestCase()
{
    QVERIFY(taken.listen(QHostAddress::LocalHost));
}

void ServeCommand::helpListsTheOptions()
{
    const Finished f = runServe(home.path(), {QStringLiteral("--help")});
    QCOMPARE(f.exitCode, 0);
    for (const char *option : {"--profile <NAME>", "--address <ADDRESS>", "--port <PORT>", "--verbose", "PATH"})
        QVERIFY2(f.output.contains(option), option);
}

void ServeCommand::refusesToServe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    const QString port = QString::number(taken.serverPort());
    const QString here = home.path();
    QTest::newRow("no PATH") << QStringList{} << 1 << QByteArray("give exactly one folder or file");
    QTest::newRow("two PATHs") << QStringList{here, here} << 1 << QByteArray("give exactly one folder or file");
    QTest::newRow("PATH missing") << QStringList{here + QStringLiteral("/missing")} << 2
                                  << (here + QStringLiteral("/missing does not exist")).toUtf8();
    QTest::newRow("port taken") << QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"),
                                               QStringLiteral("--port"), port, here}
                                << 2 << ("cannot listen on 127.0.0.1:" + port).toUtf8();
    QTest::newRow("port out of range") << QStringList{QStringLiteral("--port"), QStringLiteral("65536"), here} << 1
                                       << QByteArray("65536 is not a port number");
    QTest::newRow("address not an IP") << QStringList{QStringLiteral("--address"), QStringLiteral("example.org"), here}
                                       << 1 << QByteArray("example.org is not an IP address");
    QTest::newRow("profile missing") << QStringList{QStringLiteral("--profile"), QStringLiteral("nosuch"), here} << 2
                                     << QByteArray("nosuch.cnf does not exist");
}

void ServeCommand::refusesToServe()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    const Finished f = runServe(home.path(), arguments);
    QCOMPARE(f.exitCode, exitCode);
    QVERIFY2(f.output.contains(message), f.output.constData());
    QVERIFY(!f.output.contains("http://"));
}

void ServeCommand::stopSignalEndsWithZero_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void ServeCommand::stopSignalEndsWithZero()
{
    QFETCH(int, signal);

    ServedShare share;
    Configuration open;
    QVERIFY(share.start(open));
    RawConnection idle; // an open connection does not hold the stop up
    QVERIFY(idle.open(share.port()));
    QProcess &serve = share.process().process();
    ::kill(pid_t(serve.processId()), signal);
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
}

void ServeCommand::verboseLogShowsRequestsAndNoSecrets_data()
{
    QTest::addColumn<int>("authMode");

    QTest::newRow("open") << 0;
    QTest::newRow("password page") << 1;
    QTest::newRow("HTTP Basic") << 2;
}

void ServeCommand::verboseLogShowsRequestsAndNoSecrets()
{
    QFETCH(int, authMode);

    ServedShare share;
    Configuration profile;
    profile.authMode = authMode;
    fillSecrets(profile, share.folder());
    QVERIFY(share.start(profile, {QStringLiteral("--verbose")}));

    const QString basic = QStringLiteral("user-7c1:pw-user-4d2");
    QVERIFY(!fetch({QStringLiteral("-u"), basic, share.url(QStringLiteral("/?a=log&password=pw-page-9f3"))}).isEmpty());
    QVERIFY(!fetch({QStringLiteral("-u"), basic, QStringLiteral("--data"), QStringLiteral("a=log&password=pw-page-9f3"),
                    share.url()}).isEmpty());
    QVERIFY(!fetch({QStringLiteral("-b"), QStringLiteral("ID=77"), share.url(QStringLiteral("/a%20b?x=pw-page-9f3"))})
                 .isEmpty());
    QCOMPARE(share.process().stop(), 0);

    const QByteArray out = share.output();
    QVERIFY(out.contains("TLS is OFF"));
    for (const char *line : {"\n127.0.0.1 GET /\n", "\n127.0.0.1 POST /\n", "\n127.0.0.1 GET /a b\n"})
        QVERIFY2(out.contains(line), out.constData());
    for (const QByteArray &secret : Secrets)
        QVERIFY2(!out.contains(secret), secret.constData());
    for (const QByteArray &trace : {basic.toUtf8().toBase64(), QByteArray("Authorization"), QByteArray("a=log"),
                                    QByteArray("?"), QByteArray("ID=77")})
        QVERIFY2(!out.contains(trace), trace.constData());
}

void ServeCommand::verboseLogEscapesControlCharacters()
{
    ServedShare share;
    Configuration open;
    QVERIFY(share.start(open, {QStringLiteral("--verbose")}));
    QVERIFY(!fetch({share.url(QStringLiteral("/a%0D%0A127.0.0.1%20GET%20/forged%1B%5B2J"))}).isEmpty());
    QCOMPARE(share.process().stop(), 0);

    const QByteArray out = share.output();
    QVERIFY2(out.contains("\n127.0.0.1 GET /a%0D%0A127.0.0.1 GET /forged%1B[2J\n"), out.constData());
    QVERIFY(!out.contains("\n127.0.0.1 GET /forged"));
    QVERIFY(!out.contains('\x1b'));
}

void ServeCommand::trafficLimitStopsTheServer()
{
    ServedShare share(ServedShare::File, 100 * 1000);
    Configuration limited;
    limited.dataLimit = 1; // KB
    QVERIFY(share.start(limited));
    QVERIFY(share.output().contains("Traffic limit: 1 KB\n"));

    const CurlResult download = curl({share.url()}, 10000);
    QVERIFY(download.out.size() < share.fileData().size());
    QProcess &serve = share.process().process();
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 3);

    static const QRegularExpression message(QStringLiteral(
        "\nMax\\. network traffic limit: 1 KB reached\n"
        "Server stopped on 127\\.0\\.0\\.1:(\\d+)\\.\n"
        "Sent bytes: (\\d+) KB\n"
        "Received bytes: (\\d+) KB\n"));
    const QRegularExpressionMatch m = message.match(QString::fromUtf8(share.output()));
    QVERIFY2(m.hasMatch(), share.output().constData());
    QCOMPARE(m.captured(1).toUInt(), uint(share.port()));
    // The limit stops the transfer soon after it is crossed: the file does not go out whole.
    const int sentKB = m.captured(2).toInt();
    QVERIFY2(sentKB >= 1 && sentKB < 100, qPrintable(m.captured(2)));
    QVERIFY(m.captured(3).toInt() < 1);
}

QTEST_GUILESS_MAIN(ServeCommand)
#include "tst_servecommand.moc"
