// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SESSIONTABLE_H
#define SESSIONTABLE_H

#include "session.h"
#include "issuednumbers.h"
#include "loginguard.h"
#include "sessionstore.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QObject>
#include <QTimer>

#include <iterator>

class Configuration;

// The session table of one server: it hands out the session numbers, knows only the numbers it
// handed out, and holds a bounded number of sessions. Idle sessions older than the profile's
// lifetime expire. Sessions that never logged in have a budget of their own: when it is spent,
// the longest idle of them gives way, one whose number never came back before one a browser
// uses. A logged-in session never gives way to them, only to another login once the logged-in
// ones have spent theirs, so clients that anybody can open cannot log anybody out.
class SessionTable : public QObject
{
    Q_OBJECT
public:
    // Far more browsers than a handheld serves at once; each session is a few hundred bytes.
    static constexpr int DefaultCapacity = 4096;

    explicit SessionTable(QObject *parent = nullptr);
    ~SessionTable() override;

    // The session of the number `id`, marked active again; null for a number the table does not hold.
    Session *getSession(const QByteArray &id);
    // A request stops using `session` (Session::end()). A session that became idle holding
    // nothing, under a number no browser has returned, is kept as its number alone.
    void release(Session *session);
    // The session a request with the "ID" cookie values `ids` uses (the first the table knows);
    // a fresh one under a new number when it knows none. Each call counts one more request,
    // which ends its use with Session::end().
    Session *attach(const QList<QByteArray> &ids);
    // After a successful login: a fresh number for the browser's state, logged in with `grant`,
    // used by the calling request; the old number keeps nothing of the login, so a number that
    // someone else planted or saw before the login lets nobody in.
    Session *renewed(Session *old, const QByteArray &grant);
    // A new session number: at least 122 random bits of the system's source, in decimal.
    QByteArray freshId();
    // Enters a session of the number `id`, which the table does not hold, in its initial state.
    Session *insert(const QByteArray &id);
    // The session of the number `id`, as it is; null for a number the table does not hold, or
    // holds as a number alone.
    Session *find(const QByteArray &id) const { return store.find(id); }
    bool contains(const QByteArray &id) const;
    int size() const { return store.size() + issued.size(); }
    // The numbers the table holds, in no order.
    QByteArrayList ids() const { return store.ids() + issued.ids(); }
    void configurationChanged(const Configuration *conf);
    void startTimer();
    void stopTimer();
    // Removes the sessions idle for more than the lifetime at the monotonic time `nowMs`.
    void expireIdle(qint64 nowMs);
    LoginGuard &loginGuard() { return guard; }

    int lifetime = 600;
    int capacity = DefaultCapacity; // sessions and numbers that are not logged in
    int loginCapacity = DefaultCapacity; // logged-in sessions

public slots:
    void checkSessions();

private:
    // 38 decimal digits, the first not 0: log2(9 * 10^37) = 126.2 random bits.
    static constexpr int IdDigits = Session::MaxIdSize;
    void makeFreshId(char (&digits)[IdDigits]);
    void makeRoom();
    // Room for one more logged-in session, made among the logged-in ones alone.
    void makeLoginRoom();
    int countLoggedIn() const;
    // Removes the idle session that never came back and was handed out first; false when none is.
    bool dropOldestUnreturned();
    bool holds(const char *id, int size) const;

    // The next word of the system's random source. Read in batches: a client that keeps no
    // cookies gets a fresh number with every answer, and one read of the source per number
    // cost more than the rest of a small request.
    quint32 randomWord();

    QTimer *timer;
    quint32 randomWords[256];
    int randomUsed = std::size(randomWords); // all used: the next word reads a batch
    // Clients that keep no cookies (curl, many WebDAV clients) fill the table with numbers they
    // never return; the store keeps those oldest first, so they give way in constant time.
    SessionStore store;
    IssuedNumbers issued;
    // The logged-in sessions as last counted (at each login and each expiry pass), which the
    // budget of the others leaves out. Off by a logout or two between counts at most, which lets
    // the others have a session or two more or less, never a logged-in one go for them.
    int loggedIn = 0;
    LoginGuard guard;
};

#endif
