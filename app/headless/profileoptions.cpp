// SPDX-License-Identifier: GPL-3.0-or-later
#include "profileoptions.h"

#include "secrets.h"
#include "config/configuration.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace ProfileOptions {

namespace {

// The values written to profile switches such as uploadEnabled and sslMode. On is 2, not 1, so a
// bool must not be assigned to these fields directly.
constexpr int On = 2;
constexpr int Off = 0;
// Values of authMode. HeadlessServer::printBanner() compares the same field with a plain 1, so the
// two have to change together.
constexpr int PasswordPage = 1;
constexpr int BasicUsers = 2;
// The configuration dialog's own bounds.
constexpr int MaxLifetime = 31536000; // a year of seconds
// Has to fit an int, like MaxLifetime, because readNumber() stores its result in one: 1000000000
// is below 2147483647.
constexpr int MaxLimitKB = 1000000000;

// `a` and `b` exclude each other.
CommandFailure exclusive(const QCommandLineParser &options, const QString &a, const QString &b)
{
    if (options.isSet(a) && options.isSet(b))
        return CommandFailure::usage(QStringLiteral("--%1 and --%2 exclude each other.").arg(a, b));
    return {};
}

// Contradictions are refused rather than settled by the order in which apply() looks at the
// options. --read-only together with --no-upload is allowed, as both say the same.
CommandFailure checkCombinations(const QCommandLineParser &options)
{
    const QStringList pairs[] = {
        {QStringLiteral("upload"), QStringLiteral("no-upload")},
        {QStringLiteral("delete"), QStringLiteral("no-delete")},
        {QStringLiteral("read-only"), QStringLiteral("upload")},
        {QStringLiteral("read-only"), QStringLiteral("delete")},
        {QStringLiteral("password-page"), QStringLiteral("basic-users")},
        {QStringLiteral("password-file"), QStringLiteral("basic-users")},
        {QStringLiteral("tls"), QStringLiteral("tls-cert")},
        {QStringLiteral("tls"), QStringLiteral("tls-key")},
    };
    for (const QStringList &pair : pairs) {
        if (CommandFailure failed = exclusive(options, pair.at(0), pair.at(1)))
            return failed;
    }
    // True when exactly one of the two is given; both or neither pass. apply() relies on this when
    // it looks for --tls-cert alone.
    if (options.isSet(QStringLiteral("tls-cert")) != options.isSet(QStringLiteral("tls-key")))
        return CommandFailure::usage(QStringLiteral("--tls-cert and --tls-key go together."));
    return {};
}

bool readable(const QString &path)
{
    const QFileInfo file(path);
    return file.isFile() && file.isReadable();
}

// Both files are checked before the profile is touched, so a missing key does not leave it with a
// new certificate and the old key.
CommandFailure useGivenKeys(const QCommandLineParser &options, Configuration &profile)
{
    for (const QString &name : {QStringLiteral("tls-cert"), QStringLiteral("tls-key")}) {
        const QString path = options.value(name);
        if (!readable(path))
            return CommandFailure::cannotServe(QStringLiteral("--%1 %2: cannot read the file.").arg(name, path));
    }
    // Stored as absolute paths, because a saved profile may be used from another directory:
    // certs/a.pem given in /srv is kept as /srv/certs/a.pem.
    profile.publicKey = QFileInfo(options.value(QStringLiteral("tls-cert"))).absoluteFilePath();
    profile.privateKey = QFileInfo(options.value(QStringLiteral("tls-key"))).absoluteFilePath();
    profile.keyPassword.clear();
    return {};
}

// Changes the protection only when an option asks for it; otherwise the profile keeps its own. The
// secrets are read before anything is assigned, so a failure leaves mode and password as they
// were.
CommandFailure applyProtection(const QCommandLineParser &options, Configuration &profile)
{
    if (options.isSet(QStringLiteral("basic-users"))) {
        QStringList users;
        if (CommandFailure failed = Secrets::readUsers(options.value(QStringLiteral("basic-users")), &users))
            return failed;
        profile.authMode = BasicUsers;
        profile.users = users;
        return {};
    }
    // --password-file is enough by itself to turn the password page on.
    if (!options.isSet(QStringLiteral("password-page")) && !options.isSet(QStringLiteral("password-file")))
        return {};
    QString password;
    if (CommandFailure failed = Secrets::readPassword(options, QStringLiteral("--password-page"), &password))
        return failed;
    profile.authMode = PasswordPage;
    profile.password = password;
    return {};
}

}

