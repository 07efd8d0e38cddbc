// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal.h"
#include "widgetlookup.h"

#include "window/widgets/helptopiclabel.h"
#include "window/profiles/configdialog.h"
#include "window/widgets/configpage.h"
#include "window/profiles/configpageserver.h"
#include "config/configurable.h"
#include "config/configuration.h"
#include "config/passwordhash.h"
#include "config/profilestore.h"
#include "window/profiles/userdialog.h"
#include "rawhttp.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The values are the rows of the dialog's page list and at the same time the indexes of its page
// stack. The last two pages exist only for the global profile in expert mode.
enum Page { FolderPage, AutPage, ServerPage, DnsPage, Server2Page };

// Keeps a clone of every copy the dialog applies.
struct RecordingTarget : Configurable
{
    // Owns the clones. They hold the values as they were at the time of the call, whatever becomes
    // of the dialog's copy later.
    std::vector<std::unique_ptr<Configuration>> received;
    // Nothing is passed on to the profile, so a test can tell what the dialog does from what its
    // target does.
    void configChanged(Configuration *conf) override { received.emplace_back(conf->clone()); }
};

// Keeps a clone of every copy the dialog applies, and takes it over as the program's store does.
struct RecordingStore : ProfileStore
{
    std::vector<std::unique_ptr<Configuration>> received;
    void configChanged(Configuration *conf) override
    {
        // Cloned before the store handles the copy, so the record shows what the dialog handed
        // over.
        received.emplace_back(conf->clone());
        ProfileStore::configChanged(conf);
    }
};

// For buttons best told apart by their tool tip. Returns the first match, or null if there is
// none, which the caller has to check.
QPushButton *buttonWithToolTip(QWidget *root, const QString &toolTip)
{
    const auto all = root->findChildren<QPushButton *>();
    for (QPushButton *button : all)
        if (button->toolTip() == toolTip)
            return button;
    return nullptr;
}

// The ampersand is part of the button's text and marks its shortcut key. The button is found while
// hidden too, and the tests then ask whether it is visible.
QPushButton *applyButton(QWidget *dialog)
{
    return withText<QPushButton>(dialog, QStringLiteral("&Apply"));
}

// A shown, non-modal dialog on `page`; it deletes itself when closed.
QPointer<ConfigDialog> show(Configuration *profile, Configurable *target, int page)
{
    // The QPointer turns null once the dialog deletes itself, so a later delete through it does no
    // harm.
    QPointer<ConfigDialog> dialog = new ConfigDialog(profile, target, nullptr, page);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog))
        qWarning("dialog not exposed");
    return dialog;
}

// The address list's only interface: loopback, as a broadcast-capable one.
QList<LocalInterface> loopbackOnly()
{
    QNetworkAddressEntry loopback;
    loopback.setIp(QHostAddress::LocalHost);
    loopback.setPrefixLength(8);
    loopback.setBroadcast(QHostAddress(QStringLiteral("127.255.255.255")));
    return {{QNetworkInterface::IsUp | QNetworkInterface::CanBroadcast, {loopback}}};
}

// An address list on loopback only with its profile store, its table built for `global`.
struct LoopbackList
{
    explicit LoopbackList(Configuration *global)
    {
        // The address source has to be set before the table is built, otherwise its rows would
        // come from the machine's real interfaces.
        list.setAddressSource(loopbackOnly);
        list.profileEdited(global);
    }
    // Declared before the list, which gets a pointer to it: members are built in this order and
    // destroyed in reverse, so the store outlives the list.
    ProfileStore store;
    ListenPanel list{&store, nullptr};
};

void click(QWidget *widget)
{
    QTest::mouseClick(widget, Qt::LeftButton);
}

// A check box takes clicks on its box and text only, not on the rest of its row.
void click(QCheckBox *box)
{
    // Four pixels from the left edge and halfway down lies on the box itself, even if the widget
    // is stretched over the whole row.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
}

// Collects the informative text of every visible message box and closes the box on the way, so a
// second call finds nothing. cleanup() calls it just for the closing.
QStringList helpBoxTexts()
{
    QStringList texts;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->isVisible()) {
            texts.append(box->informativeText());
            box->close();
        }
    }
    return texts;
}

// Makes one request on a new connection and returns only the status line. If the port cannot be
// reached, the text returned equals no status line, so the comparison fails with a readable
// reason.
QByteArray get(quint16 port, const QByteArray &credentials = QByteArray())
{
    RawConnection c;
    if (!c.open(port))
        return "no connection";
    QByteArray request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // The credentials are given as "name:password"; without any the header is left out, which is
    // how the tests ask as a stranger.
    if (!credentials.isEmpty())
        request += "Authorization: Basic " + credentials.toBase64() + "\r\n";
    // The additional line end gives the blank line that closes the request's header.
    c.send(request + "\r\n");
    return c.answer().statusLine;
}

}

class ConfigDialogTest : public QObject
{
    Q_OBJECT
private slots:
    // initTestCase() runs once, while init() and cleanup() surround every test and every data row,
    // so each row starts with a fresh profile and an empty folder.
    void initTestCase();
    void init();
    void cleanup();

