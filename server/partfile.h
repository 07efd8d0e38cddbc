// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PARTFILE_H
#define PARTFILE_H

#include "shareroot.h"

#include <QByteArray>
#include <QFile>
#include <QStringView>

#include <atomic>

// Content on its way to a name of the share (an upload, a copy): its bytes go into a hidden file
// of the server's own beside the target, which takes the target's name only once they are whole.
// Nobody sees, downloads or keeps a half-written file under the real name, and content that
// breaks off leaves nothing. While it is written the part file is locked (flock), so the sweep
// for part files that a killed process left behind never takes one whose writer still runs, in
// this process or another one serving the same folder.
class PartFile
{
public:
    enum Outcome { Finished, NameTaken, Failed };

    PartFile() = default;
    // A part file that was not finished goes with it.
    ~PartFile();

    // Whether `name` has the form of the names create() makes: ".part-tarvolin-" and sixteen
    // lower-case hexadecimal digits, which no name a person gives matches by chance, or is that
    // of the record of a resumable upload beside one (UploadRecord). Clients never reach files of
    // those names (PrivateFiles).
    static bool isPartName(QStringView name);

    // Creates a part file in `folder`, which need not outlive it; whether it did. One made
    // before and not finished is discarded.
    bool create(const ShareRoot::Folder &folder);
    // Takes up the part file `name` of `folder` that an earlier writer left to be resumed, open
    // to write on where it wants; false when it is missing or another writer holds it.
    bool resume(const ShareRoot::Folder &folder, const QByteArray &name);
    // Leaves the content written so far where it is, to be resumed; the writer is done with it.
    void leave();
    // Its name in its folder; empty while there is none.
    const QByteArray &name() const { return partName; }
    // The sixteen digits that tell its name from every other part file's.
    QByteArray digits() const { return partName.right(Digits); }
    // The name of the part file of those sixteen digits; empty when they are none.
    static QByteArray nameOf(const QByteArray &digits);
    bool isOpen() const { return content.isOpen(); }
    // Where the content is written.
    QFile *file() { return &content; }
    // The folder it lies in, where it takes its name.
    const ShareRoot::Folder &folder() const { return home; }

    // Gives it the permission bits of the entry `name` of its folder, which it is to replace.
    void takePermissionsOf(const QByteArray &name);
    // Sets its last modification time, in milliseconds since 1970 (UTC), as
    // ShareRoot::Folder::setModified() does.
    ShareRoot::Folder::TimeChange setModified(qint64 msecs);
    // Gives the content, written in full, the name `name` in its folder. With `replace` it takes
    // the place of an entry there in one step; without, a name taken meanwhile refuses it. No
    // part file is left either way.
    Outcome finish(const QByteArray &name, bool replace);
    // Removes the part file, if there is one.
    void discard();

    // Removes from `folder` and its subfolders, `depth` levels down at most, the part files whose
    // writer has gone and which were last written before `before` (milliseconds since 1970,
    // UTC); how many. A resumable upload's part file, which has its record beside it, stays
    // until the upload expires (UploadRecord::lifetimeMs()), and goes with its record; a record
    // whose part file is gone goes too. Links are not followed. Stops early when `cancelled` is set.
    static int sweep(const ShareRoot::Folder &folder, int depth, qint64 before, const std::atomic_bool &cancelled);

private:
    Q_DISABLE_COPY(PartFile)
    // Sixteen digits: a name of fixed length, so the longest real name still gets its part file,
    // and random enough that two uploads never draw the same.
    static constexpr int Digits = 16;

    QFile content;
    ShareRoot::Folder home;
    QByteArray partName; // empty while there is no part file
};

#endif
