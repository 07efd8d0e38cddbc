// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/adapi.h"
#include "window/main/mainwindow.h"
#include "window/widgets/scrolledlabel.h"
#include "app/startup.h"
#include "window/profiles/configdialog.h"
#include "config/configuration.h"
#include "modalboxes.h"
#include "config/profilestore.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "mainwindowfixture.h"
#include "server/webserver.h"
#include "testsupport.h"
#include "windowfixture.h"

#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

// The main window's own behaviour on the offscreen platform: the shared content and its recent
// list, expert mode, help, About and closing. Its entries listen on loopback only.
class TestMainWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs initTestCase once, then init and cleanup around each test function, or around
    // each data row where a slot ending in _data feeds it. No test inherits another's window, but
    // the shares directory lasts for the whole run.
    void initTestCase();
    void init();
    void cleanup();
    void recentListKeepsFourNewestFirst();
    void recentNamesFollowTheSeventeenCharacterRule_data();
    void recentNamesFollowTheSeventeenCharacterRule();
    void vanishedRecentPathIsDroppedSilently();
    void folderShownWithSlashFileWithout();
    void missingPathIsRefused();
    void expertModeFollowsTheAnswer_data();
    void expertModeFollowsTheAnswer();
    void expertContentIsTheSelectedRows();
    void unreadableProfileIsReportedAtStart();
    void firstStartOfARiskyShareSumsItUp_data();
    void firstStartOfARiskyShareSumsItUp();
    void setAPasswordOpensTheAuthenticationPage();
    void runningShareOffersItsUrlToCopyAndScan();
    void encryptedShareShowsTheCertificateFingerprint();
    void droppedPathBecomesTheShare_data();
    void droppedPathBecomesTheShare();
    void keyboardShortcuts_data();
    void keyboardShortcuts();
    void closeWithoutRunningServerAsksNothingAndSaves();
    void closeWithRunningServerAsksFirst();
    void stopAndCloseLetATransferFinish_data();
    void stopAndCloseLetATransferFinish();
    void startAfterTheTrafficLimitCountsAnew();
    void aboutNamesVersionTextContactAndHomePage();
    void everyNamedResourceIsBuiltIn_data();
    void everyNamedResourceIsBuiltIn();
    void helpShowsTheIndexPage();
    void clickedPathOpensTheEntryUrl();
    void bannerIsTheHouseBanner();

private:
    // Helpers for the tests; being in a plain private section rather than among the slots, they
    // are not run as tests.
    QStringList visibleRecentTexts() const;
    QAction *action(const char *name) const;
    void startAll();

    // Made in init and destroyed in cleanup. unreadableProfileIsReportedAtStart replaces it
    // halfway through a test.
    std::unique_ptr<MainWindow> window;
    // Taken from the current window, so it has to be fetched again whenever window is rebuilt; the
    // old pointer must not be used after that.
    ListenPanel *list = nullptr;
    // One directory for all tests and rows. Files left by an earlier row are still there in the
    // next, so tests use their own names or remove what would mislead them.
    QTemporaryDir shares;
};

// The tests compare visible texts and button labels, so the translators are installed on the
// application before the first window is built.
void TestMainWindow::initTestCase()
{
    MainWindowFixture::resetHome();
    Startup::installTranslators(*qApp);
}

// The home and the global profile are put in place before the window is constructed, because the
// window reads its profiles while it starts. A QVERIFY that fails here keeps the test function
// from running.
void TestMainWindow::init()
{
    MainWindowFixture::resetHome();
    MainWindowFixture::writeGlobalProfile();
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(window->isStarted());
    list = MainWindowFixture::onLoopback(*window);
    QCOMPARE(list->getServerCount(), 1);
}

void TestMainWindow::cleanup()
{
    // The window goes before the fixture ends the run, the same order
    // unreadableProfileIsReportedAtStart uses when it starts afresh.
    window.reset();
    MainWindowFixture::endRun();
}

// Reads the recent menu in its own order and skips hidden actions, so the result can be compared
// with what a user sees, newest first.
QStringList TestMainWindow::visibleRecentTexts() const
{
    QStringList texts;
    for (QAction *act : window->findChild<QMenu *>(QStringLiteral("recentFilesMenu"))->actions()) {
        if (act->isVisible())
            texts.append(act->text());
    }
    return texts;
}

// Looks an action up by its object name. An unknown name gives null, and the callers use the
// result unchecked, so a renamed action crashes the test instead of failing a comparison.
QAction *TestMainWindow::action(const char *name) const
{
    return window->findChild<QAction *>(QLatin1String(name));
}

