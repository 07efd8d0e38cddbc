// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOCK_H
#define LOCK_H

#include "dav.h"

struct DavLock;

// Takes an exclusive or shared write lock on a file or folder (depth 0 or infinity), making an
// empty file of a name that is missing, or refreshes one whose token the If header names, and
// answers with the lock's discovery XML and its token. Taking one needs the right to upload;
// locks live in the server's LockTable, a bounded number per client address.
class Lock : public Dav
{
public:
    explicit Lock(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

    // The seconds a "Timeout" value asks for, within the table's longest.
    static int timeoutSeconds(const QByteArray &value);

private:
    // What a lockinfo body asks for.
    struct LockInfo
    {
        bool valid = false;
        bool exclusive = true;
        QByteArray owner; // the owner element's content as XML
    };
    static LockInfo parse(const QByteArray &body);

    // `created`: the lock is new, so its token goes into the header.
    void sendLock(const DavLock &lock, bool created, const char *status);
};

#endif
