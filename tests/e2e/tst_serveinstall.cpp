// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Another prefix than the configured one, where the program must still find its files.
const char *const InstalledPrefix = "/srv/tarvolin-test";

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

// The program installed into a prefix of its own finds its files beside itself, with no
// environment pointing there, and says at start which of them are missing.
class ServeInstall : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installedFilesAreWhereTheProgramLooks();
    void servesTheInstalledFiles();
    void missingFilesAreWarnedAtStart();

private:
    // A tarvolin-serve of the installation, sharing share/ with the password page.
    bool start(ServeProcess &serve);

    QTemporaryDir temp;
    QString prefix;
};

void ServeInstall::initTestCase()
{
    // Staged below a root of the test's own, as a package build does: every file of the
    // installation, also those with absolute destinations, stays in the temporary folder.
    const QString root = temp.filePath(QStringLiteral("root"));
    prefix = root + QLatin1String(InstalledPrefix);
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), root);
    install.setProcessEnvironment(env);
    install.start(QStringLiteral(CMAKE_COMMAND), {QStringLiteral("--install"), QStringLiteral(TARVOLIN_BUILD_DIR),
                                                  QStringLiteral("--prefix"), QString::fromLatin1(InstalledPrefix)});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("share"))));
    QVERIFY(TestSupport::writeFile(temp.filePath(QStringLiteral("password")), "pw-install-4a\n"));
}

void ServeInstall::installedFilesAreWhereTheProgramLooks()
{
    for (const char *file : {"bin/tarvolin-serve", "share/tarvolin/lang/C/login.html", "share/tarvolin/img/folder.png",
                             "share/tarvolin/img/TarvolinClient.jar", "share/man/man1/tarvolin-serve.1",
                             "lib/systemd/user/tarvolin-serve.service"})
        QVERIFY2(QFileInfo::exists(prefix + QLatin1Char('/') + QLatin1String(file)), file);
    // Key pairs are made per user at run time: an installation never writes one.
    QProcess find;
    find.start(QStringLiteral("find"), {temp.filePath(QStringLiteral("root")), QStringLiteral("-name"), QStringLiteral("*.key"),
                                        QStringLiteral("-o"), QStringLiteral("-name"), QStringLiteral("*.crt")});
    QVERIFY(find.waitForFinished(10000));
    QCOMPARE(find.readAllStandardOutput(), QByteArray());
    const QByteArray unit = contents(prefix + QStringLiteral("/lib/systemd/user/tarvolin-serve.service"));
    QVERIFY2(unit.contains("\nExecStart=" + QByteArray(InstalledPrefix) + "/bin/tarvolin-serve "), unit.constData());
    QVERIFY(unit.contains("\nRestart=on-failure\n"));
}

bool ServeInstall::start(ServeProcess &serve)
{
    QProcessEnvironment env = serve.process().processEnvironment();
    env.remove(QStringLiteral("TARVOLIN_RESDIR"));
    serve.process().setProcessEnvironment(env);
    return serve.start(temp.filePath(QStringLiteral("share")),
                       {QStringLiteral("--password-file"), temp.filePath(QStringLiteral("password"))});
}

void ServeInstall::servesTheInstalledFiles()
{
    qputenv("TARVOLIN_SERVE", QFile::encodeName(prefix + QStringLiteral("/bin/tarvolin-serve")));
    ServeProcess serve(temp.filePath(QStringLiteral("home-served")));
    QVERIFY(start(serve));
    QVERIFY2(!serve.output().contains("Warning"), serve.output().constData());

    QCOMPARE(curl({serve.url() + QStringLiteral("/")}).out, contents(prefix + QStringLiteral("/share/tarvolin/lang/C/login.html")));
    QCOMPARE(curl({serve.url() + QStringLiteral("/_i/TarvolinClient.jar")}).out,
             contents(prefix + QStringLiteral("/share/tarvolin/img/TarvolinClient.jar")));
}

void ServeInstall::missingFilesAreWarnedAtStart()
{
    QVERIFY(QDir(prefix + QStringLiteral("/share/tarvolin/img")).removeRecursively());
    QVERIFY(QFile::remove(prefix + QStringLiteral("/share/tarvolin/lang/C/login.html")));
    qputenv("TARVOLIN_SERVE", QFile::encodeName(prefix + QStringLiteral("/bin/tarvolin-serve")));
    ServeProcess serve(temp.filePath(QStringLiteral("home-missing")));
    QVERIFY(start(serve));
    const QByteArray out = serve.output();
    QVERIFY2(out.contains("Warning: the image folder " + prefix.toUtf8() + "/share/tarvolin/img/ is missing"), out.constData());
    QVERIFY2(out.contains("Warning: the login page " + prefix.toUtf8() + "/share/tarvolin/lang/C/login.html is missing"),
             out.constData());
}

QTEST_GUILESS_MAIN(ServeInstall)
#include "tst_serveinstall.moc"
