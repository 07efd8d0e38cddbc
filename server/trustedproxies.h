// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TRUSTEDPROXIES_H
#define TRUSTEDPROXIES_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>

// The reverse proxies in front of a server whose word on the client's address counts. Behind a
// proxy every client comes from the proxy's address, so a wait for one client's failed logins
// would hold up all of them; a proxy named here appends the address it got the request from to
// X-Forwarded-For, and that address is the client's. From any other peer the field is a claim
// of the client's own and counts for nothing.
class TrustedProxies
{
public:
    void add(const QHostAddress &proxy) { proxies.append(proxy); }
    bool isEmpty() const { return proxies.isEmpty(); }
    bool contains(const QHostAddress &peer) const;
    // The address a request of `peer` with the X-Forwarded-For value `forwardedFor` comes from:
    // from the right, the first address that is not a trusted proxy, as long as only trusted
    // proxies put in what follows it; `peer` itself when it is no trusted proxy or no such
    // address is there.
    QHostAddress clientOf(const QHostAddress &peer, const QByteArray &forwardedFor) const;

private:
    QList<QHostAddress> proxies;
};

#endif