// Starts the share through the button, as a user would. It does not check that the summary came,
// so it also serves for a later start that asks nothing, as in
// startAfterTheTrafficLimitCountsAnew. A failing QVERIFY in here leaves only this helper; the
// calling test runs on.
void TestMainWindow::startAll()
{
    // The first start of the default share (the home folder, writable, no password) sums it up first.
    ModalBoxes boxes;
    // Queued before the click, since click() does not return while a modal box is open.
    boxes.answer(QStringLiteral("Share as it is"));
    list->findChild<QToolButton *>()->click();
    QVERIFY(list->getServer(0)->isRunning());
}

// Selects five folders, one more than the list holds: "one" drops out and "five" stands on top.
// The menu texts and the stored paths are compared separately because the menu shortens long paths
// to their last part.
void TestMainWindow::recentListKeepsFourNewestFirst()
{
    QStringList paths;
    for (const char *name : {"one", "two", "three", "four", "five"}) {
        paths.append(shares.filePath(QLatin1String(name)));
        QVERIFY(QDir().mkpath(paths.last()));
        window->fileOrDirSelected(paths.last());
    }
    const QStringList newestFour{"five", "four", "three", "two"};
    QCOMPARE(visibleRecentTexts(), newestFour);
    QCOMPARE(Configuration::getGlobalConfig()->recentFiles,
             (QStringList{paths[4], paths[3], paths[2], paths[1]}));

    // Choosing a path already in the list moves it to the front without a second copy: five, four,
    // three, two becomes three, five, four, two.
    window->fileOrDirSelected(paths[2]);
    QCOMPARE(visibleRecentTexts(), (QStringList{"three", "five", "four", "two"}));
}

// The two rows sit on either side of the limit. "/tmp/" and "tv17-" are five characters each, and
// seven X make 17; the other pattern has eight X and comes to 18.
void TestMainWindow::recentNamesFollowTheSeventeenCharacterRule_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("whole");
    QTest::newRow("17 characters, whole") << QStringLiteral("/tmp/tv17-XXXXXXX") << true;
    QTest::newRow("18 characters, last part") << QStringLiteral("/tmp/tv18-XXXXXXXX") << false;
}

void TestMainWindow::recentNamesFollowTheSeventeenCharacterRule()
{
    QFETCH(QString, pattern);
    QFETCH(bool, whole);
    QTemporaryDir dir(pattern);
    // QTemporaryDir fills in the X characters one for one. Were the length to change, the row
    // would no longer test the limit it is named for.
    QCOMPARE(dir.path().size(), pattern.size());
    window->fileOrDirSelected(dir.path());
    QCOMPARE(visibleRecentTexts(), QStringList{whole ? dir.path() : QFileInfo(dir.path()).fileName()});
}

// A recent path whose folder has been deleted is taken out of the menu and the configuration when
// it is clicked, without the box that missingPathIsRefused expects for a path selected directly.
void TestMainWindow::vanishedRecentPathIsDroppedSilently()
{
    const QString kept = shares.filePath(QStringLiteral("kept"));
    const QString gone = shares.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(kept) && QDir().mkpath(gone));
    window->fileOrDirSelected(kept);
    window->fileOrDirSelected(gone);
    QVERIFY(QDir(gone).removeRecursively());

    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK")); // only there to end a box that must not come
    // The path selected last stands first, so the first action is the deleted folder. Its data
    // holds the full path, while its text may be only the last part.
    QAction *goneAct = window->findChild<QMenu *>(QStringLiteral("recentFilesMenu"))->actions().first();
    QCOMPARE(goneAct->data().toString(), gone);
    goneAct->trigger();
    // There is no event to wait for when nothing should happen, so the event loop gets a fixed
    // time in which an unwanted box could still appear.
    QTest::qWait(100);
    QVERIFY(boxes.seen().isEmpty());
    QCOMPARE(visibleRecentTexts(), QStringList{"kept"});
    QCOMPARE(Configuration::getGlobalConfig()->recentFiles, QStringList{kept});
}

// The closing slash belongs to the label alone: for a folder the label shows "folder/" while the
// entry's content path stays without it. A file gets no slash and marks the entry as a single
// file.
void TestMainWindow::folderShownWithSlashFileWithout()
{
    auto *label = window->findChild<ShareLinkLabel *>();
    const QString folder = shares.filePath(QStringLiteral("folder"));
    const QString file = shares.filePath(QStringLiteral("file.txt"));
    QVERIFY(QDir().mkpath(folder));
    // Creates an empty file; the temporary QFile closes it at the end of the statement.
    QFile(file).open(QIODevice::WriteOnly);

    window->fileOrDirSelected(folder);
    QCOMPARE(label->text(), folder + QLatin1Char('/'));
    QCOMPARE(list->getServer(0)->content().absoluteFilePath(), folder);
    QVERIFY(!list->getServer(0)->isSingleFile());

    window->fileOrDirSelected(file);
    QCOMPARE(label->text(), file);
    QVERIFY(list->getServer(0)->isSingleFile());

    // While the entry runs the path is a link to its URL, with the eye icon.
    startAll();
    // The href holds the local path, not the URL. The entry's URL is put in when the link is
    // activated, which clickedPathOpensTheEntryUrl checks.
    QVERIFY(label->text().startsWith(QStringLiteral("<a href=\"") + file + QStringLiteral("\">") + file));
    QVERIFY(label->text().contains(QStringLiteral(":/icons/view.png")));
}

