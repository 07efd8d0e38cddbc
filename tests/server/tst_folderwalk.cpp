// SPDX-License-Identifier: GPL-3.0-or-later
// The hand-over of a folder walk: work on a pool thread, the result back on the reply's thread in
// a turn of the request queue, nothing for a reply that has gone, and the walk told to stop.
#include "server/folderwalk.h"
#include "server/requestqueue.h"

#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

class FolderWalkTest : public QObject
{
    Q_OBJECT
private slots:
    void resultComesBackOnTheRepliesThread();
    void replyThatWentGetsNothingAndStopsTheWalk();
    void withoutQueueTheWalkRunsAtOnce();
};

void FolderWalkTest::resultComesBackOnTheRepliesThread()
{
    RequestQueue queue;
    QObject reply;
    QThread *walkThread = nullptr;
    QThread *doneThread = nullptr;
    int result = 0;
    FolderWalk::start(
        &reply, &queue,
        [&walkThread](const std::atomic_bool &) {
            walkThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        });
    QCOMPARE(result, 0); // never inside the call that starts it
    QVERIFY(QTest::qWaitFor([&] { return result != 0; }, 10000));
    QCOMPARE(result, 42);
    QCOMPARE(doneThread, QThread::currentThread());
    QVERIFY(walkThread && walkThread != QThread::currentThread());
}

void FolderWalkTest::replyThatWentGetsNothingAndStopsTheWalk()
{
    RequestQueue queue;
    auto reply = std::make_unique<QObject>();
    QSemaphore started;
    std::atomic_bool stopped(false);
    bool done = false;
    FolderWalk::start(
        reply.get(), &queue,
        [&](const std::atomic_bool &cancelled) {
            started.release();
            // A long walk that looks at its flag between entries.
            for (int i = 0; i < 20000 && !cancelled; ++i)
                QThread::msleep(1);
            stopped = bool(cancelled);
            return 1;
        },
        [&](int) { done = true; });
    QVERIFY(started.tryAcquire(1, 10000));
    reply.reset();
    QVERIFY(QTest::qWaitFor([&] { return bool(stopped); }, 10000));
    QTest::qWait(50);
    QVERIFY(!done);
    QVERIFY(queue.walkThreads().waitForDone(10000));
}

void FolderWalkTest::withoutQueueTheWalkRunsAtOnce()
{
    QObject reply;
    QThread *walkThread = nullptr;
    int result = 0;
    FolderWalk::start(
        &reply, nullptr,
        [&walkThread](const std::atomic_bool &cancelled) {
            walkThread = QThread::currentThread();
            return cancelled ? -1 : 7;
        },
        [&](int value) { result = value; });
    QCOMPARE(result, 7);
    QCOMPARE(walkThread, QThread::currentThread());
}

QTEST_GUILESS_MAIN(FolderWalkTest)
#include "tst_folderwalk.moc"
