#ifndef HEAD_H
#define HEAD_H

#include "dav.h"

// Tells whether a file or folder exists at the request path; nothing about its size or type.
class Head : public Dav
{
public:
    explicit Head(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root) override;
};

#endif
