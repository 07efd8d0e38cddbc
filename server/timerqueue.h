// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TIMERQUEUE_H
#define TIMERQUEUE_H

#include <QAbstractEventDispatcher>
#include <QList>
#include <QtGlobal>

#include <set>
#include <unordered_map>

class QObject;

// The timers of one thread, ordered by when each is due, for an event dispatcher: adding,
// removing and finding the next one take logarithmic time, so a server with two timers per
// connection does not pay for all of them whenever one starts or stops. Timers due at the same
// moment fire in the order they were queued.
//
// The timer types are honoured as Qt describes them, never firing early: a precise timer is due
// to the millisecond; a coarse one may come up to 5 % of its interval late, and is moved to a
// round boundary within that margin so that timers with similar intervals wake the thread
// together; a very coarse one comes at a whole second.
class TimerQueue
{
public:
    TimerQueue() = default;
    TimerQueue(const TimerQueue &) = delete;
    TimerQueue &operator=(const TimerQueue &) = delete;

    void add(int id, qint64 intervalMs, Qt::TimerType type, QObject *object);
    bool remove(int id);
    bool removeAll(QObject *object);
    QList<QAbstractEventDispatcher::TimerInfo> timersOf(QObject *object) const;
    // Milliseconds until the timer is due, 0 when it is, -1 when there is no such timer.
    int remainingMs(int id) const;

    // Milliseconds to wait for the next timer (rounded up, 0 when one is due), -1 when there is
    // none. A timer whose event is being delivered (a nested event loop runs in its slot) does
    // not count: it cannot fire again until that delivery ends.
    int msUntilNext() const;
    // Sends the timer event of every timer that was due when this began, each once, after
    // queueing it for its next time; a timer stopped by an earlier one's slot does not fire. The
    // count of timers with a non-zero interval that fired.
    int activateDue();

private:
    struct Timer
    {
        int id;
        qint64 intervalMs;
        Qt::TimerType type;
        QObject *object;
        qint64 dueNs;          // when the interval ends, on the monotonic clock
        qint64 deadlineNs;     // when it fires: dueNs moved as its type allows
        quint64 order;         // ties between equal deadlines go to the earlier queued
        Timer **delivering;    // while its event is being sent: where to say that it went
    };
    struct Earlier
    {
        bool operator()(const Timer *a, const Timer *b) const
        {
            return a->deadlineNs != b->deadlineNs ? a->deadlineNs < b->deadlineNs : a->order < b->order;
        }
    };

    // Sets when the timer fires next; it must not be in the queue meanwhile.
    void place(Timer &timer, qint64 dueNs);
    void erase(std::unordered_map<int, Timer>::iterator found);

    std::unordered_map<int, Timer> byId;
    std::unordered_multimap<QObject *, int> byObject;
    std::set<Timer *, Earlier> queue;
    quint64 nextOrder = 0;
};

#endif
