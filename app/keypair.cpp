// SPDX-License-Identifier: GPL-3.0-or-later
#include "keypair.h"

#include "config/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSaveFile>
#include <QSslCertificate>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>

namespace KeyPair {

namespace {

// The OpenSSL free function is a template argument, so the deleter has no state of its own and
// each alias below pairs a type with its matching free function. Early returns in this file then
// release whatever was made so far.
template <class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// 315,360,000 seconds, which still fits a 32-bit long. Leap days are not counted, so a certificate
// ends a few days before its tenth anniversary.
constexpr long ValidSeconds = 10L * 365 * 24 * 3600;

// The pointer from BIO_get_mem_data points into the BIO's own buffer. QByteArray copies the bytes,
// so the result stays valid after the BIO is freed.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

// Only letters, digits, dots and hyphens make a name; anything else is left out.
bool isHostName(const QByteArray &name)
{
    // The names end up in the comma-separated list that addAltNames() builds, where a stray comma
    // or colon would change the entries. toLatin1() turns characters it cannot map into '?', which
    // is refused here too.
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](char c) {
        return QChar::isLetterOrNumber(uchar(c)) || c == '.' || c == '-';
    });
}

// The machine's names: its host name and, when the system knows its domain, the full name.
QList<QByteArray> hostNames()
{
    QList<QByteArray> names;
    const QByteArray host = QHostInfo::localHostName().toLatin1();
    const QByteArray domain = QHostInfo::localDomainName().toLatin1();
    // The order matters: selfSigned() takes the last name as the common name, so the full one
    // comes after the short one. Host "box" in domain "lan" gives "box", then "box.lan". Without a
    // domain the second entry is empty and isHostName() drops it. "localhost" is skipped because
    // addAltNames() puts it in itself.
    for (const QByteArray &name : {host, domain.isEmpty() ? QByteArray() : host + '.' + domain}) {
        if (isHostName(name) && name != "localhost" && !names.contains(name))
            names.append(name);
    }
    return names;
}

// The addresses a client may use: loopback, and each address listened on, a wildcard standing
// for the machine's own addresses of that kind. Link-local ones are left out: they need a scope.
QList<QHostAddress> certifiedAddresses(const QList<QHostAddress> &listened)
{
    QList<QHostAddress> wanted{QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    for (const QHostAddress &ip : listened) {
        // QHostAddress::Any covers both families and sets both flags; the IPv4 and IPv6 wildcards
        // set one each, so addresses of the other family are passed over below.
        const bool any4 = ip == QHostAddress(QHostAddress::AnyIPv4) || ip == QHostAddress(QHostAddress::Any);
        const bool any6 = ip == QHostAddress(QHostAddress::AnyIPv6) || ip == QHostAddress(QHostAddress::Any);
        if (!any4 && !any6) {
            wanted.append(ip);
            continue;
        }
        for (const QHostAddress &own : QNetworkInterface::allAddresses()) {
            const bool v4 = own.protocol() == QAbstractSocket::IPv4Protocol;
            if ((v4 && any4) || (!v4 && any6))
                wanted.append(own);
        }
    }
    // The scope is removed before the comparison, so one address seen with and without a scope
    // counts once, and toString() later gives no "%eth0" ending. Duplicates are usual: a wildcard
    // brings in the loopback addresses a second time.
    QList<QHostAddress> unique;
    for (QHostAddress ip : qAsConst(wanted)) {
        ip.setScopeId(QString());
        if (!ip.isLinkLocal() && !unique.contains(ip))
            unique.append(ip);
    }
    return unique;
}

bool addAltNames(X509 *certificate, const QList<QByteArray> &hosts, const QList<QHostAddress> &addresses)
{
    QByteArrayList names{"DNS:localhost"};
    for (const QByteArray &host : hosts)
        names.append("DNS:" + host);
    for (const QHostAddress &ip : addresses)
        names.append("IP:" + ip.toString().toLatin1());
    X509V3_CTX context;
    // The context is an uninitialised local, so its database pointer has to be cleared. Issuer and
    // subject are the same certificate because it signs itself.
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const Extension extension(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, names.join(',').constData()));
    // X509_add_ext stores a copy, so the extension made here is still freed by its own pointer.
    return extension && X509_add_ext(certificate, extension.get(), -1) == 1;
}

