// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVERHOSTS_H
#define SERVERHOSTS_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// The names a server answers for. A page of another site can make a browser send requests to
// this server under that site's own name, by pointing its name at this machine after the page
// loaded: the browser then takes the server for the same site, sends its Origin and reads the
// answers. Only the Host field tells such a request; it has to name this server: an address
// (a name cannot be pointed at an address literal, and behind a router the public one is not
// among the machine's own), localhost, the machine's host name, that name under ".local" or its
// domain, or a name the owner gave.
class ServerHosts
{
public:
    // The machine's names as they are when the server is made.
    ServerHosts();

    // Another name the server answers for (a reverse proxy's, a dynamic DNS name), with or
    // without a port; false when it is no host name.
    bool addName(const QString &name);
    // Whether a request with the Host field `host` is meant for this server; the port is not
    // looked at, as a proxy in front passes its own. An empty field (an HTTP/1.0 client's) is.
    bool accepts(const QByteArray &host) const;

private:
    QStringList names; // lower case, without a trailing dot
};

#endif
