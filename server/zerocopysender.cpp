// SPDX-License-Identifier: GPL-3.0-or-later
#include "zerocopysender.h"

#include "descriptorlimit.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

ZeroCopySender::ZeroCopySender(qintptr socketDescriptor, QObject *parent)
    : QObject(parent)
    , descriptor(::fcntl(int(socketDescriptor), F_DUPFD_CLOEXEC, 0))
{
    // Near the limit the copying path goes on without a descriptor of its own.
    if (descriptor >= 0 && DescriptorLimit::isNear(descriptor, DescriptorLimit::Use::Transfer)) {
        ::close(descriptor);
        descriptor = -1;
    }
    if (descriptor < 0)
        return;
    // sendfile(2) has no flag for it: the connection, whose state the duplicate shares, must not
    // block.
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
    notifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    notifier->setEnabled(false);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        notifier->setEnabled(false);
        emit writable();
    });
}

ZeroCopySender::~ZeroCopySender()
{
    release();
}

qint64 ZeroCopySender::send(int fileDescriptor, qint64 offset, qint64 max)
{
    off_t at = off_t(offset);
    for (;;) {
        const ssize_t n = ::sendfile(descriptor, fileDescriptor, &at, size_t(max));
        if (n >= 0)
            return n;
        switch (errno) {
        case EINTR:
            continue;
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return Full;
        case EPIPE:
        case ECONNRESET:
            return Gone;
        default:
            return Failed;
        }
    }
}

void ZeroCopySender::notifyWhenWritable()
{
    if (notifier)
        notifier->setEnabled(true);
}

void ZeroCopySender::release()
{
    if (descriptor < 0)
        return;
    // The notifier may be the one whose signal runs right now: it is disabled here and goes with its parent.
    notifier->setEnabled(false);
    ::close(descriptor);
    descriptor = -1;
}
