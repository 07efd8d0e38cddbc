// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal.h"
#include "widgetlookup.h"

#include "config/configuration.h"
#include "config/profilestore.h"
#include "window/widgets/inputdialog.h"
#include "window/profiles/profiledialog.h"
#include "window/entries/listenentry.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Drives a real ProfileDialog with simulated keys and clicks, and checks the outcome in the combo
// box, in Configuration::confList and in the profile files. Before each test init() saves three
// profiles in a fresh folder and gives an entry the Home profile; the test then calls open(),
// which connects the dialog's choice to that entry, and acts on the widgets. An expected message
// box or input dialog is answered by a handler, which has to be set before the click that brings
// it up. The combo box and the profile list are compared as plain name lists, order included.
QStringList comboTexts(QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts.append(combo->itemText(i));
    return texts;
}

QStringList profileNames()
{
    QStringList names;
    for (const Configuration *profile : qAsConst(Configuration::confList))
        names.append(profile->name);
    return names;
}

// Records the text of the next warning box and closes it.
void noteWarning(QString *text)
{
    // The handler keeps only the pointer, so the caller's string has to outlive the box.
    onModal<QMessageBox>([text](QMessageBox *box) {
        *text = box->text();
        box->accept();
    });
}

}

class ProfileDialogTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensOnTheEntrysProfile();
    void typedTextNeverBecomesAnEntry();
    void okMovesTheEntryToTheChosenProfile();
    void editedTextRenamesTheChosenProfile();
    void renameToATakenNameIsRefused();
    void newProfileClonesTheGlobalProfile();
    void newProfileNeedsAFreeName_data();
    void newProfileNeedsAFreeName();
    void removeProfile_data();
    void removeProfile();

private:
    QString dataFile(const QString &name) const { return dataDir->filePath(name); }
    // A shown dialog for the entry; it ends with accept() or close() as a modal run would.
    std::unique_ptr<ProfileDialog> open();
    // Usable only after a test has stored the result of open() in `dialog`, which is null before
    // that.
    QComboBox *combo() const { return dialog->findChild<QComboBox *>(); }

    std::unique_ptr<QTemporaryDir> dataDir;
    // These three do not own their profiles: cleanup() deletes them through confList, and the
    // pointers are stale until the next init().
    Configuration *global = nullptr;
    Configuration *home = nullptr;
    Configuration *office = nullptr;
    // Declared before the entry and the dialog, which are both given its address, so that it is
    // destroyed after them.
    ProfileStore store;
    std::unique_ptr<ListenEntry> entry;
    std::unique_ptr<ProfileDialog> dialog;
};

void ProfileDialogTest::init()
{
    dataDir = std::make_unique<QTemporaryDir>();
    // Has to be set before the first profile is built: profiles get bare file names, and the tests
    // look for the files in this folder.
    Configuration::ConfigDir = dataDir->path() + QLatin1Char('/');
    global = new Configuration(QStringLiteral("Global.conf"));
    global->name = QStringLiteral("Default");
    global->port = 9090;
    global->authMode = 2;
    global->users = QStringList{"ann:first"};
    QVERIFY(global->save());
    // The order of this list matters, as tests pick profiles by index: Default is 0, Home 1 and
    // Office 2.
    Configuration::confList = {global};
    // Going through the addresses of the members both fills them and tells which one is being
    // built. Ports 8081 and 8082 differ from the global 9090, so a clone made later shows which
    // profile it came from.
    for (Configuration **profile : {&home, &office}) {
        *profile = global->clone();
        (*profile)->name = profile == &home ? QStringLiteral("Home") : QStringLiteral("Office");
        (*profile)->setFileName((*profile)->name);
        (*profile)->port = profile == &home ? 8081 : 8082;
        QVERIFY((*profile)->save());
        Configuration::confList.append(*profile);
    }
    auto *address = new QNetworkAddressEntry;
    address->setIp(QHostAddress::LocalHost);
    entry = std::make_unique<ListenEntry>(&store, address);
    entry->useProfile(home);
}

void ProfileDialogTest::cleanup()
{
    // The dialog and the entry work with the profiles, so they go before the list is deleted; the
    // folder goes last.
    dialog.reset();
    entry.reset();
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
    dataDir.reset();
}