// A path that does not exist is reported in a box and changes nothing: the entry keeps its former
// content, and the path does not enter the recent list.
void TestMainWindow::missingPathIsRefused()
{
    const QString before = list->getServer(0)->content().absoluteFilePath();
    const QString missing = shares.filePath(QStringLiteral("not-there"));
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    window->fileOrDirSelected(missing);
    QVERIFY(boxes.allAnswered());
    QCOMPARE(boxes.seen().value(0), QStringLiteral("\n\"") + missing + QStringLiteral("\" not exists!\n"));
    QCOMPARE(list->getServer(0)->content().absoluteFilePath(), before);
    QVERIFY(Configuration::getGlobalConfig()->recentFiles.isEmpty());
}

void TestMainWindow::expertModeFollowsTheAnswer_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("expert");
    QTest::newRow("Yes switches") << QStringLiteral("Yes") << true;
    QTest::newRow("No keeps the mode and the check mark") << QStringLiteral("No") << false;
}

// A running server makes the switch ask first; closeWithoutRunningServerAsksNothingAndSaves covers
// the silent case. The answer must show alike in the check mark, the stored setting, the settings
// action's name and the two reload actions.
void TestMainWindow::expertModeFollowsTheAnswer()
{
    QFETCH(QString, answer);
    QFETCH(bool, expert);
    startAll();
    ModalBoxes boxes;
    boxes.answer(answer);
    action("expertAct")->trigger();
    QVERIFY(boxes.allAnswered());
    QVERIFY(boxes.seen().value(0).contains(QStringLiteral("The server is running.\nDo you want to stop?")));
    // Triggering a checkable action flips its check mark before any handler runs, so after "No"
    // the window has to set it back. This comparison fails if it does not.
    QCOMPARE(action("expertAct")->isChecked(), expert);
    QCOMPARE(Configuration::getGlobalConfig()->expertMode, expert);
    QCOMPARE(action("configAct")->text(), expert ? QStringLiteral("Global Default Settings") : QStringLiteral("Settings"));
    QCOMPARE(action("reloadPublicAct")->isVisible(), expert);
    QCOMPARE(action("reloadLocalAct")->isVisible(), expert);
}

// With two entries in expert mode, the label and a newly chosen path follow the selected row, not
// the first entry or the one that last changed state.
void TestMainWindow::expertContentIsTheSelectedRows()
{
    // Nothing runs yet, so the switch asks no question and no answer is queued.
    action("expertAct")->trigger();
    ListenEntry *first = list->getServer(0);
    ListenEntry *second = list->addItem(new ListenEntry(window->findChild<ProfileStore *>(), first->getServer()));
    // Both entries use the same address, so the second needs a port of its own.
    second->setPort(freePort());
    const QString firstFolder = shares.filePath(QStringLiteral("first"));
    const QString secondFolder = shares.filePath(QStringLiteral("second"));
    const QString chosen = shares.filePath(QStringLiteral("chosen"));
    for (const QString &folder : {firstFolder, secondFolder, chosen})
        QVERIFY(QDir().mkpath(folder));
    first->setContent(firstFolder, false);
    second->setContent(secondFolder, false);
    // Each visible table gets row 1 as its current one. Rows count from 0, so this is the second
    // entry, which the next comparison confirms.
    for (QTableWidget *form : list->findChildren<QTableWidget *>()) {
        if (form->isVisible())
            form->setCurrentCell(1, 1);
    }
    QCOMPARE(list->getSelectedItem(), second);

    // Another row starts and stops (as on its traffic limit): the selected row's content stays shown.
    first->start();
    first->stop();
    auto *label = window->findChild<ShareLinkLabel *>();
    QCOMPARE(label->text(), secondFolder + QLatin1Char('/'));

    // The new path goes to the selected second entry; the first must keep its own folder.
    window->fileOrDirSelected(chosen);
    QCOMPARE(second->content().absoluteFilePath(), chosen);
    QCOMPARE(first->content().absoluteFilePath(), firstFolder);
}

