#include "writethrough.h"

#include <QTcpSocket>

#include <algorithm>
#include <cerrno>

#include <sys/socket.h>
#include <sys/uio.h>

namespace WriteThrough {

bool write(QTcpSocket *socket, std::initializer_list<Part> parts)
{
    // More parts than this go through the queue after the first ones.
    constexpr int MaxParts = 4;
    qint64 sent = 0;
    if (socket->bytesToWrite() == 0 && socket->state() == QAbstractSocket::ConnectedState) {
        iovec vectors[MaxParts];
        int count = 0;
        for (auto part = parts.begin(); part != parts.end() && count < MaxParts; ++part)
            vectors[count++] = {const_cast<char *>(part->data), size_t(part->size)};
        msghdr message{};
        message.msg_iov = vectors;
        message.msg_iovlen = size_t(count);
        ssize_t n = -1;
        do
            n = ::sendmsg(int(socket->socketDescriptor()), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        sent = std::max<qint64>(n, 0);
    }
    for (const Part &part : parts) {
        const qint64 skip = std::min(sent, part.size);
        sent -= skip;
        if (skip < part.size && socket->write(part.data + skip, part.size - skip) < 0)
            return false;
    }
    return true;
}

}
