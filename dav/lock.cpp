#include "lock.h"

#include <QFileInfo>

Lock::Lock(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("L"));
}

void Lock::reply(QFileInfo *root)
{
    const QString path = target(root);
    sendHeader(QFileInfo::exists(path) && !PrivateFiles(nullptr).covers(path) ? "200 Locked" : "404 Not Found", 0);
}
