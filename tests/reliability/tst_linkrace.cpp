// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawhttp.h"
#include "serveprocess.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the paths below `folder`, sorted because QDirIterator promises no order, so two lists can
// be compared directly. Links are listed but not entered, and contents are not looked at.
QStringList tree(const QString &folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(folder).relativeFilePath(it.next());
    all.sort();
    return all;
}

// Swaps the folder `folder` for a link to `target` and back, as fast as it can, until stopped.
class Swapper
{
public:
    Swapper(const QString &folder, const QString &target)
        : path(QFile::encodeName(folder))
        , held(QFile::encodeName(folder + QStringLiteral(".held")))
        , target(QFile::encodeName(target))
        , thread([this] { run(); })
    {
    }
    ~Swapper()
    {
        // The loop tests `stop` only between rounds, so a round under way still tries to put the
        // folder back before the join returns.
        stop = true;
        thread.join();
    }
    int swaps() const { return count; }

private:
    void run()
    {
        while (!stop) {
            // The rename fails while the folder is missing, for instance once the DELETE has
            // removed it; the loop then yields and tries again.
            if (::rename(path.constData(), held.constData()) != 0) {
                sched_yield();
                continue;
            }
            if (::symlink(target.constData(), path.constData()) == 0) {
                // Counts only links that were really put in place, which is what the test's last
                // check relies on.
                ++count;
                // Leaves the link standing for a moment, so that the server's walk can run into
                // it.
                for (int i = 0; i < 20; ++i)
                    sched_yield();
                struct stat status {};
                // The server may have removed the link meanwhile. lstat looks at the name itself
                // and not at where it leads, and only a link is unlinked.
                if (::lstat(path.constData(), &status) == 0 && S_ISLNK(status.st_mode))
                    ::unlink(path.constData());
            }
            ::rename(held.constData(), path.constData());
        }
    }

    const QByteArray path;
    const QByteArray held;
    const QByteArray target;
    std::atomic<bool> stop{false};
    std::atomic<int> count{0};
    // Declared last: members are initialised in this order, so the paths and both atomics are
    // ready before run() starts using them.
    std::thread thread;
};

}

// A recursive DELETE while another process keeps swapping a folder of the tree for a link that
// leads out of the share: whatever the timing, nothing outside the share goes.
class LinkRace : public QObject
{
    Q_OBJECT
private slots:
    void folderSwappedForALinkDuringDelete();
};

void LinkRace::folderSwappedForALinkDuringDelete()
{
    QTemporaryDir temp;
    const QString share = temp.filePath(QStringLiteral("share"));
    const QString outside = temp.filePath(QStringLiteral("outside"));
    QStringList outsideFiles;
    for (int i = 0; i < 5; ++i)
        outsideFiles << QStringLiteral("kept%1.txt").arg(i) << QStringLiteral("deeper/kept%1.txt").arg(i);
    QVERIFY(QDir().mkpath(outside + QStringLiteral("/deeper")));
    for (const QString &f : qAsConst(outsideFiles))
        QVERIFY(TestSupport::writeFile(outside + QLatin1Char('/') + f, "outside"));
    const QStringList outsideBefore = tree(outside);
    QVERIFY(QDir().mkpath(share));

    ServeProcess serve(temp.filePath(QStringLiteral("home")));
    Configuration profile;
    QVERIFY(serve.writeProfile(profile));
    QVERIFY(serve.start(share));

    // Bounded in rounds and in time; either is plenty to hit the window many times.
    QElapsedTimer clock;
    clock.start();
    int swaps = 0;
    for (int round = 0; round < 25 && clock.elapsed() < 8000; ++round) {
        const QString victim = share + QStringLiteral("/victim");
        QVERIFY(QDir().mkpath(victim + QStringLiteral("/sub/inner")));
        for (int i = 0; i < 200; ++i) {
            QVERIFY(TestSupport::writeFile(victim + QStringLiteral("/f%1").arg(i), "x"));
            // The 200 writes make only 20 files here, s0 to s19: f37 comes with a second write of
            // s17.
            QVERIFY(TestSupport::writeFile(victim + QStringLiteral("/sub/s%1").arg(i % 20), "x"));
        }
        RawAnswer answer;
        {
            // The inner block ends the swapping before the trees are compared and cleared, so
            // nothing moves during those steps.
            const Swapper swapper(victim + QStringLiteral("/sub"), outside);
            RawConnection c;
            QVERIFY(c.open(serve.port()));
            c.send("DELETE /victim HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            answer = c.answer();
            swaps += swapper.swaps();
        }
        // Timing decides between the two answers: the removal went through, or it was refused.
        // Either is accepted as long as the outside tree is whole.
        QVERIFY2(answer.statusLine == "HTTP/1.1 200 Dir deleted" || answer.statusLine == "HTTP/1.1 403 Forbidden",
                 answer.statusLine.constData());
        QCOMPARE(tree(outside), outsideBefore);
        QDir(victim).removeRecursively();
        QFile::remove(victim + QStringLiteral("/sub.held"));
    }
    // Without a single swap the rounds would have proved nothing.
    QVERIFY(swaps > 0);
    QCOMPARE(tree(outside), outsideBefore);
}

QTEST_GUILESS_MAIN(LinkRace)
#include "tst_linkrace.moc"
