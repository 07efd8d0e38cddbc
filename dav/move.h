#ifndef MOVE_H
#define MOVE_H

#include "dav.h"

// Renames a file or folder to the Destination, never over an existing entry.
class Move : public Dav
{
public:
    explicit Move(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
