// SPDX-License-Identifier: GPL-3.0-or-later
#include "filereply.h"

#include "descriptorlimit.h"
#include "filedescriptor.h"
#include "request.h"
#include "preconditions.h"
#include "privatefiles.h"
#include "sharepath.h"
#include "validators.h"
#include "webserver.h"
#include "webtext.h"
#include "config/configuration.h"
#include "status.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QUrlQuery>

#include <algorithm>
#include <iterator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A file name's suffix in ASCII lower case as one number, its first character in the lowest
// byte, so that each entry of the tables below is one comparison. A suffix longer than eight
// characters, empty or with a letter outside ASCII is none (0), and matches no entry.
class SuffixKey
{
public:
    constexpr explicit SuffixKey(const char *lower)
    {
        for (int i = 0; lower[i]; ++i)
            key |= quint64(uchar(lower[i])) << (8 * i);
    }

    static SuffixKey of(QStringView suffix)
    {
        SuffixKey made;
        if (suffix.size() > 8)
            return made;
        for (int i = 0; i < suffix.size(); ++i) {
            const char16_t c = suffix[i].unicode();
            if (c > 0x7f)
                return SuffixKey();
            made.key |= quint64(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) << (8 * i);
        }
        return made;
    }

    bool operator==(SuffixKey other) const { return key != 0 && key == other.key; }
    quint64 value() const { return key; }
    bool operator!=(SuffixKey other) const { return !(*this == other); }

private:
    constexpr SuffixKey() = default;

    quint64 key = 0;
};

struct ContentType
{
    SuffixKey suffix;
    const char *type;
};

// The types this server always gave, before the system's database: clients may rely on them.
// "wasm" is missing from the database, and a browser runs WebAssembly only of its own type.
const ContentType contentTypes[] = {
    {SuffixKey("html"), "text/html; charset=UTF-8"},
    {SuffixKey("jpg"), "image/jpeg"},
    {SuffixKey("png"), "image/png"},
    {SuffixKey("avi"), "video/x-msvideo"},
    {SuffixKey("torrent"), "application/x-bittorrent"},
    {SuffixKey("pdf"), "application/pdf"},
    {SuffixKey("mp4"), "video/mp4"},
    {SuffixKey("flv"), "video/x-flv"},
    {SuffixKey("mp3"), "audio/mpeg"},
    {SuffixKey("mov"), "video/quicktime"},
    {SuffixKey("doc"), "application/msword"},
    {SuffixKey("pps"), "application/vnd.ms-powerpoint"},
    {SuffixKey("rtf"), "application/rtf"},
    {SuffixKey("xls"), "application/excel"},
    {SuffixKey("wav"), "audio/wav"},
    {SuffixKey("wmv"), "video/x-ms-wmv"},
    {SuffixKey("zip"), "application/zip"},
    {SuffixKey("exe"), "application/octet-stream"},
    {SuffixKey("wasm"), "application/wasm"},
};

// Types a browser runs as a page or a script: served from the share, they could act on this
// server's origin with the visitor's session, so they are shut in a sandbox of their own.
const SuffixKey activeSuffixes[] = {
    SuffixKey("html"), SuffixKey("htm"),  SuffixKey("xhtml"), SuffixKey("xht"), SuffixKey("shtml"), SuffixKey("svg"),
    SuffixKey("svgz"), SuffixKey("xml"),  SuffixKey("xsl"),   SuffixKey("xslt"), SuffixKey("js"),  SuffixKey("mjs")};

