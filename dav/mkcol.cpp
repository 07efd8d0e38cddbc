#include "mkcol.h"

#include <QDir>
#include <QFileInfo>

MkCol::MkCol(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("MC"));
}

void MkCol::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    const QString folder = target(root);
    // Made anew, a shared folder that is gone would take the client's files onto whatever disk
    // now holds its path, such as the one under an unplugged card's mount point.
    if (!QFileInfo::exists(root->absoluteFilePath())) {
        sendHeader("500 MKPATH Failed", 0);
        return;
    }
    if (QFileInfo(folder).isDir() || QDir(root->absoluteFilePath()).mkpath(folder))
        sendHeader("201 Created", 0);
    else
        sendHeader("500 MKPATH Failed", 0);
}