// Returns null as soon as one step fails. The signature comes last because it covers everything
// set before it; a field changed afterwards would invalidate it.
Certificate selfSigned(EVP_PKEY *key, const QList<QHostAddress> &listened)
{
    const QList<QByteArray> hosts = hostNames();
    const QByteArray commonName = hosts.isEmpty() ? QByteArray("localhost") : hosts.last();

    Certificate certificate(X509_new());
    // A remade certificate can carry the same issuer name as the one before it, so the random
    // serial number is what tells the two apart.
    unsigned char serial[16];
    if (!certificate || RAND_bytes(serial, sizeof serial) != 1)
        return nullptr;
    serial[0] &= 0x7f; // a positive number
    BIGNUM *number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Version 2 means X.509 v3, as the field counts from zero, and v3 is what allows extensions.
    // The issuer is copied from the subject, so the common name must be entered first.
    const bool made = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()))
        && X509_set_version(certificate.get(), 2) == 1
        && X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0)
        && X509_gmtime_adj(X509_getm_notAfter(certificate.get()), ValidSeconds)
        && X509_set_pubkey(certificate.get(), key) == 1
        && X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_ASC,
                                      reinterpret_cast<const unsigned char *>(commonName.constData()), -1, -1, 0) == 1
        && X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get())) == 1
        && addAltNames(certificate.get(), hosts, certifiedAddresses(listened)) && X509_sign(certificate.get(), key, EVP_sha256()) > 0;
    BN_free(number);
    return made ? std::move(certificate) : nullptr;
}

// QSaveFile writes to a temporary file and puts it in place at commit(), so a failure on the way
// leaves an earlier file at `path` as it was. Returns the reason, or an empty string on success.
QString write(const QString &path, const QByteArray &pem, QFileDevice::Permissions permissions)
{
    QSaveFile file(path);
    // The permissions are set before the first byte, so the key is never readable by others.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(permissions) || file.write(pem) != pem.size()
        || !file.commit())
        return QStringLiteral("cannot write %1: %2.").arg(path, file.errorString());
    return {};
}

bool readable(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isReadable();
}

}

// Acts only when both paths of the profile are exactly the user's own pair; with any other path
// nothing is made. If just one of the two files is missing or unreadable, both are made again,
// since a certificate fits only the key it was made with.
QString makeOwnWhenMissing(const Configuration &profile, const QList<QHostAddress> &listened)
{
    const QString ownKey = Configuration::ConfigDir + QLatin1String("server.key");
    const QString ownCertificate = Configuration::ConfigDir + QLatin1String("server.crt");
    if (!profile.isSSLmode() || profile.privateKey != ownKey || profile.publicKey != ownCertificate)
        return {};
    if (readable(ownKey) && readable(ownCertificate))
        return {};
    return make(ownKey, ownCertificate, listened);
}

// Both PEM texts are finished in memory before the first file is touched, so a failure in the TLS
// library leaves existing files alone. No cipher is given, so the key is stored without a
// passphrase and its file permissions are what keep other users out.
QString make(const QString &keyPath, const QString &certificatePath, const QList<QHostAddress> &listened)
{
    const Key key(EVP_EC_gen("P-256"));
    const Certificate certificate = key ? selfSigned(key.get(), listened) : nullptr;
    const Bio keyBio(BIO_new(BIO_s_mem()));
    const Bio certificateBio(BIO_new(BIO_s_mem()));
    if (!certificate || !keyBio || !certificateBio
        || PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1
        || PEM_write_bio_X509(certificateBio.get(), certificate.get()) != 1)
        return QStringLiteral("the TLS library could not make a key pair.");
    const QString failed = write(keyPath, bioBytes(keyBio.get()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!failed.isEmpty())
        return failed;
    return write(certificatePath, bioBytes(certificateBio.get()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

// The digest is taken over the certificate's binary form, so line breaks or extra text in the PEM
// file do not change it. Its 32 bytes give 95 characters with the colons.
QString fingerprint(const QString &certificatePath)
{
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(certificatePath, QSsl::Pem);
    if (certificates.isEmpty())
        return {};
    return QString::fromLatin1(certificates.first().digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

}
