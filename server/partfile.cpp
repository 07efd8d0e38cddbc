// SPDX-License-Identifier: GPL-3.0-or-later
#include "partfile.h"

#include "uploadrecord.h"

#include <QDateTime>

#include <QRandomGenerator>

#include <algorithm>

#include <sys/file.h>
#include <sys/stat.h>

namespace {

const char Prefix[] = ".part-tarvolin-";
constexpr int PrefixLength = int(sizeof Prefix) - 1;

bool isLowerHexDigit(char16_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Whether the part file `name` of `folder` is one whose writer has gone: nobody holds its lock,
// and it was last written before `before`. The time tells a part file a running writer has only
// just made, and not locked yet, from one left behind.
bool isLeftBehind(const ShareRoot::Folder &folder, const QByteArray &name, qint64 before)
{
    // Only a regular file is opened: a pipe of that name would hold the sweep until written to.
    // One that took a write-only target's permissions opens for writing alone, which the lock
    // needs as little as reading (the open never truncates).
    QFile file;
    if (folder.kind(name) != ShareRoot::Folder::File
        || !(folder.open(&file, name, QIODevice::ReadOnly) || folder.open(&file, name, QIODevice::WriteOnly)))
        return false;
    struct stat status {};
    if (::fstat(file.handle(), &status) != 0)
        return false;
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return modified < before && ::flock(file.handle(), LOCK_EX | LOCK_NB) == 0;
}

}

PartFile::~PartFile()
{
    discard();
}

bool PartFile::isPartName(QStringView name)
{
    const QLatin1String suffix(UploadRecord::Suffix);
    if (name.size() == PrefixLength + Digits + suffix.size() && name.endsWith(suffix))
        name.chop(suffix.size());
    if (name.size() != PrefixLength + Digits || !name.startsWith(QLatin1String(Prefix, PrefixLength)))
        return false;
    for (int i = PrefixLength; i < name.size(); ++i) {
        if (!isLowerHexDigit(name[i].unicode()))
            return false;
    }
    return true;
}

QByteArray PartFile::nameOf(const QByteArray &digits)
{
    const QByteArray name = Prefix + digits;
    return digits.size() == Digits && isPartName(QString::fromLatin1(name)) ? name : QByteArray();
}

bool PartFile::create(const ShareRoot::Folder &folder)
{
    discard();
    // A descriptor of its own: the part file may outlive the caller's.
    home = folder.isOpen() ? folder.folder(".") : ShareRoot::Folder();
    const QByteArray name =
        Prefix + QByteArray::number(QRandomGenerator::global()->generate64(), 16).rightJustified(Digits, '0');
    if (!home.isOpen() || !home.open(&content, name, QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    partName = name;
    // A file system without such locks cannot tell a sweep that the writer runs; the sweep takes
    // the part file for one in use then, and leaves it.
    ::flock(content.handle(), LOCK_EX | LOCK_NB);
    return true;
}

bool PartFile::resume(const ShareRoot::Folder &folder, const QByteArray &name)
{
    discard();
    home = folder.isOpen() ? folder.folder(".") : ShareRoot::Folder();
    if (!isPartName(QString::fromLatin1(name)) || name.endsWith(UploadRecord::Suffix) || !home.isOpen()
        || home.kind(name) != ShareRoot::Folder::File || !home.open(&content, name, QIODevice::ReadWrite))
        return false;
    // One writer at a time: two clients (or one that gave up on a stalled connection) resuming
    // the same upload would write over each other.
    if (::flock(content.handle(), LOCK_EX | LOCK_NB) != 0) {
        content.close();
        return false;
    }
    partName = name;
    return true;
}

void PartFile::leave()
{
    if (partName.isEmpty())
        return;
    content.flush();
    partName.clear();
    content.close();
}

void PartFile::takePermissionsOf(const QByteArray &name)
{
    const int mode = home.permissions(name);
    if (mode >= 0 && !partName.isEmpty())
        home.setPermissions(partName, mode);
}

ShareRoot::Folder::TimeChange PartFile::setModified(qint64 msecs)
{
    return partName.isEmpty() ? ShareRoot::Folder::TimeChange::Failed : home.setModified(partName, msecs);
}

PartFile::Outcome PartFile::finish(const QByteArray &name, bool replace)
{
    if (partName.isEmpty())
        return Failed;
    if (!content.flush()) {
        discard();
        return Failed;
    }
    // Renamed while it is still open and locked, so no sweep takes it for one left behind.
    if (!home.rename(partName, home, name, replace)) {
        discard();
        return home.kind(name) != ShareRoot::Folder::Missing ? NameTaken : Failed;
    }
    partName.clear();
    content.close();
    return Finished;
}

void PartFile::discard()
{
    if (partName.isEmpty())
        return;
    // Removed while still locked: a sweep never finds it unlocked.
    home.remove(partName);
    partName.clear();
    content.close();
}

int PartFile::sweep(const ShareRoot::Folder &folder, int depth, qint64 before, const std::atomic_bool &cancelled)
{
    // A resumable upload is the client's to take up again until it expires, whenever the
    // process that took its first bytes went.
    const qint64 expired = std::min(before, QDateTime::currentMSecsSinceEpoch() - UploadRecord::lifetimeMs());
    int removed = 0;
    const QByteArrayList names = folder.names();
    for (const QByteArray &name : names) {
        if (cancelled)
            break;
        if (name.startsWith(Prefix) && isPartName(QString::fromLatin1(name))) {
            if (name.endsWith(UploadRecord::Suffix)) {
                // Made after its part file and removed before it: alone, it is one left behind.
                const QByteArray part = name.left(name.size() - int(qstrlen(UploadRecord::Suffix)));
                if (!names.contains(part) && folder.remove(name))
                    ++removed;
                continue;
            }
            const QByteArray record = name + UploadRecord::Suffix;
            const bool resumable = names.contains(record);
            if (isLeftBehind(folder, name, resumable ? expired : before) && (!resumable || folder.remove(record))
                && folder.remove(name))
                ++removed;
        } else if (depth > 0) {
            // Fails at once for all but a folder, and for a link to one.
            const ShareRoot::Folder inner = folder.folder(name);
            if (inner.isOpen())
                removed += sweep(inner, depth - 1, before, cancelled);
        }
    }
    return removed;
}
