#include "requestqueue.h"

#include "serverthread.h"

namespace {

// Long enough that a turn serves many small requests, short against the tenth of a second
// within which a person expects an answer to start.
constexpr qint64 TurnMs = 5;

}

RequestQueue::RequestQueue(QObject *parent)
    : QObject(parent)
{
    nextTurn.setSingleShot(true);
    nextTurn.setInterval(0);
    connect(&nextTurn, &QTimer::timeout, this, &RequestQueue::serveTurn);
}

void RequestQueue::add(ServerThread *worker, bool first)
{
    (first ? firstRequests : laterRequests).append(worker);
    if (!nextTurn.isActive())
        nextTurn.start();
}

void RequestQueue::serveTurn()
{
    QElapsedTimer turn;
    turn.start();
    while (!firstRequests.isEmpty() || !laterRequests.isEmpty()) {
        // A worker whose connection went while it waited is gone from here too.
        const QPointer<ServerThread> worker =
            (!firstRequests.isEmpty() ? firstRequests : laterRequests).takeFirst();
        if (worker)
            worker->readyRead();
        if (turn.elapsed() >= TurnMs)
            break;
    }
    if (!firstRequests.isEmpty() || !laterRequests.isEmpty())
        nextTurn.start();
}