    void pagesAndTitle_data();
    void pagesAndTitle();
    void switchChangedBackHidesApply();
    void applyHandsTheCopyToTheTarget();
    void applyReachesARunningServer();
    void expertEditOfAGlobalProfileNoEntryUsesIsKept();
    void closeSavesWhatWasApplied();
    void closeAsksAboutUnappliedChanges_data();
    void closeAsksAboutUnappliedChanges();
    void escapeSavesNothing();
    void userTableKeepsPasswordWithColons();
    void storedHashesShowAPlaceholder();
    void addUserStaysOpenOnAnEmptyField();
    void sslMovesThePortInRootModeOnly_data();
    void sslMovesThePortInRootModeOnly();
    void pageIsRememberedForTheRun();
    void rememberedExpertPageFallsBackToTheFirst();
    void server2SpinBoxes_data();
    void server2SpinBoxes();
    void dnsAccountIsEdited();
    void portSpinStaysInItsRange();
    void cancelledFileChooserChangesNothing();
    void chosenKeyFileIsKeptAbsolute();
    void privateKeyReadableByOthersIsWarned();
    void helpLinksOpenTheirPages_data();
    void helpLinksOpenTheirPages();
    void missingHelpPageNamesTheFile();

private:
    // Holds the profile files the tests write and read back; its content is removed after each
    // test, the folder itself stays.
    QTemporaryDir dataDir;
    // Belongs to Configuration::confList, and cleanup() deletes it there; a test must not delete
    // it itself.
    Configuration *global = nullptr;
};

void ConfigDialogTest::initTestCase()
{
    QVERIFY(dataDir.isValid());
    // The final slash is needed because file names are appended directly, as in ConfigDir +
    // "server.crt".
    Configuration::ConfigDir = dataDir.path() + QLatin1Char('/');
    Configuration::ResDir = TestSupport::resDir();
    Configuration::LangPath = Configuration::ResDir + QLatin1String("lang/C/");
}

void ConfigDialogTest::init()
{
    // The folder is empty at this point, so the profile starts from the default values, which many
    // tests compare against.
    global = new Configuration(QStringLiteral("Global.conf"));
    global->name = QStringLiteral("Default");
    // The list is static and shared by the whole program; filling it anew makes this the only
    // profile a test starts with.
    Configuration::confList = {global};
}

void ConfigDialogTest::cleanup()
{
    // Closes message boxes a failed test has left open, which would otherwise be counted by the
    // next test.
    helpBoxTexts();
    const auto windows = QApplication::topLevelWidgets();
    // A failing check returns before the test's own delete, so dialogs may remain here. They go
    // before the profiles, which they still refer to.
    for (QWidget *window : windows)
        if (qobject_cast<ConfigDialog *>(window))
            delete window;
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
    // These are static values that single tests change; without the reset the change would reach
    // every later test.
    Configuration::RootMode = false;
    Configuration::LangPath = Configuration::ResDir + QLatin1String("lang/C/");
    // Empties the folder by removing and making it again, so no profile file of one test is read
    // by the next.
    QDir(dataDir.path()).removeRecursively();
    QDir().mkpath(dataDir.path());
}

void ConfigDialogTest::pagesAndTitle_data()
{
    QTest::addColumn<bool>("isGlobal");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<QStringList>("pages");
    QTest::addColumn<QString>("title");

    const QStringList three{"Folder", "Aut.", "Server"};
    const QStringList five = three + QStringList{"DNS", "Server2"};
    // The name of the profile appears in the title only for the global profile in expert mode:
    // "Default" is the name init() gives it.
    QTest::newRow("global profile") << true << false << three << "Configuration Settings";
    QTest::newRow("global profile, expert") << true << true << five
                                            << "Default Configuration Settings";
    // Expert mode alone adds no pages: they belong to the global profile, so another one keeps
    // three.
    QTest::newRow("other profile, expert") << false << true << three << "Configuration Settings";
}

void ConfigDialogTest::pagesAndTitle()
{
    QFETCH(bool, isGlobal);
    QFETCH(bool, expert);
    QFETCH(QStringList, pages);
    QFETCH(QString, title);

    // A local object outside confList, so cleanup() does not touch it; the dialog using it is
    // deleted at the end of the test while it still exists.
    Configuration other;
    other.name = QStringLiteral("Office");
    Configuration *profile = isGlobal ? global : &other;
    profile->expertMode = expert;
    QPointer<ConfigDialog> dialog = show(profile, nullptr, 0);

    auto *list = dialog->findChild<QListWidget *>();
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown.append(list->item(row)->text());
    QCOMPARE(shown, pages);
    // List and stack must have the same number of pages, since a row of the one selects the index
    // in the other.
    QCOMPARE(dialog->findChild<QStackedWidget *>()->count(), pages.size());
    QCOMPARE(dialog->windowTitle(), title);
    delete dialog;
}

void ConfigDialogTest::switchChangedBackHidesApply()
{
    QPointer<ConfigDialog> dialog = show(global, nullptr, FolderPage);
    auto *images = withText<QCheckBox>(dialog, QStringLiteral("Show images"));
    QVERIFY(images->isChecked());
    QVERIFY(!applyButton(dialog)->isVisible());

    // The field holds the state of the check box as Qt numbers it: 2 is checked, 0 is not.
    click(images);
    QCOMPARE(dialog->edited()->viewMode, 0);
    QVERIFY(applyButton(dialog)->isVisible());
    QCOMPARE(global->viewMode, 2); // only the copy changes before Apply

    // Back at the first value there is nothing to apply: the button depends on the difference
    // between copy and profile, not on whether something was touched.
    click(images);
    QCOMPARE(dialog->edited()->viewMode, 2);
    QVERIFY(!applyButton(dialog)->isVisible());
    delete dialog;
}

