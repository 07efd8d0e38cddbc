// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/look/lookandfeeldialog.h"
#include "window/main/mainwindow.h"
#include "app/startup.h"
#include "config/configuration.h"
#include "modalboxes.h"
#include "mainwindowfixture.h"

#include <QAction>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStyle>
#include <QtTest>

#include <memory>

// The beginning of a window run: the terms on a first start, the clean-exit check with its
// thumbnail cleaning, the profile list and root mode.
class TestWindowStart : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void firstStartAsksForTheTerms_data();
    void firstStartAsksForTheTerms();
    void uncleanEndEmptiesTheThumbnails_data();
    void uncleanEndEmptiesTheThumbnails();
    void profilesFollowTheGlobalOneByName();
    void rootWarningOnlyForExactlyRoot_data();
    void rootWarningOnlyForExactlyRoot();
    void germanLocaleWithoutItsFolderReadsTheCPages();
    void fontSizeNeedsAStoredStyle_data();
    void fontSizeNeedsAStoredStyle();

private:
    // Held as a member so that cleanup() still destroys it when a failed check returns from a test
    // early.
    std::unique_ptr<MainWindow> window;
};

void TestWindowStart::init()
{
    MainWindowFixture::resetHome();
}

void TestWindowStart::cleanup()
{
    // The window goes before endRun(), the same order the first-start test keeps between its two
    // runs.
    window.reset();
    MainWindowFixture::endRun();
}

void TestWindowStart::firstStartAsksForTheTerms_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("started");
    QTest::newRow("accepted") << QStringLiteral("I accept") << true;
    QTest::newRow("declined") << QStringLiteral("I do not") << false;
}

void TestWindowStart::firstStartAsksForTheTerms()
{
    QFETCH(QString, answer);
    QFETCH(bool, started);
    const QString global = Configuration::ConfigDir + QStringLiteral("Global.conf");
    ModalBoxes boxes;
    boxes.answer(answer);
    // The answer is queued beforehand because the terms box comes up inside this constructor, and
    // the next check already expects it answered.
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(boxes.allAnswered());
    // value(0) gives an empty string when no box came up, so the check fails instead of reading
    // past the list.
    QVERIFY(boxes.seen().value(0).startsWith(QStringLiteral("Terms and conditions\n")));
    QCOMPARE(window->isStarted(), started);
    QCOMPARE(window->isVisible(), started);
    QCOMPARE(QFileInfo::exists(global), started);
    if (!started)
        return;
    QCOMPARE(Configuration::getGlobalConfig()->name, QStringLiteral("Default"));
    window.reset();
    MainWindowFixture::endRun();

    // The terms were settled: the next start shows the window straight away.
    boxes.answer(QStringLiteral("I do not"));
    // The refusal queued above works as a trip wire: if the terms came up again, it would be used
    // and the window would not count as started. The same ModalBoxes object spans both starts, so
    // one box seen in total means none came up here.
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
    QVERIFY(boxes.seen().size() == 1);
}

void TestWindowStart::uncleanEndEmptiesTheThumbnails_data()
{
    QTest::addColumn<bool>("cleanExit");
    QTest::newRow("after a crash") << false;
    QTest::newRow("after a normal close") << true;
}

void TestWindowStart::uncleanEndEmptiesTheThumbnails()
{
    QFETCH(bool, cleanExit);
    MainWindowFixture::writeGlobalProfile(cleanExit);
    const QString thumbnails = QDir::homePath() + QStringLiteral("/.thumbnails/");
    // A subfolder stays in both rows, which shows that the cleaning takes files, hidden ones
    // included, but leaves directories.
    QVERIFY(QDir().mkpath(thumbnails + QStringLiteral("kept-folder")));
    for (const char *name : {"a.jpg", ".hidden.jpg"}) {
        QFile f(thumbnails + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
    // Without QDir::Hidden a left-over .hidden.jpg would go unnoticed after a crash. QDir sorts by
    // name by default, which the ordered comparison below relies on.
    const QStringList left = QDir(thumbnails).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, cleanExit ? (QStringList{".hidden.jpg", "a.jpg", "kept-folder"}) : QStringList{"kept-folder"});

    // Until the window closes normally, the file says this run has not ended well.
    Configuration onDisk;
    // A separate Configuration reads the file itself, not the profile the window holds in memory.
    // In the clean row the file started out with true, so the start must have written false.
    QVERIFY(onDisk.load(Configuration::ConfigDir + QStringLiteral("Global.conf")));
    QVERIFY(!onDisk.cleanExit);
}

void TestWindowStart::profilesFollowTheGlobalOneByName()
{
    MainWindowFixture::writeGlobalProfile();
    for (const char *name : {"a", "B", "c"}) {
        Configuration profile;
        profile.name = QLatin1String(name);
        // Only "c" gets the upper-case suffix, and it is missing from the expected list: the
        // suffix match is case-sensitive.
        profile.file.setFileName(Configuration::ConfigDir + profile.name + QLatin1String(*name == 'c' ? ".CNF" : ".cnf"));
        QVERIFY(profile.save());
    }
    window = std::make_unique<MainWindow>(nullptr);
    QStringList names;
    for (const Configuration *profile : qAsConst(Configuration::confList))
        names.append(profile->name);
    // The global profile leads and the rest follow by character code: "B" (66) comes before "a"
    // (97), although "a" was saved first.
    QCOMPARE(names, (QStringList{"Default", "B", "a"}));
}

void TestWindowStart::rootWarningOnlyForExactlyRoot_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<bool>("rootMode");
    QTest::newRow("root") << QByteArray("root") << true;
    QTest::newRow("Root") << QByteArray("Root") << false;
    QTest::newRow("no argument") << QByteArray() << false;
}

