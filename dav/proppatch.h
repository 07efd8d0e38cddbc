#ifndef PROPPATCH_H
#define PROPPATCH_H

#include "dav.h"

// Sets properties of a file or folder. Only the modification time can be set, as
// DAV:getlastmodified or as the Win32LastModifiedTime that Windows sends; every other property
// is refused with "403 Forbidden" in the "207 Multi-Status" answer and stored nowhere.
class PropPatch : public Dav
{
public:
    explicit PropPatch(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
