// SPDX-License-Identifier: GPL-3.0-or-later
// The epoll event dispatcher as the main thread's: timers of each type, socket notifiers on
// real descriptors, wake-ups from another thread, nested loops and deferred deletes.
#include "server/epolleventdispatcher.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// What a loaded test machine may add to any wait.
constexpr int LateMs = 400;

// Runs the thread's loop, waiting for events, until `done` or `limitMs`; false when the limit
// came first.
bool runUntil(const std::function<bool()> &done, int limitMs = 5000)
{
    // The limit is a timer of the same loop because the wait below blocks: when nothing else
    // happens, this timer is what ends it.
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(limitMs);
    // The condition is looked at before the limit, so one that comes true in the same pass as the
    // limit still counts. A condition that is always false turns the call into a plain wait of
    // `limitMs` with the loop running.
    while (!done()) {
        if (!limit.isActive())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Both ends of a connected pair of local stream sockets.
struct SocketPair
{
    // -1 marks an end that is not open. A test that closes an end itself must put -1 here, or the
    // destructor closes the number a second time, when it may already belong to another
    // descriptor.
    int ends[2] = {-1, -1};
    // Non-blocking, so that a slot can read until nothing is left without getting stuck in the
    // last read.
    SocketPair() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ends); }
    ~SocketPair()
    {
        for (int end : ends) {
            if (end >= 0)
                close(end);
        }
    }
    // Writes to the second end, which makes the first one readable; notifiers therefore watch
    // ends[0]. The text must not be empty, since a write of 0 bytes fails the check.
    void send(const char *text) const { QVERIFY(write(ends[1], text, strlen(text)) > 0); }
};

}

// The tests share the one dispatcher that main() installs, so a timer or notifier left active by
// one of them would take part in the passes of the next.
class TestEpollEventDispatcher : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void timersFireInOrderAndOnTime_data();
    void timersFireInOrderAndOnTime();
    void repeatingTimerKeepsItsInterval();
    void timerChangedByAnotherTimersSlot_data();
    void timerChangedByAnotherTimersSlot();
    void zeroTimersRunWithoutStarvingOthers();
    void registeredTimersAndRemainingTime();
    void excludedSourcesWait_data();
    void excludedSourcesWait();
    void notifierDisabledFromItsOwnSlot();
    void notifierDeletedBeforeItsTurnIsSkipped();
    void readAndWriteNotifiersOfOneDescriptor();
    void descriptorThatMissedAPassGoesFirst();
    void otherThreadEndsAWait_data();
    void otherThreadEndsAWait();
    void nestedLoopInsideATimersSlot();
    void deleteLaterIsCarriedOut();
};

void TestEpollEventDispatcher::initTestCase()
{
    // The cast gives null for any other dispatcher; without this check the tests could pass on
    // Qt's own.
    QVERIFY(qobject_cast<EpollEventDispatcher *>(QAbstractEventDispatcher::instance()));
}

void TestEpollEventDispatcher::timersFireInOrderAndOnTime_data()
{
    QTest::addColumn<Qt::TimerType>("type");
    QTest::addColumn<QVector<int>>("intervals"); // in the order started
    QTest::addColumn<int>("lateMs");             // what the type allows besides the machine's delay

    // Started out of order and with a 0 among them, so the order of firing can only come from the
    // due times.
    QTest::newRow("precise") << Qt::PreciseTimer << QVector<int>{60, 5, 30, 0, 15} << 0;
    // Qt lets a coarse timer be off by 5 percent: 20 ms of the longest interval, 400.
    QTest::newRow("coarse") << Qt::CoarseTimer << QVector<int>{400, 100, 250} << 20;
    // Very coarse timers keep to whole seconds, so they may be late by up to one.
    QTest::newRow("very coarse") << Qt::VeryCoarseTimer << QVector<int>{2000, 1000} << 1000;
}

