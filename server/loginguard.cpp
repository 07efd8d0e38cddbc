// SPDX-License-Identifier: GPL-3.0-or-later
#include "loginguard.h"

#include "sessiontable.h"
#include "config/passwordhash.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// A peer that has not failed for this long starts afresh.
constexpr qint64 ForgetMs = 15 * 60 * 1000;
// Addresses with a failure on record; a bound against a peer that changes its address with
// every guess (each entry is a few dozen bytes).
constexpr int MaxPeers = 10000;

qint64 delayAfter(int failures)
{
    if (failures < LoginGuard::FreeFailures)
        return 0;
    const int doublings = std::min(failures - LoginGuard::FreeFailures, 16);
    return std::min(LoginGuard::FirstDelayMs << doublings, LoginGuard::MaxDelayMs);
}

}

LoginGuard::LoginGuard(QObject *parent)
    : QObject(parent)
{
    // Half the cores at most: the event loop keeps one for the clients that are logged in.
    pool.setMaxThreadCount(std::max(1, QThread::idealThreadCount() / 2));
    renewals.setMaxThreadCount(1);
}

LoginGuard::~LoginGuard()
{
    // A renewal not begun is only a save that keeps the older form; the one running is waited for.
    renewals.clear();
}

bool LoginGuard::isThrottled(const QHostAddress &peer) const
{
    const auto known = peers.constFind(peer.toString());
    return known != peers.constEnd()
        && (delayAfter(known->failures + known->pending) > 0 || known->nextSlot > Session::now());
}

qint64 LoginGuard::reserve(const QStringList &keys)
{
    const qint64 at = Session::now();
    qint64 slot = at;
    for (const QString &key : keys) {
        if (!peers.contains(key))
            makeRoom(at);
        const Peer &peer = peers[key];
        // Checks still running count as failures to be: parallel guesses queue like sequential ones.
        slot = std::max(slot, std::max(at, peer.nextSlot) + delayAfter(peer.failures + peer.pending));
    }
    while (!recentChecks.empty() && recentChecks.front() <= at - 1000)
        recentChecks.pop_front();
    if (int(recentChecks.size()) >= ServerRate) {
        slot = std::max(slot, serverNextSlot);
        serverNextSlot = slot + 1000 / ServerRate;
    }
    recentChecks.push_back(at);
    // Queued checks never wait past the bound; a peer's open connections bound how many it has.
    slot = std::min(slot, at + MaxWaitMs);
    for (const QString &key : keys) {
        Peer &peer = peers[key];
        ++peer.pending;
        peer.nextSlot = slot;
    }
    return slot - at;
}

void LoginGuard::record(const QStringList &keys, bool ok, bool checked)
{
    for (const QString &key : keys) {
        const auto known = peers.find(key);
        if (known == peers.end())
            continue;
        --known->pending;
        if (checked) {
            if (ok) {
                forgive(*known);
            } else {
                ++known->failures;
                known->lastFailure = Session::now();
            }
        }
        if (known->pending == 0 && known->failures == 0)
            peers.erase(known);
    }
}

void LoginGuard::succeeded(const QHostAddress &peer, const QString &user)
{
    if (peers.isEmpty())
        return;
    for (const QString &key : keysOf(peer, user)) {
        const auto known = peers.find(key);
        if (known == peers.end())
            continue;
        forgive(*known);
        if (known->pending == 0)
            peers.erase(known);
    }
}

QStringList LoginGuard::keysOf(const QHostAddress &peer, const QString &user)
{
    QStringList keys{peer.toString()};
    if (!user.isEmpty())
        keys << QLatin1Char('\n') + user; // no address text holds a line break
    return keys;
}

void LoginGuard::forgive(Peer &peer)
{
    peer.failures = 0;
    peer.nextSlot = 0;
    for (QTimer *timer : qAsConst(peer.waiting))
        timer->start(0);
}

void LoginGuard::verify(const QHostAddress &peer, const QString &user, const QString &stored,
                        const QString &presented, QObject *context, const std::function<void(bool)> &done)
{
    const QStringList keys = keysOf(peer, user);
    const qint64 wait = reserve(keys);
    const QPointer<QObject> requester(context);
    const auto check = [this, keys, stored, presented, requester, done] {
        if (!requester) {
            record(keys, false, false);
            return;
        }
        // The pool sees only the two texts; the requester and the callback stay on the event
        // loop, where the watcher hands the answer back and they can be looked at safely.
        auto *watcher = new QFutureWatcher<bool>(this);
        connect(watcher, &QFutureWatcher<bool>::finished, this, [this, keys, stored, presented, requester, done, watcher] {
            watcher->deleteLater();
            const bool ok = watcher->result();
            record(keys, ok, true);
            if (ok) // renew() itself leaves a form of today's rounds, or one renewed before, alone
                renewals.start([stored, presented] { PasswordHash::renew(stored, presented); });
            if (requester)
                done(ok);
        });
        watcher->setFuture(QtConcurrent::run(&pool, PasswordHash::matches, stored, presented));
    };
    if (wait == 0) {
        check();
        return;
    }
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer); // the wait is what the peer is promised, not less
    const QString key = keys.first();
    connect(timer, &QTimer::timeout, this, [this, key, timer, check] {
        peers[key].waiting.removeOne(timer);
        timer->deleteLater();
        check();
    });
    peers[key].waiting << timer;
    timer->start(int(wait));
}

void LoginGuard::forgetOld(qint64 nowMs)
{
    for (auto it = peers.begin(); it != peers.end();) {
        if (it->pending == 0 && nowMs - it->lastFailure > ForgetMs)
            it = peers.erase(it);
        else
            ++it;
    }
}

void LoginGuard::makeRoom(qint64 nowMs)
{
    if (peers.size() < MaxPeers)
        return;
    forgetOld(nowMs);
    // Still full of recent failures: the one that failed longest ago goes.
    auto oldest = peers.end();
    for (auto it = peers.begin(); it != peers.end(); ++it) {
        if (it->pending == 0 && (oldest == peers.end() || it->lastFailure < oldest->lastFailure))
            oldest = it;
    }
    if (peers.size() >= MaxPeers && oldest != peers.end())
        peers.erase(oldest);
}
