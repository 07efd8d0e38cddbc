#include "clientmanager.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <cerrno>
#include <chrono>

#include <sys/random.h>

namespace {

constexpr int CheckIntervalMs = 60000;
// 38 decimal digits, the first not 0: log2(9 * 10^37) = 126.2 random bits.
constexpr int IdDigits = 38;
constexpr int TokenBytes = 16;
// The Java client picks its token up the moment its page is opened and uses it with every
// request; one left unused this long has leaked or been forgotten.
constexpr qint64 TokenIdleMs = 10 * 60 * 1000;

// Idle sessions in the order they give way when the table is full.
int evictionRank(const ClientData *session)
{
    if (session->isLoggedIn())
        return 2;
    return session->returned ? 1 : 0;
}

}

ClientData::ClientData(const QByteArray &id)
    : id(id)
{
}

qint64 ClientData::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray ClientData::grantFor(const QString &stored)
{
    return QCryptographicHash::hash(QByteArrayLiteral("tarvolin session grant:") + stored.toUtf8(), QCryptographicHash::Sha256);
}

void ClientData::end()
{
    if (connections > 0)
        --connections;
    if (connections > 0)
        return;
    active = false;
    lastTime = now();
}

bool ClientData::isLoggedIn(const QString &storedPassword) const
{
    return isLoggedIn() && PasswordHash::constantTimeEqual(loginGrant, grantFor(storedPassword));
}

void ClientData::logOut()
{
    loginGrant.clear();
    token.clear();
    tokenGrant.clear();
}

QByteArray ClientData::clientToken(const QByteArray &grant)
{
    if (token.isEmpty() || tokenGrant != grant || now() - tokenUsed > TokenIdleMs) {
        quint32 words[TokenBytes / sizeof(quint32)];
        QRandomGenerator::system()->fillRange(words);
        token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
        tokenGrant = grant;
    }
    tokenUsed = now();
    return token;
}

bool ClientData::takesToken(const QByteArray &presented)
{
    if (token.isEmpty() || !PasswordHash::constantTimeEqual(token, presented) || now() - tokenUsed > TokenIdleMs)
        return false;
    tokenUsed = now();
    return true;
}

ClientManager::ClientManager(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    timer->setInterval(CheckIntervalMs);
    connect(timer, &QTimer::timeout, this, &ClientManager::checkSessions);
}

ClientManager::~ClientManager()
{
    qDeleteAll(sessions);
}

ClientData *ClientManager::getSession(const QByteArray &id)
{
    ClientData *session = sessions.value(id);
    if (session)
        session->active = true;
    return session;
}

ClientData *ClientManager::attach(const QList<QByteArray> &ids)
{
    for (const QByteArray &id : ids) {
        if (ClientData *session = getSession(id)) {
            ++session->connections;
            session->returned = true;
            return session;
        }
    }
    ClientData *session = added(new ClientData(freshId()));
    unreturned.push_back(session->id);
    // Numbers that left the table meanwhile are forgotten in passing, so the list stays bounded.
    if (unreturned.size() > 2 * size_t(std::max(capacity, 1))) {
        unreturned.erase(std::remove_if(unreturned.begin(), unreturned.end(),
                                        [this](const QByteArray &id) {
                                            const ClientData *known = sessions.value(id);
                                            return !known || known->returned;
                                        }),
                         unreturned.end());
    }
    return session;
}

ClientData *ClientManager::renewed(ClientData *old, const QByteArray &grant)
{
    auto *session = new ClientData(freshId());
    session->showHidden = old->showHidden;
    session->sortMode = old->sortMode;
    session->page = old->page;
    session->itemsPerPage = old->itemsPerPage;
    session->message = old->message;
    session->loginGrant = grant;
    session->returned = true; // the browser that logged in keeps cookies
    old->logOut();
    return added(session);
}

ClientData *ClientManager::added(ClientData *session)
{
    makeRoom();
    sessions.insert(session->id, session);
    return session;
}

void ClientManager::makeRoom()
{
    // Active sessions never give way, so with all of them in use the table grows by one: their
    // number is bounded by the open connections.
    while (sessions.size() >= capacity && !dropOldestUnreturned()) {
        ClientData *oldest = nullptr;
        for (ClientData *session : qAsConst(sessions)) {
            if (session->active)
                continue;
            if (!oldest || evictionRank(session) < evictionRank(oldest)
                || (evictionRank(session) == evictionRank(oldest) && session->lastTime < oldest->lastTime))
                oldest = session;
        }
        if (!oldest)
            return;
        sessions.remove(oldest->id);
        delete oldest;
    }
}

bool ClientManager::dropOldestUnreturned()
{
    // Those in use go to the end: a request still holds them.
    for (size_t inUse = 0; !unreturned.empty() && inUse < unreturned.size();) {
        const QByteArray id = unreturned.front();
        unreturned.pop_front();
        ClientData *session = sessions.value(id);
        if (!session || session->returned || session->isLoggedIn())
            continue;
        if (session->active) {
            unreturned.push_back(id);
            ++inUse;
            continue;
        }
        sessions.remove(id);
        delete session;
        return true;
    }
    return false;
}

quint32 ClientManager::randomWord()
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

QByteArray ClientManager::freshId()
{
    for (;;) {
        // A word below 4 * 10^9 gives 9 uniform digits.
        char digits[IdDigits + 9];
        int n = 0;
        while (n < IdDigits) {
            const quint32 word = randomWord();
            if (word >= 4000000000u)
                continue;
            quint32 value = word % 1000000000u;
            for (int k = 8; k >= 0; --k, value /= 10)
                digits[n + k] = char('0' + value % 10);
            n += 9;
        }
        if (digits[0] == '0')
            continue;
        const QByteArray id(digits, IdDigits);
        if (!sessions.contains(id))
            return id;
    }
}

void ClientManager::configurationChanged(const Configuration *conf)
{
    lifetime = conf->lifetime;
}

void ClientManager::startTimer()
{
    if (!timer->isActive())
        timer->start();
}

void ClientManager::stopTimer()
{
    timer->stop();
}

void ClientManager::expireIdle(qint64 nowMs)
{
    const qint64 limit = qint64(lifetime) * 1000;
    for (auto it = sessions.begin(); it != sessions.end();) {
        ClientData *session = *it;
        if (!session->active && nowMs - session->lastTime > limit) {
            it = sessions.erase(it);
            delete session;
        } else {
            ++it;
        }
    }
    guard.forgetOld(nowMs);
}

void ClientManager::checkSessions()
{
    expireIdle(ClientData::now());
    startTimer();
}
