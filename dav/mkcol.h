// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MKCOL_H
#define MKCOL_H

#include "dav.h"

// Creates a folder with all missing parents; an existing name is refused.
class MkCol : public Dav
{
public:
    explicit MkCol(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
