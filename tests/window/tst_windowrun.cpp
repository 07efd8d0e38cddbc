// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/statusline.h"
#include "window/main/mainwindow.h"
#include "app/startup.h"
#include "config/configuration.h"
#include "window/profiles/profiledialog.h"
#include "mainwindowfixture.h"
#include "modalboxes.h"
#include "config/profilestore.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

void saveScreenshot(QWidget *widget, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVOLIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QLatin1String(".png"));
}

// Takes a picture of the modal dialog that the window is about to run, and ends it unchanged.
void grabNextDialog(QObject *context, const char *name)
{
    QTimer::singleShot(50, context, [context, name] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            grabNextDialog(context, name);
            return;
        }
        QTimer::singleShot(100, dialog, [dialog, name] {
            saveScreenshot(dialog, name);
            dialog->reject();
        });
    });
}

// Types `path` into the file dialog that the window is about to run, and accepts it.
void chooseInFileDialog(QObject *context, const QString &path)
{
    QTimer::singleShot(50, context, [context, path] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            chooseInFileDialog(context, path);
            return;
        }
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        name->setText(path);
        QTest::keyClick(name, Qt::Key_Return);
    });
}

}

// One whole run of the window as a person has it, in a network namespace whose only address
// besides loopback is 10.77.0.1 on a veth pair (tests/window/in-namespace.sh): accept the terms,
// choose a folder, start, download from the URL shown, watch the traffic and the last client,
// run into the traffic limit, close with the question, and find it all stored.
class TestWindowRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void wholeRun();

private:
    QTemporaryDir share;
};

void TestWindowRun::initTestCase()
{
    // Anywhere else the window would find this machine's own networks.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsLoopBack) && interface.name() != QLatin1String("tv0")
            && interface.name() != QLatin1String("tv1"))
            QSKIP("runs only in the network namespace of in-namespace.sh");
    }
    MainWindowFixture::resetHome();
    Startup::installTranslators(*qApp);
}

