#ifndef NOTIMPLEMENTED_H
#define NOTIMPLEMENTED_H

#include "response.h"

// The answer of a method this server knows but does not serve yet: "501 Not Implemented".
class NotImplemented : public Response
{
    Q_OBJECT
public:
    explicit NotImplemented(HTTP_Request *request);

    void reply() override;
    void reply(QFileInfo *root, Configuration *conf) override;
    void reply(QFileInfo *root) override;
};

#endif
