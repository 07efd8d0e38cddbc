// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/shareview.h"

#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Fills one folder with plain, hidden, broken, special and unreadable entries and checks which of
// them each kind of view lists. A view is asked in two ways: entries gives QFileInfo objects in a
// QDir order, while read collects names with their stat data and byName sorts those afterwards.
// The same rows run through both, so the two ways must agree. A last test uses the order of
// entries as the measure for byName on names that are hard to sort.
Q_DECLARE_METATYPE(ShareView)

// What each kind of listing shows of one folder: the three views differ on purpose.
class ShareViewTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachListingShowsItsEntries_data();
    void eachListingShowsItsEntries();
    // Sharing the rows keeps the expectations for both ways of reading from drifting apart.
    void readingTheFolderItselfShowsTheSame_data() { eachListingShowsItsEntries_data(); }
    void readingTheFolderItselfShowsTheSame();
    void orderByNameIsQDirs_data();
    void orderByNameIsQDirs();

private:
    QTemporaryDir share;
};

void ShareViewTest::initTestCase()
{
    QVERIFY(share.isValid());
    const QString here = share.path() + QLatin1Char('/');
    QVERIFY(TestSupport::writeFile(here + "b.txt", "b"));
    QVERIFY(TestSupport::writeFile(here + "A.txt", "a"));
    QVERIFY(TestSupport::writeFile(here + ".hidden", "h"));
    QVERIFY(QDir().mkpath(here + "sub"));
    QVERIFY(QDir().mkpath(here + ".dotfolder"));
    // The target is never created, so this link is broken; like the pipe below, it is missing from
    // every expected list.
    QVERIFY(QFile::link(here + "gone", here + "broken"));
    QCOMPARE(::mkfifo(QFile::encodeName(here + "pipe").constData(), 0600), 0);
    // Unreadable entries are in no listing; root reads everything.
    if (::geteuid() != 0) {
        QVERIFY(TestSupport::writeFile(here + "locked.txt", "l"));
        // With write permission alone the owner cannot read the file. Root could, and would then
        // list it, so it is created for other users only.
        QVERIFY(QFile::setPermissions(here + "locked.txt", QFileDevice::WriteOwner));
    }
}

void ShareViewTest::eachListingShowsItsEntries_data()
{
    QTest::addColumn<ShareView>("view");
    QTest::addColumn<QStringList>("names");

    const PrivateFiles none;
    QTest::newRow("listing page") << ShareView::listingPage(true, none)
                                  << QStringList{".dotfolder", ".hidden", "A.txt", "b.txt", "sub"};
    QTest::newRow("listing page, no folders") << ShareView::listingPage(false, none)
                                              << QStringList{".hidden", "A.txt", "b.txt"};
    // The same folder without the two dot names: this view leaves hidden entries out, where the
    // other two show them.
    QTest::newRow("PROPFIND") << ShareView::propFind(true, none) << QStringList{"A.txt", "b.txt", "sub"};
    QTest::newRow("PROPFIND, no folders") << ShareView::propFind(false, none) << QStringList{"A.txt", "b.txt"};
    QTest::newRow("Java client") << ShareView::clientListing(true, none)
                                 << QStringList{".dotfolder", ".hidden", "A.txt", "b.txt", "sub"};
    QTest::newRow("Java client, no folders") << ShareView::clientListing(false, none)
                                             << QStringList{".hidden", "A.txt", "b.txt"};
}

void ShareViewTest::eachListingShowsItsEntries()
{
    QFETCH(ShareView, view);
    QFETCH(QStringList, names);

    QStringList shown;
    // Without DirsFirst the folder sub is sorted among the files, which is why it comes last in
    // the expected names.
    for (const QFileInfo &entry : view.entries(share.path(), QDir::Name))
        shown.append(entry.fileName());
    QCOMPARE(shown, names);
}

void ShareViewTest::readingTheFolderItselfShowsTheSame()
{
    QFETCH(ShareView, view);
    QFETCH(QStringList, names);

    // The flag tells read to stop; false lets it run to the end.
    const std::atomic_bool running{false};
    const std::vector<ShareView::Entry> read = view.read(share.path(), running);
    QStringList shown;
    // The sorted list holds pointers to entries, so the vector has to outlive it.
    for (const ShareView::Entry *entry : ShareView::byName(read, false)) {
        shown.append(entry->name);
        const QFileInfo info(share.filePath(entry->name));
        // Type and size come from the stat data gathered while reading, and have to match what
        // QFileInfo finds by itself.
        QCOMPARE(S_ISDIR(entry->status.st_mode), info.isDir());
        QCOMPARE(qint64(entry->status.st_size), info.size());
    }
    QCOMPARE(shown, names);

    // A flag that is already set when reading starts gives an empty result, not a partial one.
    const std::atomic_bool cancelled{true};
    QVERIFY(view.read(share.path(), cancelled).empty());
}

void ShareViewTest::orderByNameIsQDirs_data()
{
    QTest::addColumn<QStringList>("names"); // a folder's, those ending in "/" folders
    QTest::addColumn<bool>("foldersFirst");

    // The long names have 15, 16 and 17 characters or differ only in the 16th or later, so a
    // comparison that stopped early would misplace them. Digits are compared as characters: the
    // name ending in -10 comes before the one ending in -2. Upper case is not folded either, so B
    // comes before b.
    const QStringList names{
        QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a b"), QStringLiteral("ab"),
        QStringLiteral("abcdefghijklmno"), QStringLiteral("abcdefghijklmnop"), QStringLiteral("abcdefghijklmnopq"),
        QStringLiteral("abcdefghijklmnoq"), QStringLiteral("abcdefghijklmnop-a-longer-name-2"),
        QStringLiteral("abcdefghijklmnop-a-longer-name-10"), QStringLiteral("zeta/"), QStringLiteral("Alpha/"),
        QStringLiteral("~"), QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("a\xc3\xa4"), QString::fromUtf8("\xef\xbc\xa1"),
        QString::fromUtf8("\xf0\x9d\x84\x9e"), QString::fromUtf8("abcdefghijklmnop\xc3\xa4"), QStringLiteral("0"),
    };
    QTest::newRow("by name") << names << false;
    QTest::newRow("folders first") << names << true;
}

void ShareViewTest::orderByNameIsQDirs()
{
    QFETCH(QStringList, names);
    QFETCH(bool, foldersFirst);

    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    for (QString name : names) {
        // The slash only marks a folder in the table and is cut off: "zeta/" creates the folder
        // zeta.
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(folder.path()).mkdir(name.chopped(1)));
        else
            QVERIFY(TestSupport::writeFile(folder.filePath(name), "x"));
    }
    const ShareView view = ShareView::propFind(true, PrivateFiles());
    QStringList expected;
    // The expected order is taken from QDir at run time, so nothing here has to spell it out.
    for (const QFileInfo &entry : view.entries(folder.path(), foldersFirst ? QDir::DirsFirst | QDir::Name : QDir::Name))
        expected.append(entry.fileName());
    // Catches names that were lost before any order is compared, for instance b and B falling
    // together where the file system ignores case.
    QCOMPARE(expected.size(), names.size());

    const std::atomic_bool running{false};
    const std::vector<ShareView::Entry> read = view.read(folder.path(), running);
    QStringList sorted;
    for (const ShareView::Entry *entry : ShareView::byName(read, foldersFirst))
        sorted.append(entry->name);
    QCOMPARE(sorted, expected);
}

QTEST_GUILESS_MAIN(ShareViewTest)
#include "tst_shareview.moc"
