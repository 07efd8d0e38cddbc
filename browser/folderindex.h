// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FOLDERINDEX_H
#define FOLDERINDEX_H

#include "server/filereply.h"
#include "server/shareview.h"

#include <QByteArray>
#include <QString>

// A folder as one plain index page, the form in which file-transfer programs without a WebDAV
// reader (lftp) learn a folder's content from its HTML: every entry the listing page would show,
// all on one page, one line each: a link (a folder's ending with "/"), then the modification time
// in UTC as "dd-Mon-yyyy hh:mm" and the size in bytes ("-" for a folder).
namespace FolderIndex {

// The index of the local folder `dirPath`, whose entries `view` picks, reached as `urlPath`.
QByteArray page(const ShareView &view, const QString &dirPath, const QString &urlPath);

}

// The reply to a GET or HEAD from such a program: a folder gets its index, built on a folder
// walk, anything else what a browser gets.
class FolderIndexReply : public FileReply
{
    Q_OBJECT
public:
    FolderIndexReply(Configuration *profile, Request *request);

    using FileReply::reply;
    void reply(QFileInfo *root) override;
};

#endif
