#ifndef CLIENTMANAGER_H
#define CLIENTMANAGER_H

#include "loginguard.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <iterator>

class Configuration;

// The state a browser keeps on the server between requests, found by its "ID" cookie.
class ClientData
{
public:
    explicit ClientData(const QByteArray &id);

    // Milliseconds of a monotonic clock: idle times are durations, whatever the time of day does.
    static qint64 now();
    // What a session keeps of a stored password or users entry it was let in by: a digest, so
    // neither the typed password nor the stored form sits in the session, and a changed profile
    // no longer matches.
    static QByteArray grantFor(const QString &stored);

    // One request stops using the session; when it was the last, the session becomes idle.
    void end();
    bool operator==(const ClientData *other) const { return other && other->id == id; }

    bool isLoggedIn(const QString &storedPassword) const;
    bool isLoggedIn() const { return !loginGrant.isEmpty(); }
    void logOut();
    // The token the Java client sends back in place of the Basic credentials `grant` stands for.
    // A token in use is kept: pages opened one after another start clients that all work.
    QByteArray clientToken(const QByteArray &grant);
    // Whether `token` is this session's token and still alive; a use keeps it alive.
    bool takesToken(const QByteArray &token);

    bool active = true;
    bool showHidden = true;
    QByteArray loginGrant; // grantFor() of the profile password the login matched; empty: not logged in
    int sortMode = 0;
    QByteArray id; // the session number, in decimal: the value of the "ID" cookie
    int page = 0;
    int itemsPerPage = 24;
    qint64 lastTime = 0; // now() when the session last became idle
    QByteArray message;
    // Requests using the session (several connections of a browser at once): it may expire or
    // give way to another only when none is left, or a request would keep a deleted session.
    int connections = 1;
    // A browser returned the number: the session is more than a number handed to a client that
    // keeps no cookies.
    bool returned = false;

    QByteArray token;
    QByteArray tokenGrant; // grantFor() of the users entry the page that got the token was let in by
    qint64 tokenUsed = 0;
};

// The session table of one server: it hands out the session numbers, knows only the numbers it
// handed out, and holds a bounded number of sessions. Idle sessions older than the profile's
// lifetime expire; when the table is full, the longest idle session gives way, one whose number
// never came back before one a browser uses, and a logged-in one last.
class ClientManager : public QObject
{
    Q_OBJECT
public:
    // Far more browsers than a handheld serves at once; each session is a few hundred bytes.
    static constexpr int DefaultCapacity = 4096;

    explicit ClientManager(QObject *parent = nullptr);
    ~ClientManager() override;

    // The session of the number `id`, marked active again; null for a number the table does not hold.
    ClientData *getSession(const QByteArray &id);
    // The session a request with the "ID" cookie values `ids` uses (the first the table knows);
    // a fresh one under a new number when it knows none. Each call counts one more request,
    // which ends its use with ClientData::end().
    ClientData *attach(const QList<QByteArray> &ids);
    // After a successful login: a fresh number for the browser's state, logged in with `grant`,
    // used by the calling request; the old number keeps nothing of the login, so a number that
    // someone else planted or saw before the login lets nobody in.
    ClientData *renewed(ClientData *old, const QByteArray &grant);
    // A new session number: at least 122 random bits of the system's source, in decimal.
    QByteArray freshId();
    void configurationChanged(const Configuration *conf);
    void startTimer();
    void stopTimer();
    // Removes the sessions idle for more than the lifetime at the monotonic time `nowMs`.
    void expireIdle(qint64 nowMs);
    LoginGuard &loginGuard() { return guard; }

    int lifetime = 600;
    int capacity = DefaultCapacity;
    QHash<QByteArray, ClientData *> sessions;

public slots:
    void checkSessions();

private:
    ClientData *added(ClientData *session);
    void makeRoom();
    // Removes the idle session that never came back and was handed out first; false when none is.
    bool dropOldestUnreturned();

    // The next word of the system's random source. Read in batches: a client that keeps no
    // cookies gets a fresh number with every answer, and one read of the source per number
    // cost more than the rest of a small request.
    quint32 randomWord();

    QTimer *timer;
    quint32 randomWords[256];
    int randomUsed = std::size(randomWords); // all used: the next word reads a batch
    // The numbers handed out and not (yet) returned, oldest first: clients that keep no cookies
    // (curl, many WebDAV clients) fill the table with them, so they must give way in constant time.
    std::deque<QByteArray> unreturned;
    LoginGuard guard;
};

#endif
