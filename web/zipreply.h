// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ZIPREPLY_H
#define ZIPREPLY_H

#include "zipstream.h"
#include "server/reply.h"
#include "server/shareview.h"
#include "server/visitedfolders.h"

#include <QStringList>

#include <atomic>
#include <memory>
#include <optional>

// The members of the zip of a folder: its tree as the listing page shows it (the program's own
// files left out), folders before their content; a folder it has been in already (a link back
// up the tree) is not entered again. Made on a folder walk.
class ZipTree
{
public:
    ZipTree(const ShareView &view, const std::atomic_bool &cancelled);

    // The most members one zip has: every member stays in memory until the central directory
    // is written, so a tree of any size must not be taken whole.
    static constexpr int MaxMembers = 1000 * 1000;

    // The members for the local folder `local`: its entries named in `names`, or all when none
    // is; none when they would be more than MaxMembers.
    std::optional<QVector<ZipStream::Member>> list(const QString &local, const QStringList &names);

private:
    void add(const QFileInfo &entry, const QByteArray &prefix);
    void addFolder(const QString &local, const QByteArray &prefix);

    const ShareView view;
    const std::atomic_bool &cancelled;
    VisitedFolders visited;
    QVector<ZipStream::Member> members;
};

// GET (or a form's POST of) /_/zip?path=/sub/[&n=NAME...]: the folder, or the entries of it
// named by "n", as a zip made while it goes out. The folder is walked first on the walk pool,
// then the archive is made a slice at a time when the connection has room, so a large tree costs
// little memory and a slow client never has the archive queued for it. A client that goes ends
// it: the reply goes with its connection.
class ZipReply : public Reply
{
    Q_OBJECT
public:
    explicit ZipReply(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

private:
    void start(const std::optional<QVector<ZipStream::Member>> &members, const QString &name);
    // Writes slices while the connection takes them, up to a bound per turn of the event loop.
    void pump();

    std::unique_ptr<ZipStream> stream;
    bool pumping = false;    // pump() is running
    bool turnQueued = false; // a call of pump() waits for the event loop's next turn
};

#endif
