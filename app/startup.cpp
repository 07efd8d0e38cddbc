// SPDX-License-Identifier: GPL-3.0-or-later
#include "startup.h"

#include "browser/htmlelementmanager.h"
#include "config/configuration.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>

namespace Startup {

namespace {

// Callers append file names directly to the result. "/opt/app" becomes "/opt/app/", a path that
// ends in a slash stays as it is.
QString withSlash(const QString &dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

// Every installation and the build tree's stage/ hold the pages of the C locale.
bool isInstallDir(const QString &dir)
{
    return QFileInfo(dir + QLatin1String("/lang/C")).isDir();
}

}

// Writing to a pipe or socket whose other end is closed then fails with EPIPE, which the caller
// can handle, instead of ending the process.
void ignoreBrokenPipes()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

// Qt derives the default places of settings and application data from these names, so they must be
// set before anything asks for those.
void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvolin"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLIN_VERSION));
}

// The environment variable wins and is taken unchecked. Then come the data folder relative to the
// executable, its parent and its own folder, the first with lang/C being used, and last the
// built-in path, also unchecked. For an executable in /opt/app/bin with /opt/app/lang/C, the
// parent matches and gives "/opt/app/".
QString findInstallDir(const QString &executableDir)
{
    const QString forced = qEnvironmentVariable("TARVOLIN_RESDIR");
    if (!forced.isEmpty())
        return withSlash(forced);
    const QString shared = executableDir + QLatin1String("/" TARVOLIN_DATA_FROM_BIN);
    for (const QString &dir : {shared, executableDir + QLatin1String("/.."), executableDir}) {
        if (isInstallDir(dir))
            return withSlash(QDir::cleanPath(QDir(dir).absolutePath()));
    }
    return withSlash(QStringLiteral(TARVOLIN_INSTALL_DIR));
}

// Needs the application object, from which Qt gets the executable's folder.
void setupDirectories()
{
    Configuration::setupDirectories(findInstallDir(QCoreApplication::applicationDirPath()));
    // The thumbnail folder that every serving run keeps from its clients is there from the start.
    HTML_Element_Manager::makeFolder();
}

// Needs setupDirectories() first, for LangPath. Qt asks the translator installed last before the
// others, so the local texts win and the built-in ones fill the gaps.
void installTranslators(QCoreApplication &app)
{
    auto *builtIn = new QTranslator(&app);
    if (builtIn->load(QStringLiteral("C"), QStringLiteral(":/res/lang")))
        QCoreApplication::installTranslator(builtIn);

    auto *local = new QTranslator(&app);
    if (local->load(QStringLiteral("lang"), Configuration::LangPath)) {
        QCoreApplication::installTranslator(local);
        return;
    }
    delete local;
    qWarning() << "No translator found for locale=" << QLocale::system().name() << "in dir="
               << Configuration::LangPath;
}

// The profile goes to the front of confList, which owns it, so it stays ahead of the named ones
// whichever are loaded first.
Configuration *loadGlobalProfile()
{
    auto *global = new Configuration(QStringLiteral("Global.conf"));
    Configuration::confList.prepend(global);
    return global;
}

// A profile that fails to load is still added to confList; the returned file names only report it.
// Global.conf does not end in ".cnf" and so is not loaded twice. A profile without a name in
// "work.cnf" becomes "work".
QStringList loadNamedProfiles()
{
    QStringList broken;
    const QStringList files = QDir(Configuration::ConfigDir).entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        if (!name.endsWith(QLatin1String(".cnf")))
            continue;
        auto *profile = new Configuration;
        if (!profile->load(Configuration::ConfigDir + name))
            broken.append(name);
        // The chooser lists profiles by name: one without is known by its file.
        if (profile->name.isEmpty())
            profile->name = QFileInfo(name).completeBaseName();
        Configuration::confList.append(profile);
    }
    return broken;
}

// Compares the full path as text, so `fileName` must be a bare name inside ConfigDir. The profile
// still belongs to confList, and the pointer is invalid after releaseProfiles().
Configuration *findProfile(const QString &fileName)
{
    const QString path = Configuration::ConfigDir + fileName;
    for (Configuration *profile : qAsConst(Configuration::confList)) {
        if (profile->file.fileName() == path)
            return profile;
    }
    return nullptr;
}

// Pointers from loadGlobalProfile() and findProfile() dangle after this. Clearing the list keeps a
// second call from deleting the profiles again.
void releaseProfiles()
{
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
}

// Returns whole sentences to show, none when nothing is missing. Only the image folder itself is
// looked for, not its contents, and the login page only when `loginPage` says it is needed.
QStringList missingInstalledFiles(bool loginPage)
{
    QStringList missing;
    const QString images = QString::fromUtf8(Configuration::IconDir);
    if (!QFileInfo(images).isDir())
        missing.append(QStringLiteral("the image folder %1 is missing: the pages show no pictures and the Java "
                                      "client cannot be fetched.").arg(images));
    const QString login = Configuration::LangPath + QLatin1String("login.html");
    if (loginPage && !QFileInfo(login).isFile())
        missing.append(QStringLiteral("the login page %1 is missing: the password page cannot be shown.").arg(login));
    return missing;
}

}
