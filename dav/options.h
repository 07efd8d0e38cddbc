// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef OPTIONS_H
#define OPTIONS_H

#include "dav.h"

// Tells a client which methods and which WebDAV classes this server offers, for any path.
class Options : public Dav
{
public:
    explicit Options(Request *request);

    using Reply::reply;
    void reply() override;
};

#endif
