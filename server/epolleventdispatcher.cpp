// SPDX-License-Identifier: GPL-3.0-or-later
#include "epolleventdispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <numeric>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Ready descriptors taken from the kernel in one wait; more stay ready for the next (the
// watching is level-triggered), so this bounds a pass, not what can be watched.
constexpr int MaxEvents = 256;

// What the kernel watches for each notifier type, and what makes that notifier ready: as with
// poll(2) in Qt's dispatcher, a hang-up or an error wakes every notifier of the descriptor.
constexpr quint32 WatchedFor[3] = {EPOLLIN, EPOLLOUT, EPOLLPRI};
constexpr quint32 ReadyOn[3] = {EPOLLIN | EPOLLHUP | EPOLLERR, EPOLLOUT | EPOLLHUP | EPOLLERR,
                                EPOLLPRI | EPOLLHUP | EPOLLERR};

const char *typeName(int type)
{
    static const char *const names[3] = {"read", "write", "exception"};
    return names[type];
}

}

quint32 EpollEventDispatcher::Watch::wanted() const
{
    quint32 events = 0;
    for (int type = 0; type < 3; ++type) {
        if (notifiers[type])
            events |= WatchedFor[type];
    }
    return events;
}

EpollEventDispatcher::EpollEventDispatcher(QObject *parent)
    : QAbstractEventDispatcher(parent)
    , epollFd(epoll_create1(EPOLL_CLOEXEC))
    , wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wakeFd;
    if (epollFd < 0 || wakeFd < 0 || epoll_ctl(epollFd, EPOLL_CTL_ADD, wakeFd, &event) < 0)
        qWarning("EpollEventDispatcher: %s", std::strerror(errno));
}

EpollEventDispatcher::~EpollEventDispatcher()
{
    if (wakeFd >= 0)
        close(wakeFd);
    if (epollFd >= 0)
        close(epollFd);
}

bool EpollEventDispatcher::isValid() const
{
    return epollFd >= 0 && wakeFd >= 0;
}

bool EpollEventDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    interrupted.storeRelaxed(0);
    emit awake();
    // Cleared before the posted events go out: whatever is posted from here on sets it again.
    wakeUpPending.storeRelease(0);
    QCoreApplication::sendPostedEvents();

    const bool includeTimers = !(flags & QEventLoop::X11ExcludeTimers);
    const bool includeNotifiers = !(flags & QEventLoop::ExcludeSocketNotifiers);
    const bool canWait = (flags & QEventLoop::WaitForMoreEvents) && !wakeUpPending.loadAcquire()
        && !interrupted.loadRelaxed();
    if (canWait)
        emit aboutToBlock();
    if (interrupted.loadRelaxed())
        return false;
    int timeoutMs = 0;
    if (canWait && !wakeUpPending.loadAcquire())
        timeoutMs = includeTimers ? timers.msUntilNext() : -1;

    int handled = 0;
    if (includeNotifiers) {
        applyChanges();
        epoll_event events[MaxEvents];
        const int count = epoll_wait(epollFd, events, MaxEvents, timeoutMs);
        if (count < 0 && errno != EINTR)
            qWarning("EpollEventDispatcher: epoll_wait: %s", std::strerror(errno));
        if (count > 0)
            handled += deliver(events, count);
    } else {
        handled += waitForWakeUpOnly(timeoutMs);
    }
    if (includeTimers)
        handled += timers.activateDue();
    return handled > 0;
}

bool EpollEventDispatcher::waitForWakeUpOnly(int timeoutMs)
{
    pollfd wake{wakeFd, POLLIN, 0};
    if (poll(&wake, 1, timeoutMs) <= 0)
        return false;
    eventfd_t count;
    eventfd_read(wakeFd, &count);
    return true;
}

quint64 EpollEventDispatcher::servedAt(int descriptor) const
{
    return descriptor == wakeFd ? 0 : watches[size_t(descriptor)].servedAt;
}

int EpollEventDispatcher::deliver(const epoll_event *events, int count)
{
    int handled = 0;
    // All that is ready is marked before anything is delivered: a notifier that a slot removes,
    // or one that takes over a closed descriptor's number, is then never taken for a ready one.
    for (int i = 0; i < count; ++i) {
        const int descriptor = events[i].data.fd;
        if (descriptor == wakeFd) {
            eventfd_t wakeUps;
            eventfd_read(wakeFd, &wakeUps);
            ++handled;
            continue;
        }
        Watch &watch = watches[size_t(descriptor)];
        for (int type = 0; type < 3; ++type) {
            if (watch.notifiers[type] && (events[i].events & ReadyOn[type]))
                watch.pending[type] = true;
        }
    }
    // Served in the order they were last served: the kernel reports a level-triggered
    // descriptor in the place it had the last time, so without this the connection served last
    // in one pass stays last in every pass and, its next request coming just too late for the
    // next wait, waits two passes each time. Least recently served first, a connection that
    // missed a pass goes first in the next one, as requests are answered in the order they came.
    int order[MaxEvents];
    std::iota(order, order + count, 0);
    std::stable_sort(order, order + count, [&](int a, int b) {
        return servedAt(events[a].data.fd) < servedAt(events[b].data.fd);
    });
    for (int k = 0; k < count; ++k) {
        const int i = order[k];
        const int descriptor = events[i].data.fd;
        for (int type = 0; descriptor != wakeFd && type < 3; ++type) {
            // Looked up each time: a slot may open descriptors and so grow the table.
            Watch &watch = watches[size_t(descriptor)];
            if (!watch.pending[type])
                continue;
            watch.pending[type] = false;
            watch.servedAt = ++deliveries;
            QEvent event(QEvent::SockAct);
            QCoreApplication::sendEvent(watch.notifiers[type], &event);
            ++handled;
        }
    }
    return handled;
}

