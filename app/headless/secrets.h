#ifndef SECRETS_H
#define SECRETS_H

#include "commandfailure.h"

#include <QStringList>

// The passwords of the command line's protections: read from files or asked on the terminal,
// never taken from the arguments themselves, which every user of the machine can list.
namespace Secrets {

// The first line of the file `path` (given to `option`), without its line end; it must not be empty.
CommandFailure readPasswordFile(const QString &option, const QString &path, QString *password);

// Asks for a password twice on the terminal, without echo; fails when standard input is no
// terminal or the two differ. `option` is the option that wants it, for the messages.
CommandFailure askPassword(const QString &option, QString *password);

// The users of a --basic-users file: one "user:password" or "user:hash" line each, the hash in the
// form --hash-password prints; blank lines and lines starting with "#" are skipped.
CommandFailure readUsers(const QString &path, QStringList *users);

}

#endif
