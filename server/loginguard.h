#ifndef LOGINGUARD_H
#define LOGINGUARD_H

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <functional>

// Checks the passwords that requests of one server present without holding up its other
// clients: the hashing runs on a thread pool, and a peer address that keeps failing waits
// longer and longer before each of its next checks (which costs it a timer, and nobody else
// anything). A peer's checks wait their turn whatever their outcome, so a guess answered at
// once can never tell that it was right.
class QTimer;

class LoginGuard : public QObject
{
    Q_OBJECT
public:
    // A mistyped password or two cost nothing; from then on each failure doubles the wait.
    static constexpr int FreeFailures = 3;
    static constexpr qint64 FirstDelayMs = 1000;
    static constexpr qint64 MaxDelayMs = 60000;
    // A check that would wait longer is not made: the request is refused at once, so a peer
    // cannot hold connections for hours with one guess each.
    static constexpr qint64 MaxWaitMs = 2 * MaxDelayMs;

    explicit LoginGuard(QObject *parent = nullptr);
    ~LoginGuard() override;

    // Whether a check for `peer` would wait now.
    bool isThrottled(const QHostAddress &peer) const;
    // Checks `presented` against the `stored` password (PasswordHash::matches) for a request of
    // `peer` when the peer's turn comes. `done` gets the outcome on the event loop, unless
    // `context` is gone by then; a check whose context went before it ran is not made, and one
    // that would have to wait more than MaxWaitMs is refused without being made.
    void verify(const QHostAddress &peer, const QString &stored, const QString &presented, QObject *context,
                const std::function<void(bool)> &done);
    // A request of `peer` got in with a password checked at once (one verified before): its
    // failures are forgiven, as after a check that matched.
    void succeeded(const QHostAddress &peer);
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

    // Reserves the peer's next check; how long it has to wait, -1 when it is not to be made.
    qint64 reserve(const QString &peer);
    void record(const QString &peer, bool ok, bool checked);
    // After a success the peer's waiting checks start at once: they waited only for the checks
    // that were running (a client's first requests come in parallel).
    void forgive(Peer &peer);
    void makeRoom(qint64 nowMs);

    QHash<QString, Peer> peers;
    // Declared last, so it is destroyed first: its destructor waits for the running checks,
    // whose outcomes are then posted to a guard that still exists.
    QThreadPool pool;
};

#endif
