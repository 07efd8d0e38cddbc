// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/mainwindow.h"
#include "window/main/singleinstance.h"
#include "config/configuration.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QApplication>
#include <QProcess>
#include <QToolButton>
#include <QtTest>

#include <memory>

// Two window runs on the same files: this test's window is the first, the tarvolin program
// started beside it (same HOME, same runtime directory) the second. The second must end without
// touching what the first one uses: it brings the first one's window to the front, or, when the
// first does not answer, ends with a message all the same.
class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void secondStartLeavesTheFirstRunning_data();
    void secondStartLeavesTheFirstRunning();

private:
    std::unique_ptr<SingleInstance> instance;
    std::unique_ptr<MainWindow> window;
};

void TestSingleInstance::init()
{
    MainWindowFixture::resetHome();
    MainWindowFixture::writeGlobalProfile();
    instance = std::make_unique<SingleInstance>(Configuration::ConfigDir);
    QCOMPARE(instance->claim(), SingleInstance::Claimed);
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
}

void TestSingleInstance::cleanup()
{
    window.reset();
    MainWindowFixture::endRun();
    instance.reset();
}

void TestSingleInstance::secondStartLeavesTheFirstRunning_data()
{
    QTest::addColumn<bool>("answering");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("first answers") << true << 0 << QStringLiteral("its window is brought to the front.");
    QTest::newRow("first does not answer")
        << false << 1 << QStringLiteral("but it does not answer; end it before starting another.");
}

void TestSingleInstance::secondStartLeavesTheFirstRunning()
{
    QFETCH(bool, answering);
    QFETCH(int, status);
    QFETCH(QString, message);

    ListenPanel *list = MainWindowFixture::onLoopback(*window);
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Share as it is")); // the home folder's summary
    list->findChild<QToolButton *>()->click();
    ListenEntry *entry = list->getServer(0);
    QVERIFY(entry->isRunning());
    // The first run's start has marked it unclean until it closes: a second window's start would
    // empty the thumbnails the first one serves.
    QVERIFY(QDir().mkpath(QDir::homePath() + QStringLiteral("/.thumbnails")));
    const QString thumbnail = QDir::homePath() + QStringLiteral("/.thumbnails/served.jpg");
    QVERIFY(TestSupport::writeFile(thumbnail, "thumbnail"));
    window->showMinimized();
    QVERIFY(window->isMinimized());

    QProcess second;
    second.start(QStringLiteral(TARVOLIN_WINDOW), QStringList());
    if (answering) {
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 30000);
    } else {
        // The first one's event loop stands still meanwhile, as in a run that hangs.
        QVERIFY(second.waitForFinished(30000));
    }
    const QByteArray err = second.readAllStandardError();
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == status, err.constData());
    const QString expected = QStringLiteral("tarvolin: already running (process %1)").arg(QCoreApplication::applicationPid());
    QVERIFY2(err.startsWith(expected.toUtf8()) && err.contains(message.toUtf8()), err.constData());

    if (answering) {
        QTRY_VERIFY(!window->isMinimized());
        QTRY_COMPARE(QApplication::activeWindow(), window.get());
    }
    QCOMPARE(TestSupport::readFile(thumbnail), QByteArray("thumbnail"));
    QVERIFY(entry->isRunning());
    QVERIFY(getUntilClosed(entry->ip(), entry->port()).startsWith("HTTP/1.1 200 "));
}

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
