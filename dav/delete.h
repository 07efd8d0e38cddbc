// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DELETE_H
#define DELETE_H

#include "dav.h"

// Removes a file, or a folder with all its content. The shared folder itself stays.
class Delete : public Dav
{
public:
    explicit Delete(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
