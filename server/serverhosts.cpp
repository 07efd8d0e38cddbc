// SPDX-License-Identifier: GPL-3.0-or-later
#include "serverhosts.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUrl>

namespace {

// The host part of a Host field or a given name, lower case and without a trailing dot; empty
// when it is none.
QString hostPart(const QByteArray &field)
{
    // The added scheme lets QUrl split off a port, so "NAS.local:8080" ends up as "nas.local"; a
    // path or user info means the field held more than a host.
    const QUrl url = QUrl::fromEncoded("http://" + field.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !url.path().isEmpty() || !url.userInfo().isEmpty())
        return QString();
    QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    return host;
}

}

ServerHosts::ServerHosts()
{
    addName(QStringLiteral("localhost"));
    const QString machine = QHostInfo::localHostName();
    if (machine.isEmpty())
        return;
    addName(machine);
    addName(machine + QStringLiteral(".local"));
    const QString domain = QHostInfo::localDomainName();
    if (!domain.isEmpty())
        addName(machine + QLatin1Char('.') + domain);
}

bool ServerHosts::addName(const QString &name)
{
    // Stored in the form accepts() looks up, so a plain comparison suffices; a name already listed
    // still returns true.
    const QString host = hostPart(name.toUtf8());
    if (host.isEmpty())
        return false;
    if (!names.contains(host))
        names.append(host);
    return true;
}

bool ServerHosts::accepts(const QByteArray &host) const
{
    // Must come before hostPart(), whose empty result stands for a malformed field and is refused.
    if (host.trimmed().isEmpty())
        return true;
    const QString asked = hostPart(host);
    if (asked.isEmpty())
        return false;
    return names.contains(asked) || !QHostAddress(asked.startsWith(QLatin1Char('[')) ? asked.mid(1, asked.size() - 2) : asked).isNull();
}
