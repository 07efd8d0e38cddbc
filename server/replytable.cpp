#include "replytable.h"

#include "httprequest.h"

#include <QHash>
#include <QPair>

namespace {

using ReplyKey = QPair<int, QByteArray>; // method code, User-Agent or empty

// Filled before any server runs and only read after, on the event loop's thread.
QHash<ReplyKey, ReplyKind> &replyTable()
{
    static QHash<ReplyKey, ReplyKind> table;
    return table;
}

}

void registerReply(int method, const ReplyKind &kind, const QByteArray &userAgent)
{
    replyTable().insert(ReplyKey(method, userAgent), kind);
}

const ReplyKind *replyKindFor(const HTTP_Request &request)
{
    const QHash<ReplyKey, ReplyKind> &table = replyTable();
    auto found = table.constFind(ReplyKey(request.method, request.userAgent));
    if (found == table.constEnd())
        found = table.constFind(ReplyKey(request.method, QByteArray()));
    return found == table.constEnd() ? nullptr : &found.value();
}