// `fromFile` tells whether somebody chose the settings in `profile`. The steps go from cheap
// checks to reading secrets and key files. A late failure leaves earlier changes in the profile,
// so the caller must not use or save it then.
CommandFailure apply(const QCommandLineParser &options, Configuration &profile, bool fromFile)
{
    if (CommandFailure failed = checkCombinations(options))
        return failed;

    // All values are checked before anything asks for a password or makes a key.
    int port = profile.port;
    // Local copies start from the profile, so an option that is not given changes nothing, and the
    // three numbers are stored only once all have passed.
    int lifetime = profile.lifetime;
    int limit = profile.dataLimit;
    if (options.isSet(QStringLiteral("port"))) {
        if (CommandFailure failed = readNumber(options, QStringLiteral("port"), 0, 65535, &port))
            return failed;
    }
    if (options.isSet(QStringLiteral("lifetime"))) {
        if (CommandFailure failed = readNumber(options, QStringLiteral("lifetime"), 1, MaxLifetime, &lifetime))
            return failed;
    }
    if (options.isSet(QStringLiteral("limit"))) {
        if (CommandFailure failed = readNumber(options, QStringLiteral("limit"), 0, MaxLimitKB, &limit))
            return failed;
    }
    profile.port = port;
    profile.lifetime = lifetime;
    profile.dataLimit = limit;

    // Someone who never set a profile up has chosen nothing: nobody may change the folder then.
    if (!fromFile || options.isSet(QStringLiteral("read-only"))) {
        // Has to come before the explicit options below, which may turn one right back on: with an
        // unset profile, --upload ends with uploading on and deleting off.
        profile.uploadEnabled = Off;
        profile.deleteEnabled = Off;
    }
    // Without either option the value from above stays. Both together cannot get here, because
    // checkCombinations() refuses them.
    if (options.isSet(QStringLiteral("upload")) || options.isSet(QStringLiteral("no-upload")))
        profile.uploadEnabled = options.isSet(QStringLiteral("upload")) ? On : Off;
    if (options.isSet(QStringLiteral("delete")) || options.isSet(QStringLiteral("no-delete")))
        profile.deleteEnabled = options.isSet(QStringLiteral("delete")) ? On : Off;
    if (options.isSet(QStringLiteral("no-folders")))
        profile.folderEnabled = Off;
    if (options.isSet(QStringLiteral("no-thumbnails")))
        profile.viewMode = Off;

    if (CommandFailure failed = applyProtection(options, profile))
        return failed;

    if (options.isSet(QStringLiteral("tls-cert"))) {
        if (CommandFailure failed = useGivenKeys(options, profile))
            return failed;
        profile.sslMode = On;
    } else if (options.isSet(QStringLiteral("tls"))) {
        // The user's own pair, made when the server starts if it is not there yet.
        profile.resetKeys();
        profile.sslMode = On;
    }
    return {};
}

// Accepts `min` and `max` themselves. On failure *value is left alone, so callers can put the
// default there beforehand.
CommandFailure readNumber(const QCommandLineParser &options, const QString &name, int min, int max, int *value)
{
    const QString text = options.value(name);
    bool ok = false;
    // Parsed with 64 bits so that a large number is refused, not wrapped: 4294967296 would become
    // 0 in 32 bits and pass for a valid port.
    const qint64 number = text.toLongLong(&ok);
    if (!ok || number < min || number > max)
        return CommandFailure::usage(
            QStringLiteral("--%1 %2: not a whole number from %3 to %4.").arg(name, text).arg(min).arg(max));
    *value = int(number);
    return {};
}

}
