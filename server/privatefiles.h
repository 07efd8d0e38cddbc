// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PRIVATEFILES_H
#define PRIVATEFILES_H

#include <QByteArray>
#include <QString>
#include <QStringList>

class Configuration;
class QFileInfo;

// The program's own files, which no client reaches whatever folder is shared: the data
// directory with the profiles, the thumbnail folder, the install directory, the key files, the
// window's settings store, the owner's secret stores of a shared home folder, and wherever they
// lie, the part files of uploads and copies under way (PartFile).
// A value taken when a request starts, so a walk off the event loop can carry its own copy.
class PrivateFiles
{
public:
    PrivateFiles() = default;
    // Those of the running program; the key files of every profile, `profile`'s among them.
    explicit PrivateFiles(const Configuration *profile);
    // Whether these are still those of `profile` and the running program: every path they were
    // resolved from is named the same. Far cheaper than resolving them anew.
    bool isNamedBy(const Configuration *profile) const;
    // Resolves them anew for `profile` unless isNamedBy(profile).
    void refresh(const Configuration *profile);

    // Whether the path, as the file system resolves it, is private or lies inside a private folder.
    bool covers(const QString &path) const;
    // The same for the file open as `descriptor`, which was opened by the name `path`: no name
    // is resolved again, and what is checked is what was opened.
    bool coversOpened(int descriptor, const QString &path) const;
    // Whether the canonical path `canonical` is private or lies inside a private folder.
    bool coversCanonical(const QString &canonical) const;
    // Whether a private file or folder lies inside the canonical path `canonical`.
    bool insideCanonical(const QString &canonical) const;
    // Whether a listing leaves out `entry`; cheap for the many names that cannot be private.
    bool hides(const QFileInfo &entry) const;
    // The same for the entry `name` of the folder `folder`, which may be a link when `mayBeLink`.
    bool hides(const QString &folder, const QString &name, bool mayBeLink) const;

private:
    void add(const QString &path);
    // Whether `name` is among `names`: most names have no name's mark, which is cheap to tell.
    bool isPrivateName(const QString &name) const;
    static quint64 nameMark(const QString &name);

    QByteArray home; // the environment's HOME, as it named the thumbnail folder
    QString thumbnails;
    QStringList sources; // as named
    QStringList paths; // canonical
    QStringList names; // their last names, for the listings' quick test
    quint64 nameMarks = 0; // the bit of each name's length and last character (nameMark())
};

#endif
