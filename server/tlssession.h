#ifndef TLSSESSION_H
#define TLSSESSION_H

#include <QtGlobal>

#include <memory>

class StreamSocket;
class TlsContext;
struct ssl_st;

// The server side of TLS on one connection, over its TCP socket: the handshake runs as the
// peer's first bytes are read, then read() decrypts and write() encrypts. Encrypted bytes go
// to the socket at once, so what the socket holds is all that waits.
class TlsSession
{
public:
    TlsSession(std::shared_ptr<const TlsContext> context, StreamSocket *socket);
    ~TlsSession();
    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    // The handshake is complete: what is read and written is protected.
    bool isEncrypted() const;
    // The peer broke the protocol, or the handshake could not agree: nothing more can be read or
    // written, and the connection has to go. The alert that tells the peer why is in the socket.
    bool hasFailed() const { return failed; }

    // Up to `max` decrypted bytes; 0 while the socket holds no whole record (or the handshake
    // goes on); -1 once the session has failed.
    qint64 read(char *data, qint64 max);
    // Encrypts all of `data` into the socket; -1 once the session has failed.
    qint64 write(const char *data, qint64 size);
    // Nonzero while bytes already taken from the socket wait for read(): decrypted, or records
    // read ahead.
    qint64 pending() const;
    // Puts the closing alert into the socket, which tells the peer that nothing was cut off.
    void close();

private:
    // What an OpenSSL call that did not succeed means for the session.
    void check(int result);

    std::shared_ptr<const TlsContext> context;
    ssl_st *ssl = nullptr;
    bool failed = false;
};

#endif