// Types a browser shows in its own viewer without running anything of the file: asked for with
// "?view", they come inline, under the type that viewer needs. No active type is among them.
const ContentType inlineTypes[] = {
    {SuffixKey("jpg"), "image/jpeg"},   {SuffixKey("jpeg"), "image/jpeg"}, {SuffixKey("png"), "image/png"},
    {SuffixKey("gif"), "image/gif"},    {SuffixKey("webp"), "image/webp"}, {SuffixKey("bmp"), "image/bmp"},
    {SuffixKey("avif"), "image/avif"},  {SuffixKey("ico"), "image/x-icon"}, {SuffixKey("mp3"), "audio/mpeg"},
    {SuffixKey("ogg"), "audio/ogg"},    {SuffixKey("oga"), "audio/ogg"},   {SuffixKey("opus"), "audio/ogg"},
    {SuffixKey("wav"), "audio/wav"},    {SuffixKey("flac"), "audio/flac"}, {SuffixKey("m4a"), "audio/mp4"},
    {SuffixKey("aac"), "audio/aac"},    {SuffixKey("mp4"), "video/mp4"},   {SuffixKey("m4v"), "video/mp4"},
    {SuffixKey("webm"), "video/webm"},  {SuffixKey("ogv"), "video/ogg"},   {SuffixKey("mov"), "video/quicktime"},
    {SuffixKey("pdf"), "application/pdf"}, {SuffixKey("txt"), "text/plain; charset=UTF-8"},
    {SuffixKey("text"), "text/plain; charset=UTF-8"}, {SuffixKey("log"), "text/plain; charset=UTF-8"},
    {SuffixKey("md"), "text/plain; charset=UTF-8"},   {SuffixKey("csv"), "text/plain; charset=UTF-8"},
    {SuffixKey("json"), "text/plain; charset=UTF-8"}, {SuffixKey("ini"), "text/plain; charset=UTF-8"},
    {SuffixKey("conf"), "text/plain; charset=UTF-8"}, {SuffixKey("c"), "text/plain; charset=UTF-8"},
    {SuffixKey("cpp"), "text/plain; charset=UTF-8"},  {SuffixKey("h"), "text/plain; charset=UTF-8"},
    {SuffixKey("py"), "text/plain; charset=UTF-8"},   {SuffixKey("sh"), "text/plain; charset=UTF-8"},
};

template <int N>
QByteArray typeIn(const ContentType (&table)[N], SuffixKey suffix)
{
    for (const ContentType &entry : table) {
        if (suffix == entry.suffix)
            return QByteArray::fromRawData(entry.type, int(qstrlen(entry.type)));
    }
    return QByteArray();
}

// The type the system's MIME database gives the file name `name`; none for one it does not know.
// Text goes out as UTF-8, as the pages of this server do.
QByteArray databaseType(const QString &name)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArray();
    QByteArray text = type.name().toLatin1();
    if (type.inherits(QStringLiteral("text/plain")))
        text.append("; charset=utf-8");
    return text;
}

// The type of a file whose name ends with `suffix` (after its last dot); `fileName` is the whole
// name, for a name without a suffix.
QByteArray contentTypeOf(SuffixKey suffix, QStringView fileName)
{
    const QByteArray listed = typeIn(contentTypes, suffix);
    if (!listed.isNull())
        return listed;
    if (suffix.value() == 0)
        return fileName.isEmpty() ? QByteArray() : databaseType(fileName.toString());
    // The database matches a name against many patterns: each suffix is looked up once per thread
    // that serves files.
    thread_local QHash<quint64, QByteArray> known;
    auto found = known.find(suffix.value());
    if (found == known.end()) {
        QString name = QStringLiteral("x.");
        for (quint64 key = suffix.value(); key != 0; key >>= 8)
            name.append(QLatin1Char(char(key & 0xff)));
        found = known.insert(suffix.value(), databaseType(name));
    }
    return *found;
}


// Opens the file `name` for reading without blocking. `*asNamed` tells whether no link was
// followed on the way: then the absolute `name`, cleaned, is the path the system opened, which
// spares asking the system for it. A name with a link on the way, or a system that cannot open
// so, gets the usual open; a missing name is missing either way.
int openForReading(const QByteArray &name, bool *asNamed)
{
    constexpr int Flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    *asNamed = false;
    if (name.startsWith('/')) {
        open_how how = {};
        how.flags = Flags;
        how.resolve = RESOLVE_NO_SYMLINKS;
        const int fd = int(::syscall(SYS_openat2, AT_FDCWD, name.constData(), &how, sizeof how));
        *asNamed = fd >= 0;
        if (fd >= 0 || errno == ENOENT)
            return fd;
    }
    return ::open(name.constData(), Flags);
}

}

