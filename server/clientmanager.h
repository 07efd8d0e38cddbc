#ifndef CLIENTMANAGER_H
#define CLIENTMANAGER_H

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class Configuration;
class QNetworkCookie;

// The state a browser keeps on the server between requests, found by its "ID" cookie.
class ClientData
{
public:
    explicit ClientData(int id);

    // Milliseconds of a monotonic clock: idle times are durations, whatever the time of day does.
    static qint64 now();

    // One connection stops using the session; when it was the last, the session becomes idle.
    void end();
    bool operator==(const ClientData *other) const { return other && other->id == id; }

    bool active = true;
    bool showHidden = true;
    QString password;
    int sortMode = 0;
    int id;
    int page = 0;
    int itemsPerPage = 24;
    qint64 lastTime = 0; // now() when the session last became idle
    QByteArray message;
    // Connections attached to the session (a browser opens several with one cookie): it may
    // expire only when none is left, or an open connection would keep a deleted session.
    int connections = 1;
};

// The session table of one server; idle sessions older than the profile's lifetime expire.
class ClientManager : public QObject
{
    Q_OBJECT
public:
    explicit ClientManager(QObject *parent = nullptr);
    ~ClientManager() override;

    ClientData *getSession(int id);
    // The session of an "ID" cookie for a connection that attaches it: each call counts one
    // more connection, which ends its use with ClientData::end().
    ClientData *getClientData(const QNetworkCookie *cookie);
    // A random positive number that no session of the table has.
    int freshId() const;
    void configurationChanged(const Configuration *conf);
    void startTimer();
    void stopTimer();
    // Removes the sessions idle for more than the lifetime at the monotonic time `nowMs`.
    void expireIdle(qint64 nowMs);

    int lifetime = 600;
    QList<ClientData *> sessions;

public slots:
    void checkSessions();

private:
    QTimer *timer;
};

#endif
