// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/startup.h"
#include "config/configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// At namespace scope because a message handler is a plain function and has no object to keep its
// findings in.
QStringList warnings;

// Takes the place of the usual handler while it is installed, so messages of other types are
// dropped and not printed.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        warnings.append(message);
}

bool makeDir(const QString &path)
{
    return QDir().mkpath(path);
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}

// The beginning of a run that the window and the headless command share.
class TestStartup : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void findsTheInstallDir_data();
    void findsTheInstallDir();
    void profilesListGlobalFirstThenCnfFilesByName();
    void missingGlobalProfileIsAFirstRun();
    void missingLocaleCatalogueWarns();
    void missingInstalledFilesAreNamed();

private:
    // One tree serves the whole class and cleanup() removes just its data folder. The layout rows
    // therefore use top folders of their own (usr, two, prefix and so on), or the folders of one
    // row would change what the next one finds.
    QTemporaryDir tree;
    QByteArray savedResDir;
};

void TestStartup::init()
{
    // Taken before each test because findsTheInstallDir() replaces or unsets the variable;
    // cleanup() puts the value back.
    savedResDir = qgetenv("TARVOLIN_RESDIR");
    // The trailing slash matters: the tests append file names to ConfigDir directly.
    Configuration::ConfigDir = tree.path() + QStringLiteral("/data/");
    QVERIFY(makeDir(Configuration::ConfigDir));
    // Reset here so that a true value afterwards can come from loadGlobalProfile() in the same
    // test.
    Configuration::FirstRun = false;
}

void TestStartup::cleanup()
{
    qputenv("TARVOLIN_RESDIR", savedResDir);
    Startup::releaseProfiles();
    QDir(Configuration::ConfigDir).removeRecursively();
}

void TestStartup::findsTheInstallDir_data()
{
    QTest::addColumn<QString>("forced");     // TARVOLIN_RESDIR
    QTest::addColumn<QStringList>("layout"); // folders made under the tree
    QTest::addColumn<QString>("executable"); // the executable's folder, under the tree
    QTest::addColumn<QString>("expected");   // under the tree, or absolute

    const QString installed = QStringLiteral(TARVOLIN_INSTALL_DIR);
    QTest::newRow("prefix/bin beside prefix/share/tarvolin/lang")
        << QString() << QStringList{"usr/bin", "usr/share/tarvolin/lang/C"} << "usr/bin" << "usr/share/tarvolin/";
    // Both candidates exist here, so the row fixes their order: two/share/tarvolin/ is taken and
    // two/ is not.
    QTest::newRow("shared data before the parent")
        << QString() << QStringList{"two/bin", "two/share/tarvolin/lang/C", "two/lang/C"} << "two/bin"
        << "two/share/tarvolin/";
    QTest::newRow("prefix/bin beside prefix/lang")
        << QString() << QStringList{"prefix/bin", "prefix/lang/C"} << "prefix/bin" << "prefix/";
    QTest::newRow("flat folder") << QString() << QStringList{"flat/lang/C"} << "flat" << "flat/";
    QTest::newRow("parent before own folder")
        << QString() << QStringList{"both/bin/lang/C", "both/lang/C"} << "both/bin" << "both/";
    // A lang folder counts when it holds C. With just lang/de the search ends at the directory set
    // when the program was built.
    QTest::newRow("lang without C is no installation")
        << QString() << QStringList{"other/bin", "other/lang/de"} << "other/bin" << installed;
    QTest::newRow("nothing beside") << QString() << QStringList{"bare/bin"} << "bare/bin" << installed;
    // The forced directory need not exist, and it wins although env/ would match by its layout.
    QTest::newRow("environment wins, slash added")
        << QStringLiteral("/srv/tarvolin") << QStringList{"env/bin", "env/lang/C"} << "env/bin" << "/srv/tarvolin/";
}

