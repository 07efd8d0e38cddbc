// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamsocket.h"

#include <QEvent>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The peer's unread bytes are read and dropped before closing, up to this much: bytes left unread
// make the system reset the connection, which can cost the peer the end of the answer.
constexpr int DiscardedAtClose = 64 * 1024;

// Bytes that come while the owner wants none are taken in up to this much, so that the peer's end
// or failure behind them is still seen; beyond it they wait in the system.
constexpr int HeldLimit = 2048;

// A notifier that calls its socket straight: no connection of its own to keep per connection.
class Watch : public QSocketNotifier
{
public:
    Watch(int descriptor, Type type, StreamSocket *socket, void (StreamSocket::*handler)())
        : QSocketNotifier(descriptor, type, socket)
        , socket(socket)
        , handler(handler)
    {
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::SockAct && event->type() != QEvent::SockClose)
            return QSocketNotifier::event(event);
        (socket->*handler)();
        return true;
    }

private:
    StreamSocket *socket;
    void (StreamSocket::*handler)();
};

void setOption(int descriptor, int level, int name, int value)
{
    ::setsockopt(descriptor, level, name, &value, sizeof value);
}

// The address of either end of the connection; family AF_UNSPEC when it cannot be read.
sockaddr_storage endOf(int descriptor, int (*name)(int, sockaddr *, socklen_t *))
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (descriptor < 0 || name(descriptor, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        address.ss_family = AF_UNSPEC;
    return address;
}

QHostAddress addressOf(const sockaddr_storage &address)
{
    return address.ss_family == AF_UNSPEC ? QHostAddress() : QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

quint16 portOf(const sockaddr_storage &address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return 0;
}

}

StreamSocket::StreamSocket(QObject *parent) : QObject(parent) {}

StreamSocket::~StreamSocket()
{
    release();
}

void StreamSocket::setSocketDescriptor(qintptr socketDescriptor)
{
    release();
    descriptor = int(socketDescriptor);
    current = Connected;
    peerFinished = false;
    // Each write goes to the system at once, so a small one (an answer's body after its header)
    // must not wait for the peer to acknowledge the one before it.
    setOption(descriptor, IPPROTO_TCP, TCP_NODELAY, 1);
    delete readNotifier;
    delete writeNotifier;
    writeNotifier = nullptr;
    readNotifier = new Watch(descriptor, QSocketNotifier::Read, this, &StreamSocket::readable);
}

qint64 StreamSocket::read(char *data, qint64 max)
{
    if (descriptor < 0)
        return -1;
    if (max <= 0)
        return 0;
    if (!held.isEmpty()) {
        const int n = int(std::min<qint64>(max, held.size()));
        std::memcpy(data, held.constData(), size_t(n));
        held.remove(0, n);
        if (held.isEmpty())
            held = QByteArray();
        return n;
    }
    if (peerFinished)
        return 0;
    for (;;) {
        const ssize_t n = ::recv(descriptor, data, size_t(max), MSG_DONTWAIT);
        if (n > 0)
            return n;
        if (n == 0) {
            finishReading();
            QMetaObject::invokeMethod(this, &StreamSocket::readChannelFinished, Qt::QueuedConnection);
            return 0;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        if (errno != EINTR) {
            release();
            announceFailure();
            return -1;
        }
    }
}

void StreamSocket::finishReading()
{
    // The end of the stream stays readable: the notifier would fire without end.
    peerFinished = true;
    readNotifier->setEnabled(false);
}

void StreamSocket::endInput()
{
    if (descriptor < 0 || peerFinished)
        return;
    held = QByteArray();
    finishReading();
    QMetaObject::invokeMethod(this, &StreamSocket::readChannelFinished, Qt::QueuedConnection);
}

void StreamSocket::setReading(bool on)
{
    if (reading == on)
        return;
    reading = on;
    if (!on || current != Connected)
        return;
    if (!peerFinished)
        readNotifier->setEnabled(true);
    // The system does not announce what it has handed over already.
    if (!held.isEmpty())
        QMetaObject::invokeMethod(this, [this] { bytesArrived(); }, Qt::QueuedConnection);
}

void StreamSocket::readable()
{
    // An owner that stops reading within readyRead took what was there; anything after it comes
    // with the next notification.
    if (reading) {
        bytesArrived();
        return;
    }
    // Nothing is wanted now: a few bytes are held, so that the peer's end or failure behind them is
    // still seen; more wait in the system.
    const int at = held.size();
    if (at >= HeldLimit) {
        readNotifier->setEnabled(false);
        return;
    }
    held.resize(HeldLimit);
    const ssize_t n = ::recv(descriptor, held.data() + at, size_t(HeldLimit - at), MSG_DONTWAIT);
    const int error = errno;
    held.resize(at + int(std::max<ssize_t>(n, 0)));
    if (held.isEmpty())
        held = QByteArray();
    if (n == 0) {
        finishReading();
        emit readChannelFinished();
    } else if (n < 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
        release();
        emit disconnected();
    }
}

qint64 StreamSocket::bytesAvailable() const
{
    int n = 0;
    return held.size() + (descriptor >= 0 && ::ioctl(descriptor, FIONREAD, &n) == 0 ? n : 0);
}

qint64 StreamSocket::write(const char *data, qint64 size)
{
    return write({{data, size}}) ? size : -1;
}

bool StreamSocket::write(std::initializer_list<WriteThrough::Part> parts)
{
    if (descriptor < 0)
        return false;
    if (gathering) {
        queue(parts.begin(), int(parts.size()), 0);
        return true;
    }
    // The queue goes first, as far as the system takes it now, so it never holds what it could
    // have taken.
    if (queued > 0 && !sendQueue()) {
        announceFailure();
        return false;
    }
    qint64 sent = 0;
    if (queued == 0) {
        sent = WriteThrough::send(descriptor, parts.begin(), int(parts.size()));
        if (sent == WriteThrough::Broken) {
            release();
            announceFailure();
            return false;
        }
    }
    queue(parts.begin(), int(parts.size()), sent);
    return true;
}

void StreamSocket::queue(const WriteThrough::Part *parts, int count, qint64 skip)
{
    for (int i = 0; i < count; ++i) {
        const qint64 taken = std::min(skip, parts[i].size);
        skip -= taken;
        if (taken == parts[i].size)
            continue;
        pending.append(QByteArray(parts[i].data + taken, int(parts[i].size - taken)));
        queued += parts[i].size - taken;
    }
    waitUntilWritable();
}

void StreamSocket::waitUntilWritable()
{
    if (queued == 0 || gathering)
        return;
    if (!writeNotifier) {
        writeNotifier = new Watch(descriptor, QSocketNotifier::Write, this, &StreamSocket::writable);
    }
    writeNotifier->setEnabled(true);
}

bool StreamSocket::sendQueue()
{
    constexpr int Batch = 16;
    while (queued > 0) {
        WriteThrough::Part parts[Batch];
        const int count = int(std::min<qsizetype>(Batch, pending.size()));
        for (int i = 0; i < count; ++i) {
            const qint64 skip = i == 0 ? pendingFront : 0;
            parts[i] = {pending.at(i).constData() + skip, pending.at(i).size() - skip};
        }
        qint64 sent = WriteThrough::send(descriptor, parts, count);
        if (sent == WriteThrough::Broken) {
            release();
            return false;
        }
        if (sent == 0)
            return true;
        queued -= sent;
        int done = 0;
        while (done < count && sent >= parts[done].size)
            sent -= parts[done++].size;
        pending.erase(pending.begin(), pending.begin() + done);
        pendingFront = done == 0 ? pendingFront + sent : sent;
    }
    // An empty queue keeps no memory.
    pending = QVector<QByteArray>();
    pendingFront = 0;
    if (writeNotifier)
        writeNotifier->setEnabled(false);
    return true;
}

void StreamSocket::setGathering(bool on)
{
    gathering = on;
    if (on)
        return;
    flush();
    waitUntilWritable();
}

void StreamSocket::flush()
{
    if (descriptor >= 0 && queued > 0 && !sendQueue())
        announceFailure();
}

void StreamSocket::writable()
{
    const qint64 before = queued;
    if (!sendQueue()) {
        emit disconnected();
        return;
    }
    if (queued < before)
        emit bytesWritten(before - queued);
    if (descriptor >= 0 && current == Closing && queued == 0)
        finishClose();
}

void StreamSocket::disconnectFromHost()
{
    if (current != Connected)
        return;
    current = Closing;
    readNotifier->setEnabled(false);
    if (queued == 0)
        finishClose();
}

void StreamSocket::finishClose()
{
    if (!peerFinished) {
        char scratch[4096];
        for (int dropped = 0; dropped < DiscardedAtClose;) {
            const ssize_t n = ::recv(descriptor, scratch, sizeof scratch, MSG_DONTWAIT);
            if (n <= 0 && !(n < 0 && errno == EINTR))
                break;
            dropped += int(std::max<ssize_t>(n, 0));
        }
    }
    release();
    emit disconnected();
}

void StreamSocket::abort()
{
    if (descriptor < 0)
        return;
    release();
    emit disconnected();
}

void StreamSocket::release()
{
    if (descriptor < 0)
        return;
    if (readNotifier)
        readNotifier->setEnabled(false);
    if (writeNotifier)
        writeNotifier->setEnabled(false);
    ::close(descriptor);
    descriptor = -1;
    current = Unconnected;
    pending = QVector<QByteArray>();
    pendingFront = 0;
    queued = 0;
    held = QByteArray();
    peer = QHostAddress();
}

void StreamSocket::announceFailure()
{
    QMetaObject::invokeMethod(this, &StreamSocket::disconnected, Qt::QueuedConnection);
}

void StreamSocket::setKeepAlive(bool on)
{
    if (descriptor >= 0)
        setOption(descriptor, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0);
}

void StreamSocket::setSendBufferSize(int bytes)
{
    if (descriptor >= 0)
        setOption(descriptor, SOL_SOCKET, SO_SNDBUF, bytes);
}

QHostAddress StreamSocket::peerAddress() const
{
    if (descriptor >= 0 && peer.isNull())
        peer = addressOf(endOf(descriptor, ::getpeername));
    return descriptor >= 0 ? peer : QHostAddress();
}

QHostAddress StreamSocket::localAddress() const
{
    return addressOf(endOf(descriptor, ::getsockname));
}

quint16 StreamSocket::localPort() const
{
    return portOf(endOf(descriptor, ::getsockname));
}
