// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FORMPAGES_H
#define FORMPAGES_H

#include <QByteArray>

// The two small form pages reached from the listing's action menu. `path` is the listed
// folder's URL path in UTF-8; `thumbnails` gives the page the listing's background.
namespace FormPages {

// A form of one file field that posts the file to the page's own URL, the listed folder.
QByteArray upload(const QByteArray &path, bool thumbnails);
// A form that posts a=cfd and the new folder's name f to the listed folder.
QByteArray createFolder(const QByteArray &path, bool thumbnails);

}

#endif
