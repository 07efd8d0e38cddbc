// SPDX-License-Identifier: GPL-3.0-or-later
#include "clientnotice.h"

#include "server/webserver.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"

// Turns the list's item changes into bookkeeping per server: entryChanged opens or drops a
// server's address set and hooks its connection signal once, and connectionFrom emits
// firstConnection for an address not yet in that set.
ClientNotice::ClientNotice(ListenPanel *list)
    : QObject(list)
{
    connect(list, &ListenPanel::itemChanged, this, &ClientNotice::entryChanged);
}

void ClientNotice::entryChanged(ListenEntry *item)
{
    const WebServer *server = item->getServer();
    if (!item->isRunning()) {
        clients.remove(server);
        return;
    }
    // Each start begins with no client seen.
    if (!clients.contains(server))
        clients.insert(server, {});
    if (followed.contains(server))
        return;
    // The hook outlives a stop, so a restart must not add another that would report each
    // connection twice.
    followed.insert(server);
    connect(item->getServer(), &WebServer::newConnectionFrom, this,
            [this, item](const QString &address) { connectionFrom(item, address); });
    // The pointers serve as keys: a later server allocated at the same address must not inherit
    // these entries.
    connect(item->getServer(), &QObject::destroyed, this, [this, server] {
        followed.remove(server);
        clients.remove(server);
    });
}

void ClientNotice::connectionFrom(ListenEntry *item, const QString &address)
{
    // A request still under way after a stop was counted before it.
    const auto seen = clients.find(item->getServer());
    if (seen == clients.end() || seen->contains(address))
        return;
    seen->insert(address);
    emit firstConnection(address, item->getUrl());
}
