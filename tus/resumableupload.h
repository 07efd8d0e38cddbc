// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef RESUMABLEUPLOAD_H
#define RESUMABLEUPLOAD_H

#include "hashingfile.h"
#include "dav/put.h"
#include "server/uploadrecord.h"

#include <QBasicTimer>
#include <QByteArray>
#include <QString>

#include <optional>

// Resumable uploads by the tus protocol 1.0 (core, creation, termination, expiration) under
// "/_/tus/": a POST there announces a file, its length and, in Upload-Metadata, its "filename",
// the "folder" it goes into (the request path, "/" when left out) and what to do when that name
// is taken: "conflict" "replace" (which takes the right to delete, as a PUT's), "keep" (both:
// the new file takes the first free name "name (2).ext" and so on) or nothing (refused, "409
// Conflict"). The answer's Location names the upload; PATCH requests append to it from the
// offset the server has, HEAD asks for that offset, DELETE gives the upload up. A PATCH may carry
// the SHA-1 of its bytes (Upload-Checksum, the protocol's checksum extension): they count only
// when they all came and match it, else none of them does ("460 Checksum Mismatch").
//
// The bytes go into a part file of the server's own beside the target, with a record of the
// upload (UploadRecord) that never counts more bytes than the part file holds, so a connection
// that breaks, or a server that stops, loses nothing that arrived. The file takes its name only
// when whole, by the rules of a PUT (Put::admits), checked anew at that moment.
class ResumableUpload : public Put
{
public:
    explicit ResumableUpload(HTTP_Request *request);
    // A body still arriving when the connection goes leaves what came of it to be resumed.
    ~ResumableUpload() override;

    using Put::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
    void reply(int code) override;
    // Every answer names the protocol's version.
    void sendHeader(const char *status, qint64 length, const QByteArray *extra = nullptr) override;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void announce();
    void append();
    void tellOffset();
    void terminate();
    // The end of an upload whose last byte came: the file takes its name, or the upload goes.
    // The status of a PUT's end; null when a refusal was sent.
    const char *complete();

    // Whether the bytes of the PATCH that ended, `whole` when all came, match its checksum: they
    // count then, else the part file loses them again.
    bool verified(bool whole);
    // Opens the folder and reads the record of the upload the request path names; if there is
    // none (or it expired, or the key is wrong), "404 Not Found" is sent.
    bool findUpload();
    // Writes the offset the part file holds for certain into the record.
    bool storeOffset();
    // The name the file takes; for KeepBoth the first free one of its numbered forms.
    QByteArray freeName(const ShareRoot::Folder &folder) const;
    // Removes record and part file.
    void removeUpload();
    QByteArray expires() const;

    ShareRoot::Folder folder;
    QString folderPath; // the request path of the folder the file goes into
    QByteArray partName;
    UploadRecord record;
    QFileInfo *root = nullptr;
    Configuration *profile = nullptr;
    qint64 lastWritten = 0; // when the record's offset last changed (milliseconds since 1970, UTC)
    QBasicTimer checkpoint; // while a body arrives: the offset is recorded as it grows
    std::optional<HashingFile> hashing; // while a body with a checksum arrives: what it goes through
    QByteArray checksum;                // the SHA-1 its client gave
    bool receiving = false;
};

#endif
