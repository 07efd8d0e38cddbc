// SPDX-License-Identifier: GPL-3.0-or-later
#include "rawhttp.h"

#include <QSslSocket>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Exchanges raw bytes with a server on the loopback address and cuts what arrives into single HTTP
// answers. Once open() has connected the socket, arriving bytes collect in `received`; answer()
// and headAnswer() wait until a whole answer is there and take just that one out, leaving later
// bytes for the next call. The waits run the event loop, without which nothing would arrive. Apart
// from this, capturedClientHello() lets a TLS client connect to a plain server to catch its first
// record.
bool RawConnection::open(quint16 port)
{
    QObject::connect(&tcp, &QTcpSocket::readyRead, &tcp, [this] { received += tcp.readAll(); });
    tcp.connectToHost(QHostAddress::LocalHost, port);
    return QTest::qWaitFor([this] { return tcp.state() == QAbstractSocket::ConnectedState; }, 10000);
}

void RawConnection::send(const QByteArray &bytes)
{
    // This only queues the bytes; they go out while the event loop runs, as in the wait for the
    // answer.
    tcp.write(bytes);
}

RawAnswer RawConnection::answer(int timeoutMs)
{
    return nextAnswer(timeoutMs, true);
}

RawAnswer RawConnection::headAnswer(int timeoutMs)
{
    return nextAnswer(timeoutMs, false);
}

RawAnswer RawConnection::nextAnswer(int timeoutMs, bool withBody)
{
    int headEnd = -1;
    qint64 length = 0;
    bool chunked = false;
    QByteArray body;
    // The body's chunks from `at` on, joined into `body`; the end of the last, or -1 before it came.
    const auto chunksEnd = [&](int at) {
        // Each poll starts again from the first chunk, so what an earlier one joined is dropped.
        body.clear();
        for (;;) {
            const int lineEnd = received.indexOf("\r\n", at);
            if (lineEnd < 0)
                return -1;
            // The size is hexadecimal and may carry an extension: "1a;x=y" gives 26.
            const int size = received.mid(at, lineEnd - at).split(';').first().trimmed().toInt(nullptr, 16);
            if (size == 0) {
                // The search starts at the size line's own CR LF, so it finds the end with or
                // without trailer lines. For "5\r\nhello\r\n0\r\n\r\n" from 0, the second round
                // starts at 10 and the result is 15.
                const int end = received.indexOf("\r\n\r\n", lineEnd);
                return end < 0 ? -1 : end + 4;
            }
            if (received.size() < lineEnd + 2 + size + 2)
                return -1;
            body += received.mid(lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
        }
    };
    int answerEnd = -1;
    const auto complete = [&] {
        if (headEnd < 0) {
            headEnd = received.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return false;
            // Keeps the last header line's CR LF, so each name can be matched with the line break
            // before it and not inside another header; 17 is the length of that match.
            const QByteArray head = received.left(headEnd + 2).toLower();
            const int at = head.indexOf("\r\ncontent-length:");
            // A 304 announces the length of the copy it confirms, and has no body (RFC 9112, 6.3).
            if (at >= 0 && withBody && !head.startsWith("http/1.1 304"))
                length = head.mid(at + 17, head.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
            chunked = withBody && head.contains("\r\ntransfer-encoding: chunked\r\n");
        }
        if (chunked) {
            answerEnd = chunksEnd(headEnd + 4);
        } else if (received.size() >= headEnd + 4 + length) {
            answerEnd = headEnd + 4 + int(length);
            body = received.mid(headEnd + 4, int(length));
        }
        return answerEnd >= 0;
    };
    // On a timeout `received` is left as it was, so a later call can still take the answer.
    if (!QTest::qWaitFor(complete, timeoutMs))
        return RawAnswer();
    RawAnswer a;
    const int firstEnd = received.indexOf("\r\n");
    a.statusLine = received.left(firstEnd);
    a.head = received.mid(firstEnd + 2, headEnd + 2 - firstEnd - 2);
    a.body = body;
    received.remove(0, answerEnd);
    return a;
}

bool RawConnection::closedByServer(int timeoutMs)
{
    // Bytes left from an answer nobody took also make this false.
    return QTest::qWaitFor([this] { return tcp.state() == QAbstractSocket::UnconnectedState; }, timeoutMs)
        && received.isEmpty();
}

QByteArray capturedClientHello()
{
    QTcpServer capture;
    if (!capture.listen(QHostAddress::LocalHost))
        return QByteArray();
    QSslSocket client;
    client.setPeerVerifyMode(QSslSocket::VerifyNone);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), capture.serverPort());
    // A sanitized TLS library takes its time to make its first hello on a busy machine.
    if (!QTest::qWaitFor([&] { return capture.hasPendingConnections(); }, 30000))
        return QByteArray();
    // The server is the parent of this socket, so the socket has to be deleted first, as its later
    // declaration ensures.
    std::unique_ptr<QTcpSocket> server(capture.nextPendingConnection());
    QByteArray record;
    const auto whole = [&] {
        record += server->readAll();
        // Five header bytes come first, the last two holding the length, high byte first: 2 and 0
        // mean 512, so the record is whole at 517. The casts keep bytes above 127 from turning
        // negative.
        return record.size() >= 5 && record.size() >= 5 + (quint8(record[3]) << 8 | quint8(record[4]));
    };
    return QTest::qWaitFor(whole, 30000) ? record : QByteArray();
}