void TestEpollEventDispatcher::timersFireInOrderAndOnTime()
{
    QFETCH(Qt::TimerType, type);
    QFETCH(QVector<int>, intervals);
    QFETCH(int, lateMs);

    QElapsedTimer clock;
    clock.start();
    QVector<int> fired;
    QVector<qint64> at;
    // Held by pointer, so that a timer stays where it is when the vector grows.
    std::vector<std::unique_ptr<QTimer>> timers;
    for (int interval : intervals) {
        timers.push_back(std::make_unique<QTimer>());
        QTimer &timer = *timers.back();
        timer.setTimerType(type);
        timer.setSingleShot(true);
        // `interval` is copied because the loop variable is gone when the slot runs; the rest
        // outlives the timers.
        connect(&timer, &QTimer::timeout, this, [&, interval] {
            fired.append(interval);
            at.append(clock.elapsed());
        });
        timer.start(interval);
    }
    QVERIFY(runUntil([&] { return fired.size() == intervals.size(); }));

    QVector<int> sorted = intervals;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(fired, sorted);
    for (int i = 0; i < fired.size(); ++i) {
        // Too early is an error for every type. One clock, started before the first timer, serves
        // them all, so the time spent starting them can only add: the coarse 400 may come from 400
        // to 820 ms.
        QVERIFY2(at[i] >= fired[i], qPrintable(QStringLiteral("%1 ms fired at %2").arg(fired[i]).arg(at[i])));
        QVERIFY2(at[i] <= fired[i] + lateMs + LateMs, qPrintable(QStringLiteral("%1 ms fired at %2").arg(fired[i]).arg(at[i])));
    }
    // Keeps the loop going for another 50 ms, in which a single shot wrongly kept would show.
    runUntil([] { return false; }, 50);
    QCOMPARE(fired.size(), intervals.size()); // single shots, once each
}

void TestEpollEventDispatcher::repeatingTimerKeepsItsInterval()
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int shots = 0;
    connect(&timer, &QTimer::timeout, this, [&] { ++shots; });
    QElapsedTimer clock;
    // Started before the timer, so ten intervals of 20 ms cannot measure less than 200.
    clock.start();
    timer.start(20);
    QVERIFY(runUntil([&] { return shots == 10; }));
    // Each interval counts from when the last one was due, not from when its slot ran.
    QVERIFY2(clock.elapsed() >= 200 && clock.elapsed() <= 200 + LateMs, qPrintable(QString::number(clock.elapsed())));
}

void TestEpollEventDispatcher::timerChangedByAnotherTimersSlot_data()
{
    QTest::addColumn<bool>("restart");
    QTest::newRow("stopped") << false;
    QTest::newRow("restarted") << true;
}

void TestEpollEventDispatcher::timerChangedByAnotherTimersSlot()
{
    QFETCH(bool, restart);

    QTimer first, second;
    first.setSingleShot(true);
    second.setSingleShot(true);
    QElapsedTimer sinceChange;
    int secondShots = 0;
    qint64 secondAt = -1;
    // Runs while `second` is already overdue. The dispatcher must go by the timer's new state, not
    // by what it found due when the pass began.
    connect(&first, &QTimer::timeout, this, [&] {
        sinceChange.start();
        if (restart)
            second.start(50);
        else
            second.stop();
    });
    connect(&second, &QTimer::timeout, this, [&] {
        ++secondShots;
        secondAt = sinceChange.elapsed();
    });
    // Equal intervals, with `first` started first: its slot has to run before that of `second` for
    // the change to matter.
    first.start(10);
    second.start(10);
    // Both are due before the loop looks again, so they would fire in the same pass.
    QThread::msleep(30);
    runUntil([] { return false; }, restart ? 200 : 100);

    QCOMPARE(secondShots, restart ? 1 : 0);
    // Had the old due time survived the restart, `second` would fire in the same pass, with
    // secondAt near 0 instead of at least 50.
    if (restart)
        QVERIFY2(secondAt >= 50 && secondAt <= 50 + LateMs, qPrintable(QString::number(secondAt)));
}

void TestEpollEventDispatcher::zeroTimersRunWithoutStarvingOthers()
{
    int singleShots = 0;
    QTimer::singleShot(0, this, [&] { ++singleShots; });
    QTimer zero;
    int zeroShots = 0;
    connect(&zero, &QTimer::timeout, this, [&] { ++zeroShots; });
    // A repeating zero timer is due in every pass, so the loop never gets to block while it runs.
    // The 30 ms timer and the socket must be served all the same.
    zero.start(0);
    bool later = false;
    QTimer::singleShot(30, Qt::PreciseTimer, this, [&] { later = true; });
    SocketPair pair;
    QSocketNotifier readable(pair.ends[0], QSocketNotifier::Read);
    bool read = false;
    // Nobody reads the byte, so the descriptor stays readable and the notifier has to switch
    // itself off.
    connect(&readable, &QSocketNotifier::activated, this, [&] { read = true; readable.setEnabled(false); });
    pair.send("x");

    QVERIFY(runUntil([&] { return later && read; }, 1000));
    QCOMPARE(singleShots, 1);
    QVERIFY(zeroShots > 1);
}

