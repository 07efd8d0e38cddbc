// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/deletedir.h"

#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

// Builds small trees in temporary folders, removes them through DeleteDir and compares what is
// left on disk, and the reported count, with what is expected. makeTree() lays out the content;
// remove() runs one removal in this process, while removeUnprivileged() hands it to a child
// process where folder permissions have to count. Lookup is made known to the meta type system
// because it is a column of the test data.
Q_DECLARE_METATYPE(ShareRoot::Lookup)

namespace {

// Creates `paths` below `base`: names ending in "/" are folders, "->target" makes a link.
void makeTree(const QString &base, const QStringList &paths)
{
    // For "toFile->/tmp/o/keep.txt" the arrow is at 6: the link is named toFile and its target is
    // all from position 8 on. Linking creates no parent folder, so an earlier entry or the caller
    // must have made it.
    for (const QString &p : paths) {
        const int arrow = p.indexOf(QLatin1String("->"));
        if (arrow > 0) {
            QVERIFY(QFile::link(p.mid(arrow + 2), base + QLatin1Char('/') + p.left(arrow)));
        } else if (p.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir().mkpath(base + QLatin1Char('/') + p));
        } else {
            QVERIFY(QDir().mkpath(QFileInfo(base + QLatin1Char('/') + p).path()));
            QVERIFY(TestSupport::writeFile(base + QLatin1Char('/') + p, "x"));
        }
    }
}

struct Outcome
{
    bool removed;
    int count;
};

// Removes the folder `path` of the share `base`, both lookups agreeing.
Outcome remove(const QString &base, const QString &path, ShareRoot::Lookup lookup = ShareRoot::Lookup::Beneath)
{
    const ShareRoot root(base, PrivateFiles(), lookup);
    DeleteDir d(root, path);
    // The count is read after the run whatever it returned, because a removal that fails halfway
    // still counts what went.
    const bool removed = d.deleteDir();
    return {removed, d.getDeleted()};
}

// Runs the removal as a user without the power to ignore permissions: as root in a child that
// has become "nobody", so a read-only folder really keeps its content.
Outcome removeUnprivileged(const QString &base, const QString &path)
{
    if (geteuid() != 0)
        return remove(base, path);
    const passwd *nobody = getpwnam("nobody");
    // Reports success with -1, so a test that expects the removal to fail stops there instead of
    // passing.
    if (!nobody)
        return {true, -1};
    int channel[2];
    if (pipe(channel) != 0)
        return {true, -1};
    // Giving up root cannot be undone, so it happens in a process that ends right after.
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        int result[2] = {0, -1};
        // The group goes first: after setuid() the process may no longer change it.
        if (setgid(nobody->pw_gid) == 0 && setuid(nobody->pw_uid) == 0) {
            const Outcome outcome = remove(base, path);
            result[0] = outcome.removed;
            result[1] = outcome.count;
        }
        [[maybe_unused]] const ssize_t n = write(channel[1], result, sizeof result);
        // Skips the exit handlers and buffered output inherited from the parent, which would
        // otherwise run or appear twice.
        _exit(0);
    }
    // With this end still open, read() would wait forever for a child that ended without writing.
    close(channel[1]);
    int result[2] = {1, -1};
    [[maybe_unused]] const ssize_t n = read(channel[0], result, sizeof result);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    return {result[0] != 0, result[1]};
}

// Grants everything on the folder before listing it, then goes down. Links are left out, since
// setting permissions through one would change its target.
void openUp(const QString &folder)
{
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7777));
    for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!entry.isSymLink())
            openUp(entry.absoluteFilePath());
    }
}

}

// Removing a folder with all its content, and the count that the delete messages report.
class DeleteDirTest : public QObject
{
    Q_OBJECT
private slots:
    void removesEverythingAndCounts_data();
    void removesEverythingAndCounts();
    void linksGoAsLinks();
    void whatCannotGoStaysAndIsNotCounted();
};