void ConfigDialogTest::applyHandsTheCopyToTheTarget()
{
    // Set before the dialog is made, as the Server2 page exists only in expert mode.
    global->expertMode = true;
    RecordingTarget target;
    QPointer<ConfigDialog> dialog = show(global, &target, Server2Page);
    const auto spins = dialog->findChild<QStackedWidget *>()->currentWidget()->findChildren<QSpinBox *>();
    QCOMPARE(spins.size(), 3);
    // Selecting the text first makes the typed digits replace the 0 instead of being added to it.
    spins[1]->selectAll();
    QTest::keyClicks(spins[1], QStringLiteral("2048"));
    QCOMPARE(dialog->edited()->dataLimit, 2048);

    dialog->findChild<QListWidget *>()->setCurrentRow(AutPage);
    auto *mode = dialog->findChild<QComboBox *>();
    // Index 1 of the list is the mode with a single password, and it is stored as authMode 1.
    mode->setCurrentIndex(1);
    // Looks on the current page only; a search through the whole dialog could find a field of
    // another page.
    auto *password = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<QLineEdit *>();
    QVERIFY(password->isVisible());
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, QStringLiteral("open sesame"));

    click(applyButton(dialog));
    // Changes on two pages arrive in a single call, with one copy that holds both.
    QCOMPARE(target.received.size(), size_t(1));
    const Configuration &applied = *target.received.front();
    QCOMPARE(applied.dataLimit, 2048);
    QCOMPARE(applied.authMode, 1);
    // The password was typed as plain text and is a hash by the time the target sees it.
    QVERIFY(PasswordHash::isHashed(applied.password));
    QVERIFY(PasswordHash::matches(applied.password, QStringLiteral("open sesame")));
    QVERIFY(!applyButton(dialog)->isVisible());
    // The dialog does not take the values over itself: that is the target's job.
    QCOMPARE(global->dataLimit, 0);
    delete dialog;
}

void ConfigDialogTest::applyReachesARunningServer()
{
    QTemporaryDir shared;
    const QString file = shared.filePath(QStringLiteral("notes.txt"));
    QVERIFY(TestSupport::writeFile(file, "shared bytes"));
    // Listening without a port number makes the system pick a free one. The probe is closed before
    // the server starts, as it would hold the port itself.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    global->port = probe.serverPort();
    probe.close();

    // Made after the port is set, since the entry takes it from the profile.
    LoopbackList loopback(global);
    QCOMPARE(loopback.list.getServerCount(), 1);
    ListenEntry *entry = loopback.list.getServer(0);
    entry->setContent(file, true);
    entry->start();
    QVERIFY(entry->isRunning());
    const quint16 port = quint16(entry->port());
    QCOMPARE(get(port), QByteArray("HTTP/1.1 200 OK"));

    QPointer<ConfigDialog> dialog = show(global, &loopback.store, AutPage);
    // Index 2 is the mode with a table of users, whose page has the "Add user" button.
    dialog->findChild<QComboBox *>()->setCurrentIndex(2);
    // Has to be set up before the click: the click opens a modal dialog and returns only once that
    // is closed.
    onModal<UserDialog>([](UserDialog *users) {
        const auto edits = users->findChildren<QLineEdit *>();
        QTest::keyClicks(edits[0], QStringLiteral("bob"));
        QTest::keyClicks(edits[1], QStringLiteral("new:pass"));
        click(users->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok));
    });
    click(withText<QPushButton>(dialog, QStringLiteral("Add user")));
    // The entry is split at the first colon, so the name is "bob" and the password "new:pass"; the
    // requests below depend on that.
    QCOMPARE(dialog->edited()->users, QStringList{"bob:new:pass"});
    QCOMPARE(get(port), QByteArray("HTTP/1.1 200 OK")); // nothing reaches the server before Apply

    click(applyButton(dialog));
    // The server was not restarted: it takes over the new settings while it runs and refuses the
    // request it answered before.
    QCOMPARE(get(port), QByteArray("HTTP/1.1 401 Authorization Required"));
    QCOMPARE(get(port, "bob:wrong"), QByteArray("HTTP/1.1 401 Authorization Required"));
    QCOMPARE(get(port, "bob:new:pass"), QByteArray("HTTP/1.1 200 OK"));

    // A new object reads the file, so this shows that Apply has also written the profile to disk.
    Configuration saved(QStringLiteral("Global.conf"));
    QCOMPARE(saved.authMode, 2);
    QCOMPARE(saved.users.size(), 1);
    QVERIFY(saved.users[0].startsWith(QLatin1String("bob:")));
    // Skips the four characters of "bob:", so only the password's part is checked to be a hash.
    QVERIFY(PasswordHash::isHashed(saved.users[0].mid(4)));
    // After Apply the copy holds what the profile holds: nothing is left to apply.
    QVERIFY(dialog->edited()->equals(global));
    delete dialog;
}

