#ifndef KEYPAIR_H
#define KEYPAIR_H

#include "commandfailure.h"

// The installation's own TLS key pair: a self-signed certificate for this machine's name,
// localhost, 127.0.0.1 and ::1, with an RSA key readable by its owner only.
namespace KeyPair {

// Writes `keyPath` and `certificatePath`; the key is written owner-only.
CommandFailure make(const QString &keyPath, const QString &certificatePath);

}

#endif
