// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOCKTABLE_H
#define LOCKTABLE_H

#include <QByteArray>
#include <QByteArrayList>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QVector>

// One write lock on a resource of the share (RFC 4918, section 6).
struct DavLock
{
    QByteArray token;    // "opaquelocktoken:" and a UUID
    QString path;        // the request path locked, without a trailing "/"; "/" for the share
    bool exclusive = true;
    bool infinite = true; // depth infinity: the whole tree below a folder too
    QByteArray owner;    // the owner element's content as XML, as the client gave it
    int timeoutSeconds = 0;
    QDeadlineTimer expiry;
    QHostAddress holder; // the client address that took it
    bool madeEmpty = false; // the LOCK made the resource, an empty file, for its holder to fill

    // Whether this lock covers `path`: the locked resource itself or, with depth infinity, anything below it.
    bool covers(const QString &path) const;
};

// The write locks that clients hold on one server's share, in memory only: they end when they
// time out, when the server stops listening and when the server goes.
class LockTable : public QObject
{
    Q_OBJECT
public:
    // Longest lock a client gets; it refreshes a lock it wants to keep longer.
    static constexpr int MaxTimeoutSeconds = 3600;
    // Enough for every client of a handheld's share; a peer cannot fill the memory with locks.
    static constexpr int MaxLocks = 4096;
    // Locks one client address may hold: no one client fills the table for everybody else. A
    // quarter of it: davfs2 holds a lock on every file it wrote in the last seconds until it has
    // uploaded it, so a tree copied in holds hundreds at once.
    static constexpr int MaxLocksPerAddress = MaxLocks / 4;

    explicit LockTable(QObject *parent = nullptr);

    // A request path in the form the table keeps: free of dot segments and of a trailing "/".
    static QString key(const QString &path);
    // Whether `path` lies inside the tree of `folder` or is `folder`; both in key form.
    static bool inTree(const QString &path, const QString &folder);

    // Creates a lock unless one held on the path, an ancestor's tree or (for depth infinity)
    // the tree below conflicts with it; null on a conflict or when the table is full for `holder`.
    const DavLock *add(const QString &path, bool exclusive, bool infinite, const QByteArray &owner, int timeoutSeconds,
                       const QHostAddress &holder);
    // Gives the lock `token` a fresh timeout; null when no such lock covers `path`.
    const DavLock *refresh(const QByteArray &token, const QString &path, int timeoutSeconds);
    // Notes that the lock `token` made its resource, an empty file.
    void markMadeEmpty(const QByteArray &token);
    // Whether one of `tokens` is a live lock rooted at `path` that made its resource.
    bool madeEmpty(const QString &path, const QByteArrayList &tokens) const;
    // Removes the lock `token` if it covers `path`.
    bool remove(const QByteArray &token, const QString &path);
    // Removes every lock on `path` and below it, as when the resources there are gone.
    void removeTree(const QString &path);
    void clear();
    // Whether the table, or the share of it that `holder` may take, is full.
    bool isFull(const QHostAddress &holder) const;

    // The locks that cover `path`.
    QVector<DavLock> covering(const QString &path) const;
    // The locks a change of `path` must show the tokens of: those covering it; with `tree`, also
    // those anywhere below it; with `membership` (the change adds or removes `path` in its
    // folder), also those held on the folder.
    QVector<DavLock> guarding(const QString &path, bool tree, bool membership) const;
    // All live locks, for a folder walk to report.
    QVector<DavLock> all() const;

private:
    void dropExpired() const;

    mutable QVector<DavLock> locks;
};

#endif
