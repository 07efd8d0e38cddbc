// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREROOT_H
#define SHAREROOT_H

#include "filedescriptor.h"
#include "privatefiles.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QString>

class QFile;

// The shared folder, held open, as every change of the share reaches it: each path is resolved
// beneath the folder's descriptor without passing any link (openat2 with RESOLVE_BENEATH where
// the kernel has it, else one openat with O_NOFOLLOW per name), and each change is made on a
// name in a folder held open by its descriptor. A link, even one swapped in while a request runs,
// never leads a write, a creation, a removal or a rename out of the share; the program's private
// files are never reached at all. Reading is not confined here: a link that the share's owner
// placed is followed by a download as by any program.
class ShareRoot
{
public:
    // How a path is resolved; Beneath falls back to Walk on a kernel without openat2.
    enum class Lookup { Beneath, Walk };

    // A folder held open by its descriptor. Names are looked up in it alone, never through a
    // link: a link stands for itself.
    class Folder
    {
    public:
        enum Kind { Missing, File, Directory, Link, Other };

        Folder() = default;
        explicit Folder(int descriptor);

        bool isOpen() const { return descriptor.isOpen(); }

        Kind kind(const QByteArray &name) const;
        // The subfolder `name`; not open when that is missing, a link or no folder.
        Folder folder(const QByteArray &name) const;
        // Every name in the folder but "." and "..".
        QByteArrayList names() const;
        // Opens the file `name` into `file` (QIODevice::NewOnly creates it and fails when the
        // name is taken); a link in its place is never opened.
        bool open(QFile *file, const QByteArray &name, QIODevice::OpenMode mode) const;
        bool makeFolder(const QByteArray &name) const;
        // Removes the file or link `name`; a link goes as the link it is.
        bool remove(const QByteArray &name) const;
        // Removes the empty folder `name`.
        bool removeFolder(const QByteArray &name) const;
        // Gives `name` the name `newName` in `target`; `replace` lets it take the place of a file
        // or an empty folder there in one step, else any entry of that name refuses it.
        bool rename(const QByteArray &name, const Folder &target, const QByteArray &newName, bool replace) const;
        // The permission bits of `name`, or -1.
        int permissions(const QByteArray &name) const;
        bool setPermissions(const QByteArray &name, int mode) const;
        // What setModified() did: Unstorable when the file system cannot hold that time (it
        // would keep another one in its place), and the old time stays.
        enum class TimeChange { Done, Unstorable, Failed };
        // Sets the last modification time of `name`, in milliseconds since 1970 (UTC); a link's own.
        TimeChange setModified(const QByteArray &name, qint64 msecs) const;
        // The file or folder `name` ("." for this folder) held open to read and set its
        // attributes; not open for a link or anything else.
        FileDescriptor openEntry(const QByteArray &name) const;

    private:
        FileDescriptor descriptor;
        friend class ShareRoot;
    };

    explicit ShareRoot(const QString &path, const PrivateFiles &privateFiles = PrivateFiles(),
                       Lookup lookup = Lookup::Beneath);

    bool isOpen() const { return root.isOpen(); }
    // The local path of the request path `path` (free of dot segments) in the share.
    QString local(const QString &path) const;
    // Whether `path` is private, or holds a private file or folder.
    bool isPrivate(const QString &path) const;
    bool holdsPrivate(const QString &path) const;

    // The folder the request path names; the share itself for "/". Not open when a name on the
    // way is missing, a link or no folder, or when the folder is private.
    Folder folder(const QString &path) const;
    // The folder that holds the last name of `path`, with that name in `name` (encoded). Not
    // open for the share itself, and when `path` is private.
    Folder parent(const QString &path, QByteArray *name) const;
    // Creates what is missing of the folders `path` names; true when it is a folder then.
    bool makePath(const QString &path) const;

private:
    static QByteArrayList namesOf(const QString &path);
    // The canonical path of the request path `path`, whether or not it exists.
    QString canonicalOf(const QString &path) const;
    Folder resolve(const QByteArrayList &names) const;

    QString rootPath;  // as shared
    QString canonical; // as the file system resolves it
    PrivateFiles privateFiles;
    Lookup lookup;
    Folder root;
};

#endif
