// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CROSSSITE_H
#define CROSSSITE_H

#include <QByteArray>

// Requests that a page of another site makes a logged-in browser send: the browser names that
// site in Origin, or (without Origin) in Referer. Only host and port are compared, since a proxy
// that ends TLS in front of the server changes the scheme the server sees; the proxy must pass
// the client's Host on.
namespace CrossSite {

// Whether a request sent to `host` (its Host header) comes from the page of another origin:
// an Origin naming another host and port, "null" or anything that is no origin; without Origin,
// a Referer naming another host and port or that is no absolute URL. Neither header (WebDAV
// clients, curl) is no sign.
bool isForeign(const QByteArray &host, const QByteArray &origin, const QByteArray &referer);

// Whether a request of the method (a Request::Method) may change files or the session:
// every method but GET, HEAD and OPTIONS.
bool changesState(int method);

}

#endif