FileReply::FileReply(Configuration *conf, Request *request)
    : Reply(request)
    , conf(conf)
{
    setObjectName(QStringLiteral("HR"));
}

void FileReply::addHeaderFileName(QByteArray *value, QStringView name)
{
    // Written in place: room for every character doubled, then cut to what was written.
    const int start = value->size();
    value->resize(start + 2 * int(name.size()));
    char *out = value->data() + start;
    for (const QChar ch : name) {
        const char c = ch.unicode() > 0xff ? '?' : char(ch.unicode());
        if (uchar(c) < 0x20 || c == '"' || c == 0x7f) {
            *out++ = '_';
        } else if (c == '\\') {
            *out++ = '\\';
            *out++ = '\\';
        } else {
            *out++ = c;
        }
    }
    value->resize(int(out - value->constData()));
}

QByteArray FileReply::getContentType(QStringView fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    return contentTypeOf(SuffixKey::of(dot < 0 ? QStringView() : fileName.mid(dot + 1)), fileName);
}

void FileReply::reply(QFileInfo *root)
{
    const QString a = request->queryItem(QStringLiteral("a"));
    if (request->method == Request::Post && a == QLatin1String("up")) {
        // One shared file has no folder to take an upload.
        sendPage(Status::Forbidden, "<html><body><h1>Forbidden</h1>Uploads need a shared folder.</body></html>");
    } else if (request->method == Request::Post) {
        sendSharedFile(root->absoluteFilePath());
    } else {
        sendSharedFile(SharePath::local(root->absoluteFilePath(), request->path()));
    }
}

void FileReply::descriptorsShort()
{
    request->socket.setKeepAlive(false);
    const QByteArray retry = "Retry-After: 1\r\n";
    sendHeader(Status::ServiceUnavailable, 0, &retry);
}

void FileReply::sendFile(const QString &path)
{
    send(path, false, true);
}

void FileReply::sendInPlace(const QString &path)
{
    send(path, false, false);
}

void FileReply::sendSharedFile(const QString &path)
{
    send(path, true, true);
}