void TestStartup::findsTheInstallDir()
{
    QFETCH(QString, forced);
    QFETCH(QStringList, layout);
    QFETCH(QString, executable);
    QFETCH(QString, expected);

    for (const QString &dir : layout)
        QVERIFY(makeDir(tree.filePath(dir)));
    if (forced.isEmpty())
        qunsetenv("TARVOLIN_RESDIR");
    else
        qputenv("TARVOLIN_RESDIR", QFile::encodeName(forced));
    // Relative results are meant under the temporary tree, whose path is known at run time and not
    // when the rows are written.
    if (!expected.startsWith('/'))
        expected = tree.filePath(expected);
    QCOMPARE(Startup::findInstallDir(tree.filePath(executable)), expected);
}

void TestStartup::profilesListGlobalFirstThenCnfFilesByName()
{
    Configuration global;
    global.port = 1001;
    global.file.setFileName(Configuration::ConfigDir + "Global.conf");
    QVERIFY(global.save());
    int port = 2000;
    for (const char *name : {"a", "B"}) {
        Configuration named;
        // "a" gets port 2001 and "B" gets 2002, so the ports tell the profiles apart in the list
        // below.
        named.port = ++port;
        named.setFileName(name);
        QVERIFY(named.save());
    }
    // Three entries that are no ordinary profile: an upper-case suffix, a file that does not
    // parse, and a folder with the right suffix.
    QVERIFY(writeFile(Configuration::ConfigDir + "c.CNF", QByteArray()));
    QVERIFY(writeFile(Configuration::ConfigDir + "torn.cnf", "not a profile"));
    QVERIFY(makeDir(Configuration::ConfigDir + "folder.cnf"));

    Configuration *loaded = Startup::loadGlobalProfile();
    QVERIFY(!Configuration::FirstRun);
    const QStringList broken = Startup::loadNamedProfiles();

    QCOMPARE(broken, QStringList{"torn.cnf"});
    QCOMPARE(Configuration::confList.size(), 4);
    QCOMPARE(Configuration::getGlobalConfig(), loaded);
    QList<int> ports;
    for (const Configuration *profile : qAsConst(Configuration::confList))
        ports.append(profile->port);
    // B (2002) comes before a (2001), so upper case sorts first. The closing 8080 is the port of a
    // profile that got none from a file.
    QCOMPARE(ports, (QList<int>{1001, 2002, 2001, 8080}));
    QCOMPARE(Startup::findProfile("a.cnf")->port, 2001);
    QCOMPARE(Startup::findProfile("Global.conf"), loaded);
    QVERIFY(!Startup::findProfile("c.CNF"));
}

void TestStartup::missingGlobalProfileIsAFirstRun()
{
    Configuration *global = Startup::loadGlobalProfile();
    QVERIFY(Configuration::FirstRun);
    QCOMPARE(global->port, 8080);
    QCOMPARE(global->file.fileName(), Configuration::ConfigDir + "Global.conf");
    // Loading reports the missing file but does not create it.
    QVERIFY(!QFile::exists(global->file.fileName()));
}

void TestStartup::missingLocaleCatalogueWarns()
{
    // Nothing makes this folder, so no catalogue can be found in it.
    Configuration::LangPath = tree.filePath("nolang/lang/C/");
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    Startup::installTranslators(*QCoreApplication::instance());
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the collector installed.
    qInstallMessageHandler(previous);

    QCOMPARE(warnings, QStringList{"No translator found for locale= \"" + QLocale::system().name() + "\" in dir= \""
                                   + Configuration::LangPath + '"'});
}

void TestStartup::missingInstalledFilesAreNamed()
{
    const QString dir = tree.filePath("partial/");
    QVERIFY(makeDir(dir + "lang/C"));
    Configuration::setupDirectories(dir);
    Configuration::LangPath = dir + "lang/C/";
    // With neither img/ nor login.html in place, false names one missing item and true names two.
    QCOMPARE(Startup::missingInstalledFiles(false).size(), 1);
    QStringList missing = Startup::missingInstalledFiles(true);
    QCOMPARE(missing.size(), 2);
    QVERIFY2(missing.at(0).contains(dir + "img/"), qPrintable(missing.at(0)));
    QVERIFY2(missing.at(1).contains(dir + "lang/C/login.html"), qPrintable(missing.at(1)));

    QVERIFY(makeDir(dir + "img"));
    QVERIFY(writeFile(dir + "lang/C/login.html", "<html></html>"));
    QCOMPARE(Startup::missingInstalledFiles(true), QStringList());
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
