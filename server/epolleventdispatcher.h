// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef EPOLLEVENTDISPATCHER_H
#define EPOLLEVENTDISPATCHER_H

#include "timerqueue.h"

#include <QAbstractEventDispatcher>
#include <QAtomicInt>

#include <vector>

class QSocketNotifier;

// An event dispatcher for a thread that watches many sockets, most of them idle: the kernel
// keeps the set of watched descriptors (epoll, level-triggered) and reports only the ready ones,
// so a pass of the loop costs what happens, not what is open. Qt's own dispatcher hands every
// watched descriptor to poll(2) and scans them all on every pass.
//
// Socket notifiers are delivered as Qt's are (read on input, hang-up or error; write on room,
// hang-up or error; exception on urgent data); a change of what a descriptor is watched for
// reaches the kernel just before the next wait, so a notifier switched on and off in between
// costs nothing. Timers: TimerQueue. Another thread wakes a waiting one through an eventfd.
//
// For the thread that creates it; install it before the thread's first event loop
// (QCoreApplication::setEventDispatcher before the application object, for the main thread).
class EpollEventDispatcher : public QAbstractEventDispatcher
{
    Q_OBJECT
public:
    explicit EpollEventDispatcher(QObject *parent = nullptr);
    ~EpollEventDispatcher() override;
    // False when the kernel gave no epoll or eventfd descriptor (the reason is logged).
    bool isValid() const;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    // Qt 5's dispatchers must answer these two; Qt 6 dropped them, and passes a wider interval.
    bool hasPendingEvents() override;
    void flush() override;
    using TimerInterval = int;
#else
    using TimerInterval = qint64;
#endif

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, TimerInterval interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    // The notifiers of one descriptor, by QSocketNotifier::Type, and what the kernel watches.
    struct Watch
    {
        QSocketNotifier *notifiers[3] = {};
        bool pending[3] = {};       // reported ready and not yet delivered in this pass
        quint32 watched = 0;        // the epoll events the kernel has for the descriptor
        bool changed = false;       // in `changes`
        quint64 servedAt = 0;       // when last delivered, in deliveries; 0: never
        quint32 wanted() const;
    };

    bool waitForWakeUpOnly(int timeoutMs);
    void applyChanges();
    void watchAs(int descriptor, quint32 events);
    int deliver(const struct epoll_event *events, int count);
    quint64 servedAt(int descriptor) const;

    int epollFd = -1;
    int wakeFd = -1;
    std::vector<Watch> watches;     // by descriptor
    std::vector<int> changes;       // descriptors whose wanted events may differ from watched
    quint64 deliveries = 0;         // descriptors delivered so far
    TimerQueue timers;
    QAtomicInt wakeUpPending;       // posted events wait, or a wait must not block
    QAtomicInt interrupted;
};

#endif
