// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef COPY_H
#define COPY_H

#include "dav.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

#include <atomic>

// The copying itself, from plain values, so that a folder walk can copy a whole tree away from
// the event loop. A folder copy's document gets one response element per file that failed: its
// URL at the destination and the outcome of its copy.
class CopyTree
{
public:
    enum Outcome { Copied, NotOverwritten, Failed };

    // `files`: the share; `server`: scheme, address and port of the hrefs; once `cancelled` is
    // set, a folder copy stops before its next entry.
    CopyTree(const ShareRoot &files, const PrivateFiles &privateFiles, bool overwrite, const QByteArray &server,
             const std::atomic_bool &cancelled);

    // Copies one file to `name` in `folder`, replacing a file there when overwriting is allowed.
    Outcome copyOne(const QFileInfo &source, const ShareRoot::Folder &folder, const QByteArray &name);
    // Copies `source` into the share's folder `destinationDir` (a request path) under its own
    // name and reports it.
    void copyFile(const QFileInfo &source, const ShareRoot::Folder &destinationDir, const QString &destinationPath);
    // Copies the folder `source` with its tree to the request path `destination`, creating that as needed.
    void copyDir(const QFileInfo &source, const QString &destination);
    // The document after reporting that the folder at the request path `path` could not be made.
    QByteArray failure(const QString &path);

    QByteArray document;

private:
    // Adds the response element of the request path `path` with `status`.
    void report(const QString &path, const char *status);

    const ShareRoot &files;
    const QDir rootDir; // hrefs are relative to the share
    const PrivateFiles privateFiles;
    const bool overwrite;
    const QByteArray server;
    const std::atomic_bool &cancelled;
};

// Copies a file, or a folder with its whole tree (hidden entries included, or alone with Depth 0)
// and the dead properties of each,
// to the Destination; a folder on a folder walk, merged into a folder already there, answered
// with "207 Multi-Status" only when some members failed. Replacing a file takes the right to
// delete as well.
class Copy : public Dav
{
public:
    explicit Copy(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
};

#endif
