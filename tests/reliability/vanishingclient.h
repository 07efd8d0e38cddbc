// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VANISHINGCLIENT_H
#define VANISHINGCLIENT_H

#include <QByteArray>
#include <QSslSocket>

// A client on 127.0.0.1 that sends what it is given, reads as far as it is told and then goes
// away: by an orderly close (FIN; a TLS close_notify first) or by a reset (SO_LINGER 0). Its
// receive window is kept small, so a server answering at length is still writing when it goes.
class VanishingClient
{
public:
    enum Close { Orderly, Reset };

    VanishingClient();

    // Connects, with TLS when `tls` (any certificate is taken); false when it did not connect.
    bool open(quint16 port, bool tls);
    // Queues `bytes` to be sent.
    void send(const QByteArray &bytes);
    // Whether everything queued has gone to the system within the time.
    bool waitUntilSent(int timeoutMs = 10000);
    // Reads until `bytes` of the answer have come, then reads no further; false when they did
    // not come in time or the server closed first.
    bool waitUntilReceived(qint64 bytes, int timeoutMs = 10000);
    qint64 received() const { return receivedBytes; }
    // Goes away as `how` says; the socket is closed when it returns.
    void leave(Close how);

private:
    QSslSocket socket;
    qint64 wanted = 0;
    qint64 receivedBytes = 0;
};

#endif
