// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TLSCONTEXT_H
#define TLSCONTEXT_H

#include <QByteArray>
#include <QString>

#include <memory>

class QThreadPool;
struct ssl_ctx_st;
struct bio_method_st;

// The server side of TLS as every connection of one server speaks it: the protocol versions and
// suites, the certificate and its key, and the keys that seal session tickets. Built once when
// the keys load; each connection's TlsSession holds a reference, so a context replaced by new keys
// lives on until its last connection has gone. Handshakes of different connections share the key's
// set-up, and a ticket sealed on one connection opens on any other.
class TlsContext
{
public:
    // Reads the PEM certificate (and any chain certificates after it) and the RSA or EC private
    // key, decrypted with `password` when it is encrypted. Null when a file cannot be read or
    // does not parse. The password is never kept.
    static std::shared_ptr<const TlsContext> load(const QString &certificatePath, const QString &keyPath,
                                                  const QByteArray &password);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    // Whether a handshake can succeed: false when the key does not belong to the certificate, or
    // the TLS library refuses one of them (a key too weak, say).
    bool isUsable() const { return usable; }

    ssl_ctx_st *handle() const { return context; }
    // How a connection's records reach its socket (see TlsSession).
    const bio_method_st *socketMethod() const { return method; }
    // Where the handshakes' steps run: one worker per core the process may run on at most,
    // started when first needed.
    QThreadPool &handshakes() const { return *workers; }
    // With one core, the steps run on the connection's own thread: a worker would only take turns
    // with it on that core, and each step's two hops between the threads cost more than they spare.
    bool stepsHere() const { return oneCore; }

private:
    TlsContext();

    ssl_ctx_st *context = nullptr;
    bio_method_st *method = nullptr;
    bool usable = false;
    bool oneCore = false;
    std::unique_ptr<QThreadPool> workers;
};

#endif