void ConfigDialogTest::expertEditOfAGlobalProfileNoEntryUsesIsKept()
{
    global->expertMode = true;
    global->port = 8080;
    LoopbackList loopback(global);
    QCOMPARE(loopback.list.getServerCount(), 1);
    ListenEntry *entry = loopback.list.getServer(0);
    // A second profile for the only entry, so that no entry uses the global one when that is
    // edited.
    Configuration *office = loopback.store.create(QStringLiteral("Office"));
    entry->useProfile(office);
    // Remembered before the edit, to show below that the entry's port is unaffected by the new
    // 8087.
    const int entryPort = entry->port();

    QPointer<ConfigDialog> dialog = show(global, &loopback.store, ServerPage);
    auto *port = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<QSpinBox *>();
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("8087"));
    click(applyButton(dialog));
    QCOMPARE(global->port, 8087);
    // Read back from the file: the change has to be kept even though no entry passes it on.
    QCOMPARE(Configuration(QStringLiteral("Global.conf")).port, 8087);
    // The entry keeps its profile, and in expert mode its own port.
    QCOMPARE(entry->profile(), office);
    QCOMPARE(entry->port(), entryPort);
    delete dialog;
}

void ConfigDialogTest::closeAsksAboutUnappliedChanges_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closed");
    // The number of copies the target receives, not a flag.
    QTest::addColumn<int>("applied");
    // What Global.conf yields afterwards: 0 if the switched-off upload was applied, otherwise 2,
    // the default, which a missing file gives as well.
    QTest::addColumn<int>("savedUpload");
    QTest::newRow("Apply applies, saves and closes") << int(QMessageBox::Apply) << true << 1 << 0;
    QTest::newRow("Discard drops the change and closes") << int(QMessageBox::Discard) << true << 0 << 2;
    QTest::newRow("Cancel keeps the dialog and the change") << int(QMessageBox::Cancel) << false << 0 << 2;
}

void ConfigDialogTest::closeAsksAboutUnappliedChanges()
{
    QFETCH(int, answer);
    QFETCH(bool, closed);
    QFETCH(int, applied);
    QFETCH(int, savedUpload);
    RecordingStore target;

    QString question;
    bool stillOpen = false;
    // Runs while edit() below blocks in the dialog's own event loop. The variables captured by
    // reference stay valid, as edit() returns only after the dialog is closed.
    onModal<ConfigDialog>([&](ConfigDialog *dialog) {
        click(withText<QCheckBox>(dialog, QStringLiteral("Enable upload")));
        // Prepared before the click on Close, which opens the question and does not return until
        // it is answered.
        onModal<QMessageBox>([&](QMessageBox *box) {
            question = box->text();
            box->button(QMessageBox::StandardButton(answer))->click();
        });
        click(withText<QPushButton>(dialog, QStringLiteral("&Close")));
        // Read after the question has been answered, so it tells whether the answer let the dialog
        // close.
        stillOpen = dialog->isVisible();
        if (stillOpen) {
            QVERIFY(applyButton(dialog)->isVisible());
            QCOMPARE(dialog->edited()->uploadEnabled, 0);
            // After Cancel the dialog is still in its modal run and has to be ended here, or
            // edit() would not return until the guard rejects it. Rejecting drops the change, so
            // the file yields 2 again.
            dialog->reject();
        }
    });
    ConfigDialog::edit(global, &target, nullptr, FolderPage);

    QCOMPARE(question, QStringLiteral("The changed settings are not applied yet."));
    QCOMPARE(stillOpen, !closed);
    QCOMPARE(int(target.received.size()), applied);
    // The object is built from the file of that name, so the expected value is what a later start
    // would load.
    QCOMPARE(Configuration(QStringLiteral("Global.conf")).uploadEnabled, closed ? savedUpload : 2);
}

void ConfigDialogTest::closeSavesWhatWasApplied()
{
    // A clone has the values of the global profile but needs a name and a file of its own;
    // setFileName() makes "Office.cnf" of it. Once in confList, cleanup() deletes it.
    Configuration *office = global->clone();
    office->name = QStringLiteral("Office");
    office->setFileName(office->name);
    Configuration::confList.append(office);
    RecordingStore target;

    onModal<ConfigDialog>([&](ConfigDialog *dialog) {
        click(withText<QCheckBox>(dialog, QStringLiteral("Enable deleting")));
        // Only the deleting switch is applied. The upload switch is changed afterwards, so closing
        // asks, and Discard throws away that one change.
        click(applyButton(dialog));
        click(withText<QCheckBox>(dialog, QStringLiteral("Enable upload"))); // never applied
        onModal<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Discard)->click(); });
        click(withText<QPushButton>(dialog, QStringLiteral("&Close")));
    });
    ConfigDialog::edit(office, &target, nullptr, FolderPage);

    QVERIFY(QFile::exists(dataDir.filePath(QStringLiteral("Office.cnf"))));
    Configuration saved(QStringLiteral("Office.cnf"));
    // The store has taken the applied values over into the profile, so file and profile have to
    // agree.
    QVERIFY(saved.equals(office));
    QCOMPARE(saved.deleteEnabled, 0);
    QCOMPARE(saved.uploadEnabled, 2);
}

