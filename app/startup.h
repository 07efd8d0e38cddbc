// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef STARTUP_H
#define STARTUP_H

#include <QString>
#include <QStringList>

class Configuration;
class QCoreApplication;

// The beginning of every run, shared by the window and the headless command: the program's
// identity, its directories, its profiles and its translations. Nothing here needs a display.
namespace Startup {

// A write to a peer that has gone raises SIGPIPE, which by default ends the whole process:
// sendfile(2) has no flag against it, nor have the writes of every library. Ignored, the write
// fails with EPIPE instead, and only that connection ends. Call first thing in main().
void ignoreBrokenPipes();

// The organisation and application names (every settings store and data path follows from them)
// and the version. Call before anything reads settings.
void setIdentity();

// The install directory, ending with "/": TARVOLIN_RESDIR when it is set; else the folder near
// the executable that holds "lang/C/" (PREFIX/share/tarvolin/ for PREFIX/bin/, then the
// executable's parent as in the build tree's stage/, then its own folder); else the directory the
// build was configured to install into.
QString findInstallDir(const QString &executableDir);

// Fixes Configuration's ConfigDir (created when missing), ResDir, IconDir and LangPath, with the
// install directory found beside the running executable; makes the thumbnail producer and its
// folder in the home directory.
void setupDirectories();

// Installs the built-in catalogue (":/res/lang/C") and then the locale's (LangPath + "lang"),
// both as children of `app`, so the locale's wins; a missing locale catalogue is a warning.
void installTranslators(QCoreApplication &app);

// Reads ConfigDir + "Global.conf" into a new profile and makes it the first element of
// Configuration::confList, which owns it. A missing or broken file gives the defaults and
// raises Configuration::FirstRun.
Configuration *loadGlobalProfile();

// Appends a profile to Configuration::confList for every file of ConfigDir whose name ends with
// ".cnf" (case-sensitive), in QDir::Name order. Returns the file names that held no whole
// profile; those are listed with the defaults all the same.
QStringList loadNamedProfiles();

// The profile in confList read from ConfigDir + `fileName` (e.g. "Global.conf", "Work.cnf"),
// null when none was.
Configuration *findProfile(const QString &fileName);

// Deletes every profile of Configuration::confList and empties it, at the end of a run.
void releaseProfiles();

// One sentence for each installed file the server needs that is not there: the image folder,
// and the login page when `loginPage` (the password page is in use).
QStringList missingInstalledFiles(bool loginPage);

}

#endif
