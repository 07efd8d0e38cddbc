/*
 * All three reply() overloads end in the same 501 header; their pointer arguments are never read,
 * so null works.
 */
#include "notimplemented.h"

NotImplemented::NotImplemented(HTTP_Request *request)
    : Response(request)
{
    setObjectName(QStringLiteral("NI"));
}

void NotImplemented::reply()
{
    sendHeader("501 Not Implemented", 0);
}

void NotImplemented::reply(QFileInfo *, Configuration *)
{
    reply();
}

void NotImplemented::reply(QFileInfo *)
{
    reply();
}
