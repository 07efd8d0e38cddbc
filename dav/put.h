// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PUT_H
#define PUT_H

#include "dav.h"
#include "server/partfile.h"

#include <QByteArray>

// Stores a request body as a file. Replacing an existing file takes the right to delete as well
// as the one to upload. The body goes into a hidden part file beside the target, which takes the
// target's name only when the body is complete: a broken upload leaves neither a partial file
// nor a damaged old one. A sync client's "X-OC-Mtime" becomes the file's modification time.
class Put : public Dav
{
public:
    explicit Put(Request *request);

    using Reply::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
    // The end of the upload, with the channel's save result.
    void bodySaved(Channel::SaveResult result) override;

protected:
    // Whether a file may be stored under the request path by the rules of every upload: the
    // right to upload (and to delete, for a replacement), the program's own files, the locks by
    // the If header; if not, the refusal is sent. `folder` is then the folder it goes into, made
    // with the folders on the way when they were missing.
    bool admits(QFileInfo *root, Configuration *profile, ShareRoot::Folder *folder);
    // Gives the stored part file the target's name; the status to answer.
    const char *commit();

    PartFile part;             // the body being stored; goes with the reply unless finished
    QString target;            // its local path, for the request's preconditions
    QByteArray finalName;      // the name it takes when complete
    bool replacing = false;

private:
    // Gives the part file the modification time a sync client sent along ("X-OC-Mtime"): Done
    // when it took it, Unstorable for a time the file system cannot hold, Failed otherwise and
    // when none was sent.
    ShareRoot::Folder::TimeChange keepClientTime();
};

#endif
