#ifndef LOCK_H
#define LOCK_H

#include "dav.h"

// Answers a LOCK with success for an existing entry; no lock is taken (files are never locked here).
class Lock : public Dav
{
public:
    explicit Lock(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root) override;
};

#endif