void EpollEventDispatcher::applyChanges()
{
    for (int descriptor : changes) {
        Watch &watch = watches[size_t(descriptor)];
        watch.changed = false;
        const quint32 wanted = watch.wanted();
        if (wanted != watch.watched)
            watchAs(descriptor, wanted);
    }
    changes.clear();
}

void EpollEventDispatcher::watchAs(int descriptor, quint32 events)
{
    Watch &watch = watches[size_t(descriptor)];
    epoll_event event{};
    event.events = events;
    event.data.fd = descriptor;
    const int operation = events == 0 ? EPOLL_CTL_DEL : watch.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
    int result = epoll_ctl(epollFd, operation, descriptor, &event);
    // The kernel forgets a descriptor when it is closed, and a new one may come with its number.
    if (result < 0 && errno == ENOENT && events != 0)
        result = epoll_ctl(epollFd, EPOLL_CTL_ADD, descriptor, &event);
    else if (result < 0 && errno == EEXIST)
        result = epoll_ctl(epollFd, EPOLL_CTL_MOD, descriptor, &event);
    if (result < 0 && events != 0)
        qWarning("EpollEventDispatcher: cannot watch descriptor %d: %s", descriptor, std::strerror(errno));
    watch.watched = result == 0 ? events : 0;
}

void EpollEventDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int descriptor = int(notifier->socket());
    const int type = notifier->type();
    if (descriptor < 0)
        return;
    if (size_t(descriptor) >= watches.size())
        watches.resize(std::max(size_t(descriptor) + 1, watches.size() * 2));
    Watch &watch = watches[size_t(descriptor)];
    if (watch.wanted() == 0)
        watch.servedAt = 0; // watched afresh, as a new connection under this number: it goes first
    if (watch.notifiers[type] && watch.notifiers[type] != notifier)
        qWarning("EpollEventDispatcher: a second %s notifier for descriptor %d replaces the first",
                 typeName(type), descriptor);
    watch.notifiers[type] = notifier;
    watch.pending[type] = false;
    if (!watch.changed) {
        watch.changed = true;
        changes.push_back(descriptor);
    }
}

void EpollEventDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int descriptor = int(notifier->socket());
    const int type = notifier->type();
    if (descriptor < 0 || size_t(descriptor) >= watches.size())
        return;
    Watch &watch = watches[size_t(descriptor)];
    if (watch.notifiers[type] != notifier)
        return;
    watch.notifiers[type] = nullptr;
    watch.pending[type] = false;
    if (watch.wanted() == 0 && watch.watched != 0) {
        // Now, not before the next wait: the descriptor is usually closed next, and if a
        // duplicate kept it open the kernel would go on reporting it under this number.
        watchAs(descriptor, 0);
    } else if (!watch.changed) {
        watch.changed = true;
        changes.push_back(descriptor);
    }
}

void EpollEventDispatcher::registerTimer(int timerId, TimerInterval interval, Qt::TimerType timerType, QObject *object)
{
    timers.add(timerId, interval, timerType, object);
}

bool EpollEventDispatcher::unregisterTimer(int timerId)
{
    return timers.remove(timerId);
}

bool EpollEventDispatcher::unregisterTimers(QObject *object)
{
    return timers.removeAll(object);
}

QList<QAbstractEventDispatcher::TimerInfo> EpollEventDispatcher::registeredTimers(QObject *object) const
{
    return timers.timersOf(object);
}

int EpollEventDispatcher::remainingTime(int timerId)
{
    return timers.remainingMs(timerId);
}

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
bool EpollEventDispatcher::hasPendingEvents()
{
    return wakeUpPending.loadAcquire() != 0;
}

void EpollEventDispatcher::flush()
{
}
#endif

void EpollEventDispatcher::wakeUp()
{
    // Once is enough until the next pass begins.
    if (!wakeUpPending.testAndSetAcquire(0, 1))
        return;
    // The thread itself is not waiting now, and the flag keeps its next wait from blocking:
    // nothing to write, the common case of an event it posts to itself.
    if (QThread::currentThread() == thread())
        return;
    eventfd_write(wakeFd, 1);
}

void EpollEventDispatcher::interrupt()
{
    interrupted.storeRelaxed(1);
    wakeUp();
}
