// SPDX-License-Identifier: GPL-3.0-or-later
#include "propfind.h"

#include "deadproperties.h"
#include "lockdiscovery.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/httpresponse.h"
#include "server/validators.h"
#include "server/httprequest.h"
#include "server/webtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

// The end of a document, written through a pointer of its own: an entry is many small pieces,
// each copied here after a check of the room left instead of the calls of a QByteArray's append.
// The document holds what was written once the writer goes.
class PropFindDocument::Writer
{
public:
    explicit Writer(QByteArray *document)
        : document(document)
    {
        open();
    }
    ~Writer() { close(); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    int size() const { return int(out - begin); }
    void truncate(int size) { out = begin + size; }
    // Room for `size` more bytes at `out`, which the caller moves past what it writes there.
    char *room(int size)
    {
        if (end - out < size)
            grow(size);
        return out;
    }
    void put(const char *data, int size)
    {
        std::memcpy(room(size), data, size_t(size));
        out += size;
    }
    void put(const QByteArray &piece) { put(piece.constData(), piece.size()); }

    // The document holds what was written, for a use of its own until open().
    void close() { document->resize(size()); }
    // Writes on after what the document holds: all its memory becomes writable.
    void open()
    {
        const int used = document->size();
        document->resize(qMax(used, int(document->capacity())));
        begin = document->data();
        out = begin + used;
        end = begin + document->size();
    }

    char *out;

private:
    void grow(int size);

    QByteArray *document;
    char *begin;
    char *end;
};

void PropFindDocument::Writer::grow(int size)
{
    const int used = this->size();
    close();
    document->reserve(qMax(2 * used, used + size));
    open();
}

namespace {

// A prefix must be able to start an XML name, or the answer would not parse.
bool startsName(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Writes `value` in decimal at `out`, with leading zeros up to `width` digits; where it ends.
char *putNumber(char *out, qint64 value, int width = 1)
{
    if (value < 0) {
        char digits[24];
        const int length = int(std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
        for (int n = length; n < width; ++n)
            *out++ = '0';
        std::memcpy(out, digits, size_t(length));
        return out + length;
    }
    // Most are small, a year or a file's size: a digit at a time, in place.
    int length = 1;
    for (qint64 rest = value; rest >= 10; rest /= 10)
        ++length;
    for (int n = length; n < width; ++n)
        *out++ = '0';
    char *const end = out + length;
    for (char *at = end; at != out; value /= 10)
        *--at = char('0' + value % 10);
    return end;
}

// The UTC calendar date and time of `seconds` since 1970, as gmtime_r() gives them: the days
// counted into years by the 400-year cycle of the Gregorian calendar (after Howard Hinnant's
// days_from_civil). gmtime_r() takes a lock of the C library's time zone state for every call,
// shared by all threads, and costs more than the rest of an entry's date. Years outside 1 to
// 9999 are left to it.
tm utcTime(time_t seconds)
{
    tm utc{};
    constexpr qint64 Day = 86400;
    constexpr qint64 First = -62135596800; // 0001-01-01T00:00:00
    constexpr qint64 Last = 253402300799; // 9999-12-31T23:59:59
    if (qint64(seconds) < First || qint64(seconds) > Last) {
        gmtime_r(&seconds, &utc);
        return utc;
    }
    const qint64 s = qint64(seconds);
    const qint64 days = s >= 0 ? s / Day : (s - (Day - 1)) / Day;
    const qint64 time = s - days * Day;
    utc.tm_hour = int(time / 3600);
    utc.tm_min = int(time / 60 % 60);
    utc.tm_sec = int(time % 60);
    utc.tm_wday = int(((days + 4) % 7 + 7) % 7); // 1970-01-01 was a Thursday
    const qint64 z = days + 719468; // days since 0000-03-01
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const qint64 ofEra = z - era * 146097;
    const qint64 yearOfEra = (ofEra - ofEra / 1460 + ofEra / 36524 - ofEra / 146096) / 365;
    const qint64 ofYear = ofEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shifted = (5 * ofYear + 2) / 153; // months since March
    utc.tm_mday = int(ofYear - (153 * shifted + 2) / 5 + 1);
    utc.tm_mon = int(shifted < 10 ? shifted + 2 : shifted - 10);
    utc.tm_year = int(yearOfEra + era * 400 + (utc.tm_mon <= 1 ? 1 : 0) - 1900);
    return utc;
}

// Writes the HTTP date of the last change `seconds` (since 1970, UTC) at `out`, e.g.
// "Fri, 1 Feb 2013 09:03:04 GMT", whatever the device's locale; where it ends. It is taken from
// the file system in UTC: QFileInfo hands it out in local time, and the conversions cost more
// than all the rest of an entry.
char *putModified(char *out, time_t seconds)
{
    static const char days[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const tm utc = utcTime(seconds);
    const auto put = [&out](const char *part, int length) {
        std::memcpy(out, part, size_t(length));
        out += length;
    };
    // The day, hour, minute and second are below 100.
    const auto putTwoDigits = [&out](int value) {
        *out++ = char('0' + value / 10);
        *out++ = char('0' + value % 10);
    };
    put(days[utc.tm_wday], 3);
    put(", ", 2);
    if (utc.tm_mday >= 10)
        putTwoDigits(utc.tm_mday);
    else
        *out++ = char('0' + utc.tm_mday);
    *out++ = ' ';
    put(months[utc.tm_mon], 3);
    *out++ = ' ';
    out = putNumber(out, utc.tm_year + 1900, 4);
    *out++ = ' ';
    putTwoDigits(utc.tm_hour);
    *out++ = ':';
    putTwoDigits(utc.tm_min);
    *out++ = ':';
    putTwoDigits(utc.tm_sec);
    put(" GMT", 4);
    return out;
}
// The most a date or a number takes.
constexpr int ValueRoom = 64;

// `name` in UTF-8: an ASCII name in `buffer`, whose memory serves every entry, another one new.
const QByteArray &utf8Of(const QString &name, QByteArray *buffer)
{
    buffer->resize(name.size());
    char *out = buffer->data();
    for (const QChar c : name) {
        if (c.unicode() >= 0x80) {
            *buffer = name.toUtf8();
            return *buffer;
        }
        *out++ = char(c.unicode());
    }
    return *buffer;
}

const QLatin1String davNamespace("DAV:");

// The live properties, in the order an entry gives them.
enum Live { LastModified, ResourceType, ContentLength, ContentType, EntityTag, Discovery, SupportedLock, LiveCount };
const char *const liveNames[LiveCount] = {"getlastmodified", "resourcetype", "getcontentlength", "getcontenttype",
                                          "getetag",         "lockdiscovery", "supportedlock"};

// The live property `name` of the DAV: namespace, or LiveCount for none.
int liveOf(const QString &name)
{
    for (int live = 0; live < LiveCount; ++live) {
        if (name == QLatin1String(liveNames[live]))
            return live;
    }
    return LiveCount;
}

}

bool PropFindRequest::parse(const QByteArray &body)
{
    kind = AllProp;
    properties.clear();
    if (body.trimmed().isEmpty())
        return true;
    QXmlStreamReader xml(body);
    int depth = 0;
    bool inProp = false;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            ++depth;
            const bool dav = xml.namespaceUri() == davNamespace;
            if (depth == 1 && !(dav && xml.name() == QLatin1String("propfind")))
                return false;
            if (depth == 2 && dav && xml.name() == QLatin1String("propname"))
                kind = PropName;
            if (depth == 2 && dav && xml.name() == QLatin1String("prop")) {
                kind = Prop;
                inProp = true;
            }
            if (depth == 3 && inProp)
                properties.append({xml.namespaceUri().toString(), xml.name().toString()});
            break;
        }
        case QXmlStreamReader::EndElement:
            if (--depth == 1)
                inProp = false;
            break;
        default:
            break;
        }
    }
    // An empty prop asks for nothing a response could carry: it is read as asking for all.
    if (kind == Prop && properties.isEmpty())
        kind = AllProp;
    return !xml.hasError();
}

PropFindDocument::PropFindDocument(const QByteArray &server, const QByteArray &prefix, const PropFindRequest &asked,
                                   const QString &root,
                                   const ShareView &view, const QVector<DavLock> &locks)
    : server(server)
    , prefix(prefix)
    , asked(asked)
    , rootDir(root)
    , view(view)
{
    for (const DavLock &lock : locks)
        locksAt[lock.path].append(lock);
    if (asked.kind == PropFindRequest::Prop) {
        readsDead = false;
        for (const PropFindRequest::Name &wanted : asked.properties) {
            askedLive.append(wanted.space == davNamespace ? liveOf(wanted.name) : int(LiveCount));
            readsDead = readsDead || wanted.space != davNamespace;
        }
    }
    const auto tag = [&prefix](const char *before, const char *name, const char *after) {
        return QByteArray(before) + prefix + name + after;
    };
    for (int live = 0; live < LiveCount; ++live) {
        tags.open.append(tag("<", liveNames[live], ">"));
        tags.close.append(tag("</", liveNames[live], ">"));
        tags.empty.append(tag("<", liveNames[live], "/>"));
    }
    tags.collection = tags.open.at(ResourceType) + tag("<", "collection", "/>") + tags.close.at(ResourceType);
    tags.responseStart = tag("<", "response>", "") + tag("<", "href>", "");
    tags.hrefEnd = tag("</", "href>", "");
    tags.propsStart = tag("<", "propstat>", "") + tag("<", "prop>", "");
    const QByteArray propsEnd = tag("</", "prop>", "") + tag("<", "status>", "");
    const QByteArray statusEnd = tag("</", "status>", "") + tag("</", "propstat>", "");
    tags.foundEnd = propsEnd + "HTTP/1.1 200 OK" + statusEnd;
    tags.missingEnd = propsEnd + "HTTP/1.1 404 Not Found" + statusEnd;
    tags.responseEnd = tag("</", "response>", "");
    document.reserve(6000);
    Dav::init(&document);
    document.append(prefix).append("multistatus xmlns");
    if (!prefix.isEmpty())
        document.append(':').append(prefix.at(0));
    document.append("=\"DAV:\">");
}

QByteArray PropFindDocument::finish()
{
    document.append("</").append(prefix).append("multistatus>");
    return document;
}

PropFindDocument::Spooled PropFindDocument::finishSpooled()
{
    finish();
    if (spool) {
        spill();
        spoolFailed = spoolFailed || !spool->flush();
    }
    Spooled answer;
    answer.spool = spool;
    answer.failed = spoolFailed;
    if (!spool)
        answer.document = document;
    return answer;
}

void PropFindDocument::spill()
{
    if (!spool) {
        spool = std::make_shared<QTemporaryFile>();
        spoolFailed = !spool->open();
    }
    spoolFailed = spoolFailed || spool->write(document) != document.size();
    // Emptied, not freed: the next part fills the same memory.
    document.truncate(0);
}

void PropFindDocument::addDir(const QFileInfo &dir, const std::atomic_bool &cancelled)
{
    // Past this much, the document goes on in a spool file: a folder of many entries, each with
    // up to 64 KiB of dead properties, could take any amount of memory.
    constexpr int InMemory = 256 * 1024;
    const std::vector<ShareView::Entry> entries = view.read(dir.absoluteFilePath(), cancelled);
    // QDir's order by name, folders among the files.
    const std::vector<const ShareView::Entry *> listed = ShareView::byName(entries, false);
    document.reserve(int(qMin<qint64>(document.size() + qint64(entries.size()) * 400, 2 * InMemory)));
    // Every child's href is the folder's and its own encoded name: the folder's is made once.
    QByteArray href = Dav::href(server, rootDir, dir.absoluteFilePath());
    if (!href.endsWith('/'))
        href.append('/');
    QByteArray path = QFile::encodeName(dir.absoluteFilePath()) + '/';
    const int hrefFolder = href.size();
    const int pathFolder = path.size();
    const QString folderPath = locksAt.isEmpty() ? QString() : Dav::requestPath(rootDir, dir.absoluteFilePath());
    QByteArray utf8;
    Writer out(&document);
    for (const ShareView::Entry *listedEntry : listed) {
        if (cancelled)
            return;
        const ShareView::Entry &entry = *listedEntry;
        const QString &name = entry.name;
        href.truncate(hrefFolder);
        WebText::appendPercentEncoded(&href, utf8Of(name, &utf8));
        if (readsDead) {
            path.truncate(pathFolder);
            path.append(QFile::encodeName(name));
        }
        const QVector<DavLock> *rooted = locksAt.isEmpty() ? nullptr
            : locksRootedAt(folderPath == QLatin1String("/") ? QLatin1Char('/') + name : folderPath + QLatin1Char('/') + name);
        const bool isDir = S_ISDIR(entry.status.st_mode);
        appendEntry(out, href, path, {name, isDir, qint64(entry.status.st_size), &entry.status}, rooted);
        if (out.size() > InMemory) {
            out.close();
            spill();
            out.open();
        }
    }
}

void PropFindDocument::addEnty(const QFileInfo &entry, bool asFolder)
{
    const QString path = entry.absoluteFilePath();
    QByteArray href = Dav::href(server, rootDir, path);
    if (asFolder && !href.endsWith('/'))
        href.append('/');
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat looked {};
    const bool known = ::stat(nativePath.constData(), &looked) == 0;
    const QString name = entry.fileName();
    Writer out(&document);
    appendEntry(out, href, nativePath, {name, entry.isDir(), entry.size(), known ? &looked : nullptr},
                locksRootedAt(Dav::requestPath(rootDir, path)));
}

const QVector<DavLock> *PropFindDocument::locksRootedAt(const QString &path) const
{
    // Only where a lock is rooted: repeated on every member of a locked tree, the locks of one
    // client would make each listing as long as their number times its entries.
    const auto held = locksAt.constFind(path);
    return held == locksAt.cend() ? nullptr : &*held;
}

bool PropFindDocument::appendLive(Writer &out, int live, const Facts &entry, const QVector<DavLock> *rooted,
                                  bool nameOnly)
{
    const bool isDir = entry.isDir;
    const struct stat *status = entry.status;
    // A file's type is the one a download of it is sent with; a type unknown there is none here either.
    const QByteArray type = live == ContentType && !isDir ? HTTP_Response::getContentType(entry.name) : QByteArray();
    if ((live == ContentType && type.isEmpty()) || (live == EntityTag && (isDir || !status)))
        return false;
    if (nameOnly) {
        out.put(tags.empty.at(live));
        return true;
    }
    const QByteArray &open = tags.open.at(live);
    const QByteArray &close = tags.close.at(live);
    switch (live) {
    case LastModified:
        out.put(open);
        out.out = putModified(out.room(ValueRoom), status ? status->st_mtime : 0);
        out.put(close);
        break;
    case ResourceType:
        // A file's is empty: some clients take a missing one for a folder.
        out.put(isDir ? tags.collection : tags.empty.at(live));
        break;
    case ContentLength:
        out.put(open);
        out.out = putNumber(out.room(ValueRoom), entry.size);
        out.put(close);
        break;
    case ContentType:
        out.put(open);
        out.put(WebText::escaped(QString::fromLatin1(type)));
        out.put(close);
        break;
    case EntityTag:
        // The tag a download of the file is sent with, so a client can compare the two; its
        // quotes and digits need no escaping.
        out.put(open);
        out.put(Validators::entityTag(*status));
        out.put(close);
        break;
    case Discovery:
        out.put(LockDiscovery::lockDiscovery(rooted ? *rooted : QVector<DavLock>(), prefix, server));
        break;
    case SupportedLock:
        out.put(LockDiscovery::supportedLock(prefix));
        break;
    }
    return true;
}

void PropFindDocument::appendForeign(Writer &out, const QString &space, const QString &name,
                                     const QByteArray &value)
{
    const QByteArray element = name.toUtf8();
    out.put("<", 1);
    out.put(element);
    out.put(" xmlns=\"", 8);
    out.put(WebText::escaped(space));
    if (value.isEmpty()) {
        out.put("\"/>", 3);
        return;
    }
    out.put("\">", 2);
    out.put(value);
    out.put("</", 2);
    out.put(element);
    out.put(">", 1);
}

void PropFindDocument::appendEntry(Writer &out, const QByteArray &href, const QByteArray &nativePath,
                                   const Facts &entry, const QVector<DavLock> *rooted)
{
    out.put(tags.responseStart);
    out.put(href);
    out.put(tags.hrefEnd);
    const int beforeFound = out.size();
    out.put(tags.propsStart);
    const int foundStart = out.size();
    const bool nameOnly = asked.kind == PropFindRequest::PropName;
    QVector<DeadProperty> dead;
    QVector<PropFindRequest::Name> missing;
    if (asked.kind == PropFindRequest::Prop) {
        for (int i = 0; i < askedLive.size(); ++i) {
            const int live = askedLive.at(i);
            if (live == LiveCount || !appendLive(out, live, entry, rooted, false))
                missing.append(asked.properties.at(i));
        }
        if (readsDead) {
            const QVector<DeadProperty> kept = DeadProperties::read(nativePath);
            QVector<PropFindRequest::Name> notKept;
            for (const PropFindRequest::Name &wanted : qAsConst(missing)) {
                const auto match = std::find_if(kept.cbegin(), kept.cend(), [&](const DeadProperty &p) {
                    return p.space == wanted.space && p.name == wanted.name;
                });
                if (match == kept.cend())
                    notKept.append(wanted);
                else
                    dead.append(*match);
            }
            missing = notKept;
        }
    } else {
        // The locks' properties only where a lock is rooted: they would double every entry's size.
        for (int live = 0; live < LiveCount; ++live) {
            if (rooted || (live != Discovery && live != SupportedLock))
                appendLive(out, live, entry, rooted, nameOnly);
        }
        dead = DeadProperties::read(nativePath);
    }
    for (const DeadProperty &p : qAsConst(dead))
        appendForeign(out, p.space, p.name, nameOnly ? QByteArray() : p.value);
    if (out.size() == foundStart) {
        // Nothing asked for is there: only the 404 propstat follows.
        out.truncate(beforeFound);
    } else {
        out.put(tags.foundEnd);
    }
    if (!missing.isEmpty()) {
        out.put(tags.propsStart);
        for (const PropFindRequest::Name &name : qAsConst(missing))
            appendForeign(out, name.space, name.name, QByteArray());
        out.put(tags.missingEnd);
    }
    out.put(tags.responseEnd);
}

PropFind::PropFind(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PF"));
}

void PropFind::sendSpooled(const PropFindDocument::Spooled &answer)
{
    if (!answer.spool) {
        sendMultiStatus(answer.document);
        return;
    }
    // The spool goes when the answer is sent: the channel reads a descriptor of its own.
    FileDescriptor file(answer.failed ? -1 : ::dup(answer.spool->handle()));
    if (!file.isOpen()) {
        sendHeader("507 Insufficient Storage", 0);
        return;
    }
    const qint64 length = answer.spool->size();
    request->socket.sendFile(std::move(file), 0, length, headerBlock("207 Multi-Status", length));
}

bool PropFind::readBody(QByteArray *prefix, PropFindRequest *asked)
{
    prefix->clear();
    asked->parse(QByteArray());
    if (request->contentLength <= 0)
        return true;
    const QByteArray body = request->socket.read(request->contentLength);
    // Only a body the channel holds whole can be judged; of a longer one the start is here, and
    // the answer gives every property.
    if (body.size() == request->contentLength && !asked->parse(body))
        return false;
    const int at = body.indexOf("propfind ");
    if (at >= 2 && body.at(at - 1) == ':' && startsName(body.at(at - 2))) {
        // One character of a longer prefix is enough: the answer declares its own.
        *prefix = body.mid(at - 2, 2);
    }
    return true;
}

void PropFind::reply(QFileInfo *root, Configuration *profile)
{
    QString path = request->path();
    const QByteArray depth = request->depth.trimmed().toLower();
    if (depth == "infinity") {
        // A whole tree in one answer could be any size; a client walks it level by level.
        QByteArray refusal;
        init(&refusal);
        refusal.append("D:error xmlns:D=\"DAV:\"><D:propfind-finite-depth/></D:error>");
        sendHeader("403 Forbidden", refusal.size());
        request->socket.write(refusal, true);
        return;
    }
    if (!depth.isEmpty()) {
        // Depth 0 asks for the entry itself, Depth 1 for a folder and its children.
        if (depth.contains('0')) {
            if (path.endsWith(QLatin1Char('/')))
                path.chop(1);
        } else if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
    }
    QByteArray prefix;
    PropFindRequest asked;
    if (!readBody(&prefix, &asked)) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    const PrivateFiles &programFiles = privateFiles(profile);
    PropFindDocument document(serverUrl(), prefix, asked, root->absoluteFilePath(),
                              ShareView::propFind(profile->isFolder(), programFiles), locks()->all());
    const QFileInfo entry(target(root));
    // The program's own files are missing from every share.
    if (programFiles.covers(entry.absoluteFilePath())) {
        sendHeader("404 Not Found", 0);
    } else if (entry.isDir() && path.endsWith(QLatin1Char('/'))) {
        // Clients take a Depth 1 answer's first response for the folder they asked about.
        if (!depth.isEmpty())
            document.addEnty(entry, true);
        // Moved, and the folder passed as its path: the walk's thread shares no data with this one.
        FolderWalk::start(
            this, request->queue,
            [document = std::move(document), folder = entry.absoluteFilePath()](const std::atomic_bool &cancelled) mutable {
                document.addDir(QFileInfo(folder), cancelled);
                return document.finishSpooled();
            },
            [this](const PropFindDocument::Spooled &answer) { sendSpooled(answer); });
    } else if (entry.isDir() || entry.isFile()) {
        document.addEnty(entry);
        sendMultiStatus(document.finish());
    } else {
        sendHeader("404 Not Found", 0);
    }
}