void FileReply::send(const QString &path, bool shared, bool validated)
{
    // Opened once, and what was opened is looked at for all that follows: the name is resolved
    // once, and what is checked is what is sent. Without blocking: opening a FIFO would hold the
    // whole server until some process writes to it.
    const QByteArray name = QFile::encodeName(path);
    // A NUL would end the name the system sees early: no file has it in its name.
    bool asNamed = false;
    const bool nameable = !std::memchr(name.constData(), '\0', size_t(name.size()));
    FileDescriptor opened(nameable ? openForReading(name, &asNamed) : -1);
    const int openError = opened.isOpen() || !nameable ? 0 : errno;
    // At the limit the open fails, and so would everything else the process needs a descriptor
    // for: the last few are never taken by a transfer.
    if (openError == EMFILE || openError == ENFILE
        || (opened.isOpen() && DescriptorLimit::isNear(opened.get(), DescriptorLimit::Use::Transfer))) {
        descriptorsShort();
        return;
    }
    if (!opened.isOpen()) {
        const QFileInfo found(path);
        // The program's own files are missing from every share.
        if (!found.exists() || (shared && privateFiles(conf).covers(path)))
            missing(path);
        else if (shared && found.isDir())
            sendFolder(path);
        else
            sendHeader(Status::CannotReadFile, 0);
        return;
    }
    if (shared
        && (asNamed ? privateFiles(conf).coversCanonical(SharePath::cleanLocal(path))
                    : privateFiles(conf).coversOpened(opened.get(), path))) {
        missing(path);
        return;
    }
    struct stat found;
    const bool stated = ::fstat(opened.get(), &found) == 0;
    if (stated && shared && S_ISDIR(found.st_mode)) {
        opened.close();
        sendFolder(path);
        return;
    }
    // Only a regular file is sent: a device or a FIFO may never end. The descriptor stays
    // non-blocking, which changes nothing for a regular file: a read of it waits for the disk.
    if (!stated || !S_ISREG(found.st_mode)) {
        sendHeader(Status::CannotReadFile, 0);
        return;
    }

    const qint64 size = found.st_size;
    QByteArray extra;
    extra.reserve(256);
    if (validated) {
        // A client keeps its copy while these stay the same, and asks for a range only of it.
        addText(&extra, "ETag: ");
        extra.append(Validators::entityTag(found));
        addText(&extra, "\r\nLast-Modified: ");
        extra.append(Validators::httpDate(found.st_mtim.tv_sec));
        addText(&extra, "\r\n");
        const bool readOnly = request->method == Request::Get || request->method == Request::Head;
        switch (Preconditions::evaluate(request->socket.header(), readOnly, &found)) {
        case Preconditions::Proceed:
            break;
        case Preconditions::NotModified:
            // With the length a 200 would announce, and no body.
            contentType.clear();
            request->socket.write(headerBlock(Status::NotModified, size, &extra), true);
            return;
        case Preconditions::Failed:
            sendHeader(Status::PreconditionFailed, 0, &extra);
            return;
        }
    }
    qint64 start = 0;
    qint64 length = size;
    const char *status = Status::Ok;
    if (request->range.isSet() && (!validated || Preconditions::rangeApplies(request->socket.header(), found))) {
        const std::optional<ByteRange::Span> span = request->range.within(size);
        if (!span) {
            // Nothing of the file lies in the range: say so instead of sending a negative length.
            addText(&extra, "Content-Range: bytes */");
            addNumber(&extra, size);
            addText(&extra, "\r\n");
            sendHeader(Status::RangeNotSatisfiable, 0, &extra);
            return;
        }
        status = Status::PartialContent;
        start = span->first;
        addText(&extra, "Content-Range: bytes ");
        addNumber(&extra, start);
        extra.append('-');
        addNumber(&extra, span->last);
        extra.append('/');
        addNumber(&extra, size);
        addText(&extra, "\r\n");
        length = span->last - start + 1;
    }

    const QStringView fileName = QStringView(path).mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    const SuffixKey suffix = SuffixKey::of(dot < 0 ? QStringView() : fileName.mid(dot + 1));
    contentType = contentTypeOf(suffix, fileName);
    const QByteArray inlineType = shared && request->url.hasQuery() && QUrlQuery(request->url).hasQueryItem(QStringLiteral("view"))
        ? typeIn(inlineTypes, suffix)
        : QByteArray();
    if (!inlineType.isNull()) {
        contentType = inlineType;
        addText(&extra, "Content-Disposition: inline; filename=\"");
        addHeaderFileName(&extra, fileName);
        addText(&extra, "\"\r\n");
    } else if (suffix != SuffixKey("html")) {
        addText(&extra, "Content-Disposition: attachment; filename=\"");
        addHeaderFileName(&extra, fileName);
        addText(&extra, "\"\r\n");
    }
    if (shared) {
        addText(&extra, "X-Content-Type-Options: nosniff\r\n");
        if (std::any_of(std::cbegin(activeSuffixes), std::cend(activeSuffixes),
                        [&](SuffixKey active) { return suffix == active; }))
            addText(&extra, "Content-Security-Policy: sandbox\r\n");
    }

    // The header goes with the file's first bytes, in one write where the connection allows.
    if (length > 0 && request->method != Request::Head) {
        request->socket.sendFile(std::move(opened), start, length, headerBlock(status, length, &extra));
        return;
    }
    sendHeader(status, length, &extra);
    if (length > 0)
        request->socket.sendFile(std::move(opened), start, length);
}

void FileReply::sendFolder(const QString &)
{
    sendHeader(Status::CannotReadFile, 0);
}

