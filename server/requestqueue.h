// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REQUESTQUEUE_H
#define REQUESTQUEUE_H

#include "localclock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <functional>

class Connection;

// The requests of one server whose headers are complete, served in turns of a few milliseconds.
// Between turns the event loop takes in new connections and their headers, and a connection's
// first request goes before the further ones of connections served already: with every other
// connection busy, a new client waits one turn, not one reply for each of the others.
class RequestQueue : public QObject
{
    Q_OBJECT
public:
    explicit RequestQueue(QObject *parent = nullptr);

    // The worker's channel holds a complete header; `first`: the first of its connection.
    void add(Connection *worker, bool first);
    // The rest of an exchange whose reply waited for other work (a folder walk that has ended):
    // served as a further request of its connection, and dropped when `context` has gone.
    void add(QObject *context, std::function<void()> step);

    // The threads of the server's folder walks (FolderWalk), which end with the server.
    QThreadPool &walkThreads() { return walks; }
    // Runs `start`, which hands a walk of `client` to walkThreads(), now or once there is room:
    // a long walk (a search, a recursive copy or removal) waits while its client runs another
    // long one, and while the others of all clients leave no thread for the walks of one folder
    // (listings), which are never held back.
    void startWalk(const QHostAddress &client, bool isLong, std::function<void()> start);
    // A walk that startWalk() started has ended, from any thread.
    void walkEnded(const QHostAddress &client, bool isLong);
    // Where the requests taken in get their time stamps.
    LocalClock &clock() { return localClock; }

private:
    struct Step
    {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    // Runs `run` now when no other request waits; whether it did.
    template <class Run>
    bool servedAtOnce(const Run &run);
    void enqueue(Step step, bool first);
    void serveTurn();

    QList<Step> firstRequests;
    QList<Step> laterRequests;
    QTimer nextTurn;
    bool inTurn = false; // a request is being served: the next one waits for its turn
    struct WaitingWalk
    {
        QHostAddress client;
        std::function<void()> start;
    };
    bool roomForLongWalk(const QHostAddress &client) const;

    QThreadPool walks;
    QHash<QHostAddress, int> longWalksOf; // the long walks running, by client
    int longWalks = 0;
    QList<WaitingWalk> waitingWalks; // long walks in the order they came
    LocalClock localClock;
};

#endif
