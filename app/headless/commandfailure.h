// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef COMMANDFAILURE_H
#define COMMANDFAILURE_H

#include <QString>

// The exit statuses of tarvolin-serve besides 0.
enum ExitStatus { UsageError = 1, CannotServe = 2, LimitReached = 3 };

// Why the command cannot go on: the exit status and a message naming the option and its value.
// A default-constructed one means that all went well.
struct CommandFailure
{
    int status = 0;
    QString message;

    explicit operator bool() const { return status != 0; }

    static CommandFailure usage(const QString &message) { return {UsageError, message}; }
    static CommandFailure cannotServe(const QString &message) { return {CannotServe, message}; }
};

#endif