// Profiles are read while the window is constructed, so the window from init is of no use here.
// The test ends that run, writes a file that is no profile, and starts again.
void TestMainWindow::unreadableProfileIsReportedAtStart()
{
    window.reset();
    MainWindowFixture::endRun();
    QVERIFY(TestSupport::writeFile(Configuration::ConfigDir + QStringLiteral("Torn.cnf"), "not a profile"));
    ModalBoxes boxes;
    // The report is shown from within the constructor, so its answer has to be waiting before the
    // window is made.
    boxes.answer(QStringLiteral("OK"));
    window = std::make_unique<MainWindow>(nullptr);
    QVERIFY(boxes.allAnswered());
    QCOMPARE(boxes.seen().value(0), QStringLiteral("\nThese profiles could not be read: Torn.cnf.\n"
                                                   "Their entries do not share until you choose their settings again.\n"));
    // Known by its file's name in the profile chooser, never as a blank entry.
    QCOMPARE(Configuration::confList.value(1)->name, QStringLiteral("Torn"));
    QVERIFY(Configuration::confList.value(1)->unreadable);
    // The earlier list went with the earlier window. Without this, the member would still point at
    // it.
    list = MainWindowFixture::onLoopback(*window);
}

// An empty answer means that no summary may appear. rights is the end of the summary's sentence,
// and uploadAfter is the value expected in the profile in memory, not in the saved file.
void TestMainWindow::firstStartOfARiskyShareSumsItUp_data()
{
    QTest::addColumn<bool>("home");
    QTest::addColumn<int>("upload");
    QTest::addColumn<int>("authMode");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("uploadAfter");
    const QString open = QStringLiteral("upload and delete on, no password");
    QTest::newRow("home, read-only chosen") << true << 2 << 0 << "Share read-only" << open << true << 0;
    QTest::newRow("home, as it is") << true << 2 << 0 << "Share as it is" << open << true << 2;
    QTest::newRow("home, cancelled") << true << 2 << 0 << "Cancel" << open << false << 2;
    QTest::newRow("home with a password") << true << 0 << 1 << "Share as it is"
                                          << "delete on, password required" << true << 0;
    QTest::newRow("writable folder, no password") << false << 2 << 0 << "Share read-only" << open << true << 0;
    QTest::newRow("writable folder with a password: nothing asked") << false << 2 << 1 << QString() << QString() << true << 2;
}

// Sets the rights and the folder for the row, starts the share through the button, and checks the
// summary, the outcome and what was kept. The home folder is summed up even with a password;
// another folder only when it is writable without one.
void TestMainWindow::firstStartOfARiskyShareSumsItUp()
{
    QFETCH(bool, home);
    QFETCH(int, upload);
    QFETCH(int, authMode);
    QFETCH(QString, answer);
    QFETCH(QString, rights);
    QFETCH(bool, runs);
    QFETCH(int, uploadAfter);
    Configuration *global = Configuration::getGlobalConfig();
    global->uploadEnabled = upload;
    global->authMode = authMode;
    // Set in every row; authMode alone decides whether it counts, so the rows with mode 0 still
    // say "no password".
    global->password = QStringLiteral("secret");
    // The profile was changed directly in memory, so the list has to be told before the entry is
    // started.
    list->profileEdited(global);
    const QString folder = home ? QDir::homePath() : shares.path();
    window->fileOrDirSelected(folder);
    ListenEntry *entry = list->getServer(0);
    auto *button = list->findChild<QToolButton *>();

    ModalBoxes boxes;
    if (!answer.isEmpty())
        boxes.answer(answer);
    button->click();
    QVERIFY(boxes.allAnswered());
    if (answer.isEmpty()) {
        QVERIFY(boxes.seen().isEmpty());
    } else {
        // The three-argument arg() fills all places in one pass, so a percent sign in the folder
        // or URL is not taken for another place marker.
        QCOMPARE(boxes.seen().value(0), QStringLiteral("Before sharing\nYou are about to share %1/ with everyone who can reach %2 \u2014 %3\n")
                                            .arg(folder, entry->getUrl(), rights));
    }
    QCOMPARE(entry->isRunning(), runs);
    QCOMPARE(global->uploadEnabled, uploadAfter);
    // Only the read-only answer reaches the saved profile. In the row "home with a password"
    // memory holds 0, set by this test, while the saved value is still 2.
    QCOMPARE(Configuration(QStringLiteral("Global.conf")).uploadEnabled, answer == QLatin1String("Share read-only") ? 0 : 2);
    // After Cancel nothing runs, so there is no second start to check.
    if (!runs)
        return;
    // Asked once: the next start of the same share goes ahead.
    button->click();
    QVERIFY(!entry->isRunning());
    boxes.answer(QStringLiteral("Cancel")); // only there to end a box that must not come
    button->click();
    QVERIFY(entry->isRunning());
    // The queued Cancel is still unused, which shows that no box came. The list of seen boxes
    // cannot tell, as it may hold the first summary.
    QVERIFY(!boxes.allAnswered());
}

