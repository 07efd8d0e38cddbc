// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DELETEDIR_H
#define DELETEDIR_H

#include "shareroot.h"

#include <QByteArray>
#include <QString>

// Removes a folder of the share with all its content and counts what went: files, and
// subfolders removed with their content (the folder itself is not counted). The walk goes by
// the descriptors of the folders it holds open: a link is removed as a link, never followed,
// also when it takes a folder's place during the walk, so a removal cannot reach anything
// outside the folder. The program's private files inside it stay.
class DeleteDir
{
public:
    // `path` is the request path of the folder below `root`.
    DeleteDir(const ShareRoot &root, const QString &path);

    // True when the folder and everything in it were removed.
    bool deleteDir();
    int getDeleted() const { return deleted; }

private:
    // The folder `name` of `parent`, whose request path is `path`; its own outcome. The walk goes
    // on past entries that stay.
    bool deleteDir(const ShareRoot::Folder &parent, const QByteArray &name, const QString &path);

    const ShareRoot &root;
    int deleted = 0;
    QString path;
};

#endif
