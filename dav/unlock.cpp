// SPDX-License-Identifier: GPL-3.0-or-later
#include "unlock.h"

#include "server/request.h"
#include "server/locktable.h"

UnLock::UnLock(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("UL"));
}

void UnLock::reply()
{
    QByteArray token = request->lockToken;
    if (token.startsWith('<') && token.endsWith('>'))
        token = token.mid(1, token.size() - 2);
    if (token.isEmpty()) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    sendHeader(locks()->remove(token, LockTable::key(request->path())) ? "204 No Content" : "409 Conflict", 0);
}