// Choosing "Set a password" in the summary opens the settings dialog at its authentication page,
// and the share starts once the dialog is closed. All of this happens inside the one click()
// below, so a timer has to work the dialog meanwhile.
void TestMainWindow::setAPasswordOpensTheAuthenticationPage()
{
    window->fileOrDirSelected(shares.path());
    QString page;
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Set a password"));
    // Returns false as long as the active modal widget is not the settings dialog, for instance
    // while the summary is still open, so the timer tries again.
    const auto setPassword = [&page] {
        auto *dialog = qobject_cast<ConfigDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return false;
        // Noted before anything is changed, so it is the page the dialog opened with.
        page = dialog->findChild<QListWidget *>()->currentItem()->text();
        dialog->findChild<QComboBox *>()->setCurrentIndex(1);
        // Only fields visible after the mode is chosen are filled; the dialog also holds fields of
        // other pages.
        for (QLineEdit *edit : dialog->findChildren<QLineEdit *>()) {
            if (edit->isVisible())
                edit->setText(QStringLiteral("secret"));
        }
        // Apply and Close have a loop each, so Apply is pressed first whatever order findChildren
        // gives. With one loop, Close could come before the password is taken over.
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Apply"))
                button->click();
        }
        for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
            if (button->text() == QLatin1String("&Close"))
                button->click();
        }
        return true;
    };
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (setPassword())
            poll.stop();
    });
    // Must run before the click, which returns only after the boxes are done. The timer fires from
    // the event loop of whichever box is open.
    poll.start(20);
    list->findChild<QToolButton *>()->click();
    // page stays empty if the dialog did not come, so this comparison also proves that it did.
    QCOMPARE(page, QStringLiteral("Aut."));
    QCOMPARE(Configuration::getGlobalConfig()->authMode, 1);
    QVERIFY(list->getServer(0)->isRunning());
}

// The panel with the QR code, copy button and URL is visible only while the share runs. It is
// reached as the parent of the code's widget.
void TestMainWindow::runningShareOffersItsUrlToCopyAndScan()
{
    auto *panel = window->findChild<QWidget *>(QStringLiteral("qrCode"))->parentWidget();
    QVERIFY(!panel->isVisible());
    startAll();
    const QString url = list->getServer(0)->getUrl();
    QVERIFY(panel->isVisible());
    QVERIFY(list->getStatusLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    // Emptied first, so that text left on the clipboard cannot pass for the copied URL.
    QApplication::clipboard()->clear();
    QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("copyUrlButton")), Qt::LeftButton);
    QCOMPARE(QApplication::clipboard()->text(), url);

    // Decodes a picture of the whole window, so the code must be readable as drawn, at its real
    // size and with its surroundings.
    QCOMPARE(MainWindowFixture::decodeQr(window->grab().toImage()), url);
    // This share is plain HTTP and has no certificate to show; the encrypted case has a test of
    // its own.
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("fingerprint"))->isVisible());

    list->findChild<QToolButton *>()->click();
    QVERIFY(!panel->isVisible());
}

// Compares the fingerprint in the window with the one the openssl program computes from the same
// certificate file, so the window's own calculation is not checked against itself. The test needs
// openssl on the path.
void TestMainWindow::encryptedShareShowsTheCertificateFingerprint()
{
    QTemporaryDir keys;
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    const QString certificate = keys.filePath(QStringLiteral("server.crt"));
    Configuration *global = Configuration::getGlobalConfig();
    global->sslMode = 2;
    global->privateKey = keys.filePath(QStringLiteral("server.key"));
    global->publicKey = certificate;
    list->profileEdited(global);
    startAll();

    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                              QStringLiteral("-sha256"), QStringLiteral("-in"), certificate});
    QVERIFY(openssl.waitForFinished(10000));
    const QString printed = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // openssl prints a label, an equals sign and then the fingerprint; only the part after the
    // sign is kept.
    const QString fingerprint = printed.mid(printed.indexOf(QLatin1Char('=')) + 1);
    // SHA-256 gives 32 bytes: 64 hex digits and 31 colons between the pairs make 95 characters. An
    // error or empty output from openssl is caught here.
    QCOMPARE(fingerprint.size(), 95);
    auto *shown = window->findChild<QLabel *>(QStringLiteral("fingerprint"));
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->text(), QStringLiteral("Certificate SHA-256 fingerprint:\n") + fingerprint);
}

// FOLDER stands for a directory whose path is known only at run time; the test puts it in. An
// empty shared column means that the drop must be refused and the content stay as it was.
void TestMainWindow::droppedPathBecomesTheShare_data()
{
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QString>("shared");
    QTest::newRow("a folder") << QStringList{"file:FOLDER"} << "FOLDER";
    QTest::newRow("a folder with its slash") << QStringList{"file:FOLDER/"} << "FOLDER";
    QTest::newRow("a file") << QStringList{"file:FOLDER/a.txt"} << "FOLDER/a.txt";
    QTest::newRow("two paths: none taken") << QStringList{"file:FOLDER", "file:FOLDER/a.txt"} << "";
    QTest::newRow("a web address: not taken") << QStringList{"http://127.0.0.1/x"} << "";
}

