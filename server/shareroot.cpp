// SPDX-License-Identifier: GPL-3.0-or-later
#include "shareroot.h"

#include "sharepath.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

using Folder = ShareRoot::Folder;

Folder::Folder(int descriptor)
    : descriptor(descriptor)
{
}

// A lookup that fails for another reason than absence reads as Missing too.
Folder::Kind Folder::kind(const QByteArray &name) const
{
    struct stat status {};
    if (::fstatat(descriptor.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Missing;
    if (S_ISLNK(status.st_mode))
        return Link;
    if (S_ISDIR(status.st_mode))
        return Directory;
    return S_ISREG(status.st_mode) ? File : Other;
}

Folder Folder::folder(const QByteArray &name) const
{
    return Folder(::openat(descriptor.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

QByteArrayList Folder::names() const
{
    QByteArrayList all;
    // The listing reads through a descriptor of its own, which closedir closes.
    const int own = ::openat(descriptor.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir() takes over the descriptor only when it succeeds; after a failure it still has to
    // be closed here. The caller then gets an empty list, the same as for an empty folder.
    DIR *dir = own >= 0 ? ::fdopendir(own) : nullptr;
    if (!dir) {
        if (own >= 0)
            ::close(own);
        return all;
    }
    while (const dirent *entry = ::readdir(dir)) {
        // The name is copied because the next readdir() may overwrite the entry.
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            all.append(name);
    }
    ::closedir(dir);
    return all;
}

bool Folder::open(QFile *file, const QByteArray &name, QIODevice::OpenMode mode) const
{
    int flags = O_NOFOLLOW | O_CLOEXEC;
    // ReadWrite contains the WriteOnly bit, so it has to be tested first, and for both bits.
    flags |= (mode & QIODevice::ReadWrite) == QIODevice::ReadWrite ? O_RDWR
        : (mode & QIODevice::WriteOnly)                            ? O_WRONLY
                                                                   : O_RDONLY;
    // Only NewOnly creates a file: opening a missing name in another mode fails.
    if (mode & QIODevice::NewOnly)
        flags |= O_CREAT | O_EXCL;
    else if (mode & QIODevice::Truncate)
        flags |= O_TRUNC;
    const int fd = ::openat(descriptor.get(), name.constData(), flags, 0666);
    if (fd < 0)
        return false;
    // Only a regular file: a FIFO or a device would block or reach beyond the share's files.
    struct stat status {};
    // NewOnly and Truncate are masked out because openat() has acted on them already. Once the
    // open succeeds, `file` owns the descriptor and closes it.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)
        || !file->open(fd, mode & ~(QIODevice::NewOnly | QIODevice::Truncate), QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool Folder::makeFolder(const QByteArray &name) const
{
    return ::mkdirat(descriptor.get(), name.constData(), 0777) == 0;
}

bool Folder::remove(const QByteArray &name) const
{
    return ::unlinkat(descriptor.get(), name.constData(), 0) == 0;
}

bool Folder::removeFolder(const QByteArray &name) const
{
    return ::unlinkat(descriptor.get(), name.constData(), AT_REMOVEDIR) == 0;
}

bool Folder::rename(const QByteArray &name, const Folder &target, const QByteArray &newName, bool replace) const
{
    if (replace)
        return ::renameat(descriptor.get(), name.constData(), target.descriptor.get(), newName.constData()) == 0;
    // RENAME_NOREPLACE makes the check and the move one step. In the fallback errno has to be
    // tested first, since the system call in kind() may change it. Between the link and the
    // removal the file has both names.
    if (::renameat2(descriptor.get(), name.constData(), target.descriptor.get(), newName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without that rename: a hard link is refused by any entry there as well;
    // folders cannot be linked, so they are not moved there.
    return errno == EINVAL && kind(name) != Directory
        && ::linkat(descriptor.get(), name.constData(), target.descriptor.get(), newName.constData(), 0) == 0
        && remove(name);
}

int Folder::permissions(const QByteArray &name) const
{
    struct stat status {};
    if (::fstatat(descriptor.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    // The mask drops the file type and keeps the set-id and sticky bits: 0100644 becomes 0644.
    return int(status.st_mode & 07777);
}

bool Folder::setPermissions(const QByteArray &name, int mode) const
{
    return ::fchmodat(descriptor.get(), name.constData(), mode_t(mode), 0) == 0;
}

Folder::TimeChange Folder::setModified(const QByteArray &name, qint64 msecs) const
{
    struct stat before{};
    if (::fstatat(descriptor.get(), name.constData(), &before, AT_SYMLINK_NOFOLLOW) != 0)
        return TimeChange::Failed;
    const qint64 seconds = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), long(msecs - seconds * 1000) * 1000000L}};
    if (::utimensat(descriptor.get(), name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == EINVAL || errno == EOVERFLOW ? TimeChange::Unstorable : TimeChange::Failed;
    // A file system clamps a time beyond its range without a word: what it kept tells. Some
    // keep whole seconds only, or even ones.
    struct stat after{};
    if (::fstatat(descriptor.get(), name.constData(), &after, AT_SYMLINK_NOFOLLOW) != 0)
        return TimeChange::Failed;
    if (qAbs(qint64(after.st_mtim.tv_sec) - seconds) <= 2)
        return TimeChange::Done;
    const timespec old[2] = {{0, UTIME_OMIT}, before.st_mtim};
    ::utimensat(descriptor.get(), name.constData(), old, AT_SYMLINK_NOFOLLOW);
    return TimeChange::Unstorable;
}

FileDescriptor Folder::openEntry(const QByteArray &name) const
{
    // Non-blocking: a named pipe in the share would hold the open until a writer came.
    FileDescriptor entry(::openat(descriptor.get(), name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (entry.isOpen() && (::fstat(entry.get(), &status) != 0 || !(S_ISREG(status.st_mode) || S_ISDIR(status.st_mode))))
        entry.close();
    return entry;
}

// A path that does not exist leaves `canonical` empty and `root` not open; the constructor reports
// nothing, and resolve() refuses later.
ShareRoot::ShareRoot(const QString &path, const PrivateFiles &privateFiles, Lookup lookup)
    : rootPath(path)
    , canonical(QFileInfo(path).canonicalFilePath())
    , privateFiles(privateFiles)
    , lookup(lookup)
    // The shared folder itself may be reached through a link: that one the owner chose.
    , root(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
{
}

QString ShareRoot::local(const QString &path) const
{
    return SharePath::local(rootPath, path);
}

QString ShareRoot::canonicalOf(const QString &path) const
{
    // Beneath the share no link is passed, so the names as given are the names as resolved.
    const QString clean = SharePath::clean(path);
    return clean == QLatin1String("/") ? canonical : canonical + clean;
}

bool ShareRoot::isPrivate(const QString &path) const
{
    return privateFiles.coversCanonical(canonicalOf(path));
}

bool ShareRoot::holdsPrivate(const QString &path) const
{
    return privateFiles.insideCanonical(canonicalOf(path));
}

// Empty segments vanish here: "/a//b/" gives "a" and "b", and "/" gives an empty list, which
// resolve() takes as the share itself.
QByteArrayList ShareRoot::namesOf(const QString &path)
{
    QByteArrayList names;
    for (const QString &name : SharePath::clean(path).split(QLatin1Char('/'), Qt::SkipEmptyParts))
        names.append(QFile::encodeName(name));
    return names;
}

Folder ShareRoot::resolve(const QByteArrayList &names) const
{
    // With an empty `canonical` the private check would have compared "/x" instead of a path below
    // the share, so nothing is opened.
    if (!root.isOpen() || canonical.isEmpty())
        return Folder();
    for (const QByteArray &name : names) {
        // The system calls read a name up to its first zero byte: "a\0b" would open "a", another
        // name than the one checked.
        if (name.contains('\0'))
            return Folder();
    }
    // A duplicate, so that the caller's Folder has a descriptor apart from the one `root` keeps.
    if (names.isEmpty())
        return Folder(::fcntl(root.descriptor.get(), F_DUPFD_CLOEXEC, 0));
    if (lookup == Lookup::Beneath) {
        open_how how {};
        how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        // O_NOFOLLOW guards the last name alone; RESOLVE_NO_SYMLINKS refuses a link at any place
        // in the path.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        const QByteArray joined = names.join('/');
        // Other errors, such as ENOENT or ELOOP, are final: the walk is not tried, and -1 makes a
        // Folder that is not open.
        const long fd = ::syscall(SYS_openat2, root.descriptor.get(), joined.constData(), &how, sizeof how);
        // A kernel before openat2 says ENOSYS; a sandbox that does not know the call, EPERM.
        if (fd >= 0 || (errno != ENOSYS && errno != EPERM))
            return Folder(int(fd));
    }
    // One name at a time, none of them followed if it is a link.
    Folder step = root.folder(names.first());
    for (int i = 1; i < names.size() && step.isOpen(); ++i)
        step = step.folder(names.at(i));
    return step;
}

Folder ShareRoot::folder(const QString &path) const
{
    if (isPrivate(path))
        return Folder();
    return resolve(namesOf(path));
}

// The last name need not exist: "/a/new.txt" gives the folder "/a" and "new.txt". `name` is filled
// before the folder is resolved, so it can be set although the result is not open.
Folder ShareRoot::parent(const QString &path, QByteArray *name) const
{
    QByteArrayList names = namesOf(path);
    name->clear();
    if (names.isEmpty() || isPrivate(path))
        return Folder();
    *name = names.takeLast();
    return resolve(names);
}

// Folders made before a later name fails are left in place. For "/" there is nothing to create,
// and the result is whether the share is open.
bool ShareRoot::makePath(const QString &path) const
{
    if (isPrivate(path))
        return false;
    Folder step = resolve({});
    for (const QByteArray &name : namesOf(path)) {
        if (!step.isOpen())
            return false;
        // Opening comes first, so existing folders cost no mkdir. Where a file or link has the
        // name, both the open and the mkdir fail and the walk ends.
        Folder next = step.folder(name);
        if (!next.isOpen() && step.makeFolder(name))
            next = step.folder(name);
        step = std::move(next);
    }
    return step.isOpen();
}
