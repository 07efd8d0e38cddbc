// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef KEYPAIR_H
#define KEYPAIR_H

#include <QHostAddress>
#include <QList>
#include <QString>

class Configuration;

// Each user's own TLS key pair, ConfigDir + "server.key" and "server.crt", made at run time the
// first time a server needs it: a self-signed certificate with an ECDSA P-256 key readable by
// its owner only. Keys a user brings (RSA or EC) are used as they are and never made.
namespace KeyPair {

// Makes the user's own pair when `profile` serves TLS with it and it is not there yet, for the
// machine's host names, localhost and the addresses of `listened` (a wildcard stands for every
// address of the machine). Returns why it could not be made; empty when the pair is there or not
// needed.
QString makeOwnWhenMissing(const Configuration &profile, const QList<QHostAddress> &listened);

// Writes a new pair to `keyPath` and `certificatePath` for those names and addresses; the key
// is written owner-only. Returns why it could not; empty on success.
QString make(const QString &keyPath, const QString &certificatePath, const QList<QHostAddress> &listened);

// The SHA-256 fingerprint of the first certificate in the PEM file, as colon-separated upper-case
// hex pairs (what `openssl x509 -fingerprint -sha256` prints), so a client can check the pair it
// is offered; empty when the file holds no certificate.
QString fingerprint(const QString &certificatePath);

}

#endif