// Sends the window the two events of a drag directly. The mime data and both events live on the
// stack, which is enough because sendEvent handles each before it returns.
void TestMainWindow::droppedPathBecomesTheShare()
{
    QFETCH(QStringList, dropped);
    QFETCH(QString, shared);
    const QString folder = shares.filePath(QStringLiteral("dropped"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/a.txt"), "a"));
    const QString before = list->getServer(0)->content().absoluteFilePath();
    QMimeData data;
    QList<QUrl> urls;
    for (QString url : dropped) {
        url.replace(QLatin1String("FOLDER"), folder);
        // The "file:" in the rows is only a mark: it is cut off after five characters and
        // fromLocalFile builds the proper URL from the bare path. Anything else is taken as a URL
        // as it stands.
        urls.append(url.startsWith(QLatin1String("file:")) ? QUrl::fromLocalFile(url.mid(5)) : QUrl(url));
    }
    data.setUrls(urls);
    const QPoint centre = window->rect().center();
    QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QCOMPARE(enter.isAccepted(), !shared.isEmpty());
    // Sent even when the drag was not accepted, which a real drag would not do, so the drop
    // handler has to refuse unsuitable data by itself.
    QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(list->getServer(0)->content().absoluteFilePath(), shared.isEmpty() ? before : shared.replace(QLatin1String("FOLDER"), folder));
}

void TestMainWindow::keyboardShortcuts_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QKeySequence>("keys");
    QTest::newRow("Start or Stop") << "startStopAct" << QKeySequence(Qt::CTRL | Qt::Key_R);
    QTest::newRow("Settings") << "configAct" << QKeySequence(Qt::CTRL | Qt::Key_Comma);
    QTest::newRow("Quit") << "quitAct" << QKeySequence(QKeySequence::Quit);
}

// Compares each action's shortcut, but presses only the one for Start or Stop. The row's variable
// hides the action() helper, hence the direct findChild.
void TestMainWindow::keyboardShortcuts()
{
    QFETCH(QString, action);
    QFETCH(QKeySequence, keys);
    QCOMPARE(window->findChild<QAction *>(action)->shortcut(), keys);
    if (action != QLatin1String("startStopAct"))
        return;
    // A window's shortcuts respond only while it is active, so the key must wait for that.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Share as it is"));
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(list->getServer(0)->isRunning());
    window->activateWindow(); // back from the summary box
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);
    QTRY_VERIFY(!list->getServer(0)->isRunning());
}

// Switches to expert mode, shares a folder and closes, all with nothing running, then reads the
// saved files back.
void TestMainWindow::closeWithoutRunningServerAsksNothingAndSaves()
{
    {
        ModalBoxes boxes;
        boxes.answer(QStringLiteral("Yes"));
        action("expertAct")->trigger(); // nothing runs: no question
        // The unused answer shows that no question was asked. The block ends this helper's life
        // before the next one is made.
        QVERIFY(!boxes.allAnswered());
    }
    const QString folder = shares.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(folder));
    window->fileOrDirSelected(folder);
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    QVERIFY(window->close());
    QVERIFY(boxes.seen().isEmpty());

    // A fresh object loaded from the file, so the checks see what was written and not what is
    // still in memory.
    Configuration saved;
    QVERIFY(saved.load(Configuration::ConfigDir + QStringLiteral("Global.conf")));
    QVERIFY(saved.cleanExit);
    QVERIFY(saved.expertMode);
    QCOMPARE(saved.recentFiles, QStringList{folder});
    // The entries are saved apart from the profile: a count under "len" and each entry's values
    // under its index, starting at 0.
    QSettings servers(Configuration::ConfigDir + QStringLiteral("list.ini"), QSettings::IniFormat);
    QCOMPARE(servers.value(QStringLiteral("len")).toInt(), 1);
    QCOMPARE(servers.value(QStringLiteral("0/file")).toString(), folder);
}

// "No" makes the window ignore the close event, so close() returns false and both window and
// server go on. "Yes" closes it and saves the profile as after any orderly end.
void TestMainWindow::closeWithRunningServerAsksFirst()
{
    startAll();
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("No"));
    QVERIFY(!window->close());
    QVERIFY(window->isVisible());
    QVERIFY(list->getServer(0)->isRunning());
    QVERIFY(boxes.seen().value(0).contains(QStringLiteral("Do you want to exit?")));

    boxes.answer(QStringLiteral("Yes"));
    QVERIFY(window->close());
    Configuration saved;
    QVERIFY(saved.load(Configuration::ConfigDir + QStringLiteral("Global.conf")));
    QVERIFY(saved.cleanExit);
}

