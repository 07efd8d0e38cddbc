// SPDX-License-Identifier: GPL-3.0-or-later
#include "requestqueue.h"

#include "connection.h"

#include <QScopedValueRollback>
#include <QThread>

namespace {

// Long enough that a turn serves many small requests, short against the tenth of a second
// within which a person expects an answer to start.
constexpr qint64 TurnMs = 5;

// Walks of many clients wait for each other rather than take every core: each thread more makes
// the memory the event loop gives back dearer (every CPU the process runs on must hear of it).
constexpr int WalkThreads = 2;
// One search at a time for each client: a second waits for the first instead of taking the
// thread that listings need.
constexpr int LongWalksPerClient = 1;

}

RequestQueue::RequestQueue(QObject *parent)
    : QObject(parent)
{
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &RequestQueue::serveTurn);
    walks.setMaxThreadCount(WalkThreads);
}

void RequestQueue::startWalk(const QHostAddress &client, bool isLong, std::function<void()> start)
{
    if (isLong && !roomForLongWalk(client)) {
        waitingWalks.append({client, std::move(start)});
        return;
    }
    if (isLong) {
        ++longWalksOf[client];
        ++longWalks;
    }
    start();
}

void RequestQueue::walkEnded(const QHostAddress &client, bool isLong)
{
    if (!isLong)
        return;
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, client] { walkEnded(client, true); }, Qt::QueuedConnection);
        return;
    }
    if (--longWalksOf[client] <= 0)
        longWalksOf.remove(client);
    --longWalks;
    for (int i = 0; i < waitingWalks.size(); ++i) {
        if (roomForLongWalk(waitingWalks.at(i).client)) {
            const WaitingWalk next = waitingWalks.takeAt(i);
            startWalk(next.client, true, next.start);
            return;
        }
    }
}

bool RequestQueue::roomForLongWalk(const QHostAddress &client) const
{
    return longWalksOf.value(client) < LongWalksPerClient && longWalks < walks.maxThreadCount() - 1;
}

void RequestQueue::add(Connection *worker, bool first)
{
    const auto serve = [worker] { worker->readyRead(); };
    if (!servedAtOnce(serve))
        enqueue(Step{worker, serve}, first);
}

void RequestQueue::add(QObject *context, std::function<void()> step)
{
    if (!servedAtOnce([&] {
            if (context)
                step();
        }))
        enqueue(Step{context, std::move(step)}, false);
}

template <class Run>
bool RequestQueue::servedAtOnce(const Run &run)
{
    // Alone, it is served at once: a trip through the event loop only costs time when nobody
    // else waits for a turn.
    if (inTurn || nextTurn.isActive() || !firstRequests.isEmpty() || !laterRequests.isEmpty())
        return false;
    const QScopedValueRollback<bool> serving(inTurn, true);
    run();
    return true;
}

void RequestQueue::enqueue(Step step, bool first)
{
    (first ? firstRequests : laterRequests).append(std::move(step));
    if (!nextTurn.isActive())
        nextTurn.start();
}

void RequestQueue::serveTurn()
{
    const QScopedValueRollback<bool> serving(inTurn, true);
    QElapsedTimer turn;
    turn.start();
    while (!firstRequests.isEmpty() || !laterRequests.isEmpty()) {
        // A worker whose connection went while it waited is gone from here too.
        const Step step = (!firstRequests.isEmpty() ? firstRequests : laterRequests).takeFirst();
        if (step.context)
            step.run();
        if (turn.elapsed() >= TurnMs)
            break;
    }
    if (!firstRequests.isEmpty() || !laterRequests.isEmpty())
        nextTurn.start();
}
