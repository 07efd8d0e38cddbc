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
    // lower-case hexadecimal digits, which no name a person gives matches by chance. Clients
    // never reach files of that name (PrivateFiles).
    static bool isPartName(QStringView name);

    // Creates a part file in `folder`, which need not outlive it; whether it did. One made
    // before and not finished is discarded.
    bool create(const ShareRoot::Folder &folder);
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
    // UTC); how many. Links are not followed. Stops early when `cancelled` is set.
    static int sweep(const ShareRoot::Folder &folder, int depth, qint64 before, const std::atomic_bool &cancelled);

private:
    Q_DISABLE_COPY(PartFile)

    QFile content;
    ShareRoot::Folder home;
    QByteArray partName; // empty while there is no part file
};

#endif