// Both ways of ending a share must treat a running download alike: no new connections, but the
// current one is sent to its end.
void TestMainWindow::stopAndCloseLetATransferFinish_data()
{
    QTest::addColumn<bool>("close"); // else the Start button, now a Stop button

    QTest::newRow("Stop") << false;
    QTest::newRow("close") << true;
}

void TestMainWindow::stopAndCloseLetATransferFinish()
{
    QFETCH(bool, close);

    // Larger than what loopback's buffers take in at once: the answer is still being sent.
    const QString file = shares.filePath(QStringLiteral("big.bin"));
    // At curl's limit of 8 MB a second, 24 MB take about three seconds, which leaves time for the
    // checks made while the download runs.
    const QByteArray data = TestSupport::pattern(24 * 1024 * 1024);
    QVERIFY(TestSupport::writeFile(file, data));
    window->fileOrDirSelected(file);
    startAll();
    const QString got = shares.filePath(QStringLiteral("got.bin"));
    // Both rows write to this name. A full file left by the first would meet the size check below
    // before the second download had begun.
    QFile::remove(got);
    QProcess download;
    download.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--noproxy"), QStringLiteral("*"),
                                            QStringLiteral("--max-time"), QStringLiteral("60"),
                                            QStringLiteral("--limit-rate"), QStringLiteral("8M"), QStringLiteral("-o"),
                                            got, list->getServer(0)->getUrl() + QLatin1Char('/')});
    // Waits until over 1 MB has arrived, so the stop below falls in the middle of the transfer.
    // qWaitFor keeps the event loop running meanwhile.
    QVERIFY(QTest::qWaitFor([&] { return QFileInfo(got).size() > 1024 * 1024; }, 20000));

    QSignalSpy finished(list->getServer(0)->getServer(), &WebServer::finished);
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("Yes"));
    if (close) {
        // Even after "Yes" the first close is put off while the transfer runs; the window is
        // disabled until then and closes by itself at the end.
        QVERIFY(!window->close()); // not yet
        QVERIFY(!window->isEnabled());
    } else {
        list->findChild<QToolButton *>()->click();
    }
    // The entry counts as stopped at once and its port refuses connections, although the server
    // object has not yet emitted finished.
    QVERIFY(!list->getServer(0)->isRunning());
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, quint16(list->getServer(0)->port()));
    QVERIFY(!refused.waitForConnected(5000));
    QCOMPARE(finished.count(), 0);

    QVERIFY(QTest::qWaitFor([&] { return download.state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(download.exitCode(), 0);
    // Exit code 0 and equal bytes together show that the download was not cut short.
    QVERIFY(TestSupport::readFile(got) == data);
    QTRY_VERIFY(finished.count() > 0);
    // Then the close is complete, which in the event loop ends the program.
    QTRY_COMPARE(window->isVisible(), !close);
}

// Reaching the limit stops the entry and shows a box; starting it again must begin a new count.
// Two downloads carry 2000 bytes of content, so with two headers of more than 24 bytes each they
// pass 2048.
void TestMainWindow::startAfterTheTrafficLimitCountsAnew()
{
    const QByteArray body = TestSupport::pattern(1000);
    QVERIFY(TestSupport::writeFile(shares.filePath(QStringLiteral("limited.bin")), body));
    window->fileOrDirSelected(shares.path());
    Configuration *global = Configuration::getGlobalConfig();
    global->dataLimit = 2; // 2048 bytes: one download of the file with its header fits, two do not
    list->profileEdited(global);
    ListenEntry *entry = list->getServer(0);
    // Reads the address and port at each call, so it follows the entry through its restart.
    const auto download = [entry] { return getUntilClosed(entry->ip(), entry->port(), "/limited.bin"); };
    ModalBoxes boxes;

    // Each start serves until the limit is reached anew, the one after the limit's stop as the first.
    for (const char *run : {"first start", "start after the limit"}) {
        startAll();
        boxes.answer(QStringLiteral("OK"));
        QVERIFY2(download().endsWith(body), run);
        // The result is not checked, since the limit may cut this answer off; it is here to use up
        // the allowance.
        download();
        QTRY_VERIFY2(boxes.allAnswered(), run);
        // The helper keeps the boxes of both runs, so the last one is the box of this run.
        QVERIFY2(boxes.seen().last().contains(QStringLiteral("Max. network traffic limit: 2 KB reached")), run);
        QVERIFY2(!entry->isRunning(), run);
    }
}

// The contact and home page are macros joined to the text by the compiler, so they have to be
// string literals. On failure the whole text shown is printed.
void TestMainWindow::aboutNamesVersionTextContactAndHomePage()
{
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    action("aboutAct")->trigger();
    QVERIFY(boxes.allAnswered());
    const QString shown = boxes.seen().value(0);
    QVERIFY2(shown.startsWith(QStringLiteral("About Tarvolin\nVersion: 2.4.0<br>Tarvolin shares a folder")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Contact: <a href=\"mailto:" TARVOLIN_CONTACT "\">" TARVOLIN_CONTACT "</a><br>")),
             qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Homepage: <a href=\"" TARVOLIN_HOMEPAGE "\">" TARVOLIN_HOMEPAGE "</a>")),
             qPrintable(shown));
}

