#ifndef REQUESTQUEUE_H
#define REQUESTQUEUE_H

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class ServerThread;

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
    void add(ServerThread *worker, bool first);

private:
    void serveTurn();

    QList<QPointer<ServerThread>> firstRequests;
    QList<QPointer<ServerThread>> laterRequests;
    QTimer nextTurn;
};

#endif
