// SPDX-License-Identifier: GPL-3.0-or-later
#include "reachabilityservices.h"

#include <QSettings>
#include <QUrl>

// Builds the request URLs for the port check and the DNS update. current() reads the settings
// store afresh on each call, and the request methods append fixed paths to its bases.
const char *const ReachabilityServices::PortCheckKey = "services/portCheckUrl";
const char *const ReachabilityServices::DnsKey = "services/dnsUrl";
const char *const ReachabilityServices::DnsSuffixKey = "services/dnsSuffix";

namespace {

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

}

ReachabilityServices ReachabilityServices::current()
{
    const QSettings store;
    ReachabilityServices services;
    // The default counts only when the key is missing; a stored empty string replaces it.
    services.portCheckUrl = withoutTrailingSlash(
        store.value(QLatin1String(PortCheckKey), QStringLiteral(TARVOLIN_PORTCHECK_URL)).toString());
    services.dnsUrl = withoutTrailingSlash(store.value(QLatin1String(DnsKey), QStringLiteral(TARVOLIN_DNS_URL)).toString());
    services.dnsSuffix = store.value(QLatin1String(DnsSuffixKey), QStringLiteral(TARVOLIN_DNS_SUFFIX)).toString();
    return services;
}

QString ReachabilityServices::portCheckRequest(int port) const
{
    return portCheckUrl + QStringLiteral("/tools/open-ports/check.php?portNumber=%1").arg(port);
}

QString ReachabilityServices::dnsRequest(const QString &user, const QString &password) const
{
    // Encoding keeps a & inside the name or password from splitting the query: "a&b" goes out as
    // "a%26b".
    return dnsUrl + QLatin1String("/cgi-bin/dynip.cgi?username=") + QString::fromLatin1(QUrl::toPercentEncoding(user))
        + QLatin1String("&password=") + QString::fromLatin1(QUrl::toPercentEncoding(password));
}
