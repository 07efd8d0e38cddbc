// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REACHABILITYSERVICES_H
#define REACHABILITYSERVICES_H

#include <QString>

// Where the open-port check and the dynamic DNS update are sent: the build's values, each
// overridden by a key of the application's settings store when that key exists. An empty base
// URL switches its check off; nothing is sent then.
struct ReachabilityServices
{
    static const char *const PortCheckKey; // "services/portCheckUrl"
    static const char *const DnsKey;       // "services/dnsUrl"
    static const char *const DnsSuffixKey; // "services/dnsSuffix"

    QString portCheckUrl; // scheme and host, e.g. "http://check.example"
    QString dnsUrl;
    QString dnsSuffix;    // appended to the DNS user to give the host name

    static ReachabilityServices current();

    // The request URLs; the DNS account's name and password are percent-encoded into the query.
    QString portCheckRequest(int port) const;
    QString dnsRequest(const QString &user, const QString &password) const;
};

#endif