void ConfigDialogTest::escapeSavesNothing()
{
    onModal<ConfigDialog>([](ConfigDialog *dialog) {
        click(withText<QCheckBox>(dialog, QStringLiteral("Enable deleting")));
        // Escape rejects the dialog despite the unapplied change: no question box is expected
        // here, and no file is written.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    ConfigDialog::edit(global, nullptr, nullptr, FolderPage);
    QVERIFY(!QFile::exists(dataDir.filePath(QStringLiteral("Global.conf"))));
    QCOMPARE(global->deleteEnabled, 2);
}

void ConfigDialogTest::userTableKeepsPasswordWithColons()
{
    global->authMode = 2;
    // One password with colons in it, and one entry without any colon.
    global->users = QStringList{"bob:pa:ss:word", "loner"};
    QPointer<ConfigDialog> dialog = show(global, nullptr, AutPage);
    auto *table = dialog->findChild<QTableWidget *>();
    QVERIFY(table->isVisible());
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("bob"));
    // Only the first colon separates name and password; the later ones belong to the password.
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("pa:ss:word"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("loner"));
    // Without a colon the whole entry is shown in both columns, so the name also stands as the
    // password.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("loner"));
    // The password column never shows a password.
    const QString shown = qobject_cast<QStyledItemDelegate *>(table->itemDelegateForColumn(1))->displayText(table->item(0, 1)->text(), QLocale());
    // The masked text has ten characters, as many as "pa:ss:word".
    QCOMPARE(shown.size(), 10);
    QVERIFY(!shown.contains(QLatin1String("pa")));

    // An edit of another row stores the table back: bob's entry comes back as it was.
    table->item(1, 1)->setText(QStringLiteral("alone"));
    // Any edit writes all rows back as "name:password", so a row split wrongly would show up here
    // even though it was not edited.
    QCOMPARE(dialog->edited()->users, (QStringList{"bob:pa:ss:word", "loner:alone"}));
    QVERIFY(applyButton(dialog)->isVisible());

    // The button removes the row of the current cell, so that is set first.
    table->setCurrentCell(1, 0);
    click(withText<QPushButton>(dialog, QStringLiteral("Remove user")));
    QCOMPARE(dialog->edited()->users, QStringList{"bob:pa:ss:word"});
    delete dialog;
}

void ConfigDialogTest::storedHashesShowAPlaceholder()
{
    global->authMode = 1;
    global->password = PasswordHash::hashed(QStringLiteral("kept"), TestSupport::QuickRounds);
    // A hash is stored behind the name in the same way as a plain password, as "bob:" and the
    // hash.
    global->users = QStringList{QStringLiteral("bob:") + PasswordHash::hashed(QStringLiteral("bobs"), TestSupport::QuickRounds)};
    QPointer<ConfigDialog> dialog = show(global, nullptr, AutPage);

    auto *password = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<QLineEdit *>();
    // The field stays empty and only its placeholder tells that there is a password; the hash
    // itself is never put into it.
    QVERIFY(password->text().isEmpty());
    QVERIFY(!password->placeholderText().isEmpty());
    auto *table = dialog->findChild<QTableWidget *>();
    auto *delegate = qobject_cast<QStyledItemDelegate *>(table->itemDelegateForColumn(1));
    QCOMPARE(delegate->displayText(table->item(0, 1)->text(), QLocale()), QStringLiteral("(stored)"));

    // Opening the cell's editor and leaving it empty keeps the hash.
    table->setCurrentCell(0, 1);
    table->editItem(table->item(0, 1));
    // The cell's editor exists only while the cell is edited, as a child of the table's viewport,
    // so it is looked up after editItem().
    auto *editor = table->viewport()->findChild<QLineEdit *>();
    QVERIFY(editor);
    QVERIFY(editor->text().isEmpty());
    QCOMPARE(editor->echoMode(), QLineEdit::Password);
    // Return commits the empty text. If that were taken as a new password, the stored hash would
    // be lost, which the next line checks.
    QTest::keyClick(editor, Qt::Key_Return);
    QVERIFY(dialog->edited()->equals(global));
    QVERIFY(!applyButton(dialog)->isVisible());

    // Typing replaces it.
    QTest::keyClicks(password, QStringLiteral("fresh"));
    // Still plain text: the password becomes a hash only when the copy is applied.
    QCOMPARE(dialog->edited()->password, QStringLiteral("fresh"));
    delete dialog;
}

void ConfigDialogTest::addUserStaysOpenOnAnEmptyField()
{
    global->authMode = 2;
    QPointer<ConfigDialog> dialog = show(global, nullptr, AutPage);
    bool stayedOpen = false;
    onModal<UserDialog>([&](UserDialog *users) {
        const auto edits = users->findChildren<QLineEdit *>();
        QTest::keyClicks(edits[0], QStringLiteral("ann"));
        auto *ok = users->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // The password is still empty, so OK must not close the dialog; the rest of the function
        // relies on it being open.
        click(ok);
        stayedOpen = users->isVisible();
        // A colon cannot be part of a name: it would split the entry at the wrong place.
        QTest::keyClicks(edits[0], QStringLiteral(":x"));
        QTest::keyClicks(edits[1], QStringLiteral("secret"));
        click(ok);
    });
    click(withText<QPushButton>(dialog, QStringLiteral("Add user")));
    QVERIFY(stayedOpen);
    // The colon typed into the name was refused but the letter after it accepted: "ann" and ":x"
    // give "annx".
    QCOMPARE(dialog->edited()->users, QStringList{"annx:secret"});
    delete dialog;
}

void ConfigDialogTest::sslMovesThePortInRootModeOnly_data()
{
    QTest::addColumn<bool>("root");
    QTest::addColumn<int>("portWithSsl");
    QTest::addColumn<int>("portWithoutSsl");

    // Switching SSL on moves the port to 443 and switching it off to 80; in user mode, the other
    // row, the port stays at 8080 both times.
    QTest::newRow("root mode") << true << 443 << 80;
    QTest::newRow("user mode") << false << 8080 << 8080;
}

void ConfigDialogTest::sslMovesThePortInRootModeOnly()
{
    QFETCH(bool, root);
    QFETCH(int, portWithSsl);
    QFETCH(int, portWithoutSsl);

    // Set after init() has built the profile, so the ports seen below come from the check box and
    // not from the profile's constructor. cleanup() sets it back.
    Configuration::RootMode = root;
    QPointer<ConfigDialog> dialog = show(global, nullptr, ServerPage);
    auto *ssl = withText<QCheckBox>(dialog, QStringLiteral("SSL/Secure Mode"));
    auto *port = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<QSpinBox *>();
    click(ssl);
    QCOMPARE(dialog->edited()->sslMode, 2);
    // The field and the edited copy are checked separately, as a port shown but not stored would
    // be lost on Apply.
    QCOMPARE(port->value(), portWithSsl);
    QCOMPARE(dialog->edited()->port, portWithSsl);
    click(ssl);
    QCOMPARE(dialog->edited()->sslMode, 0);
    QCOMPARE(port->value(), portWithoutSsl);
    QCOMPARE(dialog->edited()->port, portWithoutSsl);
    delete dialog;
}

void ConfigDialogTest::pageIsRememberedForTheRun()
{
    onModal<ConfigDialog>([](ConfigDialog *dialog) {
        dialog->findChild<QListWidget *>()->setCurrentRow(ServerPage);
        click(withText<QPushButton>(dialog, QStringLiteral("&Close")));
    });
    // Opened on the first page and closed on the third: the page is remembered in the profile
    // object as the dialog closes.
    ConfigDialog::edit(global, nullptr, nullptr, FolderPage);
    QCOMPARE(global->configPage, int(ServerPage));

    int shown = -1;
    onModal<ConfigDialog>([&](ConfigDialog *dialog) {
        shown = dialog->findChild<QStackedWidget *>()->currentIndex();
        click(withText<QPushButton>(dialog, QStringLiteral("&Close")));
    });
    // A page of -1 asks for the remembered one, where a given number would win over it.
    ConfigDialog::edit(global, nullptr, nullptr, -1);
    QCOMPARE(shown, int(ServerPage));
    // Not a setting of the profile: a new run starts on the first page.
    QCOMPARE(Configuration(QStringLiteral("Global.conf")).configPage, 0);
}

void ConfigDialogTest::rememberedExpertPageFallsBackToTheFirst()
{
    global->configPage = Server2Page; // left there in expert mode, which is off now
    // The remembered page is index 4, but without expert mode there are only three, so the dialog
    // has to start at 0 instead of showing nothing.
    QPointer<ConfigDialog> dialog = show(global, nullptr, -1);
    QCOMPARE(dialog->findChild<QListWidget *>()->currentRow(), int(FolderPage));
    QCOMPARE(dialog->findChild<QStackedWidget *>()->currentIndex(), int(FolderPage));
    delete dialog;
}

void ConfigDialogTest::server2SpinBoxes_data()
{
    // The place of the box among the page's spin boxes; the arrays in the test list the fields in
    // the same order.
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("initial");

    QTest::newRow("Max. Connections") << 0 << 1 << 99 << 4;
    QTest::newRow("Network traffic limit [KB]") << 1 << 0 << 1000000000 << 0;
    QTest::newRow("Session lifetime [s]") << 2 << 60 << 10000 << 600;
}

void ConfigDialogTest::server2SpinBoxes()
{
    QFETCH(int, index);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(int, initial);

    global->expertMode = true;
    QPointer<ConfigDialog> dialog = show(global, nullptr, Server2Page);
    // value() gives null for an index beyond the end, where the index operator would be undefined,
    // so the check after it can report a missing box.
    QSpinBox *spin = dialog->findChild<QStackedWidget *>()->currentWidget()->findChildren<QSpinBox *>().value(index);
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), minimum);
    QCOMPARE(spin->maximum(), maximum);
    QCOMPARE(spin->value(), initial);
    const int fields[] = {dialog->edited()->maxConnections, dialog->edited()->dataLimit, dialog->edited()->lifetime};
    QCOMPARE(fields[index], initial);

    // One key press is one step: 4 becomes 5, 0 becomes 1 and 600 becomes 601.
    QTest::keyClick(spin, Qt::Key_Up);
    // Read again from the copy, since the first array holds the numbers from before the step.
    const int changed[] = {dialog->edited()->maxConnections, dialog->edited()->dataLimit, dialog->edited()->lifetime};
    QCOMPARE(changed[index], initial + 1);
    QVERIFY(applyButton(dialog)->isVisible());
    delete dialog;
}

