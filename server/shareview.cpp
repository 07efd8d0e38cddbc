// SPDX-License-Identifier: GPL-3.0-or-later
#include "shareview.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The name of a folder's entry as QFile::decodeName() gives it. An ASCII name reads the same in
// every encoding a locale may have, and most names are ASCII: the locale's codec, which costs
// most of a large folder's reading, is asked for the others only.
QString decodedName(const char *name)
{
    const char *end = name;
    bool ascii = true;
    for (; *end; ++end)
        ascii = ascii && uchar(*end) < 0x80;
    return ascii ? QString::fromLatin1(name, int(end - name)) : QFile::decodeName(name);
}

// Whether this process may read the entry `name` of the folder open as `folder`, as access()
// would say: asked of the system only where the mode leaves it open. The owner's bits are the
// owner's rights, and root reads everything; where group and others may both read, anyone may,
// unless an access list names this user.
bool readable(int folder, const char *name, const struct stat &status, uid_t user)
{
    if (user == 0)
        return true;
    if (status.st_uid == user)
        return status.st_mode & S_IRUSR;
    if ((status.st_mode & (S_IRGRP | S_IROTH)) == (S_IRGRP | S_IROTH))
        return true;
    return ::faccessat(folder, name, R_OK, 0) == 0;
}

// What the order by name compares of an entry, made once for each: small, as the sort moves
// the keys, not the entries.
struct NameKey
{
    NameKey(const ShareView::Entry &entry, quint32 index, bool foldersFirst)
        : index(index)
        , folder(foldersFirst && S_ISDIR(entry.status.st_mode))
    {
        const QString &name = entry.name;
        const int length = name.size();
        uchar bytes[2 * sizeof(quint64)] = {};
        for (int i = 0; i < length; ++i) {
            const ushort unit = name.at(i).unicode();
            if (unit >= 0x80)
                return; // compared by its code units
            if (i < int(sizeof bytes))
                bytes[i] = uchar(unit);
        }
        ascii = true;
        whole = length < int(sizeof bytes);
        // As big-endian numbers, the bytes compare in the order of the characters; the zeros
        // after a shorter name put it first, as QString's order does (no name holds a zero).
        prefix[0] = qFromBigEndian<quint64>(bytes);
        prefix[1] = qFromBigEndian<quint64>(bytes + sizeof(quint64));
    }

    // Whether this key goes first; the entries' names decide where the prefixes cannot.
    bool before(const NameKey &other, const ShareView::Entry *entries) const
    {
        if (folder != other.folder)
            return folder;
        if (ascii && other.ascii) {
            if (prefix[0] != other.prefix[0])
                return prefix[0] < other.prefix[0];
            if (prefix[1] != other.prefix[1] || whole || other.whole)
                return prefix[1] < other.prefix[1];
        }
        return entries[index].name < entries[other.index].name;
    }

    quint64 prefix[2] = {};
    quint32 index; // of the entry
    bool folder;
    bool ascii = false;
    bool whole = false; // the prefix holds the whole name and a zero after it
};

}

ShareView::ShareView(Options options, const PrivateFiles &privateFiles)
    : options(options)
    , privates(privateFiles)
{
}

ShareView ShareView::listingPage(bool showFolders, const PrivateFiles &privateFiles)
{
    // The cast gives both branches one type.
    return ShareView(showFolders ? HiddenEntries | Folders : Options(HiddenEntries), privateFiles);
}

ShareView ShareView::propFind(bool showFolders, const PrivateFiles &privateFiles)
{
    return ShareView(showFolders ? Options(Folders) : Options(), privateFiles);
}

ShareView ShareView::clientListing(bool showFolders, const PrivateFiles &privateFiles)
{
    return ShareView(showFolders ? HiddenEntries | Folders : HiddenEntries, privateFiles);
}

QFileInfoList ShareView::entries(const QString &path, QDir::SortFlags order) const
{
    // QDir leaves out hidden entries and folders unless their flags are added.
    QDir::Filters filters = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;
    if (showsFolders())
        filters |= QDir::Dirs;
    if (showsHidden())
        filters |= QDir::Hidden;
    QFileInfoList shown = QDir(path).entryInfoList(filters, order);
    // remove_if keeps the order QDir sorted into.
    shown.erase(std::remove_if(shown.begin(), shown.end(), [this](const QFileInfo &entry) { return privates.hides(entry); }),
                shown.end());
    return shown;
}

std::vector<ShareView::Entry> ShareView::read(const QString &path, const std::atomic_bool &cancelled) const
{
    std::vector<Entry> entries;
    DIR *dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir)
        return entries;
    const int folder = ::dirfd(dir);
    const uid_t user = ::getuid(); // the one access() asks for
    while (const dirent *found = ::readdir(dir)) {
        if (cancelled)
            break;
        const char *name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0') || !showsHidden()))
            continue;
        Entry entry;
        // Devices, pipes, sockets and broken links are no entries of a listing, nor what this
        // process may not read.
        if (::fstatat(folder, name, &entry.status, 0) != 0
            || !(S_ISREG(entry.status.st_mode) || (S_ISDIR(entry.status.st_mode) && showsFolders()))
            || !readable(folder, name, entry.status, user))
            continue;
        entry.name = decodedName(name);
        if (privates.hides(path, entry.name, found->d_type == DT_LNK || found->d_type == DT_UNKNOWN))
            continue;
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    return entries;
}

std::vector<const ShareView::Entry *> ShareView::byName(const std::vector<Entry> &entries, bool foldersFirst)
{
    // The keys are sorted, not the entries, each a name and a whole stat structure.
    const Entry *const first = entries.data();
    std::vector<NameKey> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        keys.emplace_back(first[i], quint32(i), foldersFirst);
    std::sort(keys.begin(), keys.end(), [first](const NameKey &a, const NameKey &b) { return a.before(b, first); });
    std::vector<const Entry *> order;
    order.reserve(keys.size());
    for (const NameKey &key : keys)
        order.push_back(first + key.index);
    return order;
}
