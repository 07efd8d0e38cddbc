// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WRITETHROUGH_H
#define WRITETHROUGH_H

#include <QtGlobal>

// Hands several buffers to a connection in one system call, without waiting and without a signal
// for a peer that has gone (sendmsg(2) with MSG_DONTWAIT and MSG_NOSIGNAL).
namespace WriteThrough {

struct Part
{
    const char *data;
    qint64 size;
};

enum { Broken = -1 };

// Sends the `count` parts in order as far as the connection takes them now: the bytes sent (0 when
// it takes nothing now), or Broken when the connection failed.
qint64 send(int descriptor, const Part *parts, int count);

}

#endif
