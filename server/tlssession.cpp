#include "tlssession.h"

#include "tlscontext.h"


#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>

TlsSession::TlsSession(std::shared_ptr<const TlsContext> tls, StreamSocket *socket)
    : context(std::move(tls))
    , ssl(SSL_new(context->handle()))
{
    BIO *bio = ssl ? BIO_new(context->socketMethod()) : nullptr;
    if (!bio) {
        failed = true;
        return;
    }
    BIO_set_data(bio, socket);
    SSL_set_bio(ssl, bio, bio); // both directions, one reference each
    SSL_set_accept_state(ssl);
}

TlsSession::~TlsSession()
{
    SSL_free(ssl);
}

bool TlsSession::isEncrypted() const
{
    return !failed && SSL_is_init_finished(ssl);
}

qint64 TlsSession::pending() const
{
    // Decrypted bytes of the record being read, or bytes read ahead of it.
    return failed ? 0 : std::max<qint64>(SSL_pending(ssl), SSL_has_pending(ssl));
}

void TlsSession::check(int result)
{
    switch (SSL_get_error(ssl, result)) {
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
}

qint64 TlsSession::read(char *data, qint64 max)
{
    if (failed)
        return -1;
    if (max <= 0)
        return 0;
    size_t n = 0;
    const int result = SSL_read_ex(ssl, data, size_t(max), &n);
    if (result == 1)
        return qint64(n);
    check(result);
    return failed ? -1 : 0;
}

qint64 TlsSession::write(const char *data, qint64 size)
{
    if (failed)
        return -1;
    if (size <= 0)
        return 0;
    size_t n = 0;
    const int result = SSL_write_ex(ssl, data, size_t(size), &n);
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
