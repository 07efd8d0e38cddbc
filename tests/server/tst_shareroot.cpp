// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/shareroot.h"

#include "config/configuration.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Builds a small share with links and a private folder in a temporary directory, then asks a
// ShareRoot what it opens or creates there. The data functions cross each path with both lookup
// values, so one table of expectations holds for the two. Since init builds the tree anew before
// each row, folders made by one makePath row cannot help or spoil the next. The metatype
// declaration lets the lookup value travel through the test data.
Q_DECLARE_METATYPE(ShareRoot::Lookup)

// Resolving request paths beneath the share: both ways of looking up agree that no link is
// passed and no private file is reached.
class TestShareRoot : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void resolvesOnlyBeneathWithoutLinks_data();
    void resolvesOnlyBeneathWithoutLinks();
    void makePathStopsAtLinks_data();
    void makePathStopsAtLinks();

private:
    QTemporaryDir temp;
    QString share;
    QString outside;
};

void TestShareRoot::init()
{
    share = temp.filePath(QStringLiteral("share"));
    outside = temp.filePath(QStringLiteral("outside"));
    // Links are removed here without following them. The old tree has to go first, as QFile::link
    // fails where the name already exists.
    QDir(share).removeRecursively();
    QDir(outside).removeRecursively();
    QVERIFY(QDir().mkpath(share + QStringLiteral("/a/b")));
    QVERIFY(QDir().mkpath(share + QStringLiteral("/private/inner")));
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/c")));
    QVERIFY(QFile::link(outside, share + QStringLiteral("/out")));
    // This target lies within the share, so a refusal shows that links are rejected as such, not
    // only for where they lead.
    QVERIFY(QFile::link(share + QStringLiteral("/a"), share + QStringLiteral("/a-again")));
    // Read from the folder a, "../.." is the temporary directory itself, so /a/up/outside names a
    // folder that really exists.
    QVERIFY(QFile::link(QStringLiteral("../.."), share + QStringLiteral("/a/up")));
}

void TestShareRoot::resolvesOnlyBeneathWithoutLinks_data()
{
    QTest::addColumn<ShareRoot::Lookup>("lookup");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");  // folder(path) is open
    QTest::addColumn<bool>("parent");  // parent(path) is open

    for (const ShareRoot::Lookup lookup : {ShareRoot::Lookup::Beneath, ShareRoot::Lookup::Walk}) {
        const char *way = lookup == ShareRoot::Lookup::Beneath ? "beneath" : "walk";
        const auto row = [&](const char *name, const char *path, bool folder, bool parent) {
            QTest::addRow("%s: %s", way, name) << lookup << QString::fromLatin1(path) << folder << parent;
        };
        // The share itself opens, but it has no parent beneath the share.
        row("the share", "/", true, false);
        row("a folder", "/a/b", true, true);
        row("a folder with a slash", "/a/b/", true, true);
        row("a missing name", "/a/none", false, true);
        row("below a missing folder", "/none/x", false, false);
        // The parent of the link is the share, which opens; only the link as a last step is
        // refused.
        row("a link out", "/out", false, true);
        row("through a link out", "/out/c", false, false);
        row("a link inside", "/a-again/b", false, false);
        row("a relative link up", "/a/up/outside", false, false);
        // The dots are resolved as text and stop at the root: /a/.. gives /, one more .. stays at
        // /, and /a/b remains.
        row("dots freed first", "/a/../../a/b", true, true);
        // Unlike a link, a private name is refused for its parent too, though that parent is the
        // share.
        row("a private folder", "/private", false, false);
        row("inside a private folder", "/private/inner", false, false);
    }
}

void TestShareRoot::resolvesOnlyBeneathWithoutLinks()
{
    QFETCH(ShareRoot::Lookup, lookup);
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(bool, parent);

    // The folder must be named before PrivateFiles is built on the next line, or the private rows
    // would open.
    Configuration::ConfigDir = share + QStringLiteral("/private/");
    const ShareRoot root(share, PrivateFiles(nullptr), lookup);
    QVERIFY(root.isOpen());
    QCOMPARE(root.folder(path).isOpen(), folder);
    QByteArray name;
    QCOMPARE(root.parent(path, &name).isOpen(), parent);
}

void TestShareRoot::makePathStopsAtLinks_data()
{
    QTest::addColumn<ShareRoot::Lookup>("lookup");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("made");

    for (const ShareRoot::Lookup lookup : {ShareRoot::Lookup::Beneath, ShareRoot::Lookup::Walk}) {
        const char *way = lookup == ShareRoot::Lookup::Beneath ? "beneath" : "walk";
        QTest::addRow("%s: new chain", way) << lookup << QStringLiteral("/a/x/y/z") << true;
        QTest::addRow("%s: existing", way) << lookup << QStringLiteral("/a/b") << true;
        QTest::addRow("%s: through a link out", way) << lookup << QStringLiteral("/out/new") << false;
        QTest::addRow("%s: through a link up", way) << lookup << QStringLiteral("/a/up/new") << false;
    }
}

void TestShareRoot::makePathStopsAtLinks()
{
    QFETCH(ShareRoot::Lookup, lookup);
    QFETCH(QString, path);
    QFETCH(bool, made);

    const ShareRoot root(share, PrivateFiles(), lookup);
    QCOMPARE(root.makePath(path), made);
    // isDir follows links, so a link to a folder has to be ruled out separately.
    QCOMPARE(QFileInfo(share + path).isDir() && !QFileInfo(share + path).isSymLink(), made);
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"c"});
    // A makePath that passed /a/up/new would leave its folder here, beside the share and not in
    // outside.
    QVERIFY(!QFileInfo::exists(temp.filePath(QStringLiteral("new"))));
}

QTEST_GUILESS_MAIN(TestShareRoot)
#include "tst_shareroot.moc"
