// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/clientnotice.h"
#include "window/main/mainwindow.h"
#include "app/startup.h"
#include "window/main/trayicon.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The texts of the tray's message balloon on show, or empty.
QStringList balloonTexts()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (qstrcmp(top->metaObject()->className(), "QBalloonTip") != 0 || !top->isVisible())
            continue;
        QStringList texts;
        for (const QLabel *label : top->findChildren<QLabel *>())
            texts.append(label->text());
        return texts;
    }
    return {};
}

}

// The tray icon and the message when a client first connects, the window's entries on
// loopback: the menu's actions through the object, the switches and where they stay, and the
// message's trigger through real requests of curl. Offscreen there is no tray and the window
// does without; under an X server the test runs a real tray (trayer), where the icon shows and
// the message comes up beside it.
class TestTrayIcon : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void menuStartsStopsShowsAndQuits();
    void switchesStayAsSet_data();
    void switchesStayAsSet();
    void eachClientIsToldOncePerStart();
    void messageShowsInTheTray();

private:
    void makeWindow();
    QAction *action(const char *name) const;
    void start();

    QProcess tray;
    std::unique_ptr<MainWindow> window;
    ListenPanel *list = nullptr;
    TrayIcon *icon = nullptr;
    QTemporaryDir share;
};

void TestTrayIcon::initTestCase()
{
    MainWindowFixture::resetHome();
    Startup::installTranslators(*qApp);
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty())
        return;
    tray.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                                          QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                                          QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                                          QStringLiteral("32")});
    QVERIFY(tray.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 20000);
}

void TestTrayIcon::cleanupTestCase()
{
    if (tray.state() != QProcess::NotRunning) {
        tray.terminate();
        tray.waitForFinished();
    }
}

void TestTrayIcon::init()
{
    MainWindowFixture::resetHome();
    MainWindowFixture::writeGlobalProfile();
    QSettings().remove(QStringLiteral("tray"));
    makeWindow();
}

void TestTrayIcon::makeWindow()
{
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
    list = MainWindowFixture::onLoopback(*window);
    icon = window->findChild<TrayIcon *>();
    QVERIFY(icon);
    window->fileOrDirSelected(share.path());
}

void TestTrayIcon::cleanup()
{
    window.reset();
    MainWindowFixture::endRun();
}

QAction *TestTrayIcon::action(const char *name) const
{
    return window->findChild<QAction *>(QLatin1String(name));
}

void TestTrayIcon::start()
{
    // A writable share without a password is summed up first.
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Share as it is"));
    QAction *startStop = icon->menu()->findChild<QAction *>(QStringLiteral("trayStartStopAct"));
    QCOMPARE(startStop->text(), QStringLiteral("Start"));
    startStop->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(list->getServer(0)->isRunning());
    QCOMPARE(startStop->text(), QStringLiteral("Stop"));
}

void TestTrayIcon::menuStartsStopsShowsAndQuits()
{
    // Where the desktop has no tray the icon stays away; its menu works all the same.
    QCOMPARE(icon->isShown(), QSystemTrayIcon::isSystemTrayAvailable());
    QStringList texts;
    for (const QAction *act : icon->menu()->actions())
        texts.append(act->text());
    QCOMPARE(texts, (QStringList{QStringLiteral("Start"), QStringLiteral("Show Tarvolin"), QString(),
                                 QStringLiteral("Tell when a client connects"), QString(), QStringLiteral("Quit")}));

    start();
    QAction *startStop = icon->menu()->findChild<QAction *>(QStringLiteral("trayStartStopAct"));
    startStop->trigger();
    QVERIFY(!list->getServer(0)->isRunning());
    QCOMPARE(startStop->text(), QStringLiteral("Start"));

    // In expert mode it starts and stops the selected row, as the row's status cell does.
    action("expertAct")->trigger();
    for (QTableWidget *table : list->findChildren<QTableWidget *>()) {
        if (table->isVisible())
            table->selectRow(0);
    }
    QCOMPARE(list->getSelectedItem(), list->getServer(0));
    QCOMPARE(startStop->text(), QStringLiteral("Start"));
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Share as it is")); // the expert row shares the home folder
    startStop->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(list->getServer(0)->isRunning());
    QCOMPARE(startStop->text(), QStringLiteral("Stop"));

    window->hide();
    icon->menu()->findChild<QAction *>(QStringLiteral("trayShowAct"))->trigger();
    QVERIFY(window->isVisible());

    // Quit is the window's close: asked first while a share runs, and kept open on No.
    boxes.answer(QStringLiteral("No"));
    icon->menu()->findChild<QAction *>(QStringLiteral("trayQuitAct"))->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(window->isVisible());
    boxes.answer(QStringLiteral("Yes"));
    icon->menu()->findChild<QAction *>(QStringLiteral("trayQuitAct"))->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(boxes.seen().last().contains(QStringLiteral("Do you want to exit?")));
    QTRY_VERIFY(!window->isVisible());
    QVERIFY(!list->getServer(0)->isRunning());
}