void ConfigDialogTest::dnsAccountIsEdited()
{
    global->expertMode = true;
    QPointer<ConfigDialog> dialog = show(global, nullptr, DnsPage);
    QWidget *page = dialog->findChild<QStackedWidget *>()->currentWidget();
    click(withText<QCheckBox>(page, QStringLiteral("Enable DNS Service")));
    const auto edits = page->findChildren<QLineEdit *>();
    // The order matters below: the first field is the user name, the second the password. The
    // count guards the two accesses by index.
    QCOMPARE(edits.size(), 2);
    QTest::keyClicks(edits[0], QStringLiteral("myname"));
    QTest::keyClicks(edits[1], QStringLiteral("dns secret"));
    QCOMPARE(edits[1]->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->edited()->dnsEnabled, 2);
    QCOMPARE(dialog->edited()->dnsUser, QStringLiteral("myname"));
    // Sent to the DNS service as it is, so kept as typed (the file is owner-only).
    QCOMPARE(dialog->edited()->dnsPassword, QStringLiteral("dns secret"));
    delete dialog;
}

void ConfigDialogTest::portSpinStaysInItsRange()
{
    QPointer<ConfigDialog> dialog = show(global, nullptr, ServerPage);
    // The label's text is compared with its markup, so the range the user reads is tied to the
    // limits checked below.
    QVERIFY(withText<QLabel>(dialog, QStringLiteral("<a href=\"port\">Port [1 - 65535]:</a>")));
    auto *port = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<QSpinBox *>();
    QCOMPARE(port->minimum(), 1);
    // The whole range its label names.
    QCOMPARE(port->maximum(), 65535);
    port->selectAll();
    QTest::keyClicks(port, QStringLiteral("65001"));
    QCOMPARE(port->value(), 65001);
    QCOMPARE(dialog->edited()->port, 65001);
    port->selectAll();
    // One above the maximum. The box may refuse the last digit and keep 6553, so only the upper
    // limit is checked and not an exact value.
    QTest::keyClicks(port, QStringLiteral("65536"));
    QVERIFY(port->value() <= 65535);
    QVERIFY(dialog->edited()->port <= 65535);
    delete dialog;
}

