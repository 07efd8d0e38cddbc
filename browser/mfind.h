// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MFIND_H
#define MFIND_H

#include "filter.h"
#include "server/privatefiles.h"
#include "server/shareview.h"
#include "server/visitedfolders.h"
#include "server/reply.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class Thumbnails;
class QFileInfo;

// The lines of one answer of the Java client's listing protocol, built from plain values so that
// a folder walk can build them away from the event loop.
//
// A listing is records: a file is four lines (path, size, time, preview reference, the last
// possibly empty), a folder two (path ending with "/", time); an empty line ends the listing.
// A single file's answer is its three lines without a path.
class ClientListing
{
public:
    // `previews`: the server's thumbnail producer, where preview references are looked up (and
    // thumbnails queued), none for a listing without them; `view`: what is listed
    // (ShareView::clientListing()); `cancelled`: stop early.
    ClientListing(const Filter &filter, Thumbnails *previews, const ShareView &view,
                  const std::atomic_bool &cancelled);

    // The listing of the folder at the local `path`, whose entries the client addresses as
    // `prefix` + name; with the filter's recursion, every file of its tree.
    QByteArray folder(const QByteArray &prefix, const QString &path);
    // The lines of one file; a small picture's reference is `prefix` + its name.
    QByteArray file(const QByteArray &prefix, const QFileInfo &file);

private:
    void sendDir(const QByteArray &prefix, const QString &path);
    void sendFile(const QByteArray &prefix, const QFileInfo &file);
    void appendLine(const QByteArray &line);

    QByteArray text;
    const Filter filter;
    Thumbnails *const previews;
    const ShareView view;
    const std::atomic_bool &cancelled;
    VisitedFolders visited;
};

// The Java client's listing protocol (PROPFIND with the User-Agent "mc"): a folder listing, a
// search, one file's information or the preview switch, answered as bare text lines ended by
// CR LF, without a status line or headers. A missing path gets one empty line. Listings and
// searches run as folder walks.
class Mfind : public Reply
{
    Q_OBJECT
public:
    explicit Mfind(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
