// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef REPLYTABLE_H
#define REPLYTABLE_H

#include <QByteArray>
#include <QString>

class Configuration;
class Request;
class Reply;

// Which reply answers a request of a shared folder. The server knows the replies only through
// this table, which the program fills at its start (app/replies), so the folders of the replies
// build on the server and never the other way round.
struct ReplyKind
{
    // How the worker calls the reply.
    enum Operation { Plain, Root, RootAndProfile };

    const char *code; // the reply's object name; equal codes reuse the reply on a connection
    Reply *(*make)(Configuration *conf, Request *request);
    Operation operation;
};

// `kind` answers the requests of the method code `method` (a Request::Method); with a
// `userAgent`, only those whose User-Agent is that, ahead of the method's other kind. Entering
// the same method and agent again replaces the kind.
void registerReply(int method, const ReplyKind &kind, const QByteArray &userAgent = QByteArray());
// `kind` answers the requests of `method` whose User-Agent names `product` as its first product
// ("lftp/4.9.2" names "lftp"), in any version: after a kind of the exact User-Agent, ahead of
// the method's other kind.
void registerReplyForProduct(int method, const ReplyKind &kind, const QByteArray &product);

// Which request paths a kind registered for a path answers.
enum class PathScope { Exactly, AndBelow };
// `kind` answers the requests of `method` for the request path `path` (with AndBelow, a reserved
// folder such as "/_/", and everything below it), whatever their User-Agent, ahead of every other
// kind of the method. Of two that both match, the longer path wins.
void registerReplyForPath(int method, const ReplyKind &kind, const QString &path, PathScope scope = PathScope::Exactly);

// `kind` answers the requests of `method` for exactly the request path `path` that no kind of
// their User-Agent or product answers, ahead of the method's other kind: a place that leads a
// browser elsewhere, where the clients the table knows by name still get their own answer.
void registerFallbackForPath(int method, const ReplyKind &kind, const QString &path);

// The kind for the request's method, path and User-Agent; null when none is registered.
const ReplyKind *replyKindFor(const Request &request);

#endif
