// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiletext.h"

#include "config/configuration.h"

namespace ProfileText {

namespace {

// Turns a Configuration into plain English for people to read. settings() builds the whole list of
// lines and takes two of them from protection() and rights(), which can also be called alone.
// Passwords reach the text through isSet(), which tells whether they are empty and nothing more.
// The profile is only read and no state is kept, so the calls need no order.
QString allowed(bool on)
{
    return on ? QStringLiteral("allowed") : QStringLiteral("forbidden");
}

QString shown(bool on)
{
    return on ? QStringLiteral("shown") : QStringLiteral("hidden");
}

QString isSet(const QString &secret)
{
    return secret.isEmpty() ? QStringLiteral("none is set") : QStringLiteral("one is set");
}

}

QString protection(const Configuration &profile)
{
    switch (profile.authMode) {
    case 0:
        return QStringLiteral("none, open to everybody");
    case 1:
        // Mode 1 without a password is told apart because the share is then open, though a
        // password mode is chosen.
        return profile.password.isEmpty()
            ? QStringLiteral("password page, but no password is set: open to everybody")
            : QStringLiteral("password page (a password is set)");
    case 2:
        // No users at all gives "HTTP Basic, 0 users".
        return profile.users.size() == 1 ? QStringLiteral("HTTP Basic, 1 user")
                                         : QStringLiteral("HTTP Basic, %1 users").arg(profile.users.size());
    default:
        return QStringLiteral("unknown mode, every request refused");
    }
}

QString rights(const Configuration &profile)
{
    // One arg() call with all the values fills the places in a single pass, so a "%1" inside a
    // value is not filled in turn.
    return QStringLiteral("upload: %1, delete: %2, folders: %3, thumbnails: %4")
        .arg(allowed(profile.isUpload()), allowed(profile.isDelete()), shown(profile.isFolder()),
             shown(profile.isThumbnail()));
}

QStringList settings(const Configuration &profile)
{
    QStringList userNames;
    // An entry is "user:password" or "user:hash", and the part before the first colon is kept:
    // "anna:xyz" gives "anna". Listing the entry itself would print the secret.
    for (const QString &entry : profile.users)
        userNames.append(entry.section(QLatin1Char(':'), 0, 0));
    const QString tls = profile.isSSLmode()
        ? QStringLiteral("on, certificate %1, key %2, pass phrase: %3")
              .arg(profile.publicKey, profile.privateKey, isSet(profile.keyPassword))
        : QStringLiteral("off");
    // A dataLimit of zero or less reads as no limit.
    return {
        QStringLiteral("Name: ") + (profile.name.isEmpty() ? QStringLiteral("(none)") : profile.name),
        QStringLiteral("Port: ") + QString::number(profile.port),
        QStringLiteral("TLS: ") + tls,
        QStringLiteral("Protection: ") + protection(profile),
        QStringLiteral("Password of the password page: ") + isSet(profile.password),
        QStringLiteral("HTTP Basic users: ") + (userNames.isEmpty() ? QStringLiteral("none") : userNames.join(QStringLiteral(", "))),
        QStringLiteral("Rights: ") + rights(profile),
        QStringLiteral("Session lifetime: %1 s").arg(profile.lifetime),
        QStringLiteral("Traffic limit: ")
            + (profile.dataLimit > 0 ? QStringLiteral("%1 KB").arg(profile.dataLimit) : QStringLiteral("none")),
        QStringLiteral("Max. pending connections: %1").arg(profile.maxConnections),
        QStringLiteral("Dynamic DNS: ") + (profile.useDNS() ? QStringLiteral("on") : QStringLiteral("off"))
            + QStringLiteral(", password: ") + isSet(profile.dnsPassword),
        QStringLiteral("Warning messages: ") + shown(profile.warningMode != 0),
    };
}

}
