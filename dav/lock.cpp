// SPDX-License-Identifier: GPL-3.0-or-later
#include "lock.h"

#include "ifheader.h"
#include "lockdiscovery.h"
#include "xmlcontent.h"
#include "server/httprequest.h"
#include "server/locktable.h"

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Answers a LOCK request: an empty body refreshes a lock named in the If header, any other body is
// parsed as a request for a new one. For a new lock the order matters: the limit and the folder's
// locks are checked first, then the lock enters the table, and only then is a missing file made,
// so that the file never appears before its lock. If making the file fails, the lock is taken out
// again. Success ends in sendLock(), which describes the lock as XML.
const QLatin1String davNamespace("DAV:");

}

Lock::Lock(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("L"));
}

int Lock::timeoutSeconds(const QByteArray &value)
{
    // "Second-600", "Infinite", or several choices in the client's order of preference.
    for (const QByteArray &choice : value.split(',')) {
        const QByteArray t = choice.trimmed().toLower();
        if (t == "infinite")
            return LockTable::MaxTimeoutSeconds;
        bool ok = false;
        const qint64 seconds = t.startsWith("second-") ? t.mid(7).toLongLong(&ok) : 0;
        // The limit is applied in 64 bits, before the cast to int, so a huge number cannot wrap.
        // "Second-0", or a number too long for 64 bits, is passed over for the next choice; when
        // none is usable, the longest timeout applies.
        if (ok && seconds > 0)
            return int(qMin<qint64>(seconds, LockTable::MaxTimeoutSeconds));
    }
    return LockTable::MaxTimeoutSeconds;
}

Lock::Request Lock::parse(const QByteArray &body)
{
    Request asked;
    bool lockinfo = false;
    bool write = false;
    bool scope = false;
    QXmlStreamReader xml(body);
    // Elements count wherever this loop meets them, as their nesting is not checked. Malformed XML
    // ends the loop too, and hasError() then makes the result invalid.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != davNamespace)
            continue;
        const QStringView name = xml.name();
        if (name == QLatin1String("lockinfo")) {
            lockinfo = true;
        } else if (name == QLatin1String("exclusive") || name == QLatin1String("shared")) {
            // If a body names both scopes, the later one wins.
            asked.exclusive = name == QLatin1String("exclusive");
            scope = true;
        } else if (name == QLatin1String("write")) {
            write = true;
        } else if (name == QLatin1String("owner")) {
            asked.owner = XmlContent::inner(&xml);
        }
    }
    asked.valid = !xml.hasError() && lockinfo && write && scope;
    return asked;
}

void Lock::reply(QFileInfo *root, Configuration *profile)
{
    // A lock keeps others from writing: only a client that may write itself takes one.
    if (!permitted(profile, Upload))
        return;
    const ShareRoot files = share(root, profile);
    const QString requested = request->path();
    if (!changeable(files, requested))
        return;
    const QString path = LockTable::key(requested);
    const int timeout = timeoutSeconds(request->timeout);
    const QByteArray body = request->socket.read(request->contentLength);
    LockTable *table = locks();
    if (body.trimmed().isEmpty()) {
        // No body: a refresh of the lock the If header names.
        const IfHeader condition(request->ifHeader);
        // The first token that refresh() accepts for this path decides, and the rest are not
        // tried.
        for (const QByteArray &token : condition.tokens()) {
            if (const DavLock *lock = table->refresh(token, path, timeout)) {
                sendLock(*lock, false, "200 Locked");
                return;
            }
        }
        // 412 is for a well-formed header none of whose tokens refreshed a lock; a missing or
        // malformed one gets 400.
        sendHeader(condition.isValid() && !condition.isEmpty() ? "412 Precondition Failed" : "400 Bad Request", 0);
        return;
    }
    const Request asked = parse(body);
    const QByteArray depth = request->depth.trimmed().toLower();
    // A missing depth is taken as infinity, since only "0" turns it off in add() below; "1" is
    // refused.
    if (!asked.valid || !(depth.isEmpty() || depth == "0" || depth == "infinity")) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    const QHostAddress holder = request->socket.peerAddress();
    // Asked ahead of add(), whose null is answered with 423, so that a full table gets an answer
    // of its own.
    if (table->isFull(holder)) {
        sendHeader("503 Service Unavailable", 0);
        return;
    }
    QByteArray name;
    const ShareRoot::Folder folder = files.parent(path, &name);
    // The share itself has no name in a parent folder: an empty `name` exists when the share is
    // open.
    const bool exists = (name.isEmpty() && files.isOpen()) || (folder.isOpen() && folder.kind(name) != ShareRoot::Folder::Missing);
    // A new name joins its folder: a lock held there must be shown, as for a PUT.
    if (!exists && !unlocked(path, false, true))
        return;
    const DavLock *lock = table->add(path, asked.exclusive, depth != "0", asked.owner, timeout, holder);
    if (!lock) {
        sendHeader("423 Locked", 0);
        return;
    }
    if (exists) {
        sendLock(*lock, true, "200 Locked");
        return;
    }
    // An unmapped name becomes an empty file under the lock, which its holder then writes; it
    // stays when the lock goes.
    QFile file;
    // NewOnly refuses a name that has appeared since `exists` was worked out, so its content is
    // not truncated.
    if (!folder.isOpen() || !folder.open(&file, name, QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Copied first, so that the argument does not depend on the entry being removed.
        const QByteArray token = lock->token;
        table->remove(token, path);
        sendHeader(folder.isOpen() ? "403 Forbidden" : "409 Conflict", 0);
        return;
    }
    file.close();
    table->markMadeEmpty(lock->token);
    sendLock(*lock, true, "201 Created");
}

void Lock::sendLock(const DavLock &lock, bool created, const char *status)
{
    QByteArray document;
    init(&document);
    // The prefix declared here must match the "D:" given to lockDiscovery().
    document.append("D:prop xmlns:D=\"DAV:\">")
        .append(LockDiscovery::lockDiscovery({lock}, "D:", serverUrl()))
        .append("</D:prop>");
    QByteArray extra;
    if (created)
        addLine(&extra, ("Lock-Token: <" + lock.token + '>').constData());
    // The document is finished before the header goes out, because the header states its size.
    sendHeader(status, document.size(), &extra);
    request->socket.write(document, true);
}