void ConfigDialogTest::cancelledFileChooserChangesNothing()
{
    // Both settings are made before the dialog opens, so that the key fields are there and
    // enabled.
    global->expertMode = true;
    global->sslMode = 2;
    QPointer<ConfigDialog> dialog = show(global, nullptr, ServerPage);
    // Found by its content: the field shows the path the profile holds.
    auto *privateKey = withText<QLineEdit>(dialog, global->privateKey);
    QVERIFY(privateKey && privateKey->isEnabled());

    bool asked = false;
    onModal<QFileDialog>([&](QFileDialog *chooser) {
        // Shows that the chooser really came up; without this the test would also pass if the
        // button did nothing.
        asked = true;
        chooser->reject();
    });
    QPushButton *browse = buttonWithToolTip(dialog, QStringLiteral("Choose the private key file"));
    QVERIFY(browse);
    click(browse);
    QVERIFY(asked);
    QCOMPARE(privateKey->text(), global->privateKey);
    QCOMPARE(dialog->edited()->privateKey, global->privateKey);
    QVERIFY(!applyButton(dialog)->isVisible());
    delete dialog;
}

void ConfigDialogTest::chosenKeyFileIsKeptAbsolute()
{
    global->expertMode = true;
    global->sslMode = 2;
    QPointer<ConfigDialog> dialog = show(global, nullptr, ServerPage);
    auto *publicKey = withText<QLineEdit>(dialog, global->publicKey);
    QTemporaryDir keys;
    const QString chosen = keys.filePath(QStringLiteral("mine.crt"));
    QVERIFY(TestSupport::writeFile(chosen, "certificate"));
    onModal<QFileDialog>([&](QFileDialog *chooser) {
        // Typed into the name field as a user would: selectFile() leaves that field alone once
        // it has the focus, and the chooser would then look for the old name in the new folder.
        QListView *files = chooser->findChild<QListView *>(QStringLiteral("listView"));
        // These are the object names inside Qt's own file dialog, so this works only while the
        // chooser is that one and not the desktop's.
        QLineEdit *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(files && name);
        // A selected entry must not compete with the typed name when the dialog is accepted.
        files->selectionModel()->clear();
        name->setText(chosen);
        // accept() is protected in QFileDialog but public in QDialog. As it is virtual, the call
        // through the base class still runs the file dialog's version.
        static_cast<QDialog *>(chooser)->accept(); // QFileDialog takes the selection on accept
    });
    QPushButton *browse = buttonWithToolTip(dialog, QStringLiteral("Choose the public key file"));
    click(browse);
    QCOMPARE(publicKey->text(), chosen);
    QCOMPARE(dialog->edited()->publicKey, chosen);

    // A typed relative path is taken from the home folder, whatever folder the program runs in.
    publicKey->clear();
    // The path is also tidied up: "keys/.." cancels out, which leaves "certs/site.crt" below the
    // home folder.
    QTest::keyClicks(publicKey, QStringLiteral("keys/../certs/site.crt"));
    QCOMPARE(dialog->edited()->publicKey, QDir::homePath() + QLatin1String("/certs/site.crt"));

    click(withText<QPushButton>(dialog, QStringLiteral("Restore default keys")));
    QCOMPARE(dialog->edited()->publicKey, Configuration::ConfigDir + QLatin1String("server.crt"));
    // The field has to follow the restored value as well, not only the copy.
    QCOMPARE(publicKey->text(), dialog->edited()->publicKey);
    delete dialog;
}