std::unique_ptr<ProfileDialog> ProfileDialogTest::open()
{
    auto shown = std::make_unique<ProfileDialog>(&store, entry->profile(), nullptr);
    // As the address list moves its entry.
    connect(shown.get(), &ProfileDialog::profileChosen, entry.get(), &ListenEntry::useProfile);
    shown->show();
    return shown;
}

void ProfileDialogTest::opensOnTheEntrysProfile()
{
    dialog = open();
    QCOMPARE(comboTexts(combo()), (QStringList{"Default", "Home", "Office"}));
    QCOMPARE(combo()->currentIndex(), 1);
    QCOMPARE(dialog->getConfig(), home);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Change Profile"));
}

void ProfileDialogTest::typedTextNeverBecomesAnEntry()
{
    dialog = open();
    QLineEdit *edit = combo()->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("Garden"));
    // By default an editable combo box inserts its text as a new item on Return, which would make
    // Garden a fourth item beside the three profiles.
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(combo()->count(), Configuration::confList.size());
    QCOMPARE(dialog->getConfig(), home);
}

void ProfileDialogTest::okMovesTheEntryToTheChosenProfile()
{
    dialog = open();
    combo()->setCurrentIndex(2);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(entry->profile(), office);
    // The use count moves with the entry: Home drops from 1 to 0 and Office rises from 0 to 1.
    QCOMPARE(home->useCount, 0);
    QCOMPARE(office->useCount, 1);
    QCOMPARE(entry->profileCell()->text(), QStringLiteral("Office"));
    // Choosing another item also changes the text in the line edit, and OK must not take that for
    // a rename.
    QCOMPARE(office->name, QStringLiteral("Office"));
}

void ProfileDialogTest::editedTextRenamesTheChosenProfile()
{
    dialog = open();
    // Selecting everything makes the keys replace the old name instead of adding to it. The index
    // stays on Home, so OK has to read the text as a new name for that profile.
    combo()->lineEdit()->selectAll();
    QTest::keyClicks(combo()->lineEdit(), QStringLiteral("Cottage"));
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    QCOMPARE(home->name, QStringLiteral("Cottage"));
    // A rename keeps the same object, so the entry stays where it is and is not counted twice.
    QCOMPARE(entry->profile(), home);
    QCOMPARE(home->useCount, 1);
    // The file keeps its name and holds the new one at once, so the next start still finds the
    // profile the server list names.
    QCOMPARE(home->file.fileName(), dataFile("Home.cnf"));
    QCOMPARE(Configuration(QStringLiteral("Home.cnf")).name, QStringLiteral("Cottage"));
}

void ProfileDialogTest::renameToATakenNameIsRefused()
{
    dialog = open();
    combo()->lineEdit()->selectAll();
    QTest::keyClicks(combo()->lineEdit(), QStringLiteral("Office"));
    QString warning;
    // The text is compared right after the click, so the box must have come and gone by then.
    noteWarning(&warning);
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QCOMPARE(warning, QStringLiteral("A profile named Office exists already."));
    QVERIFY(dialog->isVisible());
    QCOMPARE(profileNames(), (QStringList{"Default", "Home", "Office"}));
}

void ProfileDialogTest::newProfileClonesTheGlobalProfile()
{
    dialog = open();
    onModal<InputDialog>([](InputDialog *input) {
        QTest::keyClicks(input->findChild<QLineEdit *>(), QStringLiteral("Work"));
        QTest::mouseClick(input->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(withText<QPushButton>(dialog.get(), QStringLiteral("New profile")), Qt::LeftButton);

    QCOMPARE(comboTexts(combo()), (QStringList{"Default", "Home", "Office", "Work"}));
    QCOMPARE(profileNames(), comboTexts(combo()));
    QCOMPARE(combo()->currentIndex(), 1); // not chosen by creating it
    // Reading the file into a separate object checks what was saved, not what is in memory. Port
    // 9090 shows that the global profile was cloned; a clone of the entry's Home would have 8081.
    Configuration saved(QStringLiteral("Work.cnf"));
    QCOMPARE(saved.name, QStringLiteral("Work"));
    QCOMPARE(saved.port, 9090);
    QCOMPARE(saved.authMode, 2);
    QCOMPARE(saved.users.size(), 1);
    QVERIFY(saved.users[0].startsWith(QLatin1String("ann:")));

    // Close keeps what was created.
    QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close), Qt::LeftButton);
    // Rejected means that no choice was made, so the entry stays on Home while Work remains in the
    // list and on disk.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(Configuration::confList.size(), 4);
    QVERIFY(QFile::exists(dataFile("Work.cnf")));
    QCOMPARE(entry->profile(), home);
}

void ProfileDialogTest::newProfileNeedsAFreeName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("warning"); // empty: refused without a word

    QTest::newRow("name of a profile") << "Office" << "A profile named Office exists already.";
    // No profile is called Old, but Old.cnf belongs to Vintage, which the test adds, and a new
    // profile of that name would take over its file.
    QTest::newRow("file of a profile named otherwise") << "Old" << "A profile named Old exists already.";
    QTest::newRow("outside the data folder") << "../Escape" << "A profile name cannot contain \"/\".";
    QTest::newRow("empty") << "" << "";
}

