// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef STREAMSOCKET_H
#define STREAMSOCKET_H

#include "writethrough.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QVector>

#include <initializer_list>

class QSocketNotifier;

// One connected TCP stream, as a server connection needs it and no more. Reads go from the system
// straight into the caller's memory; writes go straight to the system, and only what it does not
// take at once waits in a queue, which is freed when it has drained. Every call passes
// MSG_DONTWAIT, so the descriptor may be blocking or not.
//
// Readiness comes from two notifiers. Both are level-triggered: the write notifier runs only while
// the queue holds bytes, and the read notifier goes off when more bytes come than the owner wants
// now (setReading), or it would fire again and again for them. It is switched off only then, so
// an owner that wants the next bytes again before they come costs no switching.
//
// Failures found inside read() or write() are announced from the event loop, never from within the
// call, so the caller's state is never changed under it.
class StreamSocket : public QObject
{
    Q_OBJECT
public:
    enum State {
        Unconnected,
        Connected,
        Closing // the queue drains before the connection closes
    };
    Q_ENUM(State)

    explicit StreamSocket(QObject *parent = nullptr);
    ~StreamSocket() override;

    // Takes over an accepted connection, which this socket closes when it is done.
    void setSocketDescriptor(qintptr descriptor);
    qintptr socketDescriptor() const { return descriptor; }
    State state() const { return current; }

    // Up to `max` bytes the peer sent: the count; 0 when none are here now or the peer has
    // finished sending (atEnd, readChannelFinished follows); -1 once the connection is gone.
    qint64 read(char *data, qint64 max);
    bool atEnd() const { return peerFinished && held.isEmpty(); }
    // Whether readyRead comes while bytes wait. Off, a few bytes are taken in and held for later
    // reads, more wait in the system, and only the peer's end or failure is announced. On by
    // default.
    void setReading(bool on);
    // The protocol above has read the peer's last word (TLS's closing alert): the stream ends
    // there as if the peer had finished sending (atEnd, readChannelFinished follows), and what
    // may still come is left unread. The end of the stream itself would otherwise stay readable
    // for good, with nobody to read it.
    void endInput();
    // Bytes waiting in the system to be read. A system call each time; not for every read.
    qint64 bytesAvailable() const;

    // Hands `size` bytes on: `size`, or -1 when the connection is gone.
    qint64 write(const char *data, qint64 size);
    // Hands all `parts` on in order, in one system call while nothing waits; false when the
    // connection is gone.
    bool write(std::initializer_list<WriteThrough::Part> parts);
    // Bytes the system has not taken yet.
    qint64 bytesToWrite() const { return queued; }
    // Offers the queue to the system once more, without waiting.
    void flush();
    // While on, writes wait in the queue; turned off, the queue goes to the system in one call
    // as far as it takes it. Several small writes of one piece of work (the records TLS makes of
    // one write) so cost one system call and one round through the network stack.
    void setGathering(bool on);

    // Closes once the queue has drained; the peer's unread bytes are dropped.
    void disconnectFromHost();
    // Closes now; what waits is lost.
    void abort();

    void setKeepAlive(bool on);
    void setSendBufferSize(int bytes);

    // Null once the connection is gone. The peer's address is read once, the local one when asked.
    QHostAddress peerAddress() const;
    QHostAddress localAddress() const;
    quint16 localPort() const;

signals:
    void readyRead();
    // The queue shrank by `bytes`.
    void bytesWritten(qint64 bytes);
    // The peer sends nothing more; writing goes on.
    void readChannelFinished();
    void disconnected();

protected:
    // Bytes wait to be read: readyRead. An owner that is the socket's only reader may take the
    // call itself, which on a busy server costs less than the signal: with many connections the
    // signal's bookkeeping of each one is out of the caches by its next request.
    virtual void bytesArrived() { emit readyRead(); }

private:
    void queue(const WriteThrough::Part *parts, int count, qint64 skip);
    // What waits in the queue goes once the system takes more: the write notifier is on.
    void waitUntilWritable();
    // Hands the queue on as far as the system takes it; false when the connection failed, which
    // closes it.
    bool sendQueue();
    void readable();
    void writable();
    void finishReading();
    void finishClose();
    // Closes the descriptor and forgets the queue; the notifiers stay, disabled, as one of them
    // may be the one whose signal runs.
    void release();
    // A failure found inside a call is announced from the event loop.
    void announceFailure();

    int descriptor = -1;
    State current = Unconnected;
    bool reading = true;
    bool peerFinished = false;
    bool gathering = false;
    QSocketNotifier *readNotifier = nullptr;
    QSocketNotifier *writeNotifier = nullptr; // made when something first waits
    QByteArray held; // came while nothing was wanted; freed once read
    QVector<QByteArray> pending; // what the system has not taken, in order
    qint64 pendingFront = 0;     // bytes of the first piece taken already
    qint64 queued = 0;
    mutable QHostAddress peer;
};

#endif
