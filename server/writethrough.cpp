// SPDX-License-Identifier: GPL-3.0-or-later
#include "writethrough.h"

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace WriteThrough {

// Passes the parts to sendmsg() as one vector list, so the count returned may end in the middle of
// a part and the next call has to begin there.
qint64 send(int descriptor, const Part *parts, int count)
{
    // More parts than this go with a later call.
    constexpr int MaxParts = 16;
    iovec vectors[MaxParts];
    const int used = std::min(count, MaxParts);
    for (int i = 0; i < used; ++i)
        vectors[i] = {const_cast<char *>(parts[i].data), size_t(parts[i].size)};
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = size_t(used);
    for (;;) {
        const ssize_t n = ::sendmsg(descriptor, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0)
            return n;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        // Only an interrupted call is repeated; a full socket buffer has already returned 0 above.
        if (errno != EINTR)
            return Broken;
    }
}

}
