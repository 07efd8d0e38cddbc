// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREVIEW_H
#define SHAREVIEW_H

#include "privatefiles.h"

#include <QDir>
#include <QFileInfoList>
#include <QFlags>
#include <QString>

#include <atomic>
#include <vector>

#include <sys/stat.h>

// Which entries of a shared folder a listing shows: never the program's private files, and of
// the rest what the options say. Each kind of listing takes its view from one of the functions
// below, so where the listings differ, they differ here and on purpose. Devices, pipes, sockets
// and broken links are never listed.
class ShareView
{
public:
    enum Option {
        HiddenEntries = 0x1, // names starting with "." are listed
        Folders = 0x2,       // subfolders are listed
    };
    Q_DECLARE_FLAGS(Options, Option)

    ShareView() = default;
    ShareView(Options options, const PrivateFiles &privateFiles);

    // The browser's listing page: the owner sees the share as the file manager on the device
    // does, hidden entries too; subfolders when the profile shows folders.
    static ShareView listingPage(bool showFolders, const PrivateFiles &privateFiles);
    // A WebDAV PROPFIND: no hidden entries, so a mounted share is not cluttered with the
    // device's dot files; subfolders when the profile shows folders.
    static ShareView propFind(bool showFolders, const PrivateFiles &privateFiles);
    // The Java client's listing and search: hidden entries, and subfolders when the profile
    // shows folders.
    static ShareView clientListing(bool showFolders, const PrivateFiles &privateFiles);

    bool showsHidden() const { return options.testFlag(HiddenEntries); }
    bool showsFolders() const { return options.testFlag(Folders); }
    const PrivateFiles &privateFiles() const { return privates; }

    // The readable entries of the local folder `path` that this view shows, in QDir's `order`.
    // A listing that reads the folder itself asks showsHidden(), showsFolders() and
    // privateFiles() instead.
    QFileInfoList entries(const QString &path, QDir::SortFlags order) const;

    // An entry as read() gives it: its name, and what the system says of it (of a link's target).
    struct Entry
    {
        QString name;
        struct stat status;
    };
    // The same entries as entries() gives, in the folder's own order, read straight from the
    // folder with one look at each where QDir asks the system three times for every entry and
    // its QFileInfo costs as much again; for the walks of large folders. Stops early, with what
    // it has, once `cancelled` is set.
    std::vector<Entry> read(const QString &path, const std::atomic_bool &cancelled) const;
    // The entries read() gave, in QDir's order by name, by UTF-16 code units; with `foldersFirst`
    // the folders before the files. Most names are ASCII and differ within their first sixteen
    // bytes, which compare as two numbers.
    static std::vector<const Entry *> byName(const std::vector<Entry> &entries, bool foldersFirst);

private:
    Options options;
    PrivateFiles privates;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShareView::Options)

#endif
