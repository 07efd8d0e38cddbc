// SPDX-License-Identifier: GPL-3.0-or-later
#include "timerqueue.h"

#include <QCoreApplication>
#include <QTimerEvent>

#include <chrono>
#include <climits>

namespace {

constexpr qint64 NsPerMs = 1000000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The boundary a timer may be moved to: the coarsest round step within the 5 % a coarse timer
// may be late (none below 20 ms, where that is under a millisecond), whole seconds for a very
// coarse one.
qint64 grainNs(qint64 intervalMs, Qt::TimerType type)
{
    if (type == Qt::VeryCoarseTimer)
        return 1000 * NsPerMs;
    if (type == Qt::PreciseTimer)
        return 0;
    static constexpr int stepsMs[] = {1000, 500, 250, 100, 50, 25, 10, 5, 1};
    const qint64 slackNs = intervalMs * NsPerMs / 20;
    for (int step : stepsMs) {
        if (step * NsPerMs <= slackNs)
            return step * NsPerMs;
    }
    return 0;
}

int roundUpToMs(qint64 ns)
{
    return int(qMin<qint64>((ns + NsPerMs - 1) / NsPerMs, INT_MAX));
}

}

void TimerQueue::add(int id, qint64 intervalMs, Qt::TimerType type, QObject *object)
{
    // Qt hands out each id once until it is released.
    Q_ASSERT(byId.count(id) == 0);
    Timer &timer = byId.emplace(id, Timer{id, intervalMs, type, object, 0, 0, 0, nullptr}).first->second;
    byObject.emplace(object, id);
    place(timer, nowNs() + intervalMs * NsPerMs);
    queue.insert(&timer);
}

void TimerQueue::place(Timer &timer, qint64 dueNs)
{
    timer.dueNs = dueNs;
    const qint64 grain = grainNs(timer.intervalMs, timer.type);
    timer.deadlineNs = grain ? (dueNs + grain - 1) / grain * grain : dueNs;
    timer.order = nextOrder++;
}

bool TimerQueue::remove(int id)
{
    const auto found = byId.find(id);
    if (found == byId.end())
        return false;
    const auto owned = byObject.equal_range(found->second.object);
    for (auto it = owned.first; it != owned.second; ++it) {
        if (it->second == id) {
            byObject.erase(it);
            break;
        }
    }
    erase(found);
    return true;
}

bool TimerQueue::removeAll(QObject *object)
{
    const auto owned = byObject.equal_range(object);
    if (owned.first == owned.second)
        return false;
    for (auto it = owned.first; it != owned.second; ++it)
        erase(byId.find(it->second));
    byObject.erase(owned.first, owned.second);
    return true;
}

void TimerQueue::erase(std::unordered_map<int, Timer>::iterator found)
{
    Timer &timer = found->second;
    if (timer.delivering)
        *timer.delivering = nullptr;
    queue.erase(&timer);
    byId.erase(found);
}

QList<QAbstractEventDispatcher::TimerInfo> TimerQueue::timersOf(QObject *object) const
{
    QList<QAbstractEventDispatcher::TimerInfo> timers;
    const auto owned = byObject.equal_range(object);
    for (auto it = owned.first; it != owned.second; ++it) {
        const Timer &timer = byId.at(it->second);
        // Qt describes an interval by an int here, however wide the one it registered.
        timers.append({timer.id, int(timer.intervalMs), timer.type});
    }
    return timers;
}

int TimerQueue::remainingMs(int id) const
{
    const auto found = byId.find(id);
    if (found == byId.end())
        return -1;
    return roundUpToMs(qMax<qint64>(found->second.deadlineNs - nowNs(), 0));
}

int TimerQueue::msUntilNext() const
{
    for (const Timer *timer : queue) {
        if (!timer->delivering)
            return roundUpToMs(qMax<qint64>(timer->deadlineNs - nowNs(), 0));
    }
    return -1;
}

int TimerQueue::activateDue()
{
    if (queue.empty())
        return 0;
    const qint64 now = nowNs();
    // Whatever is queued from here on, also a zero timer queued again, waits for the next pass.
    const quint64 queuedBefore = nextOrder;
    int fired = 0;
    for (auto first = queue.begin(); first != queue.end(); first = queue.begin()) {
        Timer *timer = *first;
        if (timer->deadlineNs > now || timer->order >= queuedBefore)
            break;
        // Queued again before its slot runs, which may stop or restart it; the node is reused.
        auto node = queue.extract(first);
        const qint64 next = timer->dueNs + timer->intervalMs * NsPerMs;
        // A thread that was held up does not catch up on the intervals it missed.
        place(*timer, next > now ? next : now + timer->intervalMs * NsPerMs);
        queue.insert(std::move(node));
        if (timer->intervalMs > 0)
            ++fired;
        if (timer->delivering)
            continue;
        Timer *current = timer;
        timer->delivering = &current;
        QTimerEvent event(timer->id);
        QCoreApplication::sendEvent(timer->object, &event);
        if (current)
            current->delivering = nullptr;
    }
    return fired;
}
