// SPDX-License-Identifier: GPL-3.0-or-later
#include "replytable.h"

#include "request.h"

#include <QHash>
#include <QPair>
#include <QVector>

#include <algorithm>

namespace {

using ReplyKey = QPair<int, QByteArray>; // method code, User-Agent (or product) or empty

// Four tables that replyKindFor() asks in turn: paths, whole User-Agent, product, fallback path,
// and last byAgent again under the empty agent. The hashes hold one kind per key, so a later
// registration replaces an earlier one.
struct ReplyTables
{
    QHash<ReplyKey, ReplyKind> byAgent;
    QHash<ReplyKey, ReplyKind> byProduct;
    struct Routed
    {
        int method;
        QString path;
        PathScope scope;
        ReplyKind kind;

        bool matches(const Request &request) const
        {
            return request.method == method
                && (scope == PathScope::AndBelow ? request.path().startsWith(path) : request.path() == path);
        }
    };
    QVector<Routed> byPath; // the longest paths first
    QHash<QPair<int, QString>, ReplyKind> fallbackByPath; // method code, request path
};

// Filled before any server runs and only read after, on the event loop's thread.
ReplyTables &replyTables()
{
    // Built on the first call, so a registration made while other static objects are still being
    // initialised finds the tables ready.
    static ReplyTables tables;
    return tables;
}

// The name of the first product of a User-Agent, before its version (RFC 9110, section 10.1.5).
QByteArray productOf(const QByteArray &userAgent)
{
    // "curl/8.5" and "curl" both give "curl"; a text that starts with '/' or a space gives an
    // empty name.
    int end = 0;
    while (end < userAgent.size() && userAgent.at(end) != '/' && userAgent.at(end) != ' ')
        ++end;
    return userAgent.left(end);
}

}

// An empty `userAgent` enters the method's default, used when nothing else matches.
void registerReply(int method, const ReplyKind &kind, const QByteArray &userAgent)
{
    replyTables().byAgent.insert(ReplyKey(method, userAgent), kind);
}

// `product` has to come without its version, since the lookup cuts the version off before it
// compares.
void registerReplyForProduct(int method, const ReplyKind &kind, const QByteArray &product)
{
    replyTables().byProduct.insert(ReplyKey(method, product), kind);
}

void registerReplyForPath(int method, const ReplyKind &kind, const QString &path, PathScope scope)
{
    QVector<ReplyTables::Routed> &entries = replyTables().byPath;
    // The same method, path and scope are entered once, the new kind replacing the old; entries
    // that differ in scope alone stay side by side.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const ReplyTables::Routed &entry) {
                                     return entry.method == method && entry.path == path && entry.scope == scope;
                                 }),
                  entries.end());
    // Goes before the first shorter path, behind those of equal length: with lengths 9, 5 and 1
    // present, a path of 5 lands just before the 1. The lookup takes the first match, so this
    // order makes the longest path win.
    const auto place = std::find_if(entries.begin(), entries.end(),
                                    [&](const ReplyTables::Routed &entry) { return entry.path.size() < path.size(); });
    entries.insert(place, {method, path, scope, kind});
}

void registerFallbackForPath(int method, const ReplyKind &kind, const QString &path)
{
    replyTables().fallbackByPath.insert({method, path}, kind);
}

// Null when nothing is registered for the request. The pointer leads into the tables, so it is
// good only until the next registration.
const ReplyKind *replyKindFor(const Request &request)
{
    const ReplyTables &tables = replyTables();
    for (const ReplyTables::Routed &entry : tables.byPath) {
        if (entry.matches(request))
            return &entry.kind;
    }
    // The method's other kind is entered under the empty agent: it comes last.
    auto found = request.userAgent.isEmpty() ? tables.byAgent.constEnd()
                                             : tables.byAgent.constFind(ReplyKey(request.method, request.userAgent));
    if (found != tables.byAgent.constEnd())
        return &found.value();
    const QByteArray product = productOf(request.userAgent);
    if (!product.isEmpty()) {
        found = tables.byProduct.constFind(ReplyKey(request.method, product));
        if (found != tables.byProduct.constEnd())
            return &found.value();
    }
    // Asked after the agent tables, so a kind registered for the client wins over the path's
    // fallback.
    const auto fallback = tables.fallbackByPath.constFind({request.method, request.path()});
    if (fallback != tables.fallbackByPath.constEnd())
        return &fallback.value();
    found = tables.byAgent.constFind(ReplyKey(request.method, QByteArray()));
    return found == tables.byAgent.constEnd() ? nullptr : &found.value();
}
