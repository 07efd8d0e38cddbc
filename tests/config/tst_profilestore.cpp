// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/configuration.h"
#include "config/profilestore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Tests how ProfileStore applies edited copies, deletes and renames profiles, using real files in
// a temporary directory. Each test starts from a global profile and "Office", which init() puts
// into the static Configuration::confList, and cleanup() takes both away again. Results are
// checked in memory, in the edited signal and by reading the files back. The metatype declaration
// lets a recorded signal argument be turned back into a Configuration pointer.
Q_DECLARE_METATYPE(Configuration *)

// The store of a run's profiles: the global one and "Office", both on the disk.
class ProfileStoreTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void appliedCopyReachesItsProfileAndItsFile();
    void copyOfNoProfileChangesNothing();
    void profileThatCannotBeDeletedStays();

private:
    // Held by pointer so that every test gets a fresh directory. Resetting it deletes the
    // directory with its files.
    std::unique_ptr<QTemporaryDir> dataDir;
    // One store serves all tests, so whatever is to differ between them has to be reset through
    // confList.
    ProfileStore store;
    Configuration *global = nullptr;
    Configuration *office = nullptr;
};

void ProfileStoreTest::init()
{
    qRegisterMetaType<Configuration *>();
    dataDir = std::make_unique<QTemporaryDir>();
    QVERIFY(dataDir->isValid());
    // The slash is needed because file names are appended to ConfigDir directly.
    Configuration::ConfigDir = dataDir->path() + QLatin1Char('/');
    global = new Configuration(QStringLiteral("Global.conf"));
    global->name = QStringLiteral("Default");
    QVERIFY(global->save());
    // The list must hold the global profile before create() adds "Office", since the tests expect
    // exactly this order.
    Configuration::confList = {global};
    office = store.create(QStringLiteral("Office"));
}

void ProfileStoreTest::cleanup()
{
    qDeleteAll(Configuration::confList);
    // The pointers are dangling once the profiles are deleted, so the list is emptied before the
    // next init() fills it.
    Configuration::confList.clear();
    dataDir.reset();
}

void ProfileStoreTest::appliedCopyReachesItsProfileAndItsFile()
{
    QCOMPARE(store.profiles(), (QList<Configuration *>{global, office}));
    QSignalSpy edited(&store, &ProfileStore::edited);
    // The clone belongs to the test, not to the store, which has to carry the values over to its
    // own object.
    std::unique_ptr<Configuration> copy(office->clone());
    copy->port = 8087;
    store.configChanged(copy.get());
    QCOMPARE(edited.count(), 1);
    // The signal must name the stored profile, not the copy, which dies with this test.
    QCOMPARE(edited.at(0).at(0).value<Configuration *>(), office);
    QCOMPARE(office->port, 8087);
    // A new object built from the file name shows what reached the disk, independently of the
    // profile in memory.
    QCOMPARE(Configuration(QStringLiteral("Office.cnf")).port, 8087);
    QCOMPARE(global->port, 8080);
    QCOMPARE(Configuration(QStringLiteral("Global.conf")).port, 8080);
}

void ProfileStoreTest::copyOfNoProfileChangesNothing()
{
    QSignalSpy edited(&store, &ProfileStore::edited);
    std::unique_ptr<Configuration> stray(office->clone());
    // Only the file name changes while the profile name remains, so this shows that a copy finds
    // its profile by file name.
    stray->setFileName(QStringLiteral("Elsewhere"));
    stray->port = 8087;
    store.configChanged(stray.get());
    QCOMPARE(edited.count(), 0);
    QCOMPARE(office->port, 8080);
    QVERIFY(!QFile::exists(Configuration::ConfigDir + QLatin1String("Elsewhere.cnf")));
}

void ProfileStoreTest::profileThatCannotBeDeletedStays()
{
    // Deleting the file behind the store's back makes the following remove() fail, and the profile
    // has to stay in the list.
    QVERIFY(QFile::remove(Configuration::ConfigDir + QLatin1String("Office.cnf")));
    QVERIFY(!store.remove(office));
    QCOMPARE(store.profiles(), (QList<Configuration *>{global, office}));
    // Renaming writes the profile out again under its old file name: Office.cnf now holds the name
    // "Home". With the file back, the second remove() succeeds.
    QVERIFY(store.rename(office, QStringLiteral("Home")));
    QCOMPARE(Configuration(QStringLiteral("Office.cnf")).name, QStringLiteral("Home"));
    QVERIFY(store.remove(office));
    QCOMPARE(store.profiles(), QList<Configuration *>{global});
}

QTEST_GUILESS_MAIN(ProfileStoreTest)
#include "tst_profilestore.moc"
