// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LISTINGPAGE_H
#define LISTINGPAGE_H

#include "entrycell.h"
#include "server/shareview.h"

#include <QByteArray>
#include <QString>

class Session;
class Thumbnails;

// What a listing page shows besides the folder: the profile's switches.
struct ListingOptions
{
    // The server's thumbnail producer for picture cells (icons and thumbnails); none for text cells.
    Thumbnails *thumbnails = nullptr;
    bool deleteAllowed = false; // check boxes and the delete form
    bool uploadAllowed = false; // the action menu
    bool logout = false;        // a password page guards the share: a button ends the login
    ShareView view;             // the entries listed
};

// The listing page of one folder: tool bar, one-shot message, a page of entries three to a row,
// and the bottom bar with the page size and the page links. Paging and sorting come from the
// browser's session, which the page updates (a page index past the end, the shown message).
class ListingPage
{
public:
    ListingPage(const ListingOptions &options, Session *session);

    // The page of the folder at `dirPath` (a local path) that the browser reached as `urlPath`.
    QByteArray build(const QString &dirPath, const QString &urlPath);
    // False when a picture of the built page still waits for its thumbnail.
    bool isReady() const { return ready; }

    void addInputP(QByteArray *page) const;

private:
    void addToolBar(QByteArray *page, const QString &urlPath) const;
    void addPageLinks(QByteArray *page, qint64 count) const;

    ListingOptions options;
    Session *session;
    bool ready = true;
};

#endif
