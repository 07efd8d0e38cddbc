// SPDX-License-Identifier: GPL-3.0-or-later
#include "mkcol.h"

#include "config/configuration.h"
#include "server/httprequest.h"

MkCol::MkCol(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("MC"));
}

void MkCol::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    // Without folders a new one would be out of reach the moment it is made: the share takes none.
    if (!profile->isFolder()) {
        sendHeader("403 Forbidden", 0);
        return;
    }
    // A shared folder that is gone is not made anew: the client's files would land on whatever
    // disk now holds its path, such as the one under an unplugged card's mount point.
    const ShareRoot files = share(root, profile);
    const QString path = request->path();
    if (!changeable(files, path))
        return;
    // No body type is known here: a client that sends one means something this server cannot do.
    if (request->contentLength > 0) {
        sendHeader("415 Unsupported Media Type", 0);
        return;
    }
    QByteArray name;
    const ShareRoot::Folder parent = files.parent(path, &name);
    if (name.isEmpty() || (parent.isOpen() && parent.kind(name) != ShareRoot::Folder::Missing)) {
        sendHeader("405 Method Not Allowed", 0);
        return;
    }
    // The first folder made joins one that exists: a lock there must be shown.
    if (unlocked(firstMissing(files, path), false, true))
        sendHeader(files.makePath(path) ? "201 Created" : "500 MKPATH Failed", 0);
}
