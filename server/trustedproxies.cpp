// SPDX-License-Identifier: GPL-3.0-or-later
#include "trustedproxies.h"

#include <algorithm>

bool TrustedProxies::contains(const QHostAddress &peer) const
{
    // An IPv4 client of a dual-stack socket comes as ::ffff:a.b.c.d.
    return std::any_of(proxies.cbegin(), proxies.cend(), [&](const QHostAddress &proxy) {
        return proxy.isEqual(peer, QHostAddress::ConvertV4MappedToIPv4);
    });
}

QHostAddress TrustedProxies::clientOf(const QHostAddress &peer, const QByteArray &forwardedFor) const
{
    if (forwardedFor.isEmpty() || !contains(peer))
        return peer;
    QHostAddress client = peer;
    const QList<QByteArray> hops = forwardedFor.split(',');
    for (auto hop = hops.crbegin(); hop != hops.crend(); ++hop) {
        QHostAddress address;
        if (!address.setAddress(QString::fromLatin1(hop->trimmed())))
            return client; // what stands left of it no trusted proxy vouches for
        client = address;
        if (!contains(address))
            break;
    }
    return client;
}
