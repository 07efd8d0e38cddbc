// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TLSSESSION_H
#define TLSSESSION_H

#include <QObject>

#include <memory>

class StreamSocket;
class TlsContext;
struct bio_st;
struct ssl_st;

// The server side of TLS on one connection, over its TCP socket: the handshake runs as the
// peer's first bytes are read, then read() decrypts and write() encrypts. Encrypted bytes go
// to the socket at once, so what the socket holds is all that waits.
//
// The steps of the handshake, the costly part of a connection (the key's signature), run on the
// context's workers, so that several handshakes use several cores and the event loop goes on
// serving meanwhile. While a step runs nothing else touches the session: read() takes nothing
// from the socket until handshakeStepped().
class TlsSession : public QObject
{
    Q_OBJECT
public:
    TlsSession(std::shared_ptr<const TlsContext> context, StreamSocket *socket);
    ~TlsSession() override;

    // The handshake is complete: what is read and written is protected.
    bool isEncrypted() const { return !failed && !handshaking; }
    // The peer broke the protocol, or the handshake could not agree: nothing more can be read or
    // written, and the connection has to go. The alert that tells the peer why is in the socket.
    bool hasFailed() const { return failed; }
    // A step of the handshake runs on a worker.
    bool isStepping() const { return stepping; }

    // Up to `max` decrypted bytes; 0 while the socket holds no whole record (or the handshake
    // goes on); -1 once the session has failed.
    qint64 read(char *data, qint64 max);
    // Encrypts all of `data` into the socket; -1 once the session has failed, or while the
    // handshake goes on.
    qint64 write(const char *data, qint64 size);
    // Nonzero while bytes already taken from the socket wait for read(): decrypted, or records
    // read ahead.
    qint64 pending() const;
    // Puts the closing alert into the socket, which tells the peer that nothing was cut off.
    void close();

signals:
    // A step of the handshake has finished: what it answered is in the socket, and the session
    // may be complete, have failed, or wait for more of the peer's bytes.
    void handshakeStepped();

private:
    struct Handshake;

    // What an OpenSSL call that did not succeed means for the session; its SSL_get_error().
    int check(int result);
    // Moves what the socket holds into the handshake's input, and starts a step when there is any.
    void takeHandshakeInput();
    // A step on a worker has ended with `error` (see takeStep()).
    void finishStep(int error);
    // Sends what a step of the handshake answered, and goes on over the socket once it is complete.
    void takeStep(int error);
    // The completed session goes on over the socket itself; bytes the handshake's input still
    // holds are read first.
    void useSocket();

    std::shared_ptr<const TlsContext> context;
    StreamSocket *socket;
    std::shared_ptr<Handshake> shared;
    ssl_st *ssl = nullptr;
    bio_st *socketBio = nullptr; // while the handshake's input still holds bytes
    bool handshaking = true;
    bool stepping = false;
    bool failed = false;
    bool heard = false; // the peer's first bytes have come
};

#endif
