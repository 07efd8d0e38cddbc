// SPDX-License-Identifier: GPL-3.0-or-later
#include "crosssite.h"

#include "request.h"

#include <QUrl>

namespace CrossSite {

namespace {

// Whether `site` (an absolute URL) names the host and port of the Host header `host`. A port
// left out is the default of the site's scheme: a browser leaves it out of both in the same case.
bool sameHostAndPort(const QUrl &site, const QByteArray &host)
{
    const QUrl asked = QUrl::fromEncoded("http://" + host.trimmed(), QUrl::StrictMode);
    if (!asked.isValid() || asked.host().isEmpty() || !asked.path().isEmpty())
        return false;
    const int defaultPort = site.scheme() == QLatin1String("https") ? 443 : 80;
    return site.host().compare(asked.host(), Qt::CaseInsensitive) == 0
        && site.port(defaultPort) == asked.port(defaultPort);
}

}

bool isForeign(const QByteArray &host, const QByteArray &origin, const QByteArray &referer)
{
    if (!origin.isEmpty()) {
        const QUrl site = QUrl::fromEncoded(origin.trimmed(), QUrl::StrictMode);
        return !site.isValid() || site.host().isEmpty() || !sameHostAndPort(site, host);
    }
    if (referer.isEmpty())
        return false;
    // A browser sends the absolute URL of its page; anything else cannot show it is this site's.
    const QUrl page = QUrl::fromEncoded(referer.trimmed(), QUrl::StrictMode);
    return !page.isValid() || page.host().isEmpty() || !sameHostAndPort(page, host);
}

bool changesState(int method)
{
    return method != Request::Get && method != Request::Head && method != Request::Options;
}

}
