// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WINDOWCOMMANDLINE_H
#define WINDOWCOMMANDLINE_H

#include <QByteArray>
#include <QString>
#include <QStringList>

// What the window program's command line asks for before any window exists. Its help and its
// version need no display; everything else does, and without one Qt would end the process with
// an abort instead of a word to the user.
namespace WindowCommandLine {

enum class Request { Run, Help, Version };

// --help or -h, --version or -V anywhere on the line; anything else runs the window (the first
// argument "root" is root mode, read by the window itself).
Request read(int argc, char *argv[]);

// The folder or file to share that the line names (a file manager's "Open with" gives one):
// the first argument after the program and a leading "root", as an absolute path; empty when
// there is none. `arguments` are the application's, Qt's own options already taken out.
QString sharedPath(const QStringList &arguments);

QByteArray helpText();
QByteArray versionText();

// Whether Qt has a display to open: DISPLAY or WAYLAND_DISPLAY is set, or a platform is named in
// QT_QPA_PLATFORM or by -platform.
bool hasDisplay(int argc, char *argv[]);
// For the standard error when there is none: what is missing, and the program that serves without.
QByteArray noDisplayText();

}

#endif
