// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef APILISTING_H
#define APILISTING_H

#include "server/response.h"
#include "server/shareview.h"

#include <QByteArray>
#include <QString>

#include <atomic>

class HTML_Element_Manager;
class QFileInfo;

// Appends the members every entry of the app's documents has: ,"type":"file","size":3,"mtime":"…".
void appendEntryFacts(QByteArray *document, const QFileInfo &entry);
void appendEntryFacts(QByteArray *document, bool folder, qint64 size, qint64 modified);

// The JSON document of one folder for the web app: every entry the listing page shows, with
// its size, time and picture, and the rights the profile grants. Built from plain values, so a
// folder walk can build it away from the event loop.
class FolderDocument
{
public:
    struct Rights
    {
        bool upload = false;
        bool deleting = false;
        bool folders = false; // subfolders are shared: entered, made and uploaded into
        bool logout = false; // a password page's session, which the page offers to end
    };

    // `thumbnails`: the server's thumbnail producer, for the pictures' sources; none without them.
    FolderDocument(const ShareView &view, HTML_Element_Manager *thumbnails, Rights rights);

    // The document of the local folder `local`, which the request path `path` names.
    QByteArray build(const QString &local, const QString &path, const std::atomic_bool &cancelled) const;

private:
    void appendPicture(QByteArray *document, const QFileInfo &entry, const QByteArray &href) const;

    const ShareView view;
    HTML_Element_Manager *const thumbnails;
    const Rights rights;
};

// GET /_/api/list?path=/sub/ : the folder's document (with "logout": true under a password page), "404 Not Found" for a path that names no
// folder of the share.
class ApiListing : public Response
{
    Q_OBJECT
public:
    explicit ApiListing(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
