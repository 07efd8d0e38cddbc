// SPDX-License-Identifier: GPL-3.0-or-later
#include "unlock.h"

#include "server/request.h"
#include "server/locktable.h"
#include "server/status.h"

// Takes the angle brackets off the request's lock token and has the lock table remove that lock
// for the request path.
UnLock::UnLock(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("UL"));
}

void UnLock::reply()
{
    QByteArray token = request->lockToken;
    // "<abc>" becomes "abc"; "<>" becomes empty and is refused below.
    if (token.startsWith('<') && token.endsWith('>'))
        token = token.mid(1, token.size() - 2);
    if (token.isEmpty()) {
        sendHeader(Status::BadRequest, 0);
        return;
    }
    sendHeader(locks()->remove(token, LockTable::key(request->path())) ? Status::NoContent : Status::Conflict, 0);
}