void TestWindowRun::wholeRun()
{
    const QByteArray small = TestSupport::pattern(20000);
    const QByteArray large = TestSupport::pattern(300000);
    QVERIFY(TestSupport::writeFile(share.filePath(QStringLiteral("small.bin")), small));
    QVERIFY(TestSupport::writeFile(share.filePath(QStringLiteral("large.bin")), large));

    ModalBoxes boxes;
    boxes.answer(QStringLiteral("I accept"));
    auto window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
    QVERIFY(QFileInfo::exists(Configuration::ConfigDir + QStringLiteral("Global.conf")));
    auto *list = window->findChild<ListenPanel *>();
    QCOMPARE(list->getServerCount(), 1);
    ListenEntry *entry = list->getServer(0);
    QCOMPARE(entry->ip().toString(), QStringLiteral("10.77.0.1"));

    // File > Select Folder, typed into the file dialog.
    chooseInFileDialog(window.get(), share.path());
    window->findChild<QAction *>(QStringLiteral("selectFolderAct"))->trigger();
    QCOMPARE(entry->content().absoluteFilePath(), share.path());
    saveScreenshot(window.get(), "main-simple");

    // Pictures of the dialogs, each left without a change.
    grabNextDialog(window.get(), "config-dialog");
    window->findChild<QAction *>(QStringLiteral("configAct"))->trigger();
    grabNextDialog(window.get(), "look-and-feel");
    window->findChild<QAction *>(QStringLiteral("guiConfAct"))->trigger();
    {
        ProfileDialog chooser(window->findChild<ProfileStore *>(), entry->profile(), window.get());
        chooser.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chooser));
        saveScreenshot(&chooser, "profile-chooser");
    }

    // Start: a writable share without a password is summed up first; then the label under the
    // table names the URL to give to others.
    boxes.answer(QStringLiteral("Share as it is"));
    QTest::mouseClick(list->findChild<QToolButton *>(), Qt::LeftButton);
    QVERIFY(boxes.allAnswered());
    QVERIFY2(boxes.seen().last().startsWith(QStringLiteral("Before sharing\nYou are about to share ") + share.path()
                                            + QStringLiteral("/ with everyone who can reach http://10.77.0.1:")),
             qPrintable(boxes.seen().last()));
    QVERIFY(entry->isRunning());
    const QString url = QStringLiteral("http://10.77.0.1:%1").arg(entry->port());
    QVERIFY2(list->getStatusLabel()->text().startsWith(QStringLiteral("<center>Accessible on local network<br>") + url
                                                        + QStringLiteral("</center>")),
             qPrintable(list->getStatusLabel()->text()));
    saveScreenshot(window.get(), "main-running");
    // The QR code beside the URL, read from what the screen shows, as a phone's camera would.
    QCOMPARE(MainWindowFixture::decodeQr(window->grab().toImage()), url);

    QCOMPARE(MainWindowFixture::download(url + QStringLiteral("/small.bin")), small);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<StatusLine *>()->widget()->text().contains(QStringLiteral("Last connection: 10.77.0.1")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(window->findChild<StatusLine *>()->widget()->text().startsWith(QStringLiteral("<center>20KB ")), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(entry->statusCell()->text() == QStringLiteral("Stop 20KB"), 5000);

    // A limit of 100 KB: the large file runs into it, the entry stops and the user is told.
    Configuration *global = Configuration::getGlobalConfig();
    global->dataLimit = 100;
    list->profileEdited(global);
    boxes.answer(QStringLiteral("OK"));
    MainWindowFixture::download(url + QStringLiteral("/large.bin"));
    QTRY_VERIFY_WITH_TIMEOUT(boxes.allAnswered(), 10000);
    QVERIFY(!entry->isRunning());
    const QStringList lines = boxes.seen().last().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(1), QStringLiteral("Max. network traffic limit: 100 KB reached"));
    QCOMPARE(lines.value(2), QStringLiteral("Server stopped on 10.77.0.1:%1.").arg(entry->port()));
    QVERIFY2(QRegularExpression(QStringLiteral("^Sent bytes: 1\\d\\d KB$")).match(lines.value(3)).hasMatch(), qPrintable(lines.value(3)));
    QVERIFY2(QRegularExpression(QStringLiteral("^Received bytes: 0 KB$")).match(lines.value(4)).hasMatch(), qPrintable(lines.value(4)));

    // Expert form for its picture, then back; a running entry is stopped only when the user says so.
    global->dataLimit = 0;
    list->profileEdited(global);
    QTest::mouseClick(list->findChild<QToolButton *>(), Qt::LeftButton);
    QVERIFY(entry->isRunning());
    boxes.answer(QStringLiteral("Yes"));
    window->findChild<QAction *>(QStringLiteral("expertAct"))->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(global->expertMode);
    saveScreenshot(window.get(), "main-expert");
    // In the expert table a press on the status cell starts its entry.
    QTableWidget *table = nullptr;
    for (QTableWidget *candidate : list->findChildren<QTableWidget *>()) {
        if (candidate->isVisible())
            table = candidate;
    }
    QVERIFY(table && table->columnCount() == 3);
    boxes.answer(QStringLiteral("Share as it is")); // the expert row shares the home folder
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 2)).center());
    QTRY_VERIFY(list->getServer(0)->isRunning());
    QVERIFY(boxes.allAnswered());

    // Closing asks while a server runs; then everything is stored.
    boxes.answer(QStringLiteral("Yes"));
    QVERIFY(window->close());
    QVERIFY(boxes.seen().last().contains(QStringLiteral("Do you want to exit?")));
    window.reset();
    MainWindowFixture::endRun();

    Configuration saved;
    QVERIFY(saved.load(Configuration::ConfigDir + QStringLiteral("Global.conf")));
    QVERIFY(saved.cleanExit);
    QVERIFY(saved.expertMode);
    QCOMPARE(saved.recentFiles, QStringList{share.path()});
    QSettings servers(Configuration::ConfigDir + QStringLiteral("list.ini"), QSettings::IniFormat);
    QCOMPARE(servers.value(QStringLiteral("len")).toInt(), 1);
    QCOMPARE(servers.value(QStringLiteral("0/cnf")).toString(), QStringLiteral("Default"));
}

QTEST_MAIN(TestWindowRun)
#include "tst_windowrun.moc"
