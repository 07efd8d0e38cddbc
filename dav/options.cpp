// SPDX-License-Identifier: GPL-3.0-or-later
#include "options.h"
#include "server/status.h"

Options::Options(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("O"));
}

void Options::reply()
{
    QByteArray extra;
    // The two lines below hold 106 characters before line endings, within this reserve.
    extra.reserve(128);
    // Class 2 promises locking, so it stands or falls with LOCK and UNLOCK in Allow.
    addLine(&extra, "DAV: 1,2");
    addLine(&extra, "Allow: GET, POST, PUT, DELETE, OPTIONS, PROPFIND, PROPPATCH, COPY, MOVE, MKCOL, HEAD, LOCK, UNLOCK");
    sendHeader(Status::Ok, 0, &extra);
}
