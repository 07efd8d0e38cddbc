// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SECRETS_H
#define SECRETS_H

#include "commandfailure.h"

#include <QStringList>

class QCommandLineParser;

// The passwords of the command line's protections: read from files or asked on the terminal,
// never taken from the arguments themselves, which every user of the machine can list.
namespace Secrets {

// The password of --password-file when it is given: the file's first line without its line end,
// which must not be empty. Else asked twice on the terminal without echo, for `option` (named in
// the messages); that fails when standard input is no terminal or the two differ.
CommandFailure readPassword(const QCommandLineParser &options, const QString &option, QString *password);

// The users of a --basic-users file: one "user:password" or "user:hash" line each, the hash in the
// form --hash-password prints; blank lines and lines starting with "#" are skipped.
CommandFailure readUsers(const QString &path, QStringList *users);

}

#endif