// One row for each resource, so a file left out of the build is reported by its path and the
// others are still checked.
void TestMainWindow::everyNamedResourceIsBuiltIn_data()
{
    QTest::addColumn<QString>("path");
    for (const char *icon : {"DodudoDudude", "play", "stop", "preferences-system", "view", "folder", "kgpg",
                             "preferences-network", "dns", "find", "theme", "colors", "font", "barcode"}) {
        const QString path = QStringLiteral(":/icons/") + QLatin1String(icon) + QStringLiteral(".png");
        QTest::newRow(qPrintable(path)) << path;
    }
    QTest::newRow(":/res/lang/C.qm") << QStringLiteral(":/res/lang/C.qm");
}

void TestMainWindow::everyNamedResourceIsBuiltIn()
{
    QFETCH(QString, path);
    QFile resource(path);
    QVERIFY2(resource.open(QIODevice::ReadOnly), qPrintable(path));
    // Opening proves only that the name exists; decoding also catches an empty file or one that is
    // not a PNG.
    if (path.endsWith(QLatin1String(".png")))
        QVERIFY(!QImage::fromData(resource.readAll(), "PNG").isNull());
}

// Help opens in a box that does not block, so the test finds it among the window's children
// instead of queuing an answer.
void TestMainWindow::helpShowsTheIndexPage()
{
    action("helpAct")->trigger();
    QMessageBox *box = nullptr;
    QTRY_VERIFY((box = window->findChild<QMessageBox *>()) && box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("Help"));
    QVERIFY(box->informativeText().contains(QStringLiteral("<h3>Tarvolin help</h3>")));
    QVERIFY(!box->isModal());
    box->close();
    // The closed box has to be deleted before help is opened again, or findChild could return the
    // old one.
    QTRY_VERIFY(!window->findChild<QMessageBox *>());

    // Points to a folder without help pages. "help/index.html" is appended directly, so the path
    // needs its closing slash; the box then names the file it could not read.
    Configuration::LangPath = shares.filePath(QStringLiteral("lang/C/"));
    action("helpAct")->trigger();
    QTRY_VERIFY((box = window->findChild<QMessageBox *>()) && box->isVisible());
    QCOMPARE(box->informativeText(), QStringLiteral("Can't read file: ") + shares.filePath(QStringLiteral("lang/C/help/index.html")));
}

// Stands in for the desktop's browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs in the order they were opened, so a link opened twice would show as two entries.
    QList<QUrl> opened;
public slots:
    // setUrlHandler finds this slot by the name "open" at run time, so its name and its QUrl
    // parameter have to stay as they are.
    void open(const QUrl &url) { opened.append(url); }
};

// Replaces the system's handler for http links with the catcher, then activates the label's link
// as a click would.
void TestMainWindow::clickedPathOpensTheEntryUrl()
{
    UrlCatcher browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    startAll();
    auto *label = window->findChild<ShareLinkLabel *>();
    // The signal carries the label's whole text, not a URL. What is opened must therefore come
    // from the running entry.
    emit label->linkActivated(label->text());
    // Removed before the comparisons, which leave the function when they fail; the handler must
    // not outlive the local browser object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(browser.opened, QList<QUrl>{QUrl(list->getServer(0)->getUrl())});
    QCOMPARE(browser.opened.value(0).host(), QStringLiteral("127.0.0.1"));
}

// Checks the banner's size limit and identifiers against the values set for the build, and that a
// click moves on to a different tip.
void TestMainWindow::bannerIsTheHouseBanner()
{
    auto *banner = window->findChild<AdAPI::AdWidget *>();
    QVERIFY(banner && banner->isVisible());
    QCOMPARE(banner->maximumSize(), QSize(800, 50));
    QCOMPARE(banner->userData()->adSpaceId(), TARVOLIN_AD_SPACE_ID);
    QCOMPARE(banner->userData()->publisherId(), TARVOLIN_AD_PUBLISHER_ID);
    QCOMPARE(banner->userData()->type(), AdAPI::AdUserData::AdTypeImage);
    const QString first = banner->currentTip();
    QTest::mouseClick(banner, Qt::LeftButton);
    QVERIFY(banner->currentTip() != first);
}

// Creates the application object and runs the tests. The classes with Q_OBJECT are declared in a
// .cpp file, so their moc output has to be included after them.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
