// SPDX-License-Identifier: GPL-3.0-or-later
#include "session.h"

#include "config/passwordhash.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

constexpr int TokenBytes = 16;
// The Java client picks its token up the moment its page is opened and uses it with every
// request; one left unused this long has leaked or been forgotten.
constexpr qint64 TokenIdleMs = 10 * 60 * 1000;

}

Session::Session(const char *id, int size)
    : idSize(quint8(std::clamp(size, 0, MaxIdSize)))
{
    std::memcpy(idText, id, idSize);
}

bool Session::hasId(const char *text, int size) const
{
    // Lengths are compared first, so a mere prefix of the number does not match and memcmp stays
    // within the held digits.
    return size == idSize && std::memcmp(text, idText, size_t(size)) == 0;
}

qint64 Session::now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray Session::grantFor(const QString &stored)
{
    return QCryptographicHash::hash(QByteArrayLiteral("tarvolin session grant:") + stored.toUtf8(), QCryptographicHash::Sha256);
}

void Session::end()
{
    // The count stops at zero; with 2 connections the first call leaves 1 and the session stays
    // active.
    if (connections > 0)
        --connections;
    if (connections > 0)
        return;
    active = false;
    lastTime = now();
}

bool Session::holdsNothing() const
{
    // A default-built session supplies the starting values, so a changed default needs no edit
    // here; the number, connection count and times are left out.
    const Session fresh;
    return showHidden == fresh.showHidden && sortMode == fresh.sortMode && page == fresh.page
        && itemsPerPage == fresh.itemsPerPage && loginGrant.isEmpty() && message.isEmpty() && token.isEmpty()
        && tokenGrant.isEmpty();
}

bool Session::isLoggedIn(const QString &storedPassword) const
{
    return isLoggedIn() && PasswordHash::constantTimeEqual(loginGrant, grantFor(storedPassword));
}

void Session::logOut()
{
    loginGrant.clear();
    // The token goes too, or a Java client could carry on after the logout.
    token.clear();
    tokenGrant.clear();
}

QByteArray Session::clientToken(const QByteArray &grant)
{
    // The session keeps a single token, so making a new one shuts out clients still holding the
    // old one.
    if (token.isEmpty() || tokenGrant != grant || now() - tokenUsed > TokenIdleMs) {
        // Four words of 4 bytes give the 16 random bytes, which become 32 hex digits.
        quint32 words[TokenBytes / sizeof(quint32)];
        QRandomGenerator::system()->fillRange(words);
        token = QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex();
        tokenGrant = grant;
    }
    tokenUsed = now();
    return token;
}

bool Session::takesToken(const QByteArray &presented)
{
    // The empty test comes first so that an empty `presented` cannot match a session without a
    // token.
    if (token.isEmpty() || !PasswordHash::constantTimeEqual(token, presented) || now() - tokenUsed > TokenIdleMs)
        return false;
    tokenUsed = now();
    return true;
}
