#ifndef MKCOL_H
#define MKCOL_H

#include "dav.h"

// Creates a folder with all missing parents; an existing folder counts as created.
class MkCol : public Dav
{
public:
    explicit MkCol(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
