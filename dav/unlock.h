// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef UNLOCK_H
#define UNLOCK_H

#include "dav.h"

// Frees the lock whose token the "Lock-Token" header names, when it covers the request path.
class UnLock : public Dav
{
public:
    explicit UnLock(Request *request);

    using Reply::reply;
    void reply() override;
};

#endif
