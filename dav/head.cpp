#include "head.h"

#include <QFileInfo>

Head::Head(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("H"));
}

void Head::reply(QFileInfo *root)
{
    sendHeader(QFileInfo::exists(target(root)) ? "200 OK" : "404 Not Found", 0);
}
