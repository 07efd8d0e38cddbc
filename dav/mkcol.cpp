#include "mkcol.h"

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
    // A shared folder that is gone is not made anew: the client's files would land on whatever
    // disk now holds its path, such as the one under an unplugged card's mount point.
    const ShareRoot files = share(root, profile);
    if (changeable(files, request->path()) && unlocked(request->path(), false, true))
        sendHeader(files.makePath(request->path()) ? "201 Created" : "500 MKPATH Failed", 0);
}
