// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAGETEXT_H
#define PAGETEXT_H

#include <QByteArray>
#include <QFileInfo>

// The pages as a browser must receive them, written down piece by piece from the page layout,
// so that a test compares the server's bytes with an independent account of them.
namespace PageText {

extern const QByteArray head;         // "<html><head><title>Tarvolin</title>"
extern const QByteArray deleteScript; // the whole script element of the delete confirmation
extern const QByteArray refresh;      // the reload element of a page with thumbnails to come

QByteArray bodyStart(bool thumbnails);
QByteArray sortForm(int sortMode);
QByteArray actionForm();
QByteArray deleteFormStart();
QByteArray parentLink(const QByteArray &href, const QByteArray &text);
QByteArray bottomBar(int itemsPerPage, const QByteArray &pageLinks);

// "<td>Pages: ...</td>" for `pages` pages with `current` (from 0) in bold; empty below 2 pages.
QByteArray pageLinks(int pages, int current);

// A text cell; `href` as it must stand in the link, `size` the size text.
QByteArray textCell(const QFileInfo &entry, const QByteArray &href, const QByteArray &size, bool checkBox);
// A picture cell; `picture` is the img src, empty for none.
QByteArray pictureCell(const QFileInfo &entry, const QByteArray &href, const QByteArray &picture,
                       const QByteArray &size, bool checkBox);

struct Listing
{
    bool thumbnails = false;
    bool deleteAllowed = false;
    bool uploadAllowed = false;
    QByteArray parent; // the parent link element, empty at the root
    int sortMode = 0;
    QByteArray message;
    QList<QByteArray> cells; // the cells of the page in order, three to a row
    bool empty = false;
    int itemsPerPage = 24;
    QByteArray pageLinks;
    bool refresh = false;
};

QByteArray listing(const Listing &l);

}

#endif
