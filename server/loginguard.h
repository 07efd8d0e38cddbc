// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOGINGUARD_H
#define LOGINGUARD_H

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>

// Checks the passwords that requests of one server present without holding up its other
// clients: the hashing runs on a thread pool, and a peer address that keeps failing waits
// longer and longer before each of its next checks (which costs it a timer, and nobody else
// anything); so does a user name that keeps failing, from whatever addresses. A peer's checks
// wait their turn whatever their outcome, so a guess answered at once can never tell that it
// was right. Guesses spread over many addresses meet a wait for the whole server: past a rate
// of checks a second, every further check waits for its own slot. A check waits, but is never
// refused: the right password gets in once its wait is over.
class QTimer;

class LoginGuard : public QObject
{
    Q_OBJECT
public:
    // A mistyped password or two cost nothing; from then on each failure doubles the wait.
    static constexpr int FreeFailures = 3;
    static constexpr qint64 FirstDelayMs = 1000;
    static constexpr qint64 MaxDelayMs = 60000;
    // The longest any check waits, however many are queued before it.
    static constexpr qint64 MaxWaitMs = 2 * MaxDelayMs;
    // Checks a second of the whole server before each further one waits its slot: far more
    // than people logging in type, far less than a guesser with many addresses sends.
    static constexpr int ServerRate = 10;

    explicit LoginGuard(QObject *parent = nullptr);
    ~LoginGuard() override;

    // Whether a check for `peer` would wait now.
    bool isThrottled(const QHostAddress &peer) const;
    // Checks `presented` against the `stored` password (PasswordHash::matches) for a request of
    // `peer` naming the user `user` (empty without a name) when its turn comes. `done` gets the
    // outcome on the event loop, unless `context` is gone by then; a check whose context went
    // before it ran is not made.
    void verify(const QHostAddress &peer, const QString &user, const QString &stored, const QString &presented,
                QObject *context, const std::function<void(bool)> &done);
    // A request of `peer` for `user` got in with a password checked at once (one verified
    // before): the failures of both are forgiven, as after a check that matched.
    void succeeded(const QHostAddress &peer, const QString &user);
    // Forgets the peers that have nothing waiting and failed last long before `nowMs`, a time
    // of the session clock (ClientData::now()).
    void forgetOld(qint64 nowMs);

private:
    struct Peer
    {
        int failures = 0;
        int pending = 0;       // checks reserved and not yet done
        qint64 nextSlot = 0;   // when the last reserved check runs
        qint64 lastFailure = 0;
        QList<QTimer *> waiting; // the reserved checks not yet started
    };

    // The keys of the peer and user a check counts for, the peer's first.
    static QStringList keysOf(const QHostAddress &peer, const QString &user);
    // Reserves the next check of the peer and user `keys`; how long it waits.
    qint64 reserve(const QStringList &keys);
    void record(const QStringList &keys, bool ok, bool checked);
    // After a success the peer's waiting checks start at once: they waited only for the checks
    // that were running (a client's first requests come in parallel).
    void forgive(Peer &peer);
    void makeRoom(qint64 nowMs);

    // Peer addresses, and user names under a key no address text can take.
    QHash<QString, Peer> peers;
    std::deque<qint64> recentChecks; // when the checks of the last second were asked for
    qint64 serverNextSlot = 0;       // the next free slot once the rate is passed
    // Declared last, so it is destroyed first: its destructor waits for the running checks,
    // whose outcomes are then posted to a guard that still exists.
    QThreadPool pool;
    // Where a weaker stored form that matched is derived again at today's rounds: apart from
    // the checks, so renewing never holds one up.
    QThreadPool renewals;
};

#endif
