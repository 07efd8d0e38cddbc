// SPDX-License-Identifier: GPL-3.0-or-later
#include "uploadrecord.h"

#include "config/passwordhash.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

// Keeps the state of a resumable upload as one line of text in a small file beside the part file.
// A new record gets a random key in memory; saving writes all its fields at fixed places, so that
// a later save with a larger offset covers the earlier line exactly. Loading splits the line at
// its spaces and accepts it only when every field holds up.
const char Magic[] = "tarvolin-upload 1";
constexpr qint64 DefaultLifetimeMs = 24 * 3600 * 1000LL;
// Far beyond any name a file system takes, encoded.
constexpr int MaxRecordSize = 4096;

QByteArray recordName(const QByteArray &partName)
{
    return partName + UploadRecord::Suffix;
}

// A count in a field of fixed width, so the record keeps its size as the offset grows.
QByteArray fixedWidth(qint64 value)
{
    // The largest qint64 has 19 digits, so twenty always suffice: 1024 becomes
    // 00000000000000001024.
    return QByteArray::number(value).rightJustified(20, '0');
}

}

qint64 UploadRecord::lifetimeMs()
{
    bool ok = false;
    // Unset, unreadable, zero and negative values all give the default; 90 gives 90000 ms.
    const int seconds = qEnvironmentVariableIntValue("TARVOLIN_UPLOAD_LIFETIME", &ok);
    return ok && seconds > 0 ? seconds * 1000LL : DefaultLifetimeMs;
}

UploadRecord UploadRecord::fresh(qint64 length, const QByteArray &name, Conflict conflict)
{
    UploadRecord record;
    // The key is all that tells the client from anybody else who guesses the upload's address.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    // Padding each word to eight digits gives the 32 characters load() insists on: 0x1a2b becomes
    // 00001a2b.
    for (const quint32 word : words)
        record.key += QByteArray::number(word, 16).rightJustified(8, '0');
    record.length = length;
    record.name = name;
    record.conflict = conflict;
    return record;
}

bool UploadRecord::load(const ShareRoot::Folder &folder, const QByteArray &partName)
{
    QFile file;
    if (folder.kind(recordName(partName)) != ShareRoot::Folder::File
        || !folder.open(&file, recordName(partName), QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.read(MaxRecordSize).trimmed().split(' ');
    // Magic holds a space itself and so fills two of the eight fields.
    if (fields.size() != 8 || fields.at(0) + ' ' + fields.at(1) != Magic || fields.at(2).size() != 32
        || fields.at(5).size() != 1)
        return false;
    bool lengthOk = false;
    bool offsetOk = false;
    // The members are overwritten before the last checks, so they count only when true is
    // returned.
    key = fields.at(2);
    length = fields.at(3).toLongLong(&lengthOk);
    offset = fields.at(4).toLongLong(&offsetOk);
    conflict = Conflict(fields.at(5).at(0));
    name = QByteArray::fromBase64(fields.at(6));
    const bool knownConflict = conflict == Refuse || conflict == Replace || conflict == KeepBoth;
    return lengthOk && offsetOk && knownConflict && length >= 0 && offset >= 0 && offset <= length && !name.isEmpty()
        && fields.at(7) == "end";
}

bool UploadRecord::save(const ShareRoot::Folder &folder, const QByteArray &partName, bool create) const
{
    // Base64 contains no space, so a name with spaces still makes a single field.
    const QByteArray text = QByteArray(Magic) + ' ' + key + ' ' + fixedWidth(length) + ' ' + fixedWidth(offset) + ' '
        + char(conflict) + ' ' + name.toBase64() + " end\n";
    QFile file;
    // NewOnly fails on an existing record; ReadWrite, unlike WriteOnly alone, does not truncate,
    // so the old line stands until the write replaces it.
    if (!folder.open(&file, recordName(partName), create ? QIODevice::WriteOnly | QIODevice::NewOnly : QIODevice::ReadWrite))
        return false;
    file.setTextModeEnabled(false);
    return file.write(text) == text.size() && file.flush();
}

bool UploadRecord::remove(const ShareRoot::Folder &folder, const QByteArray &partName)
{
    return folder.remove(recordName(partName));
}

bool UploadRecord::hasKey(const QByteArray &presented) const
{
    return PasswordHash::constantTimeEqual(key, presented);
}
