#include "clientmanager.h"

#include "config/configuration.h"

#include <QNetworkCookie>
#include <QRandomGenerator>

#include <chrono>

namespace {
constexpr int CheckIntervalMs = 60000;
}

ClientData::ClientData(int id)
    : id(id)
{
}

qint64 ClientData::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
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

ClientData *ClientManager::getSession(int id)
{
    for (ClientData *session : qAsConst(sessions)) {
        if (session->id == id) {
            session->active = true;
            return session;
        }
    }
    return nullptr;
}

ClientData *ClientManager::getClientData(const QNetworkCookie *cookie)
{
    if (!cookie)
        return nullptr;
    const int id = cookie->value().toInt(); // not a number: session 0
    if (ClientData *session = getSession(id)) {
        ++session->connections;
        return session;
    }
    sessions.append(new ClientData(id));
    return sessions.last();
}

int ClientManager::freshId() const
{
    for (;;) {
        const int id = int(QRandomGenerator::system()->bounded(1u, 0x80000000u));
        const bool taken = std::any_of(sessions.cbegin(), sessions.cend(),
                                       [id](const ClientData *s) { return s->id == id; });
        if (!taken)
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
}

void ClientManager::checkSessions()
{
    expireIdle(ClientData::now());
    startTimer();
}
