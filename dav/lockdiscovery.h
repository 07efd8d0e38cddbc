// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOCKDISCOVERY_H
#define LOCKDISCOVERY_H

#include "server/locktable.h"

#include <QByteArray>
#include <QVector>

// The XML that tells a client about locks (RFC 4918, sections 15.8 and 15.10), with the
// client's namespace prefix P ("D:" or empty) on every element.
namespace LockDiscovery {

// "<P:lockdiscovery>" with one activelock element per lock; `server`: the hrefs' scheme,
// address and port.
QByteArray lockDiscovery(const QVector<DavLock> &locks, const QByteArray &prefix, const QByteArray &server);
// "<P:supportedlock>": exclusive and shared write locks.
QByteArray supportedLock(const QByteArray &prefix);

}

#endif
