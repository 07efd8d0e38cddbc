// SPDX-License-Identifier: GPL-3.0-or-later
#include "privatefiles.h"

#include "partfile.h"
#include "config/configuration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The path the system names for the open descriptor `fd`, empty without /proc. The system names
// what it opened in one call, where a resolution by components asks once for every component
// whether it is a link; every request resolves several paths, each of many components.
QString openedPath(int fd)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
    if (n > 0 && n < ssize_t(sizeof target) && target[0] == '/')
        return QFile::decodeName(QByteArray(target, int(n)));
    return QString();
}

// The canonical path of an existing file or folder, empty when there is none.
QString canonicalPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return QString();
    const QString canonical = openedPath(fd);
    ::close(fd);
    return canonical.isEmpty() ? QFileInfo(path).canonicalFilePath() : canonical;
}

// The path as the file system resolves it, also for a path that does not exist yet: its
// deepest existing folder resolved, the rest appended as named.
QString resolved(const QString &path)
{
    QString rest;
    QString head = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (;;) {
        const QString canonical = canonicalPath(head);
        if (!canonical.isEmpty())
            return QDir::cleanPath(canonical + rest);
        const int slash = head.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(head + rest);
        rest.prepend(head.mid(slash));
        head.truncate(slash);
    }
}

// The home folder as the environment names it, unresolved and never null.
QByteArray homeVariable()
{
    const char *home = std::getenv("HOME");
    return QByteArray(home ? home : "");
}

// Whether the environment still names the home folder `home` (homeVariable()). Asked for every
// request, so it reads the variable in place: no copy, no conversion.
bool homeIs(const QByteArray &home)
{
    const char *now = std::getenv("HOME");
    return qstrcmp(now ? now : "", home.constData()) == 0;
}

// Where the thumbnail producer keeps its pictures, named as it names it.
QString thumbnailFolder()
{
    return QDir::homePath() + QLatin1String("/.thumbnails");
}

// The owner's secrets that a shared home folder holds: the window's settings store (with the
// address the owner's dynamic DNS login goes to) and the usual stores of keys, passwords and
// browser profiles under the home folder `home`.
QStringList homeSecrets(const QString &home)
{
    QStringList secrets{QSettings().fileName()};
    for (const char *store : {".ssh", ".gnupg", ".password-store", ".local/share/keyrings", ".netrc", ".pki", ".aws",
                              ".kube", ".docker", ".mozilla", ".config/chromium", ".config/google-chrome"})
        secrets << home + QLatin1Char('/') + QLatin1String(store);
    return secrets;
}

// Calls `take` with every path, as named, that makes up the private files of `profile` and the
// running program, `thumbnails` among them, until `take` returns false; whether it never did.
template <class Take>
bool forEachSource(const Configuration *profile, const QString &thumbnails, Take take)
{
    if (!Configuration::ConfigDir.isEmpty() && !take(Configuration::ConfigDir))
        return false;
    if (!take(thumbnails))
        return false;
    if (!Configuration::ResDir.isEmpty() && !take(Configuration::ResDir))
        return false;
    const auto keysOf = [&take](const Configuration *p) { return !p || (take(p->privateKey) && take(p->publicKey)); };
    return std::all_of(Configuration::confList.cbegin(), Configuration::confList.cend(), keysOf) && keysOf(profile);
}

bool within(const QString &path, const QString &folder)
{
    if (folder.size() == 1 && folder.at(0) == QLatin1Char('/'))
        return true;
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == QLatin1Char('/'));
}

}

PrivateFiles::PrivateFiles(const Configuration *profile)
    : home(homeVariable())
    , thumbnails(thumbnailFolder())
{
    forEachSource(profile, thumbnails, [this](const QString &path) {
        sources.append(path);
        add(path);
        return true;
    });
    // They follow the home folder, which isNamedBy() watches.
    for (const QString &secret : homeSecrets(QDir::homePath()))
        add(secret);
}

bool PrivateFiles::isNamedBy(const Configuration *profile) const
{
    if (!homeIs(home))
        return false;
    int i = 0;
    return forEachSource(profile, thumbnails, [&](const QString &path) { return i < sources.size() && sources.at(i++) == path; })
        && i == sources.size();
}

void PrivateFiles::refresh(const Configuration *profile)
{
    if (!isNamedBy(profile))
        *this = PrivateFiles(profile);
}

void PrivateFiles::add(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString canonical = resolved(path);
    if (paths.contains(canonical))
        return;
    paths.append(canonical);
    names.append(QFileInfo(canonical).fileName());
    nameMarks |= nameMark(names.last());
}

quint64 PrivateFiles::nameMark(const QString &name)
{
    const uint last = name.isEmpty() ? 0 : name.back().unicode();
    return quint64(1) << ((uint(name.size()) * 7 + last) % 64);
}

bool PrivateFiles::isPrivateName(const QString &name) const
{
    return (nameMarks & nameMark(name)) && names.contains(name);
}

bool PrivateFiles::covers(const QString &path) const
{
    return coversCanonical(resolved(path));
}

bool PrivateFiles::coversOpened(int descriptor, const QString &path) const
{
    const QString canonical = openedPath(descriptor);
    return canonical.isEmpty() ? covers(path) : coversCanonical(canonical);
}

bool PrivateFiles::coversCanonical(const QString &canonical) const
{
    // A part file is no folder: only the last name can be one.
    if (PartFile::isPartName(QStringView(canonical).mid(canonical.lastIndexOf(QLatin1Char('/')) + 1)))
        return true;
    return std::any_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return within(canonical, p); });
}

bool PrivateFiles::insideCanonical(const QString &canonical) const
{
    return std::any_of(paths.cbegin(), paths.cend(), [&](const QString &p) { return within(p, canonical); });
}

bool PrivateFiles::hides(const QFileInfo &entry) const
{
    return hides(entry.absolutePath(), entry.fileName(), entry.isSymLink());
}

bool PrivateFiles::hides(const QString &folder, const QString &name, bool mayBeLink) const
{
    if (PartFile::isPartName(name))
        return true;
    // Inside a folder that is not private only the entry itself can be one, by its name or as
    // a link leading to one.
    if (!mayBeLink && !isPrivateName(name))
        return false;
    return covers(folder + QLatin1Char('/') + name);
}