void TestEpollEventDispatcher::registeredTimersAndRemainingTime()
{
    auto *dispatcher = QAbstractEventDispatcher::instance();
    QTimer timer;
    timer.setTimerType(Qt::CoarseTimer);
    timer.start(500);
    const auto timers = dispatcher->registeredTimers(&timer);
    QCOMPARE(timers.size(), 1);
    QCOMPARE(timers.first().timerId, timer.timerId());
    QCOMPARE(timers.first().interval, 500);
    QCOMPARE(timers.first().timerType, Qt::CoarseTimer);
    const int remaining = dispatcher->remainingTime(timer.timerId());
    // 525 is the interval plus the 5 percent a coarse timer may be moved; the lower bound leaves
    // 100 ms for a slow machine.
    QVERIFY2(remaining > 400 && remaining <= 525, qPrintable(QString::number(remaining)));

    // Kept because stop() makes the timer forget its id, and the dispatcher is asked about the old
    // one below.
    const int id = timer.timerId();
    timer.stop();
    QVERIFY(dispatcher->registeredTimers(&timer).isEmpty());
    QCOMPARE(dispatcher->remainingTime(id), -1);

    // All of an object's timers go at once, as when it is destroyed.
    QObject owner;
    const int first = owner.startTimer(100);
    const int second = owner.startTimer(200, Qt::PreciseTimer);
    QCOMPARE(dispatcher->registeredTimers(&owner).size(), 2);
    QVERIFY(dispatcher->unregisterTimers(&owner));
    QVERIFY(dispatcher->registeredTimers(&owner).isEmpty());
    QCOMPARE(dispatcher->remainingTime(first), -1);
    QCOMPARE(dispatcher->remainingTime(second), -1);
    // The second call finds nothing to remove and says so with false.
    QVERIFY(!dispatcher->unregisterTimers(&owner));
}

void TestEpollEventDispatcher::excludedSourcesWait_data()
{
    QTest::addColumn<int>("flags"); // QEventLoop::ProcessEventsFlags
    QTest::addColumn<bool>("timerFires");
    QTest::addColumn<bool>("notifierFires");

    QTest::newRow("socket notifiers excluded") << int(QEventLoop::ExcludeSocketNotifiers) << true << false;
    QTest::newRow("timers excluded") << int(QEventLoop::X11ExcludeTimers) << false << true;
    QTest::newRow("nothing excluded") << int(QEventLoop::AllEvents) << true << true;
}

void TestEpollEventDispatcher::excludedSourcesWait()
{
    QFETCH(int, flags);
    QFETCH(bool, timerFires);
    QFETCH(bool, notifierFires);

    // Declared before the notifier and so destroyed after it: the descriptor stays open as long as
    // it is watched.
    SocketPair pair;
    pair.send("x");
    QSocketNotifier readable(pair.ends[0], QSocketNotifier::Read);
    bool read = false, timed = false;
    connect(&readable, &QSocketNotifier::activated, this, [&] { read = true; readable.setEnabled(false); });
    QTimer::singleShot(5, Qt::PreciseTimer, this, [&] { timed = true; });
    // Lets the 5 ms timer become due, so that both sources are ready before the first pass and
    // only the flags decide which is served.
    QThread::msleep(20);
    // Three passes that do not wait, so a source that is merely served a pass later is not taken
    // for an excluded one.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents(QEventLoop::ProcessEventsFlags(flags));
    QCOMPARE(timed, timerFires);
    QCOMPARE(read, notifierFires);
    // What was left out is still there for a loop that takes everything.
    QVERIFY(runUntil([&] { return timed && read; }, 1000));
}

void TestEpollEventDispatcher::notifierDisabledFromItsOwnSlot()
{
    SocketPair pair;
    pair.send("unread"); // stays readable: the notifier would fire on every pass
    QSocketNotifier readable(pair.ends[0], QSocketNotifier::Read);
    int shots = 0;
    connect(&readable, &QSocketNotifier::activated, this, [&] {
        ++shots;
        readable.setEnabled(false);
    });
    runUntil([] { return false; }, 100);
    QCOMPARE(shots, 1);

    // The bytes are still unread, and switching the notifier on again must report them although
    // nothing new arrived.
    readable.setEnabled(true);
    QVERIFY(runUntil([&] { return shots == 2; }, 1000));
    runUntil([] { return false; }, 50);
    QCOMPARE(shots, 2);
}

