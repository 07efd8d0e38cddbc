// SPDX-License-Identifier: GPL-3.0-or-later
#include "resumableupload.h"

#include "uploadtable.h"
#include "server/httprequest.h"
#include "server/sharepath.h"
#include "server/validators.h"
#include "server/webtext.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimerEvent>

#include <optional>

#include <sys/stat.h>

namespace {

const QString Endpoint = QStringLiteral("/_/tus/");
constexpr char Version[] = "1.0.0";
// While a body arrives, the record follows the bytes handed to the system this often: a server
// killed meanwhile resumes close to where it was.
constexpr int CheckpointMs = 1000;
// Numbered names tried for a file kept beside one of its name.
constexpr int MaxNumbered = 1000;
constexpr char ChecksumAlgorithm[] = "sha1";
constexpr int ChecksumBytes = 20;

// A count as the protocol's headers give it: decimal digits alone.
std::optional<qint64> count(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    return text.toLongLong();
}

// The value of `key` in an Upload-Metadata header: pairs of a key and a base64 value, apart by commas.
QByteArray metadata(const QByteArray &header, const QByteArray &key)
{
    for (const QByteArray &pair : header.split(',')) {
        const QList<QByteArray> parts = pair.trimmed().split(' ');
        if (parts.value(0) != key)
            continue;
        const auto value = QByteArray::fromBase64Encoding(parts.value(1), QByteArray::AbortOnBase64DecodingErrors);
        return value ? *value : QByteArray();
    }
    return QByteArray();
}

// The digest of an Upload-Checksum header, "sha1" and the base64 of its 20 bytes; null for
// another algorithm or a malformed value.
std::optional<QByteArray> checksumOf(const QByteArray &header)
{
    const QList<QByteArray> parts = header.trimmed().split(' ');
    if (parts.size() != 2 || parts.at(0) != ChecksumAlgorithm)
        return std::nullopt;
    const auto digest = QByteArray::fromBase64Encoding(parts.at(1), QByteArray::AbortOnBase64DecodingErrors);
    if (!digest || (*digest).size() != ChecksumBytes)
        return std::nullopt;
    return *digest;
}

qint64 modifiedMsecs(const ShareRoot::Folder &folder, const QByteArray &name)
{
    const FileDescriptor entry = folder.openEntry(name);
    struct stat status {};
    if (!entry.isOpen() || ::fstat(entry.get(), &status) != 0)
        return 0;
    return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

}

ResumableUpload::ResumableUpload(HTTP_Request *request)
    : Put(request)
{
    setObjectName(QStringLiteral("TU"));
    contentType.clear();
}

ResumableUpload::~ResumableUpload()
{
    // Bytes under a checksum that never came whole do not count.
    if (receiving && hashing)
        verified(false);
    else if (receiving)
        storeOffset();
    part.leave();
}

void ResumableUpload::sendHeader(const char *status, qint64 length, const QByteArray *extra)
{
    QByteArray lines = extra ? *extra : QByteArray();
    addText(&lines, "Tus-Resumable: ");
    addLine(&lines, Version);
    Put::sendHeader(status, length, &lines);
}

void ResumableUpload::reply(QFileInfo *shareRoot, Configuration *shareProfile)
{
    root = shareRoot;
    profile = shareProfile;
    record = UploadRecord();
    partName.clear();
    folder = ShareRoot::Folder();
    if (request->method == HTTP_Request::Options) {
        QByteArray extra;
        addText(&extra, "Tus-Version: ");
        addLine(&extra, Version);
        addLine(&extra, "Tus-Extension: creation,termination,expiration,checksum");
        addText(&extra, "Tus-Checksum-Algorithm: ");
        addLine(&extra, ChecksumAlgorithm);
        sendHeader("204 No Content", 0, &extra);
        return;
    }
    if (request->socket.header().value("tus-resumable") != Version) {
        QByteArray extra;
        addText(&extra, "Tus-Version: ");
        addLine(&extra, Version);
        sendHeader("412 Precondition Failed", 0, &extra);
        return;
    }
    switch (request->method) {
    case HTTP_Request::Post:
        if (request->path() == Endpoint)
            announce();
        else
            sendHeader("405 Method Not Allowed", 0);
        return;
    case HTTP_Request::Patch:
        append();
        return;
    case HTTP_Request::Head:
        tellOffset();
        return;
    case HTTP_Request::Delete:
        terminate();
        return;
    default:
        sendHeader("405 Method Not Allowed", 0);
    }
}

void ResumableUpload::announce()
{
    const HeaderFields &fields = request->socket.header();
    // A body with the creation would be the first bytes; this server takes them by PATCH alone.
    if (request->contentLength > 0)
        request->socket.setKeepAlive(false);
    if (!permitted(profile, Upload))
        return;
    UploadTable *table = request->server ? UploadTable::of(request->server) : nullptr;
    if (table && !table->admits(request->socket.peerAddress())) {
        sendHeader("429 Too Many Requests", 0);
        return;
    }
    const std::optional<qint64> length = count(fields.value("upload-length"));
    const QByteArray meta = fields.value("upload-metadata");
    const QByteArray name = metadata(meta, "filename");
    QString into = QString::fromUtf8(metadata(meta, "folder"));
    if (into.isEmpty())
        into = QStringLiteral("/");
    if (!into.endsWith(QLatin1Char('/')))
        into += QLatin1Char('/');
    // A length that comes later (Upload-Defer-Length) leaves no bound on what the part file takes.
    if (!length || name.isEmpty() || name.contains('/') || name.contains('\0') || name == "." || name == ".."
        || !into.startsWith(QLatin1Char('/'))) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    // Without folders the file goes to the top, where a subfolder of its name is not there either.
    if (outOfReach(root->absoluteFilePath(), profile, SharePath::clean(into + QString::fromUtf8(name)))) {
        sendHeader("404 Not Found", 0);
        return;
    }
    const QByteArray choice = metadata(meta, "conflict");
    const UploadRecord::Conflict conflict = choice == "replace" ? UploadRecord::Replace
        : choice == "keep"                                      ? UploadRecord::KeepBoth
                                                                : UploadRecord::Refuse;
    record = UploadRecord::fresh(*length, QFile::encodeName(QString::fromUtf8(name)), conflict);
    folderPath = into;
    const ShareRoot::Folder existing = share(root, profile).folder(folderPath);
    if (conflict == UploadRecord::Refuse && existing.isOpen() && existing.kind(record.name) != ShareRoot::Folder::Missing) {
        sendHeader("409 Conflict", 0);
        return;
    }
    request->setPath(folderPath + QFile::decodeName(existing.isOpen() ? freeName(existing) : record.name));
    if (!admits(root, profile, &folder))
        return;
    if (!part.create(folder) || !record.save(folder, part.name(), true)) {
        part.discard();
        sendHeader("507 Insufficient Storage", 0);
        return;
    }
    partName = part.name();
    lastWritten = QDateTime::currentMSecsSinceEpoch();
    QByteArray extra;
    addText(&extra, "Location: ");
    extra.append(WebText::percentEncoded(QStringLiteral("/_/tus") + folderPath));
    extra.append(part.digits() + '-' + record.key);
    addLine(&extra);
    if (record.length == 0) {
        // Whole at once: there is nothing to resume.
        if (const char *status = complete())
            sendHeader(status, 0, qstrcmp(status, "201 Created") == 0 ? &extra : nullptr);
        return;
    }
    part.leave();
    if (table)
        table->touch(folder, partName, request->socket.peerAddress(), lastWritten);
    addText(&extra, "Upload-Expires: ");
    addLine(&extra, expires().constData());
    sendHeader("201 Created", 0, &extra);
}

void ResumableUpload::append()
{
    // A refused body is not read: the connection closes instead of taking it in.
    const bool keepAlive = request->socket.isKeepAlive();
    request->socket.setKeepAlive(false);
    if (!request->contentType.startsWith("application/offset+octet-stream")) {
        sendHeader("415 Unsupported Media Type", 0);
        return;
    }
    const QByteArray checksumHeader = request->socket.header().value("upload-checksum");
    const std::optional<QByteArray> digest = checksumOf(checksumHeader);
    if (!checksumHeader.isEmpty() && !digest) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    if (!findUpload())
        return;
    const std::optional<qint64> offset = count(request->socket.header().value("upload-offset"));
    if (!offset || *offset != record.offset) {
        sendHeader("409 Conflict", 0);
        return;
    }
    // The length bounds what is kept, so it must be known before the first byte is.
    if (request->socket.header().isChunked()) {
        sendHeader("411 Length Required", 0);
        return;
    }
    if (request->contentLength > record.length - record.offset) {
        sendHeader("413 Payload Too Large", 0);
        return;
    }
    if (!part.resume(folder, partName)) {
        sendHeader("423 Locked", 0);
        return;
    }
    // Bytes beyond the record's offset are not certain to be whole: they go.
    QFile *file = part.file();
    if (!file->resize(record.offset) || !file->seek(record.offset)) {
        part.leave();
        sendHeader("507 Insufficient Storage", 0);
        return;
    }
    if (digest) {
        checksum = *digest;
        hashing.emplace(QCryptographicHash::Sha1);
        if (!hashing->writeInto(file)) {
            hashing.reset();
            part.leave();
            sendHeader("507 Insufficient Storage", 0);
            return;
        }
        file = &*hashing;
    }
    request->socket.setKeepAlive(keepAlive);
    if (request->contentLength == 0) {
        reply(MobileSocket::Saved);
        return;
    }
    receiving = true;
    // Bytes under a checksum count all at once, when they have been checked.
    if (!hashing)
        checkpoint.start(CheckpointMs, this);
    connect(&request->socket, &MobileSocket::startReply, this, qOverload<int>(&Response::reply));
    request->socket.saveFile(file, request->contentLength);
}

void ResumableUpload::reply(int code)
{
    disconnect(&request->socket, &MobileSocket::startReply, this, nullptr);
    receiving = false;
    checkpoint.stop();
    UploadTable *table = request->server ? UploadTable::of(request->server) : nullptr;
    if (code == MobileSocket::WriteFailed) {
        // What the file took of the failed write is not known to be sound.
        hashing.reset();
        part.file()->resize(record.offset);
        part.leave();
        sendHeader("507 Insufficient Storage", 0);
        return;
    }
    if (hashing && !verified(code == MobileSocket::Saved)) {
        part.leave();
        sendHeader(code == MobileSocket::Saved ? "460 Checksum Mismatch" : "500 Network read error", 0);
        return;
    }
    // A broken connection keeps what arrived before it broke.
    const bool stored = storeOffset();
    if (table)
        table->touch(folder, partName, request->socket.peerAddress(), lastWritten);
    if (!stored) {
        part.leave();
        sendHeader("507 Insufficient Storage", 0);
        return;
    }
    if (code != MobileSocket::Saved) {
        part.leave();
        sendHeader("500 Network read error", 0);
        return;
    }
    QByteArray extra;
    addText(&extra, "Upload-Offset: ");
    addNumber(&extra, record.offset);
    addLine(&extra);
    if (record.offset < record.length) {
        part.leave();
        addText(&extra, "Upload-Expires: ");
        addLine(&extra, expires().constData());
        sendHeader("204 No Content", 0, &extra);
        return;
    }
    const char *status = complete();
    if (!status)
        return;
    const bool created = qstrcmp(status, "201 Created") == 0;
    sendHeader(created ? "204 No Content" : status, 0, created ? &extra : nullptr);
}

bool ResumableUpload::verified(bool whole)
{
    const bool matches = whole && hashing->result() == checksum;
    const qint64 end = hashing->pos();
    hashing.reset();
    QFile *file = part.file();
    // The part file's own handle goes on from where the bytes went through the other one.
    if (matches && file->seek(end))
        return true;
    file->resize(record.offset);
    return false;
}

void ResumableUpload::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != checkpoint.timerId())
        return Put::timerEvent(event);
    if (receiving)
        storeOffset();
}

