// SPDX-License-Identifier: GPL-3.0-or-later
#include "tlssession.h"

#include "streamsocket.h"
#include "tlscontext.h"

#include <QThreadPool>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <mutex>

namespace {

// Runs the handshake as far as the peer's bytes so far take it: what SSL_get_error() says, or
// SSL_ERROR_NONE once it is complete.
int step(SSL *ssl)
{
    const int result = SSL_do_handshake(ssl);
    const int error = result == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl, result);
    // The thread's error queue would be read by the next session's step.
    ERR_clear_error();
    return error;
}

}

// The session as a step of the handshake holds it: a connection that goes while its step runs
// leaves the session to the step, which frees it, and no answer comes back.
struct TlsSession::Handshake
{
    ~Handshake() { SSL_free(ssl); }

    SSL *ssl = nullptr;
    BIO *input = nullptr;  // the peer's bytes, owned by `ssl` while the handshake reads them
    BIO *output = nullptr; // the answers, owned by `ssl` until the handshake completes
    // A std::mutex rather than a QMutex: thread checkers see through pthread locks, not through
    // QMutex's own futex path.
    std::mutex mutex;
    TlsSession *session = nullptr; // guarded by `mutex`; null once the connection has gone
};

TlsSession::TlsSession(std::shared_ptr<const TlsContext> tls, StreamSocket *stream)
    : context(std::move(tls))
    , socket(stream)
    , shared(std::make_shared<Handshake>())
{
    shared->session = this;
    ssl = shared->ssl = SSL_new(context->handle());
    BIO *input = ssl ? BIO_new(BIO_s_mem()) : nullptr;
    BIO *output = ssl ? BIO_new(BIO_s_mem()) : nullptr;
    if (!input || !output) {
        BIO_free(input);
        BIO_free(output);
        failed = true;
        return;
    }
    shared->input = input;
    shared->output = output;
    SSL_set_bio(ssl, input, output);
    SSL_set_accept_state(ssl);
}

TlsSession::~TlsSession()
{
    const std::lock_guard<std::mutex> locked(shared->mutex);
    shared->session = nullptr;
    // A step that still runs holds the session and frees it; an answer it posted already goes
    // with this object.
}

qint64 TlsSession::pending() const
{
    if (failed || handshaking)
        return 0;
    // Decrypted bytes of the record being read, or bytes read ahead of it, or bytes that came
    // during the handshake.
    const qint64 early = socketBio ? qint64(BIO_ctrl_pending(shared->input)) : 0;
    return std::max<qint64>({qint64(SSL_pending(ssl)), qint64(SSL_has_pending(ssl)), early});
}

int TlsSession::check(int result)
{
    const int error = SSL_get_error(ssl, result);
    switch (error) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_ZERO_RETURN: // the peer's closing alert, or its end of the stream
        break;
    default:
        failed = true;
    }
    // The reasons stay in the thread's error queue, where they would be taken for the next
    // connection's; they are not shown.
    ERR_clear_error();
    return error;
}

void TlsSession::takeHandshakeInput()
{
    char chunk[4096];
    qint64 taken = 0;
    for (qint64 n; (n = socket->read(chunk, sizeof chunk)) > 0; taken += n) {
        // A TLS handshake starts with its record type, never with a letter: a request in the
        // clear, which a person who typed http:// gets answered in words, then the close.
        if (!heard && chunk[0] >= 'A' && chunk[0] <= 'Z') {
            static const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                         "Content-Length: 45\r\nConnection: close\r\n\r\n"
                                         "This port speaks HTTPS: use an https:// URL.\n";
            socket->write(answer, qint64(sizeof answer - 1));
            failed = true;
            return;
        }
        heard = true;
        if (BIO_write(shared->input, chunk, int(n)) != int(n)) {
            failed = true;
            return;
        }
    }
    if (taken == 0)
        return;
    if (context->stepsHere()) {
        takeStep(step(ssl));
        return;
    }
    stepping = true;
    context->handshakes().start([handshake = shared] {
        const int error = step(handshake->ssl);
        const std::lock_guard<std::mutex> locked(handshake->mutex);
        if (TlsSession *session = handshake->session)
            QMetaObject::invokeMethod(
                session, [session, error] { session->finishStep(error); }, Qt::QueuedConnection);
    });
}

void TlsSession::finishStep(int error)
{
    stepping = false;
    takeStep(error);
    emit handshakeStepped();
}

void TlsSession::takeStep(int error)
{
    if (error != SSL_ERROR_NONE && error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
        failed = true;
    // The answers, or the alert of a failed handshake.
    char chunk[4096];
    for (int n; (n = BIO_read(shared->output, chunk, sizeof chunk)) > 0;)
        socket->write(chunk, n);
    if (!failed && SSL_is_init_finished(ssl))
        useSocket();
}

void TlsSession::useSocket()
{
    BIO *bio = BIO_new(context->socketMethod());
    if (!bio) {
        failed = true;
        return;
    }
    handshaking = false;
    BIO_set_data(bio, socket);
    SSL_set0_wbio(ssl, bio); // frees the output
    shared->output = nullptr;
    socketBio = bio;
}

qint64 TlsSession::read(char *data, qint64 max)
{
    if (failed)
        return -1;
    if (handshaking) {
        if (!stepping)
            takeHandshakeInput();
        // A step taken here may have completed the handshake, with a request behind it.
        if (failed || handshaking)
            return failed ? -1 : 0;
    }
    if (max <= 0)
        return 0;
    if (socketBio && BIO_ctrl_pending(shared->input) == 0) {
        // Both directions hold a reference from now on.
        BIO_up_ref(socketBio);
        SSL_set0_rbio(ssl, socketBio); // frees the input
        shared->input = nullptr;
        socketBio = nullptr;
    }
    size_t n = 0;
    const int result = SSL_read_ex(ssl, data, size_t(max), &n);
    if (result == 1)
        return qint64(n);
    // After the peer's closing alert the session reads nothing more from the socket, which then
    // never sees the end of the stream behind it.
    if (check(result) == SSL_ERROR_ZERO_RETURN)
        socket->endInput();
    return failed ? -1 : 0;
}

qint64 TlsSession::write(const char *data, qint64 size)
{
    if (handshaking)
        failed = true; // nothing to say before the peer has been heard; a step may be running
    if (failed)
        return -1;
    if (size <= 0)
        return 0;
    size_t n = 0;
    // A large write becomes a record for every 16 KiB: they go to the system together.
    socket->setGathering(true);
    const int result = SSL_write_ex(ssl, data, size_t(size), &n);
    socket->setGathering(false);
    if (result == 1)
        return qint64(n);
    check(result);
    return -1;
}

void TlsSession::close()
{
    if (!isEncrypted())
        return;
    SSL_shutdown(ssl); // no answer to it is awaited
    ERR_clear_error();
}
