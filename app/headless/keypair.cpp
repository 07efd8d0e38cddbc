/*
 * Makes an RSA key and a self-signed certificate with OpenSSL and saves both as PEM files. make
 * generates the key, has selfSigned build and sign a certificate around it, and turns both into
 * PEM text in memory before it touches the disk, so a failure in OpenSSL leaves existing files as
 * they were. The key file is written first, and the certificate only when that succeeded. The
 * OpenSSL objects sit in unique_ptr aliases, so the early returns free them.
 */
#include "keypair.h"

#include <QFile>
#include <QHostInfo>
#include <QSaveFile>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace KeyPair {

namespace {

// The free function is a template argument, so the deleter holds no state and one struct serves
// types with different free functions.
template <class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

constexpr int KeyBits = 2048;
// Ten years of 365 days, 315360000 seconds, which also fits a 32-bit long.
constexpr long ValidSeconds = 10L * 365 * 24 * 3600;

// The memory BIO keeps its buffer, so the bytes are copied and the result outlives the BIO.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

bool addAltNames(X509 *certificate, const QByteArray &host)
{
    QByteArray names = "DNS:localhost,IP:127.0.0.1,IP:::1";
    // The host must have been filtered before: a comma or colon in it would be read as list
    // syntax. For "nas" the list ends in IP:::1,DNS:nas.
    if (!host.isEmpty() && host != "localhost")
        names += ",DNS:" + host;
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.constData()));
    // X509_add_ext stores a copy, so `extension` still frees its own object; -1 appends at the
    // end.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

Certificate selfSigned(EVP_PKEY *key)
{
    // Only letters, digits, dots and hyphens go into the names; anything else is left out.
    QByteArray host = QHostInfo::localHostName().toLatin1();
    if (!std::all_of(host.cbegin(), host.cend(),
                     [](char c) { return QChar::isLetterOrNumber(uchar(c)) || c == '.' || c == '-'; }))
        host.clear();
    const QByteArray commonName = host.isEmpty() ? QByteArray("localhost") : host;

    Certificate certificate(X509_new());
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    // Below 2^127 the number needs no leading zero byte in its encoding and stays within 16 bytes.
    serial[0] &= 0x7f; // a positive number
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // The order matters: the issuer is copied from the subject once that holds its CN, and the
    // signature comes last because it covers all the other fields. Version 2 is how X.509 writes
    // v3, which extensions need.
    const bool made = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()))
        && X509_set_version(certificate.get(), 2) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), ValidSeconds)
        && X509_set_pubkey(certificate.get(), key) == 1
        && X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0) == 1
        && X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) == 1
        && addAltNames(certificate.get(), host) && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    // The certificate holds its own copy of the serial number, so this one is freed on success and
    // failure alike; BN_free accepts null.
    BN_free(number);
    return made ? std::move(certificate) : nullptr;
}

CommandFailure write(const QString &path, const QByteArray &pem, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // The permissions are set before the first byte, so the key is never readable by others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(pem) != pem.size()
        || !file.commit())
        return CommandFailure::cannotServe(
            QStringLiteral("--tls: cannot write %1: %2.").arg(path, file.errorString()));
    return {};
}

}

CommandFailure make(const QString &keyPath, const QString &certificatePath)
{
    const Key key(EVP_RSA_gen(KeyBits));
    const Certificate certificate = key ? selfSigned(key.get()) : nullptr;
    const Bio keyBio(BIO_new(BIO_s_mem()));
    const Bio certificateBio(BIO_new(BIO_s_mem()));
    // A null key gives a null certificate, so one test covers both. The null cipher writes the key
    // without a pass phrase.
    if (!certificate || !keyBio || !certificateBio
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certificateBio.get(), certificate.get()) != 1)
        return CommandFailure::cannotServe(QStringLiteral("--tls: the TLS library could not make a key pair."));
    if (CommandFailure failed = write(keyPath, bioBytes(keyBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return failed;
    return write(certificatePath, bioBytes(certificateBio.get()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

}