void ResumableUpload::tellOffset()
{
    if (!findUpload())
        return;
    QByteArray extra;
    addText(&extra, "Upload-Offset: ");
    addNumber(&extra, record.offset);
    addLine(&extra);
    addText(&extra, "Upload-Length: ");
    addNumber(&extra, record.length);
    addLine(&extra);
    addText(&extra, "Upload-Expires: ");
    addLine(&extra, expires().constData());
    sendHeader("200 OK", 0, &extra);
}

void ResumableUpload::terminate()
{
    if (!findUpload())
        return;
    removeUpload();
    sendHeader("204 No Content", 0);
}

const char *ResumableUpload::complete()
{
    UploadTable *table = request->server ? UploadTable::of(request->server) : nullptr;
    if (table)
        table->forget(partName);
    // The rules of a PUT, as they stand now: rights, locks or the name may have changed since
    // the upload began.
    const ShareRoot::Folder existing = share(root, profile).folder(folderPath);
    request->setPath(folderPath + QFile::decodeName(existing.isOpen() ? freeName(existing) : record.name));
    ShareRoot::Folder target;
    const bool admitted = admits(root, profile, &target);
    UploadRecord::remove(folder, partName);
    if (!admitted) {
        part.discard();
        return nullptr;
    }
    return commit();
}

