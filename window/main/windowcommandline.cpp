// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowcommandline.h"

#include <QFileInfo>

#include <cstring>

namespace WindowCommandLine {

namespace {

// Answers what can be settled from the raw arguments and the environment before a QApplication
// exists, and supplies the texts printed in those cases. This helper compares exactly and with
// case, so "-v" is not the version option. sharedPath is the exception to the raw input: it works
// on the list left after Qt has taken out its own options.
bool isAny(const char *argument, const char *longForm, const char *shortForm)
{
    return std::strcmp(argument, longForm) == 0 || std::strcmp(argument, shortForm) == 0;
}

}

Request read(int argc, char *argv[])
{
    // Index 0 is the program itself. The first match decides: "-V -h" yields Version.
    for (int i = 1; i < argc; ++i) {
        if (isAny(argv[i], "--help", "-h"))
            return Request::Help;
        if (isAny(argv[i], "--version", "-V"))
            return Request::Version;
    }
    return Request::Run;
}

QString sharedPath(const QStringList &arguments)
{
    // value(1) gives an empty string when nothing follows the program, so no size check is needed
    // here. For "tarvolin root docs" first is 2 and "docs" is resolved against the working folder;
    // for "tarvolin root" the size 2 is not above 2, so the result is empty.
    const int first = arguments.value(1) == QLatin1String("root") ? 2 : 1;
    if (arguments.size() <= first)
        return {};
    return QFileInfo(arguments.at(first)).absoluteFilePath();
}

QByteArray helpText()
{
    return QByteArrayLiteral(
        "Usage: tarvolin [root] [PATH]\n"
        "The Tarvolin window: share a folder or a file with browsers, WebDAV clients and the\n"
        "Tarvolin Java client over HTTP or HTTPS.\n"
        "\n"
        "  root           root mode: ports from 1 to 1024 may be used (with a warning)\n"
        "  PATH           the folder or file to share\n"
        "  -h, --help     print this help and end\n"
        "  -V, --version  print the version and end\n"
        "\n"
        "One window runs per user: a second start brings the first one to the front and ends.\n"
        "The window needs a display. Without one, serve with tarvolin-serve (tarvolin-serve --help).\n");
}

QByteArray versionText()
{
    return QByteArrayLiteral("tarvolin " TARVOLIN_VERSION "\n");
}

bool hasDisplay(int argc, char *argv[])
{
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    }
    // The bound i + 1 < argc demands a value after the option, so a trailing "-platform" does not
    // count.
    for (int i = 1; i + 1 < argc; ++i) {
        if (isAny(argv[i], "-platform", "--platform"))
            return true;
    }
    return false;
}

QByteArray noDisplayText()
{
    return QByteArrayLiteral(
        "tarvolin: the window needs a display, and there is none (DISPLAY, WAYLAND_DISPLAY and "
        "QT_QPA_PLATFORM are unset).\n"
        "To serve without a display, use tarvolin-serve (tarvolin-serve --help lists its options).\n");
}

}