void TestTrayIcon::switchesStayAsSet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("key");
    QTest::newRow("icon") << QStringLiteral("trayIconAct") << QString::fromLatin1(TrayIcon::IconKey);
    QTest::newRow("message") << QStringLiteral("trayNoticeAct") << QString::fromLatin1(TrayIcon::NoticeKey);
}

void TestTrayIcon::switchesStayAsSet()
{
    QFETCH(QString, name);
    QFETCH(QString, key);
    // In the Settings menu, on at first.
    QMenu *settingsMenu = nullptr;
    for (const QAction *entry : window->menuBar()->actions()) {
        if (entry->text() == QLatin1String("Settings"))
            settingsMenu = entry->menu();
    }
    QAction *act = window->findChild<QAction *>(name);
    QVERIFY(act && act->isCheckable() && act->isChecked());
    QVERIFY(settingsMenu && settingsMenu->actions().contains(act));

    act->trigger();
    QVERIFY(!act->isChecked());
    QCOMPARE(QSettings().value(key).toBool(), false);
    if (name == QLatin1String("trayIconAct"))
        QVERIFY(!icon->isShown());

    // The next start keeps it off; switched on again, the icon is back where a tray is.
    window.reset();
    MainWindowFixture::endRun();
    MainWindowFixture::resetHome();
    MainWindowFixture::writeGlobalProfile();
    makeWindow();
    act = window->findChild<QAction *>(name);
    QVERIFY(!act->isChecked());
    if (name == QLatin1String("trayIconAct"))
        QVERIFY(!icon->isShown());
    act->trigger();
    QCOMPARE(QSettings().value(key).toBool(), true);
    QCOMPARE(icon->isShown(), QSystemTrayIcon::isSystemTrayAvailable());
}

void TestTrayIcon::eachClientIsToldOncePerStart()
{
    auto *notice = list->findChild<ClientNotice *>();
    QVERIFY(notice);
    QSignalSpy told(notice, &ClientNotice::firstConnection);
    start();
    const QString url = list->getServer(0)->getUrl();

    // A browser's many requests tell once; another address is another client.
    MainWindowFixture::download(url + QLatin1Char('/'));
    MainWindowFixture::download(url + QLatin1Char('/'));
    QTRY_COMPARE(told.count(), 1);
    QCOMPARE(told.at(0), (QVariantList{QStringLiteral("127.0.0.1"), url}));
    MainWindowFixture::download(url + QLatin1Char('/'), {QStringLiteral("--interface"), QStringLiteral("127.0.0.2")});
    QTRY_COMPARE(told.count(), 2);
    QCOMPARE(told.at(1), (QVariantList{QStringLiteral("127.0.0.2"), url}));
    MainWindowFixture::download(url + QLatin1Char('/'));
    QTest::qWait(200);
    QCOMPARE(told.count(), 2);

    // After a stop and a new start, the same client is told again.
    icon->menu()->findChild<QAction *>(QStringLiteral("trayStartStopAct"))->trigger();
    QTRY_VERIFY(!list->getServer(0)->isRunning());
    icon->menu()->findChild<QAction *>(QStringLiteral("trayStartStopAct"))->trigger();
    QVERIFY(list->getServer(0)->isRunning());
    MainWindowFixture::download(url + QLatin1Char('/'));
    QTRY_COMPARE(told.count(), 3);
    QCOMPARE(told.at(2).at(0).toString(), QStringLiteral("127.0.0.1"));
}

void TestTrayIcon::messageShowsInTheTray()
{
    QSignalSpy shown(icon, &TrayIcon::noticeShown);
    start();
    const QString url = list->getServer(0)->getUrl();
    MainWindowFixture::download(url + QLatin1Char('/'));
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Nowhere to show it: the message is not given.
        QTest::qWait(200);
        QCOMPARE(shown.count(), 0);
        QSKIP("no system tray here");
    }
    QTRY_COMPARE(shown.count(), 1);
    const QString message = QStringLiteral("127.0.0.1 connected to ") + url;
    QCOMPARE(shown.at(0), (QVariantList{QStringLiteral("A client connected"), message}));
    QTRY_VERIFY(balloonTexts().contains(message));
    QVERIFY(balloonTexts().contains(QStringLiteral("A client connected")));
    const QString shots = qEnvironmentVariable("TARVOLIN_SCREENSHOT_DIR");
    if (!shots.isEmpty() && QDir().mkpath(shots))
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots + QStringLiteral("/tray-message.png"));

    // Switched off, another client brings no message.
    action("trayNoticeAct")->trigger();
    MainWindowFixture::download(url + QLatin1Char('/'), {QStringLiteral("--interface"), QStringLiteral("127.0.0.2")});
    QTest::qWait(200);
    QCOMPARE(shown.count(), 1);
}

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
