// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef UPLOADTABLE_H
#define UPLOADTABLE_H

#include "server/shareroot.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>

#include <map>

// The unfinished resumable uploads of one server's share, each with the client address that
// began it: an address, and all of them, may only keep so many at once, and one that sends
// nothing for UploadRecord::lifetimeMs() expires, part file and record removed. Those a former
// run of the server began join when their client takes them up again; the start-up sweep
// removes the others once they have expired.
class UploadTable : public QObject
{
    Q_OBJECT
public:
    // Enough for a person dropping folders from a few devices; the part files of a client that
    // never finishes cannot fill the disk for everybody else.
    static constexpr int MaxUploads = 256;
    static constexpr int MaxUploadsPerAddress = 64;

    explicit UploadTable(QObject *parent = nullptr);

    // Whether `holder` may begin another upload.
    bool admits(const QHostAddress &holder) const;
    // Notes the upload of the part file `partName` of `folder`, begun or taken up again by
    // `holder`, and that its client sent something: it expires a lifetime after `lastWritten`
    // (milliseconds since 1970, UTC) unless its client comes back.
    void touch(const ShareRoot::Folder &folder, const QByteArray &partName, const QHostAddress &holder,
               qint64 lastWritten);
    // The upload is finished or ended: it counts no more.
    void forget(const QByteArray &partName);

private:
    struct Upload
    {
        ShareRoot::Folder folder;
        QHostAddress holder;
        QTimer *expiry;
    };
    // Removes the upload, part file and record, unless a writer holds it just now.
    void expire(const QByteArray &partName);

    std::map<QByteArray, Upload> uploads; // by part file name
};

#endif
