// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessiontable.h"

#include "config/configuration.h"

#include <QRandomGenerator>

#include <cerrno>

#include <sys/random.h>

namespace {

constexpr int CheckIntervalMs = 60000;

// Idle sessions that never logged in, in the order they give way when their budget is spent.
int evictionRank(const Session *session)
{
    return session->returned ? 1 : 0;
}

}

SessionTable::SessionTable(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(CheckIntervalMs);
    connect(timer, &QTimer::timeout, this, &SessionTable::checkSessions);
}

SessionTable::~SessionTable() = default;

Session *SessionTable::getSession(const QByteArray &id)
{
    Session *session = store.find(id);
    if (!session && issued.take(id.constData(), id.size())) {
        // In its place: the table holds as many as before.
        session = store.insert(id.constData(), id.size());
        session->connections = 0; // found again, as an idle session would be
    }
    if (session)
        session->active = true;
    return session;
}

void SessionTable::release(Session *session)
{
    session->end();
    if (session->active || session->returned || !session->holdsNothing())
        return;
    if (issued.append(session->idData(), session->idLength(), session->lastTime))
        store.remove(session);
}

bool SessionTable::contains(const QByteArray &id) const
{
    return holds(id.constData(), id.size());
}

bool SessionTable::holds(const char *id, int size) const
{
    return store.find(id, size) || issued.contains(id, size);
}

Session *SessionTable::attach(const QList<QByteArray> &ids)
{
    for (const QByteArray &id : ids) {
        if (Session *session = getSession(id)) {
            ++session->connections;
            session->returned = true;
            store.dropUnreturned(session);
            return session;
        }
    }
    char digits[IdDigits];
    makeFreshId(digits);
    makeRoom();
    Session *session = store.insert(digits, IdDigits);
    store.appendUnreturned(session);
    return session;
}

Session *SessionTable::renewed(Session *old, const QByteArray &grant)
{
    char digits[IdDigits];
    makeFreshId(digits);
    // Room first: the old session is in use, so it stays.
    makeLoginRoom();
    Session *session = store.insert(digits, IdDigits);
    ++loggedIn;
    session->showHidden = old->showHidden;
    session->sortMode = old->sortMode;
    session->page = old->page;
    session->itemsPerPage = old->itemsPerPage;
    session->message = old->message;
    session->loginGrant = grant;
    session->returned = true; // the browser that logged in keeps cookies
    old->logOut();
    return session;
}

Session *SessionTable::insert(const QByteArray &id)
{
    makeRoom();
    return store.insert(id.constData(), id.size());
}

void SessionTable::makeRoom()
{
    // Numbers alone go first, as they hold nothing. Active sessions never give way, so with all
    // of them in use the table grows by one: their number is bounded by the open connections.
    while (size() - loggedIn >= capacity && !issued.dropOldest() && !dropOldestUnreturned()) {
        Session *oldest = nullptr;
        store.forEach([&oldest](Session *session) {
            if (session->active || session->isLoggedIn())
                return;
            if (!oldest || evictionRank(session) < evictionRank(oldest)
                || (evictionRank(session) == evictionRank(oldest) && session->lastTime < oldest->lastTime))
                oldest = session;
        });
        if (!oldest)
            return;
        store.remove(oldest);
    }
}

void SessionTable::makeLoginRoom()
{
    loggedIn = countLoggedIn();
    while (loggedIn >= loginCapacity) {
        Session *oldest = nullptr;
        store.forEach([&oldest](Session *session) {
            if (!session->active && session->isLoggedIn() && (!oldest || session->lastTime < oldest->lastTime))
                oldest = session;
        });
        if (!oldest)
            return;
        store.remove(oldest);
        --loggedIn;
    }
}

int SessionTable::countLoggedIn() const
{
    int n = 0;
    store.forEach([&n](const Session *session) { n += session->isLoggedIn() ? 1 : 0; });
    return n;
}

bool SessionTable::dropOldestUnreturned()
{
    // Those in use go to the end: a request still holds them. Each is passed over once.
    Session *firstInUse = nullptr;
    while (Session *session = store.oldestUnreturned()) {
        if (session == firstInUse)
            return false;
        if (session->returned || session->isLoggedIn()) {
            store.dropUnreturned(session);
            continue;
        }
        if (session->active) {
            if (!firstInUse)
                firstInUse = session;
            store.moveUnreturnedToBack(session);
            continue;
        }
        store.remove(session);
        return true;
    }
    return false;
}

quint32 SessionTable::randomWord()
{
    if (randomUsed == int(std::size(randomWords))) {
        // The kernel's generator fills a batch in one call; Qt's system generator asks the CPU
        // for every word, which on many machines costs far more.
        char *at = reinterpret_cast<char *>(randomWords);
        size_t left = sizeof randomWords;
        while (left > 0) {
            const ssize_t n = ::getrandom(at, left, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                QRandomGenerator::system()->fillRange(randomWords);
                break;
            }
            at += n;
            left -= size_t(n);
        }
        randomUsed = 0;
    }
    return randomWords[randomUsed++];
}

void SessionTable::makeFreshId(char (&digits)[IdDigits])
{
    static constexpr char Pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                    "8081828384858687888990919293949596979899";
    for (;;) {
        // A word below 4 * 10^9 gives 9 uniform digits, written two at a time from the right.
        int n = 0;
        while (n < IdDigits) {
            const quint32 word = randomWord();
            if (word >= 4000000000u)
                continue;
            quint32 value = word % 1000000000u;
            char nine[9];
            for (int k = 7; k >= 1; k -= 2, value /= 100) {
                nine[k] = Pairs[2 * (value % 100)];
                nine[k + 1] = Pairs[2 * (value % 100) + 1];
            }
            nine[0] = char('0' + value);
            const int take = std::min(9, IdDigits - n);
            std::copy(nine, nine + take, digits + n);
            n += take;
        }
        if (digits[0] != '0' && !holds(digits, IdDigits))
            return;
    }
}

QByteArray SessionTable::freshId()
{
    char digits[IdDigits];
    makeFreshId(digits);
    return QByteArray(digits, IdDigits);
}

void SessionTable::configurationChanged(const Configuration *conf)
{
    lifetime = conf->lifetime;
}

void SessionTable::startTimer()
{
    if (!timer->isActive())
        timer->start();
}

void SessionTable::stopTimer()
{
    timer->stop();
}

void SessionTable::expireIdle(qint64 nowMs)
{
    const qint64 limit = qint64(lifetime) * 1000;
    store.removeIf([nowMs, limit](const Session *session) {
        return !session->active && nowMs - session->lastTime > limit;
    });
    issued.dropIdleSince(nowMs - limit);
    loggedIn = countLoggedIn();
    guard.forgetOld(nowMs);
}

void SessionTable::checkSessions()
{
    expireIdle(Session::now());
    startTimer();
}
