// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef UPLOADRECORD_H
#define UPLOADRECORD_H

#include "shareroot.h"

#include <QByteArray>

// What a resumable upload keeps on disk beside its part file (PartFile), as private as the part
// file itself: the key its client proves it by, the length it announced, how many of its bytes
// the part file holds for certain, the name it takes when whole and what happens when that name
// is taken. So an upload goes on where it stopped, also after the server was restarted.
class UploadRecord
{
public:
    // What becomes of an upload whose name is taken when it is whole.
    enum Conflict : char { Refuse = 'n', Replace = 'r', KeepBoth = 'k' };

    // Appended to the part file's name for its record's.
    static constexpr const char *Suffix = ".upload";

    // How long an upload whose client sends nothing more is kept: a day, or the seconds that
    // the environment variable TARVOLIN_UPLOAD_LIFETIME gives (for tests that see one expire).
    static qint64 lifetimeMs();

    QByteArray key;    // 32 lower-case hexadecimal digits
    qint64 length = 0; // of the whole file
    qint64 offset = 0; // the bytes the part file holds for certain
    Conflict conflict = Refuse;
    QByteArray name; // encoded, as the folder holds it

    // A record for a new upload, with a fresh key.
    static UploadRecord fresh(qint64 length, const QByteArray &name, Conflict conflict);
    // Reads the record of the part file `partName` of `folder`; whether there is a sound one.
    bool load(const ShareRoot::Folder &folder, const QByteArray &partName);
    // Writes it beside the part file `partName` of `folder`, a new one with `create`; whether the
    // system took it whole. Every record of an upload has the same size, so each is written over the
    // last in one write, and a process killed meanwhile leaves the one or the other.
    bool save(const ShareRoot::Folder &folder, const QByteArray &partName, bool create) const;
    // Removes the record of the part file `partName` of `folder`.
    static bool remove(const ShareRoot::Folder &folder, const QByteArray &partName);
    // Whether `presented` is this upload's key; compared in constant time.
    bool hasKey(const QByteArray &presented) const;
};

#endif
