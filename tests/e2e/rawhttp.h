// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef RAWHTTP_H
#define RAWHTTP_H

#include <QByteArray>
#include <QTcpSocket>

// One answer as it came over the wire.
struct RawAnswer
{
    QByteArray statusLine; // "HTTP/1.1 200 OK"
    QByteArray head;       // the header lines after the status line, each ending with CR LF
    QByteArray body;

    bool isEmpty() const { return statusLine.isEmpty(); }
    bool hasLine(const QByteArray &line) const { return head.contains(line + "\r\n"); }
};

// A loopback connection spoken byte for byte, for what curl hides: which requests share a
// connection and whether the server closes it.
class RawConnection
{
public:
    bool open(quint16 port);
    void send(const QByteArray &bytes);
    // The next whole answer (its body as long as its Content-Length says, or its chunks joined);
    // empty when none came in time.
    RawAnswer answer(int timeoutMs = 10000);
    // The next answer to a HEAD request: its header alone, whatever its Content-Length says.
    RawAnswer headAnswer(int timeoutMs = 10000);
    // Whether the server closed the connection within the time, with nothing more sent.
    bool closedByServer(int timeoutMs = 10000);
    // Everything received and not yet taken by answer().
    QByteArray pending() const { return received; }
    QTcpSocket &socket() { return tcp; }

private:
    RawAnswer nextAnswer(int timeoutMs, bool withBody);

    QTcpSocket tcp;
    QByteArray received;
};

// The first handshake record a TLS client sends, as Qt's own client sends it; empty when it could
// not be caught.
QByteArray capturedClientHello();

#endif
