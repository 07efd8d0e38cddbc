// SPDX-License-Identifier: GPL-3.0-or-later
#include "tlscontext.h"

#include "streamsocket.h"

#include <QFile>
#include <QThread>
#include <QThreadPool>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>

#include <sched.h>

namespace {

// Forward-secret key exchange with authenticated encryption only: a recorded session stays
// unreadable when the key leaks later, and no CBC padding can be probed. TLS 1.3 has no others.
// Every one is strong; the server's order puts AES-128 first: its hash, SHA-256, runs in the
// processor's own instructions on most machines, where SHA-384 never does, and a TLS 1.3
// handshake hashes its messages and derives its keys with it many times over. A client that puts
// ChaCha20 first, one without AES in hardware, gets ChaCha20.
constexpr char Tls12Suites[] = "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES128-GCM-SHA256:"
                               "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:DHE-RSA-CHACHA20-POLY1305:"
                               "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:DHE-RSA-AES256-GCM-SHA384";
constexpr char Tls13Suites[] = "TLS_AES_128_GCM_SHA256:TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384";

// The groups of the key exchange, cheapest first: X25519 and P-256 cost a small part of what
// the others do. The system's configuration may put P-384 first, whose arithmetic is the
// library's generic one and costs most of a handshake.
constexpr char Groups[] = "X25519:P-256:X448:P-521:P-384";
const int FastGroups[] = {NID_X25519, NID_X9_62_prime256v1};
// Their numbers on the wire (RFC 8446, 4.2.7).
constexpr unsigned WireX25519 = 29;

// Names the server's tickets, so that none sealed for another purpose is taken.
constexpr unsigned char SessionContext[] = "tarvolin";

// The records of a connection go to and from its socket: the socket's write queue is the only
// one, and its signals (readyRead, bytesWritten, disconnected) drive the connection as they do
// without TLS.
int socketWrite(BIO *bio, const char *data, size_t size, size_t *written)
{
    BIO_clear_retry_flags(bio);
    if (static_cast<StreamSocket *>(BIO_get_data(bio))->write(data, qint64(size)) < 0)
        return 0;
    *written = size;
    return 1;
}

int socketRead(BIO *bio, char *data, size_t size, size_t *read)
{
    BIO_clear_retry_flags(bio);
    auto *socket = static_cast<StreamSocket *>(BIO_get_data(bio));
    const qint64 n = socket->read(data, qint64(size));
    if (n > 0) {
        *read = size_t(n);
        return 1;
    }
    // Nothing yet: the rest comes with a later readyRead. The peer's end of the stream, and a
    // socket that has closed, read as the end of the stream.
    if (n == 0 && !socket->atEnd())
        BIO_set_retry_read(bio);
    return 0;
}

long socketControl(BIO *, int command, long, void *)
{
    // Flushing is the event loop's job; nothing else applies to a socket.
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int socketCreate(BIO *bio)
{
    BIO_set_init(bio, 1);
    return 1;
}

// The server takes the client's first key share of a group it knows, however slow that group: a
// client that speaks X25519 or P-256 is held to those, and one that sent no share of them is
// asked for one (a HelloRetryRequest, one round trip, far cheaper than the slow group's
// arithmetic). A client that speaks neither keeps every group.
int holdToFastGroups(SSL *ssl, int *, void *)
{
    const unsigned char *list = nullptr;
    size_t size = 0;
    if (SSL_client_hello_get0_ext(ssl, TLSEXT_TYPE_supported_groups, &list, &size) != 1 || size < 2)
        return SSL_CLIENT_HELLO_SUCCESS;
    const size_t end = std::min<size_t>(size, 2 + (size_t(list[0]) << 8 | list[1]));
    for (size_t i = 2; i + 1 < end; i += 2) {
        const unsigned group = unsigned(list[i]) << 8 | list[i + 1];
        if (group == WireX25519 || group == TLSEXT_curve_P_256) {
            SSL_set1_groups(ssl, FastGroups, int(sizeof FastGroups / sizeof *FastGroups));
            break;
        }
    }
    return SSL_CLIENT_HELLO_SUCCESS;
}

// The cores this process may run on: its affinity, which a pinning narrows, not all the machine has.
int usableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        return std::max(1, CPU_COUNT(&cores));
    return std::max(1, QThread::idealThreadCount());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hands OpenSSL the key's password; never prompts on a terminal.
int passwordCallback(char *buffer, int size, int, void *password)
{
    const auto *phrase = static_cast<const QByteArray *>(password);
    if (phrase->size() > size)
        return 0;
    std::memcpy(buffer, phrase->constData(), size_t(phrase->size()));
    return phrase->size();
}

struct BioFree
{
    void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Free
{
    void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct KeyFree
{
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Certificate = std::unique_ptr<X509, X509Free>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Bio memoryBio(const QByteArray &pem)
{
    return Bio(BIO_new_mem_buf(pem.constData(), pem.size()));
}

}

TlsContext::TlsContext()
    : workers(std::make_unique<QThreadPool>())
{
    // More workers than cores would only take turns on them, and a handshake waits longer.
    const int cores = usableCores();
    oneCore = cores == 1;
    workers->setMaxThreadCount(cores);
}

TlsContext::~TlsContext()
{
    // A step still running holds its own session, and that a reference to the context's handle.
    workers.reset();
    SSL_CTX_free(context);
    BIO_meth_free(method);
}

std::shared_ptr<const TlsContext> TlsContext::load(const QString &certificatePath, const QString &keyPath,
                                                   const QByteArray &password)
{
    const QByteArray certificatePem = readAll(certificatePath);
    const QByteArray keyPem = readAll(keyPath);
    if (certificatePem.isEmpty() || keyPem.isEmpty())
        return nullptr;
    const Bio certificates = memoryBio(certificatePem);
    Certificate certificate(PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr));
    // The callback only reads it.
    Key key(PEM_read_bio_PrivateKey(memoryBio(keyPem).get(), nullptr, passwordCallback,
                                    const_cast<QByteArray *>(&password)));
    const bool keyKind = key && (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA
                                 || EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_EC);
    // What failed to parse leaves its reasons in the thread's error queue; none of them is shown.
    ERR_clear_error();
    // A pair that does not parse would only fail every handshake: the server serves plain, as without keys.
    if (!certificate || !keyKind)
        return nullptr;

    std::shared_ptr<TlsContext> tls(new TlsContext);
    tls->method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tcp socket");
    tls->context = SSL_CTX_new(TLS_server_method());
    if (!tls->method || !tls->context)
        return nullptr;
    BIO_meth_set_write_ex(tls->method, socketWrite);
    BIO_meth_set_read_ex(tls->method, socketRead);
    BIO_meth_set_ctrl(tls->method, socketControl);
    BIO_meth_set_create(tls->method, socketCreate);

    SSL_CTX *ctx = tls->context;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(ctx, Tls12Suites);
    SSL_CTX_set_ciphersuites(ctx, Tls13Suites);
    SSL_CTX_set_dh_auto(ctx, 1);
    SSL_CTX_set1_groups_list(ctx, Groups);
    SSL_CTX_set_client_hello_cb(ctx, holdToFastGroups, nullptr);
    // Resumption is by tickets alone, sealed with this context's own keys: the server keeps no
    // session in memory.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_session_id_context(ctx, SessionContext, sizeof SessionContext - 1);
    SSL_CTX_clear_options(ctx, SSL_OP_NO_TICKET);
    // One ticket per full handshake: each connection gets its own, so a client resuming several at
    // once has enough, and sealing a second costs every handshake its share.
    SSL_CTX_set_num_tickets(ctx, 1);
    // A peer that closes without a closing alert has still said all it had to say: its end is
    // handled like that of a plain connection, not as a broken session.
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_IGNORE_UNEXPECTED_EOF | SSL_OP_CIPHER_SERVER_PREFERENCE
                                 | SSL_OP_PRIORITIZE_CHACHA);
    // An idle connection keeps no record buffers. The chain sent is the one the certificate file
    // holds, never one looked up anew for each handshake.
    SSL_CTX_set_mode(ctx, SSL_MODE_RELEASE_BUFFERS | SSL_MODE_NO_AUTO_CHAIN);
    // Each read takes what the socket holds, as many records as fit, not a record's header and
    // then its body in two.
    SSL_CTX_set_read_ahead(ctx, 1);
    // No client certificate is asked for.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

    bool usable = SSL_CTX_use_certificate(ctx, certificate.get()) == 1;
    // The chain goes with the certificate just set.
    while (Certificate next{PEM_read_bio_X509(certificates.get(), nullptr, nullptr, nullptr)}) {
        if (usable && SSL_CTX_add0_chain_cert(ctx, next.get()) == 1)
            next.release();
        else
            usable = false;
    }
    tls->usable = usable && SSL_CTX_use_PrivateKey(ctx, key.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
    ERR_clear_error();
    return tls;
}
