// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/locktable.h"

#include "sharepath.h"

#include <QUuid>

#include <algorithm>

// Keeps WebDAV locks in one list that add() fills and the other methods search, update or shorten.
// Nothing here runs on a timer: lookups, add(), refresh() and remove() first drop what has
// expired, so even const queries may erase entries. Paths are compared as plain text and must come
// in the form key() gives: a folder kept as "/a/" would not match "/a/b". A pointer from add() or
// refresh() points into the list and holds only until the list next changes.
bool DavLock::covers(const QString &other) const
{
    return other == path || (infinite && LockTable::inTree(other, path));
}

LockTable::LockTable(QObject *parent)
    : QObject(parent)
{
}

QString LockTable::key(const QString &path)
{
    QString clean = SharePath::clean(path);
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}

bool LockTable::inTree(const QString &path, const QString &folder)
{
    if (path == folder || folder == QLatin1String("/"))
        return true;
    // The slash test keeps "/ab" out of "/a": at index 2 stands "b".
    return path.size() > folder.size() && path.startsWith(folder) && path.at(folder.size()) == QLatin1Char('/');
}

const DavLock *LockTable::add(const QString &path, bool exclusive, bool infinite, const QByteArray &owner,
                              int timeoutSeconds, const QHostAddress &holder)
{
    // This also drops expired locks, so the conflict check below meets only live ones.
    if (isFull(holder))
        return nullptr;
    const bool conflict = std::any_of(locks.cbegin(), locks.cend(), [&](const DavLock &held) {
        // Overlap counts both ways: a held lock may reach down to `path`, or a new infinite one on
        // "/a" down to a held "/a/b". Only shared locks may overlap.
        const bool overlaps = held.covers(path) || (infinite && inTree(held.path, path));
        return overlaps && (exclusive || held.exclusive);
    });
    if (conflict)
        return nullptr;
    DavLock lock;
    lock.token = "opaquelocktoken:" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
    lock.path = path;
    lock.exclusive = exclusive;
    lock.infinite = infinite;
    lock.owner = owner;
    lock.timeoutSeconds = timeoutSeconds;
    // Widened before multiplying: 3000000 seconds make 3000000000 ms, more than a 32-bit int
    // holds.
    lock.expiry = QDeadlineTimer(qint64(timeoutSeconds) * 1000);
    lock.holder = holder;
    locks.append(lock);
    return &locks.last();
}

const DavLock *LockTable::refresh(const QByteArray &token, const QString &path, int timeoutSeconds)
{
    // Comes first so that a late refresh cannot revive an expired lock.
    dropExpired();
    for (DavLock &lock : locks) {
        if (lock.token == token && lock.covers(path)) {
            lock.timeoutSeconds = timeoutSeconds;
            lock.expiry = QDeadlineTimer(qint64(timeoutSeconds) * 1000);
            return &lock;
        }
    }
    return nullptr;
}

bool LockTable::remove(const QByteArray &token, const QString &path)
{
    dropExpired();
    const auto found = std::find_if(locks.begin(), locks.end(),
                                    [&](const DavLock &lock) { return lock.token == token && lock.covers(path); });
    if (found == locks.end())
        return false;
    locks.erase(found);
    return true;
}

void LockTable::markMadeEmpty(const QByteArray &token)
{
    for (DavLock &lock : locks) {
        if (lock.token == token)
            lock.madeEmpty = true;
    }
}

bool LockTable::madeEmpty(const QString &path, const QByteArrayList &tokens) const
{
    dropExpired();
    return std::any_of(locks.cbegin(), locks.cend(), [&](const DavLock &lock) {
        return lock.madeEmpty && lock.path == path && tokens.contains(lock.token);
    });
}

void LockTable::removeTree(const QString &path)
{
    // A lock on a folder above `path` stays, even an infinite one.
    locks.erase(std::remove_if(locks.begin(), locks.end(), [&](const DavLock &lock) { return inTree(lock.path, path); }),
                locks.end());
}

void LockTable::clear()
{
    locks.clear();
}

bool LockTable::isFull(const QHostAddress &holder) const
{
    dropExpired();
    const auto held = std::count_if(locks.cbegin(), locks.cend(), [&](const DavLock &lock) { return lock.holder == holder; });
    return locks.size() >= MaxLocks || held >= MaxLocksPerAddress;
}

QVector<DavLock> LockTable::covering(const QString &path) const
{
    return guarding(path, false, false);
}

QVector<DavLock> LockTable::guarding(const QString &path, bool tree, bool membership) const
{
    dropExpired();
    // For "/a/b" the last slash is at 2, which gives "/a". The root has no parent; its null string
    // switches the membership test off.
    const QString folder = path == QLatin1String("/") ? QString() : key(path.left(path.lastIndexOf(QLatin1Char('/'))));
    QVector<DavLock> found;
    for (const DavLock &lock : qAsConst(locks)) {
        // Membership also finds a parent's lock that is not infinite, which covers() would miss.
        if (lock.covers(path) || (tree && inTree(lock.path, path)) || (membership && !folder.isNull() && lock.path == folder))
            found.append(lock);
    }
    return found;
}

QVector<DavLock> LockTable::all() const
{
    dropExpired();
    return locks;
}

void LockTable::dropExpired() const
{
    locks.erase(std::remove_if(locks.begin(), locks.end(), [](const DavLock &lock) { return lock.expiry.hasExpired(); }),
                locks.end());
}