void TestEpollEventDispatcher::notifierDeletedBeforeItsTurnIsSkipped()
{
    SocketPair one, two;
    one.send("a");
    two.send("b");
    // QPointer turns null when the other slot deletes the notifier, which lets the test delete
    // both at the end: deleting null does nothing.
    QPointer<QSocketNotifier> first = new QSocketNotifier(one.ends[0], QSocketNotifier::Read, this);
    QPointer<QSocketNotifier> second = new QSocketNotifier(two.ends[0], QSocketNotifier::Read, this);
    int shots = 0;
    // Whichever comes first in the pass deletes the other, which was reported ready with it.
    connect(first, &QSocketNotifier::activated, this, [&] { ++shots; delete second; first->setEnabled(false); });
    connect(second, &QSocketNotifier::activated, this, [&] { ++shots; delete first; second->setEnabled(false); });
    runUntil([] { return false; }, 100);
    // Two would mean that the pass went on to a notifier deleted during it.
    QCOMPARE(shots, 1);
    delete first;
    delete second;
}

void TestEpollEventDispatcher::readAndWriteNotifiersOfOneDescriptor()
{
    SocketPair pair;
    // epoll keeps one entry per descriptor, so both notifiers share it and the dispatcher has to
    // tell from the reported events which of them to activate.
    QSocketNotifier readable(pair.ends[0], QSocketNotifier::Read);
    QSocketNotifier writable(pair.ends[0], QSocketNotifier::Write);
    int reads = 0, writes = 0;
    connect(&readable, &QSocketNotifier::activated, this, [&] {
        char buffer[16];
        // Empties the socket: the loop ends at -1 when nothing is left, or at 0 when the peer has
        // closed. Left unread, the data would activate the notifier again in each pass.
        while (read(pair.ends[0], buffer, sizeof buffer) > 0) {
        }
        ++reads;
    });
    connect(&writable, &QSocketNotifier::activated, this, [&] {
        ++writes;
        // A socket with room in its buffer is always writable, so this would fire without end.
        writable.setEnabled(false);
    });
    QVERIFY(runUntil([&] { return writes == 1; }, 1000));
    QCOMPARE(reads, 0);

    pair.send("ping");
    QVERIFY(runUntil([&] { return reads == 1; }, 1000));
    runUntil([] { return false; }, 50);
    QCOMPARE(reads, 1); // drained: nothing more to report
    QCOMPARE(writes, 1);

    // The peer going away wakes the reader too.
    close(pair.ends[1]);
    pair.ends[1] = -1;
    QVERIFY(runUntil([&] { return reads == 2; }, 1000));
    // End of file cannot be read away: the descriptor stays readable, and the notifier would fire
    // in each further pass.
    readable.setEnabled(false);
}

void TestEpollEventDispatcher::descriptorThatMissedAPassGoesFirst()
{
    // Three connections of a busy server: each pass serves what is ready when it starts.
    SocketPair pairs[3];
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    QVector<int> served;
    for (int i = 0; i < 3; ++i) {
        notifiers.push_back(std::make_unique<QSocketNotifier>(pairs[i].ends[0], QSocketNotifier::Read));
        // `i` is copied, so that each slot keeps the number of its own connection.
        connect(notifiers.back().get(), &QSocketNotifier::activated, this, [&, i] {
            char buffer[16];
            while (read(pairs[i].ends[0], buffer, sizeof buffer) > 0) {
            }
            served << i;
        });
    }
    // Sends the requests in the order given, runs a single pass and returns the connections in the
    // order they were served.
    const auto pass = [&](std::initializer_list<int> requests) {
        served.clear();
        for (int i : requests)
            pairs[i].send("request");
        QCoreApplication::processEvents(); // one wait that does not block, and its deliveries
        return served;
    };
    QCOMPARE(pass({0, 1, 2}), QVector<int>({0, 1, 2}));
    QCOMPARE(pass({1, 2}), QVector<int>({1, 2})); // the request of 0 came too late for this pass
    // The kernel keeps 1 and 2 where they were and puts 0 behind them; 0 waited longest.
    QCOMPARE(pass({0, 1, 2}), QVector<int>({0, 1, 2}));
    // Sent in reverse, yet served as before: when none has missed a pass, the order of arrival
    // does not decide.
    QCOMPARE(pass({2, 1, 0}), QVector<int>({0, 1, 2}));
}