void ConfigDialogTest::privateKeyReadableByOthersIsWarned()
{
    QTemporaryDir keys;
    const QString key = keys.filePath(QStringLiteral("exposed.key"));
    QVERIFY(TestSupport::writeFile(key, "key"));
    // Owner access plus reading for everyone else: that last right is what the warning is about.
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    global->expertMode = true;
    global->sslMode = 2;
    global->privateKey = key;
    QPointer<ConfigDialog> dialog = show(global, nullptr, ServerPage);

    // Looks at the labels anew on each call and counts only a visible one, because a hidden
    // warning may keep its text.
    const auto warned = [&] {
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->isVisible() && label->text().contains(QLatin1String("can read this private key")))
                return true;
        return false;
    };
    QVERIFY(warned());

    // The rights change on disk only. Clearing the field and typing the same path again makes the
    // dialog look at the file once more.
    QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto *privateKey = withText<QLineEdit>(dialog, key);
    privateKey->clear();
    QTest::keyClicks(privateKey, key);
    QVERIFY(!warned());
    QCOMPARE(dialog->edited()->privateKey, key);
    delete dialog;
}

void ConfigDialogTest::helpLinksOpenTheirPages_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("label");
    // The heading of the opened page, which can differ from the link's text: "Password:" leads to
    // "Key password".
    QTest::addColumn<QString>("heading");

    QTest::newRow("folder") << int(FolderPage) << "Folder View Settings" << "Folder View Settings";
    QTest::newRow("auth") << int(AutPage) << "Authentication Settings" << "Authentication Settings";
    QTest::newRow("port") << int(ServerPage) << "Port [1 - 65535]:" << "Port";
    QTest::newRow("privkey") << int(ServerPage) << "Private key:" << "Private key";
    QTest::newRow("passwd") << int(ServerPage) << "Password:" << "Key password";
    QTest::newRow("pubkey") << int(ServerPage) << "Public key:" << "Public key";
    QTest::newRow("dns") << int(DnsPage) << "DNS Settings" << "DNS Settings";
    QTest::newRow("connections") << int(Server2Page) << "Max. Connections:" << "Max. Connections";
    QTest::newRow("limit") << int(Server2Page) << "Network traffic limit [KB]:" << "Network traffic limit";
    QTest::newRow("lifetime") << int(Server2Page) << "Session lifetime [s]:" << "Session lifetime";
}

void ConfigDialogTest::helpLinksOpenTheirPages()
{
    QFETCH(int, page);
    QFETCH(QString, label);
    QFETCH(QString, heading);

    global->expertMode = true;
    QPointer<ConfigDialog> dialog = show(global, nullptr, page);
    QWidget *current = dialog->findChild<QStackedWidget *>()->currentWidget();
    HelpTopicLabel *link = nullptr;
    // The label's text is rich text, so the link is matched from the end of its opening tag to its
    // closing tag. That way "Password:" has to be the whole link text, not a part of it.
    for (HelpTopicLabel *candidate : current->findChildren<HelpTopicLabel *>())
        if (candidate->text().contains(QLatin1String("\">") + label + QLatin1String("</a>")))
            link = candidate;
    QVERIFY(link);
    // Close to the left edge, because the link's text starts there while the label may be much
    // wider than its text.
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));

    // The help box does not block the click, so it is read and closed here afterwards. Exactly one
    // must have opened.
    const QStringList shown = helpBoxTexts();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].contains(QLatin1String("<h3>") + heading + QLatin1String("</h3>")),
             qPrintable(shown[0].left(200)));
    delete dialog;
}

void ConfigDialogTest::missingHelpPageNamesTheFile()
{
    QTemporaryDir emptyLanguage;
    // The path needs its final slash here too, as the name of the help page is appended to it.
    // cleanup() restores the value.
    Configuration::LangPath = emptyLanguage.path() + QLatin1Char('/');
    QPointer<ConfigDialog> dialog = show(global, nullptr, FolderPage);
    auto *link = dialog->findChild<QStackedWidget *>()->currentWidget()->findChild<HelpTopicLabel *>();
    QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(3, link->height() / 2));
    // Instead of an empty box the full path of the unreadable file is shown, and the comparison
    // also makes sure that only one box opened.
    QCOMPARE(helpBoxTexts(),
             QStringList{"Can't read file: " + emptyLanguage.path() + "/help/folder.html"});
    delete dialog;
}

// Makes a full QApplication, which the widgets and modal dialogs need; the moc file follows
// because the test class is defined in this source file.
QTEST_MAIN(ConfigDialogTest)
#include "tst_configdialog.moc"
