// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/shareview.h"

#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(ShareView)

// What each kind of listing shows of one folder: the three views differ on purpose.
class ShareViewTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void eachListingShowsItsEntries_data();
    void eachListingShowsItsEntries();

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
    QVERIFY(QFile::link(here + "gone", here + "broken"));
    QCOMPARE(::mkfifo(QFile::encodeName(here + "pipe").constData(), 0600), 0);
    // Unreadable entries are in no listing; root reads everything.
    if (::geteuid() != 0) {
        QVERIFY(TestSupport::writeFile(here + "locked.txt", "l"));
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
    for (const QFileInfo &entry : view.entries(share.path(), QDir::Name))
        shown.append(entry.fileName());
    QCOMPARE(shown, names);
}

QTEST_GUILESS_MAIN(ShareViewTest)
#include "tst_shareview.moc"
