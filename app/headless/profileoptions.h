// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILEOPTIONS_H
#define PROFILEOPTIONS_H

#include "commandfailure.h"

class Configuration;
class QCommandLineParser;

// The options that change a profile: rights, protection, TLS, limits. They change the profile in
// memory; saving it is the caller's choice (--save).
namespace ProfileOptions {

// Applies every such option of `options` to `profile`, after checking all their values.
// `fromFile`: the profile was read from its file; a profile of defaults serves read-only unless
// an option allows more.
CommandFailure apply(const QCommandLineParser &options, Configuration &profile, bool fromFile);

// The value of the option `name`, a whole number from `min` to `max`, into `value`.
CommandFailure readNumber(const QCommandLineParser &options, const QString &name, int min, int max, int *value);

}

#endif
