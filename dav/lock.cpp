#include "lock.h"

#include <QFileInfo>

Lock::Lock(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("L"));
}

void Lock::reply(QFileInfo *root)
{
    sendHeader(QFileInfo::exists(target(root)) ? "200 Locked" : "404 Not Found", 0);
}
