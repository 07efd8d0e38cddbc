#ifndef LOCK_H
#define LOCK_H

#include "dav.h"

struct DavLock;

// Takes an exclusive or shared write lock on an existing file or folder (depth 0 or infinity),
// or refreshes one whose token the If header names, and answers with the lock's discovery XML
// and its token. Locks live in the server's LockTable.
class Lock : public Dav
{
public:
    explicit Lock(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root) override;

    // The seconds a "Timeout" value asks for, within the table's longest.
    static int timeoutSeconds(const QByteArray &value);

private:
    // What a lockinfo body asks for.
    struct Request
    {
        bool valid = false;
        bool exclusive = true;
        QByteArray owner; // the owner element's content as XML
    };
    static Request parse(const QByteArray &body);

    void sendLock(const DavLock &lock, bool created);
};

#endif