void TestWindowStart::rootWarningOnlyForExactlyRoot()
{
    QFETCH(QByteArray, argument);
    QFETCH(bool, rootMode);
    MainWindowFixture::writeGlobalProfile();
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    // A default QByteArray is null, so the last row passes a null pointer; constData() would pass
    // an empty string instead.
    window = std::make_unique<MainWindow>(argument.isNull() ? nullptr : argument.constData());
    QCOMPARE(Configuration::RootMode, rootMode);
    // "OK" is queued in every row, so outside root mode it has to be left over: an answer used
    // there would mean an unexpected box.
    QCOMPARE(boxes.allAnswered(), rootMode);
    if (rootMode) {
        QCOMPARE(boxes.seen().value(0),
                 QStringLiteral("The server run as root!\nUse this mode only if you want to use port 1 - 1024!\n"));
        QVERIFY(window->isVisible());
    }
}

// The system locale is read once per process, so a child process runs the window in German.
void TestWindowStart::germanLocaleWithoutItsFolderReadsTheCPages()
{
    // The variable separates the two roles: the parent starts this same program for this one test
    // function and returns, while the child skips the branch and does the checks below.
    if (qEnvironmentVariableIsEmpty("TARVOLIN_GERMAN_CHILD")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TARVOLIN_GERMAN_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60000));
        // A QtTest program exits with its number of failed tests, so 0 means the child's checks
        // passed.
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    // This and the next check secure the preconditions: without a German locale, or with a de_DE
    // folder present, reading the C pages would prove no fallback.
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_DE"));
    QVERIFY(!QDir(Configuration::ResDir + QStringLiteral("lang/de_DE")).exists());
    QCOMPARE(Configuration::LangPath, Configuration::ResDir + QStringLiteral("lang/C/"));
    MainWindowFixture::writeGlobalProfile();
    window = std::make_unique<MainWindow>(nullptr);
    window->findChild<QAction *>(QStringLiteral("helpAct"))->trigger();
    QMessageBox *box = nullptr;
    // The assignment sits inside the condition so that each retry looks for the box again while
    // events are processed.
    QTRY_VERIFY((box = window->findChild<QMessageBox *>()));
    QVERIFY(box->informativeText().contains(QStringLiteral("<h3>Tarvolin help</h3>")));
}

void TestWindowStart::fontSizeNeedsAStoredStyle_data()
{
    QTest::addColumn<bool>("styleStored");
    QTest::newRow("Fsize alone is ignored") << false;
    QTest::newRow("with a style, Fsize counts") << true;
}

// What main() does before the directories: the look of the settings store.
void TestWindowStart::fontSizeNeedsAStoredStyle()
{
    QFETCH(bool, styleStored);
    Startup::setIdentity();
    const QFont before = QApplication::font();
    {
        // The inner scope ends this object before the restore, so its values have been written out
        // by then.
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("Fsize"), before.pointSize() + 7);
        if (styleStored)
            settings.setValue(QStringLiteral("style"), QApplication::style()->objectName());
    }
    LookAndFeelDialog::restoreLookAndFeel();
    // The size is kept and the font and settings are put back before the comparison, because a
    // failing QCOMPARE returns at once and would leave both changed for later tests. With a 10
    // point font, 17 is stored: the row with a style expects 17, the other 10.
    const int size = QApplication::font().pointSize();
    QApplication::setFont(before);
    QSettings().clear();
    QCOMPARE(size, before.pointSize() + (styleStored ? 7 : 0));
}

QTEST_MAIN(TestWindowStart)
#include "tst_windowstart.moc"