void ProfileDialogTest::newProfileNeedsAFreeName()
{
    QFETCH(QString, name);
    QFETCH(QString, warning);

    // A profile whose file name and profile name differ: its file must survive as well.
    Configuration *renamed = global->clone();
    renamed->setFileName(QStringLiteral("Old"));
    renamed->name = QStringLiteral("Vintage");
    QVERIFY(renamed->save());
    Configuration::confList.append(renamed);
    QDir data(dataDir->path());
    // Taken before the dialog opens, since a refused name must neither add a file nor, as the
    // bytes of Office.cnf show, rewrite one.
    const QStringList files = data.entryList(QDir::Files, QDir::Name);
    const QByteArray officeFile = [&] {
        QFile f(dataFile("Office.cnf"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();

    dialog = open();
    onModal<InputDialog>([name](InputDialog *input) {
        QTest::keyClicks(input->findChild<QLineEdit *>(), name);
        QTest::mouseClick(input->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QString shown;
    // The empty name expects no box, so `shown` stays empty and equals the row's warning. In the
    // other rows one click leads through both dialogs, so both handlers are set beforehand.
    if (!warning.isEmpty())
        noteWarning(&shown);
    QTest::mouseClick(withText<QPushButton>(dialog.get(), QStringLiteral("New profile")), Qt::LeftButton);

    QCOMPARE(shown, warning);
    QCOMPARE(data.entryList(QDir::Files, QDir::Name), files);
    QFile f(dataFile("Office.cnf"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), officeFile);
    QCOMPARE(profileNames(), (QStringList{"Default", "Home", "Office", "Vintage"}));
    QCOMPARE(comboTexts(combo()), profileNames());
    // The listing above covers the data folder alone, so the folder over it needs a check of its
    // own.
    QVERIFY(!QFile::exists(dataDir->path() + QLatin1String("/../Escape.cnf")));
}

void ProfileDialogTest::removeProfile_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("warning"); // empty: removed
    QTest::addColumn<QStringList>("left");

    QTest::newRow("unused") << 2 << "" << QStringList{"Default", "Home"};
    QTest::newRow("used by the entry") << 1 << "Used config profile is not removable."
                                       << QStringList{"Default", "Home", "Office"};
    // Nothing uses the global profile here, so this refusal cannot come from its use count.
    QTest::newRow("the global profile") << 0 << "The default profile is not removable."
                                        << QStringList{"Default", "Home", "Office"};
}

void ProfileDialogTest::removeProfile()
{
    QFETCH(int, index);
    QFETCH(QString, warning);
    QFETCH(QStringList, left);

    // The entry no longer holds the global profile, so nothing uses it either.
    QCOMPARE(global->useCount, 0);
    // Copied before the click: once Office is removed the list holds two profiles, and index 2
    // would be past its end.
    const QString file = Configuration::confList.at(index)->file.fileName();
    dialog = open();
    combo()->setCurrentIndex(index);
    QString shown;
    if (!warning.isEmpty())
        noteWarning(&shown);
    QTest::mouseClick(withText<QPushButton>(dialog.get(), QStringLiteral("Remove profile")), Qt::LeftButton);

    QCOMPARE(shown, warning);
    QCOMPARE(profileNames(), left);
    QCOMPARE(comboTexts(combo()), left);
    // The file is gone exactly when the removal was allowed.
    QCOMPARE(QFile::exists(file), !warning.isEmpty());
    QCOMPARE(entry->profile(), home);
}

QTEST_MAIN(ProfileDialogTest)
#include "tst_profiledialog.moc"