bool ResumableUpload::findUpload()
{
    if (!permitted(profile, Upload))
        return false;
    // "/_/tus/" + the folder's path + the part file's digits, "-" and the key.
    const QString rest = request->path().mid(Endpoint.size());
    const int slash = rest.lastIndexOf(QLatin1Char('/'));
    const QString id = rest.mid(slash + 1);
    folderPath = QLatin1Char('/') + rest.left(slash + 1);
    const int dash = id.indexOf(QLatin1Char('-'));
    partName = PartFile::nameOf(id.left(dash).toLatin1());
    // Without folders only an upload to the top is there.
    if (!outOfReach(root->absoluteFilePath(), profile, SharePath::clean(folderPath)))
        folder = share(root, profile).folder(folderPath);
    if (dash < 0 || partName.isEmpty() || !folder.isOpen() || !record.load(folder, partName)
        || !record.hasKey(id.mid(dash + 1).toLatin1()) || folder.kind(partName) != ShareRoot::Folder::File) {
        sendHeader("404 Not Found", 0);
        return false;
    }
    lastWritten = modifiedMsecs(folder, partName);
    if (lastWritten + UploadRecord::lifetimeMs() < QDateTime::currentMSecsSinceEpoch()) {
        removeUpload();
        sendHeader("404 Not Found", 0);
        return false;
    }
    // One a former run began counts from now on.
    if (request->server)
        UploadTable::of(request->server)->touch(folder, partName, request->socket.peerAddress(), lastWritten);
    return true;
}

