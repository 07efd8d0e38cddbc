// SPDX-License-Identifier: GPL-3.0-or-later
// bench-profile FILE [FIELD=VALUE ...]
// Writes a profile to FILE through the program's own Configuration class: the defaults, with the
// named fields set. The fields are those of Configuration that a benchmark needs to vary.
#include "config/configuration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace {

// Looks the name up among the integer fields, then among the texts, and sets the member through
// its pointer, so a further field needs just one row in a table. False means an unknown name or a
// number field whose value is no integer.
bool setField(Configuration &profile, const QString &field, const QString &value)
{
    const struct {
        const char *name;
        int Configuration::*member;
    } numbers[] = {
        {"sslMode", &Configuration::sslMode},         {"viewMode", &Configuration::viewMode},
        {"folderEnabled", &Configuration::folderEnabled}, {"uploadEnabled", &Configuration::uploadEnabled},
        {"deleteEnabled", &Configuration::deleteEnabled}, {"authMode", &Configuration::authMode},
        {"dataLimit", &Configuration::dataLimit},     {"maxConnections", &Configuration::maxConnections},
    };
    for (const auto &entry : numbers) {
        if (field == QLatin1String(entry.name)) {
            bool ok = false;
            // A bad number still stores 0 here; main() then returns without calling save().
            profile.*entry.member = value.toInt(&ok);
            return ok;
        }
    }
    const struct {
        const char *name;
        QString Configuration::*member;
    } texts[] = {
        {"privateKey", &Configuration::privateKey},
        {"publicKey", &Configuration::publicKey},
    };
    for (const auto &entry : texts) {
        if (field == QLatin1String(entry.name)) {
            profile.*entry.member = value;
            return true;
        }
    }
    return false;
}

}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.isEmpty()) {
        err << "usage: bench-profile FILE [FIELD=VALUE ...]\n";
        return 2;
    }
    Configuration profile;
    profile.file.setFileName(args.takeFirst());
    for (const QString &arg : qAsConst(args)) {
        // Only the first '=' splits, so privateKey=/k/a=b.pem keeps "/k/a=b.pem" whole. The test
        // below refuses both a missing sign (-1) and an empty name (0).
        const int eq = arg.indexOf(QLatin1Char('='));
        if (eq <= 0 || !setField(profile, arg.left(eq), arg.mid(eq + 1))) {
            err << "bench-profile: unknown field or bad value: " << arg << '\n';
            return 2;
        }
    }
    // The folder is made first, since creating a file does not create its parents. The exit status
    // is 1 for a failed save and 2 for bad arguments.
    QDir().mkpath(QFileInfo(profile.file.fileName()).absolutePath());
    return profile.save() ? 0 : 1;
}
