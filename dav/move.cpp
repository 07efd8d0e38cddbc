#include "move.h"

#include <QFile>
#include <QFileInfo>

Move::Move(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("MV"));
}

void Move::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload | Deleting))
        return;
    const QString to = destination(root);
    // A dangling link at the destination is an entry too.
    if (QFileInfo(to).exists() || QFileInfo(to).isSymLink()) {
        sendHeader("412 Name exists", 0);
        return;
    }
    sendHeader(QFile::rename(target(root), to) ? "201 Created" : "500 Rename Failed", 0);
}