bool ResumableUpload::storeOffset()
{
    QFile *file = part.file();
    if (!file->flush())
        return false;
    // Only what the system holds counts, so the record never runs ahead of the part file.
    const qint64 written = file->pos();
    if (written == record.offset)
        return true;
    const qint64 before = record.offset;
    record.offset = written;
    if (!record.save(folder, partName, false)) {
        record.offset = before;
        return false;
    }
    lastWritten = QDateTime::currentMSecsSinceEpoch();
    return true;
}

QByteArray ResumableUpload::freeName(const ShareRoot::Folder &into) const
{
    if (record.conflict != UploadRecord::KeepBoth || into.kind(record.name) == ShareRoot::Folder::Missing)
        return record.name;
    // "photo.jpg" is kept beside as "photo (1).jpg"; a name that starts with its only dot has no suffix.
    const int dot = record.name.lastIndexOf('.');
    const QByteArray stem = dot > 0 ? record.name.left(dot) : record.name;
    const QByteArray suffix = dot > 0 ? record.name.mid(dot) : QByteArray();
    for (int n = 1; n <= MaxNumbered; ++n) {
        const QByteArray numbered = stem + " (" + QByteArray::number(n) + ')' + suffix;
        if (into.kind(numbered) == ShareRoot::Folder::Missing)
            return numbered;
    }
    return record.name;
}

void ResumableUpload::removeUpload()
{
    if (request->server)
        UploadTable::of(request->server)->forget(partName);
    // The record first: a part file without one is swept as any other left behind.
    UploadRecord::remove(folder, partName);
    if (part.name() == partName)
        part.discard();
    else
        folder.remove(partName);
}

QByteArray ResumableUpload::expires() const
{
    return Validators::httpDate((lastWritten + UploadRecord::lifetimeMs()) / 1000);
}
