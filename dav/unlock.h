#ifndef UNLOCK_H
#define UNLOCK_H

#include "dav.h"

// Answers an UNLOCK with success: no lock was ever taken.
class UnLock : public Dav
{
public:
    explicit UnLock(HTTP_Request *request);

    using Response::reply;
    void reply() override;
};

#endif
