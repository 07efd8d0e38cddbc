// SPDX-License-Identifier: GPL-3.0-or-later
#include "propfind.h"

#include "deadproperties.h"
#include "lockdiscovery.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/filereply.h"
#include "server/validators.h"
#include "server/request.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A prefix must be able to start an XML name, or the answer would not parse.
bool startsName(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Appends `value` in decimal, with leading zeros up to `width` digits.
void appendNumber(QByteArray *document, qint64 value, int width = 1)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    for (int n = int(end.ptr - digits); n < width; ++n)
        document->append('0');
    document->append(digits, int(end.ptr - digits));
}

// Appends the HTTP date of the last change `seconds` (since 1970, UTC), e.g.
// "Fri, 1 Feb 2013 09:03:04 GMT", whatever the device's locale. It is taken from the file system
// in UTC: QFileInfo hands it out in local time, and the conversions cost more than all the rest
// of an entry.
void appendModified(QByteArray *document, time_t seconds)
{
    static const char days[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm utc{};
    gmtime_r(&seconds, &utc);
    document->append(days[utc.tm_wday], 3).append(", ");
    appendNumber(document, utc.tm_mday);
    document->append(' ').append(months[utc.tm_mon], 3).append(' ');
    appendNumber(document, utc.tm_year + 1900, 4);
    document->append(' ');
    appendNumber(document, utc.tm_hour, 2);
    document->append(':');
    appendNumber(document, utc.tm_min, 2);
    document->append(':');
    appendNumber(document, utc.tm_sec, 2);
    document->append(" GMT");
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

// A property element of another namespace than the document's prefix, `value` its content or empty.
void appendForeign(QByteArray *document, const QString &space, const QString &name, const QByteArray &value)
{
    document->append('<').append(name.toUtf8()).append(" xmlns=\"").append(WebText::escaped(space)).append('"');
    if (value.isEmpty())
        document->append("/>");
    else
        document->append('>').append(value).append("</").append(name.toUtf8()).append('>');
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
    document.clear();
}

void PropFindDocument::addDir(const QFileInfo &dir, const std::atomic_bool &cancelled)
{
    // Past this much, the document goes on in a spool file: a folder of many entries, each with
    // up to 64 KiB of dead properties, could take any amount of memory.
    constexpr int InMemory = 256 * 1024;
    const QFileInfoList entries = view.entries(dir.absoluteFilePath(), QDir::Name);
    document.reserve(qMin(document.size() + entries.size() * 400, 2 * InMemory));
    // Every child's href is the folder's and its own encoded name: the folder's is made once.
    QByteArray href = Dav::href(server, rootDir, dir.absoluteFilePath());
    if (!href.endsWith('/'))
        href.append('/');
    QByteArray path = QFile::encodeName(dir.absoluteFilePath()) + '/';
    const int hrefFolder = href.size();
    const int pathFolder = path.size();
    const QString folderPath = locksAt.isEmpty() ? QString() : Dav::requestPath(rootDir, dir.absoluteFilePath());
    for (const QFileInfo &entry : entries) {
        if (cancelled)
            return;
        const QString name = entry.fileName();
        href.truncate(hrefFolder);
        href.append(WebText::percentEncoded(name));
        path.truncate(pathFolder);
        path.append(QFile::encodeName(name));
        const QVector<DavLock> *rooted = locksAt.isEmpty() ? nullptr
            : locksRootedAt(folderPath == QLatin1String("/") ? QLatin1Char('/') + name : folderPath + QLatin1Char('/') + name);
        appendEntry(href, path, entry, rooted);
        if (document.size() > InMemory)
            spill();
    }
}

void PropFindDocument::addEnty(const QFileInfo &entry, bool asFolder)
{
    const QString path = entry.absoluteFilePath();
    QByteArray href = Dav::href(server, rootDir, path);
    if (asFolder && !href.endsWith('/'))
        href.append('/');
    appendEntry(href, QFile::encodeName(path), entry, locksRootedAt(Dav::requestPath(rootDir, path)));
}

const QVector<DavLock> *PropFindDocument::locksRootedAt(const QString &path) const
{
    // Only where a lock is rooted: repeated on every member of a locked tree, the locks of one
    // client would make each listing as long as their number times its entries.
    const auto held = locksAt.constFind(path);
    return held == locksAt.cend() ? nullptr : &*held;
}

bool PropFindDocument::appendLive(int live, const QFileInfo &entry, const struct stat *status,
                                  const QVector<DavLock> *rooted, bool nameOnly)
{
    const auto open = [&](const char *name) { document.append('<').append(prefix).append(name).append('>'); };
    const auto close = [&](const char *name) { document.append("</").append(prefix).append(name).append('>'); };
    const char *name = liveNames[live];
    const bool isDir = entry.isDir();
    // A file's type is the one a download of it is sent with; a type unknown there is none here either.
    const QByteArray type = live == ContentType && !isDir ? FileReply::getContentType(entry.fileName()) : QByteArray();
    if ((live == ContentType && type.isEmpty()) || (live == EntityTag && (isDir || !status)))
        return false;
    if (nameOnly) {
        document.append('<').append(prefix).append(name).append("/>");
        return true;
    }
    switch (live) {
    case LastModified:
        open(name);
        appendModified(&document, status ? status->st_mtime : 0);
        close(name);
        break;
    case ResourceType:
        // A file's is empty: some clients take a missing one for a folder.
        if (isDir) {
            open(name);
            document.append('<').append(prefix).append("collection/>");
            close(name);
        } else {
            document.append('<').append(prefix).append(name).append("/>");
        }
        break;
    case ContentLength:
        open(name);
        appendNumber(&document, entry.size());
        close(name);
        break;
    case ContentType:
        open(name);
        document.append(WebText::escaped(QString::fromLatin1(type)));
        close(name);
        break;
    case EntityTag:
        // The tag a download of the file is sent with, so a client can compare the two; its
        // quotes and digits need no escaping.
        open(name);
        document.append(Validators::entityTag(*status));
        close(name);
        break;
    case Discovery:
        document.append(LockDiscovery::lockDiscovery(rooted ? *rooted : QVector<DavLock>(), prefix, server));
        break;
    case SupportedLock:
        document.append(LockDiscovery::supportedLock(prefix));
        break;
    }
    return true;
}

void PropFindDocument::appendEntry(const QByteArray &href, const QByteArray &nativePath, const QFileInfo &entry,
                                   const QVector<DavLock> *rooted)
{
    const auto open = [&](const char *name) { document.append('<').append(prefix).append(name).append('>'); };
    const auto close = [&](const char *name) { document.append("</").append(prefix).append(name).append('>'); };

    open("response");
    open("href");
    document.append(href);
    close("href");
    const int beforeFound = document.size();
    open("propstat");
    open("prop");
    const int foundStart = document.size();
    const bool nameOnly = asked.kind == PropFindRequest::PropName;
    struct stat looked {};
    const struct stat *status = ::stat(nativePath.constData(), &looked) == 0 ? &looked : nullptr;
    QVector<DeadProperty> dead;
    QVector<PropFindRequest::Name> missing;
    if (asked.kind == PropFindRequest::Prop) {
        bool deadAsked = false;
        for (const PropFindRequest::Name &wanted : asked.properties) {
            const int live = wanted.space == davNamespace ? liveOf(wanted.name) : LiveCount;
            deadAsked = deadAsked || wanted.space != davNamespace;
            if (live == LiveCount || !appendLive(live, entry, status, rooted, false))
                missing.append(wanted);
        }
        if (deadAsked) {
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
                appendLive(live, entry, status, rooted, nameOnly);
        }
        dead = DeadProperties::read(nativePath);
    }
    for (const DeadProperty &p : qAsConst(dead))
        appendForeign(&document, p.space, p.name, nameOnly ? QByteArray() : p.value);
    if (document.size() == foundStart) {
        // Nothing asked for is there: only the 404 propstat follows.
        document.truncate(beforeFound);
    } else {
        close("prop");
        open("status");
        document.append("HTTP/1.1 200 OK");
        close("status");
        close("propstat");
    }
    if (!missing.isEmpty()) {
        open("propstat");
        open("prop");
        for (const PropFindRequest::Name &name : qAsConst(missing))
            appendForeign(&document, name.space, name.name, QByteArray());
        close("prop");
        open("status");
        document.append("HTTP/1.1 404 Not Found");
        close("status");
        close("propstat");
    }
    close("response");
}

PropFind::PropFind(Request *request)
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
        sendHeader(Status::InsufficientStorage, 0);
        return;
    }
    const qint64 length = answer.spool->size();
    request->socket.sendFile(std::move(file), 0, length, headerBlock(Status::MultiStatus, length));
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
        sendHeader(Status::Forbidden, refusal.size());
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
        sendHeader(Status::BadRequest, 0);
        return;
    }
    const PrivateFiles privateFiles(profile);
    PropFindDocument document(serverUrl(), prefix, asked, root->absoluteFilePath(),
                              ShareView::propFind(profile->isFolder(), privateFiles), locks()->all());
    const QFileInfo entry(target(root));
    // The program's own files are missing from every share.
    if (privateFiles.covers(entry.absoluteFilePath())) {
        sendHeader(Status::NotFound, 0);
    } else if (entry.isDir() && path.endsWith(QLatin1Char('/'))) {
        // Clients take a Depth 1 answer's first response for the folder they asked about.
        if (!depth.isEmpty())
            document.addEnty(entry, true);
        // Moved, and the folder passed as its path: the walk's thread shares no data with this one.
        FolderWalk::start(
            this, walkQueue(),
            [document = std::move(document), folder = entry.absoluteFilePath()](const std::atomic_bool &cancelled) mutable {
                document.addDir(QFileInfo(folder), cancelled);
                return document.finishSpooled();
            },
            [this](const PropFindDocument::Spooled &answer) { sendSpooled(answer); });
    } else if (entry.isDir() || entry.isFile()) {
        document.addEnty(entry);
        sendMultiStatus(document.finish());
    } else {
        sendHeader(Status::NotFound, 0);
    }
}