void FileReply::missing(const QString &path)
{
    if (conf->isThumbnail() && path.endsWith(QLatin1String("/favicon.ico")))
        sendFile(QString::fromUtf8(Configuration::IconDir) + QStringLiteral("device.ico"));
    else
        notFound();
}

void FileReply::notFound()
{
    // The path asked for alone: where the share lies on the device is nobody's business.
    const QByteArray page = "<html><title>Wrong URL</title><body><h1>Wrong URL</h1>Path="
        + WebText::escaped(request->path()) + "<br>Not found.</body></html>";
    contentType = "text/html";
    sendHeader(Status::NotFound, page.size());
    request->socket.write(page, true);
}

void FileReply::sendPage(const char *status, const QByteArray &page)
{
    contentType = "text/html; charset=UTF-8";
    sendEncoded(status, page);
}

void FileReply::saveFileTo(const ShareRoot &share, const QString &folder)
{
    const int at = request->contentType.indexOf("boundary=");
    if (at < 0) {
        uploadEnded(UploadResult::NoFileName);
        return;
    }
    const QByteArray closing = "\r\n--" + request->contentType.mid(at + 9);

    QByteArray disposition;
    for (;;) {
        // A part header cut off by the end of the buffer would otherwise end up in the file.
        if (!request->socket.lineAvailable()) {
            uploadEnded(UploadResult::NoFileName);
            return;
        }
        const QByteArray line = request->socket.readLine();
        request->contentLength -= line.size() + 2;
        if (line.isEmpty())
            break; // the blank line that ends the part header
        if (line.indexOf("ition: ") >= 13)
            disposition = line.mid(31);
    }

    const int nameAt = disposition.indexOf("filename=\"");
    QByteArray name;
    if (nameAt >= 0) {
        name = disposition.mid(nameAt + 10);
        name.truncate(qMax(0, name.indexOf('"')));
    }
    const int nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);
    const int slash = name.lastIndexOf('/');
    name = name.mid(slash >= 0 ? slash + 1 : name.lastIndexOf('\\') + 1);
    if (name.isEmpty() || name == "." || name == "..") {
        uploadEnded(UploadResult::NoFileName);
        return;
    }

    const QString path = folder + QLatin1Char('/') + QString::fromUtf8(name);
    const ShareRoot::Folder target = share.parent(path, &uploadName);
    if (target.isOpen() && target.kind(uploadName) != ShareRoot::Folder::Missing) {
        uploadEnded(UploadResult::NameTaken);
        return;
    }
    if (!upload)
        upload = std::make_unique<PartFile>();
    if (!target.isOpen() || !upload->create(target)) {
        uploadEnded(UploadResult::CannotCreate);
        return;
    }
    connect(&request->socket, &Channel::bodySaved, this, &FileReply::bodySaved, Qt::UniqueConnection);
    request->socket.saveFile(upload->file(), closing, request->contentLength);
}

void FileReply::bodySaved(Channel::SaveResult result)
{
    uploadEnded(finishUpload(result));
}

void FileReply::uploadEnded(UploadResult)
{
}

FileReply::UploadResult FileReply::finishUpload(Channel::SaveResult result)
{
    disconnect(&request->socket, &Channel::bodySaved, this, nullptr);
    const UploadResult failed = result == Channel::SaveResult::WriteFailed ? UploadResult::WriteError
        : result == Channel::SaveResult::NoClosingBoundary                 ? UploadResult::NoClosingBoundary
                                                                           : UploadResult::NetworkError;
    if (!upload || !upload->isOpen())
        return result == Channel::SaveResult::Saved ? UploadResult::CannotCreate : failed;
    if (result != Channel::SaveResult::Saved) {
        upload->discard();
        return failed;
    }
    // Never in the place of a file that appeared meanwhile.
    switch (upload->finish(uploadName, false)) {
    case PartFile::Finished:
        return UploadResult::Stored;
    case PartFile::NameTaken:
        return UploadResult::NameTaken;
    default:
        return UploadResult::CannotCreate;
    }
}