void DeleteDirTest::removesEverythingAndCounts_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<int>("count");
    QTest::addColumn<ShareRoot::Lookup>("lookup");

    for (const ShareRoot::Lookup lookup : {ShareRoot::Lookup::Beneath, ShareRoot::Lookup::Walk}) {
        const char *way = lookup == ShareRoot::Lookup::Beneath ? "beneath: " : "walk: ";
        const auto row = [&](const char *name, const QStringList &tree, int count) {
            QTest::addRow("%s%s", way, name) << tree << count << lookup;
        };
        row("empty folder", {}, 0);
        // 3 files, one subfolder with 2 files: 3 + 2 + the subfolder.
        row("files and a subfolder", {"a.txt", "b.jpg", "c", "sub/d.txt", "sub/e.txt"}, 6);
        // The folder .cache counts beside its file: .profile, .cache, .cache/x and visible.
        row("hidden entries", {".profile", ".cache/x", "visible"}, 4);
        row("deep chain", {"a/b/c/d/file"}, 5);
        row("empty subfolders", {"x/", "y/", "y/z/"}, 3);
        row("dangling link", {"gone->/nonexistent/target"}, 1);
    }
}

void DeleteDirTest::removesEverythingAndCounts()
{
    QFETCH(QStringList, tree);
    QFETCH(int, count);
    QFETCH(ShareRoot::Lookup, lookup);
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(folder + "/deeper/still"));
    makeTree(folder + "/deeper/still", tree);

    const Outcome outcome = remove(temp.path(), "/victim/deeper/still", lookup);
    QVERIFY(outcome.removed);
    QCOMPARE(outcome.count, count);
    QVERIFY(!QFileInfo::exists(folder + "/deeper/still"));
    QVERIFY(remove(temp.path(), "/victim").removed);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(temp.path()));
}

void DeleteDirTest::linksGoAsLinks()
{
    QTemporaryDir temp;
    const QString outside = temp.filePath(QStringLiteral("outside"));
    makeTree(outside, {"keep.txt", "deeper/keep2.txt"});
    const QString folder = temp.filePath(QStringLiteral("victim"));
    makeTree(folder, {"own.txt", "toOutside->" + outside, "toFile->" + outside + "/keep.txt"});

    const Outcome outcome = remove(temp.path(), "/victim");
    QVERIFY(outcome.removed);
    // own.txt and the two links; nothing behind them is counted.
    QCOMPARE(outcome.count, 3);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(QFileInfo::exists(outside + "/keep.txt"));
    QVERIFY(QFileInfo::exists(outside + "/deeper/keep2.txt"));

    // A link given as the folder itself: the link goes, its target stays whole.
    const QString link = temp.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(outside, link));
    const Outcome top = remove(temp.path(), "/link");
    QVERIFY(top.removed);
    // As with an empty folder, what the call itself names is not counted.
    QCOMPARE(top.count, 0);
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(QFileInfo::exists(outside + "/deeper/keep2.txt"));
}

void DeleteDirTest::whatCannotGoStaysAndIsNotCounted()
{
    QTemporaryDir temp;
    const QString folder = temp.filePath(QStringLiteral("victim"));
    makeTree(folder, {"a.txt", "b.txt", "locked/x.txt", "locked/y.txt", "open/z.txt"});
    // QTemporaryDir lets only its owner in, so the unprivileged user could not even reach the
    // tree.
    openUp(temp.path());
    // Deleting an entry needs write permission on its folder, not on the file: locked can be
    // listed and entered but not emptied.
    QVERIFY(QFile::setPermissions(folder + "/locked", QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                          | QFileDevice::ReadOther | QFileDevice::ExeOther));

    const Outcome outcome = removeUnprivileged(temp.path(), "/victim");
    QVERIFY(!outcome.removed);
    // a.txt, b.txt, open/z.txt and open itself; locked keeps its two files and itself.
    QCOMPARE(outcome.count, 4);
    QVERIFY(QFileInfo::exists(folder + "/locked/x.txt"));
    QVERIFY(!QFileInfo::exists(folder + "/a.txt"));
    QVERIFY(!QFileInfo::exists(folder + "/open"));
    // Makes locked writable again, so that the temporary folder can be cleaned up without root's
    // powers too.
    openUp(temp.path());
}

QTEST_GUILESS_MAIN(DeleteDirTest)
#include "tst_deletedir.moc"
