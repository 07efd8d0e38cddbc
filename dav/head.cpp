#include "head.h"

#include <QFileInfo>

Head::Head(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("H"));
}

void Head::reply(QFileInfo *root)
{
    const QString path = target(root);
    // The program's own files are missing from every share.
    sendHeader(QFileInfo::exists(path) && !PrivateFiles(nullptr).covers(path) ? "200 OK" : "404 Not Found", 0);
}
