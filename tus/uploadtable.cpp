// SPDX-License-Identifier: GPL-3.0-or-later
#include "uploadtable.h"

#include "server/partfile.h"
#include "server/uploadrecord.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

// Keeps one entry with a single-shot timer for each part file name, which bounds how many uploads
// are open and clears out the idle ones. touch() makes the entry and restarts its timer, the
// timeout runs expire(), and forget() drops entry and timer together. touch() checks no limit
// itself, so admits() has to be asked before a new upload begins.
UploadTable::UploadTable(QObject *parent)
    : QObject(parent)
{
}

bool UploadTable::admits(const QHostAddress &holder) const
{
    if (uploads.size() >= MaxUploads)
        return false;
    return std::count_if(uploads.cbegin(), uploads.cend(), [&](const auto &entry) { return entry.second.holder == holder; })
        < MaxUploadsPerAddress;
}

void UploadTable::touch(const ShareRoot::Folder &folder, const QByteArray &partName, const QHostAddress &holder,
                        qint64 lastWritten)
{
    auto found = uploads.find(partName);
    if (found == uploads.end()) {
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, partName] { expire(partName); });
        found = uploads.emplace(partName, Upload{folder.folder("."), holder, timer}).first;
    }
    // Counted from the last write, not from this call. An upload already overdue gives a negative
    // rest, which becomes 0 and expires from the event loop.
    const qint64 left = lastWritten + UploadRecord::lifetimeMs() - QDateTime::currentMSecsSinceEpoch();
    found->second.expiry->start(int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())));
}

void UploadTable::forget(const QByteArray &partName)
{
    const auto found = uploads.find(partName);
    if (found == uploads.end())
        return;
    // Perhaps from its own timeout.
    found->second.expiry->deleteLater();
    uploads.erase(found);
}

void UploadTable::expire(const QByteArray &partName)
{
    const auto found = uploads.find(partName);
    if (found == uploads.end())
        return;
    // A client writing just now keeps it: its end of writing touches it again.
    PartFile part;
    if (part.resume(found->second.folder, partName)) {
        UploadRecord::remove(found->second.folder, partName);
        part.discard();
    } else if (found->second.folder.kind(partName) != ShareRoot::Folder::Missing) {
        return;
    }
    // `partName` refers to the copy in the timer's own lambda; it stays valid here because
    // forget() defers the timer's deletion.
    forget(partName);
}