void TestEpollEventDispatcher::otherThreadEndsAWait_data()
{
    QTest::addColumn<bool>("posts"); // an event, or only a wake-up
    QTest::newRow("posted event") << true;
    QTest::newRow("wake-up") << false;
}

void TestEpollEventDispatcher::otherThreadEndsAWait()
{
    QFETCH(bool, posts);

    auto *dispatcher = QAbstractEventDispatcher::instance();
    bool delivered = false;
    QObject receiver;
    std::unique_ptr<QThread> other(QThread::create([&] {
        // Long enough for the main thread to be blocked in its wait by then.
        QThread::msleep(100);
        if (posts)
            QMetaObject::invokeMethod(&receiver, [&] { delivered = true; }, Qt::QueuedConnection);
        else
            dispatcher->wakeUp();
    }));
    // Only a bound for a faulty dispatcher: the wait must end long before.
    QTimer guard;
    // It would end the wait as well, but only after 5 s, far above the 1000 ms accepted below.
    guard.start(5000);
    QCoreApplication::processEvents(); // nothing left over from before may end the wait
    QElapsedTimer clock;
    clock.start();
    other->start();
    // Called once and directly, without a loop around it, so that the time measured is that of a
    // single wait.
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    const qint64 waited = clock.elapsed();
    // The thread uses locals of this function by reference, so it must have ended before they go.
    // It also makes sure the event has been posted before it is looked for.
    other->wait();
    if (posts)
        QVERIFY(runUntil([&] { return delivered; }, 100));
    // The lower bound shows that the call really blocked and was not ended by something left over;
    // 90 instead of 100 leaves room for rounding.
    QVERIFY2(waited >= 90 && waited < 1000, qPrintable(QString::number(waited)));
}

void TestEpollEventDispatcher::nestedLoopInsideATimersSlot()
{
    QTimer outer;
    outer.setTimerType(Qt::PreciseTimer);
    int outerShots = 0, innerShots = 0;
    SocketPair pair;
    QSocketNotifier readable(pair.ends[0], QSocketNotifier::Read);
    connect(&readable, &QSocketNotifier::activated, this, [&] { readable.setEnabled(false); });
    bool readInside = false;
    connect(&outer, &QTimer::timeout, this, [&] {
        // Only the first shot opens the inner loop; the second just shows that the timer lives on
        // after it.
        if (++outerShots > 1)
            return;
        QEventLoop inner;
        QTimer innerTimer;
        // With `inner` as the context, the connection ends together with the loop it quits.
        connect(&innerTimer, &QTimer::timeout, &inner, [&] {
            if (++innerShots == 5)
                inner.quit();
        });
        innerTimer.start(20);
        pair.send("x");
        inner.exec();
        // The notifier's slot switches it off, so a disabled notifier here means that the inner
        // loop delivered the socket event.
        readInside = !readable.isEnabled();
    });
    outer.start(10);
    QVERIFY(runUntil([&] { return outerShots >= 2; }, 2000));
    // While its slot ran the inner loop for 100 ms, the outer timer did not fire again inside.
    QCOMPARE(innerShots, 5);
    // The 100 ms inside cover ten intervals of the outer timer, yet the missed ones are not made
    // up for: a single shot follows.
    QCOMPARE(outerShots, 2);
    QVERIFY(readInside);
}

void TestEpollEventDispatcher::deleteLaterIsCarriedOut()
{
    QEventLoop loop;
    QPointer<QObject> doomed = new QObject;
    // The loop ends through the deletion itself, so without it only the guard gets the test out.
    connect(doomed, &QObject::destroyed, &loop, &QEventLoop::quit);
    QTimer::singleShot(0, doomed, [&] {
        // Posted from the loop's own thread: no wake-up through the kernel, yet no wait either.
        doomed->deleteLater();
    });
    QTimer guard;
    connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(2000);
    QElapsedTimer clock;
    clock.start();
    loop.exec();
    QVERIFY(doomed.isNull());
    // Well below the 2000 ms of the guard: the deletion must not have waited for the next timer to
    // wake the loop.
    QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
}

int main(int argc, char *argv[])
{
    // Has to come before the application object, which otherwise creates a dispatcher of its own.
    // This is why the file has a main() instead of one of the QTest macros.
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    QCoreApplication app(argc, argv);
    TestEpollEventDispatcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_epolleventdispatcher.moc"
