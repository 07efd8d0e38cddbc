// SPDX-License-Identifier: GPL-3.0-or-later
#include "vanishingclient.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Small enough that an answer of a few megabytes cannot sit whole in the kernel's buffers.
constexpr int ReceiveWindow = 32 * 1024;

}

VanishingClient::VanishingClient()
{
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    socket.setReadBufferSize(ReceiveWindow);
    QObject::connect(&socket, &QSslSocket::readyRead, &socket, [this] {
        // What is not wanted stays in the buffers, so the server's writes stall as they would
        // with a client that has stopped reading.
        if (receivedBytes < wanted)
            receivedBytes += socket.read(wanted - receivedBytes).size();
    });
}

bool VanishingClient::open(quint16 port, bool tls)
{
    // The receive buffer only bounds the window when it is set before the connection is made.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int window = ReceiveWindow;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window) != 0
        || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || !socket.setSocketDescriptor(fd)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    if (!tls)
        return true;
    socket.startClientEncryption();
    return QTest::qWaitFor([this] { return socket.isEncrypted() || socket.state() != QAbstractSocket::ConnectedState; },
                           10000)
        && socket.isEncrypted();
}

void VanishingClient::send(const QByteArray &bytes)
{
    socket.write(bytes);
}

bool VanishingClient::waitUntilSent(int timeoutMs)
{
    return QTest::qWaitFor([this] { return socket.bytesToWrite() == 0 && socket.encryptedBytesToWrite() == 0; },
                           timeoutMs);
}

bool VanishingClient::waitUntilReceived(qint64 bytes, int timeoutMs)
{
    wanted = bytes;
    if (socket.bytesAvailable() > 0)
        receivedBytes += socket.read(wanted - receivedBytes).size();
    return QTest::qWaitFor(
               [&] { return receivedBytes >= bytes || socket.state() != QAbstractSocket::ConnectedState; },
               timeoutMs)
        && receivedBytes >= bytes;
}

void VanishingClient::leave(Close how)
{
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return;
    if (how == Reset) {
        const linger now{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        socket.abort();
        return;
    }
    if (socket.isEncrypted()) {
        // close_notify, then the connection's close once it has gone out.
        socket.disconnectFromHost();
        if (QTest::qWaitFor([this] { return socket.state() == QAbstractSocket::UnconnectedState; }, 2000))
            return;
    } else {
        ::shutdown(int(socket.socketDescriptor()), SHUT_WR);
    }
    // What the server sends from now on meets a closed socket, as after a client that has exited.
    socket.abort();
}
