// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROPPATCH_H
#define PROPPATCH_H

#include "dav.h"

// Sets and removes properties of a file or folder, each answered in the "207 Multi-Status"
// document. The modification time is set as DAV:getlastmodified or as the Win32LastModifiedTime
// that Windows sends; the other DAV: properties are the server's and refused with "403
// Forbidden"; any other property is kept as a dead property (DeadProperties), or refused with
// "507 Insufficient Storage" where the file system keeps none or the resource's share is full.
class PropPatch : public Dav
{
public:
    explicit PropPatch(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
