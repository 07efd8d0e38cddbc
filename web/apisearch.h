// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef APISEARCH_H
#define APISEARCH_H

#include "browser/wildcard.h"
#include "server/reply.h"
#include "server/shareview.h"
#include "server/visitedfolders.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <functional>

// A search of a folder's tree for the web app: the files and folders whose names the pattern
// matches anywhere (the Java client's wildcard, case ignored), at most Limit of them, as a JSON
// document made in parts while the tree is walked, so that the first entries show long before a
// large tree's end. Built from plain values on a folder walk; a folder it has been in already (a
// link back up the tree) is not walked again.
class TreeSearch
{
public:
    // More would make a page no one reads and a document of megabytes.
    static constexpr int Limit = 1000;
    using Report = std::function<void(const QByteArray &)>;

    TreeSearch(const ShareView &view, const QString &pattern, const std::atomic_bool &cancelled);

    // The document of the search below the local folder `local`, which the request path `path`
    // names, handed to `report` in parts that make it whole when joined.
    void run(const QString &local, const QString &path, const Report &report);

private:
    void walk(const QString &local, const QByteArray &path);
    void reportPending();

    const ShareView view;
    Wildcard pattern;
    const std::atomic_bool &cancelled;
    const Report *report = nullptr;
    VisitedFolders visited;
    QByteArray pending; // made and not yet reported
    QElapsedTimer sinceReport;
    int found = 0;
};

// GET /_/api/search?path=/sub/&q=PATTERN : {"entries": [{"path", "type", "size", "mtime"}],
// "truncated": bool}; "400 Bad Request" without a pattern, "404 Not Found" for a path that names
// no folder of the share.
class ApiSearch : public Reply
{
    Q_OBJECT
public:
    explicit ApiSearch(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
