// SPDX-License-Identifier: GPL-3.0-or-later
#include "dav.h"

#include "ifheader.h"
#include "config/configuration.h"
#include "server/request.h"
#include "server/locktable.h"
#include "server/partfile.h"
#include "server/sharepath.h"
#include "server/validators.h"
#include "server/servercontext.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

#include <climits>

Dav::Dav(Request *request)
    : Reply(request)
{
    contentType = "text/xml; charset=\"utf-8\"";
}

Dav::~Dav() = default;

void Dav::init(QByteArray *buffer)
{
    buffer->clear();
    buffer->append("<?xml version=\"1.0\" encoding=\"utf-8\"?><");
}

bool Dav::permitted(const Configuration *profile, int rights)
{
    // A missing right is final: 423 would have clients wait for a lock that is never released.
    if (((rights & Upload) && !profile->isUpload()) || ((rights & Deleting) && !profile->isDelete())) {
        sendHeader(Status::Forbidden, 0);
        return false;
    }
    return true;
}

QString Dav::target(const QFileInfo *root) const
{
    return SharePath::local(root->absoluteFilePath(), request->path());
}

QString Dav::destinationPath() const
{
    const QByteArray value = request->destination.trimmed();
    const QUrl url = QUrl::fromEncoded(value, QUrl::TolerantMode);
    const QString path = url.path(QUrl::FullyDecoded);
    // An absolute URL of this kind of server or an absolute path; anything else names nothing,
    // and taken as the share's own folder it would copy onto or move over the source's folder.
    // A fragment is no part of a Destination either: "/a/#b" would name the folder "/a/".
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    if (value.isEmpty() || !url.isValid() || url.hasFragment() || !path.startsWith(QLatin1Char('/'))
        || (!web && !url.scheme().isEmpty()))
        return QString();
    return SharePath::clean(path);
}

ShareRoot Dav::share(const QFileInfo *root, const Configuration *profile)
{
    return ShareRoot(root->absoluteFilePath(), privateFiles(profile));
}

bool Dav::changeable(const ShareRoot &share, const QString &path, const char *missing)
{
    // A name the file system cannot hold is the request's fault, whatever the call would say.
    const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (std::any_of(names.cbegin(), names.cend(), [](const QString &name) { return QFile::encodeName(name).size() > NAME_MAX; })) {
        sendHeader(Status::BadRequest, 0);
        return false;
    }
    if (!share.isPrivate(path))
        return true;
    const bool partFile = PartFile::isPartName(QFileInfo(QDir::cleanPath(path)).fileName());
    sendHeader(partFile && missing ? missing : Status::Forbidden, 0);
    return false;
}

bool Dav::placeable(const ShareRoot &share, const QString &path)
{
    QString parent = path;
    while (parent.size() > 1 && parent.endsWith(QLatin1Char('/')))
        parent.chop(1);
    parent.truncate(parent.lastIndexOf(QLatin1Char('/')) + 1);
    if (QFileInfo(share.local(parent)).isDir())
        return true;
    sendHeader(Status::Conflict, 0);
    return false;
}

QString Dav::firstMissing(const ShareRoot &share, const QString &path)
{
    QString prefix;
    for (const QString &name : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        prefix += QLatin1Char('/') + name;
        if (!share.folder(prefix).isOpen())
            return prefix;
    }
    return path;
}

bool Dav::within(const QString &path, const QString &folder)
{
    // Doubled and trailing slashes name the same entry.
    const auto names = [](const QString &p) { return p.split(QLatin1Char('/'), Qt::SkipEmptyParts); };
    const QStringList p = names(path);
    const QStringList f = names(folder);
    return p.mid(0, f.size()) == f;
}

void Dav::sendMultiStatus(const QByteArray &document)
{
    sendEncoded(Status::MultiStatus, document);
}

QByteArray Dav::serverUrl() const
{
    // The scheme follows the connection, not the profile: without its keys an SSL profile serves plain HTTP.
    QUrl url;
    url.setScheme(request->socket.isEncrypted() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(request->socket.localAddress().toString());
    url.setPort(request->socket.localPort());
    return url.toEncoded();
}

QByteArray Dav::href(const QByteArray &serverUrl, const QDir &root, const QString &local)
{
    return serverUrl + WebText::percentEncoded(requestPath(root, local));
}

QString Dav::requestPath(const QDir &root, const QString &local)
{
    const QString relative = root.relativeFilePath(local);
    return relative.isEmpty() || relative == QLatin1String(".") ? QStringLiteral("/") : QLatin1Char('/') + relative;
}

LockTable *Dav::locks()
{
    if (context())
        return &context()->locks();
    // A reply driven without a server keeps its locks to itself.
    if (!ownLocks)
        ownLocks = std::make_unique<LockTable>();
    return ownLocks.get();
}

bool Dav::unlocked(const QString &path, bool tree, bool membership)
{
    const IfHeader condition(request->ifHeader);
    if (!condition.isValid()) {
        sendHeader(Status::BadRequest, 0);
        return false;
    }
    LockTable *table = locks();
    const QString requestPath = LockTable::key(request->path());
    const QVector<DavLock> guards = table->guarding(LockTable::key(path), tree, membership);
    // Untagged lists are about the request path; a token of a lock that guards this change
    // matches there too, as clients send the token of a locked folder when they change a member.
    const auto isLock = [&](const QString &lockedPath, const QByteArray &token) {
        const QString key = LockTable::key(lockedPath);
        const QVector<DavLock> held = key == requestPath && key == LockTable::key(path) ? guards : table->covering(key);
        return std::any_of(held.cbegin(), held.cend(), [&](const DavLock &lock) { return lock.token == token; });
    };
    // An entity tag is the one a download of the file gives.
    const auto isTag = [this](const QString &taggedPath, const QByteArray &tag) {
        return context()
            && Validators::entityTag(QFileInfo(SharePath::local(context()->share().absoluteFilePath(), taggedPath))) == tag;
    };
    if (!condition.isEmpty() && !condition.holds(requestPath, isLock, isTag)) {
        sendHeader(Status::PreconditionFailed, 0);
        return false;
    }
    // Each holder of a shared lock may write: one of a resource's shared tokens is enough.
    const QByteArrayList submitted = condition.tokens();
    const auto shown = [&](const DavLock &lock) {
        return submitted.contains(lock.token)
            || (!lock.exclusive && std::any_of(guards.cbegin(), guards.cend(), [&](const DavLock &other) {
                   return !other.exclusive && other.path == lock.path && submitted.contains(other.token);
               }));
    };
    if (!std::all_of(guards.cbegin(), guards.cend(), shown)) {
        sendHeader(Status::Locked, 0);
        return false;
    }
    return true;
}
