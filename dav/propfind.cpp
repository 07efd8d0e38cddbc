#include "propfind.h"

#include "lockdiscovery.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/webtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <charconv>
#include <ctime>

#include <sys/stat.h>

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

// Appends the HTTP date of the last change of the file at `nativePath`, e.g.
// "Fri, 1 Feb 2013 09:03:04 GMT", whatever the device's locale. It is taken from the file system
// in UTC: QFileInfo hands it out in local time, and the conversions cost more than all the rest
// of an entry.
void appendModified(QByteArray *document, const QByteArray &nativePath)
{
    static const char days[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    struct stat status {};
    const time_t seconds = ::stat(nativePath.constData(), &status) == 0 ? status.st_mtime : 0;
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

// Appends the response element of one file or directory, found at `nativePath`, whose href is `href`.
void appendEntry(QByteArray *document, const QByteArray &prefix, const QByteArray &href, const QByteArray &nativePath,
                 const QFileInfo &entry, const QByteArray &lockProperties)
{
    const auto open = [&](const char *name) { document->append('<').append(prefix).append(name).append('>'); };
    const auto close = [&](const char *name) { document->append("</").append(prefix).append(name).append('>'); };

    open("response");
    open("href");
    document->append(href);
    close("href");
    open("propstat");
    open("prop");
    open("getlastmodified");
    appendModified(document, nativePath);
    close("getlastmodified");
    if (entry.isDir()) {
        open("resourcetype");
        document->append('<').append(prefix).append("collection/>");
        close("resourcetype");
    }
    open("getcontentlength");
    appendNumber(document, entry.size());
    close("getcontentlength");
    document->append(lockProperties);
    close("prop");
    open("status");
    document->append("HTTP/1.1 200 OK");
    close("status");
    close("propstat");
    close("response");
}

}

PropFindDocument::PropFindDocument(const QByteArray &server, const QByteArray &prefix, const QString &root,
                                   const ShareView &view, const QVector<DavLock> &locks)
    : server(server)
    , prefix(prefix)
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

void PropFindDocument::addDir(const QFileInfo &dir, const std::atomic_bool &cancelled)
{
    const QFileInfoList entries = view.entries(dir.absoluteFilePath(), QDir::Name);
    document.reserve(document.size() + entries.size() * 400);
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
        const QByteArray lockProps = locksAt.isEmpty() ? QByteArray()
            : lockProperties(folderPath == QLatin1String("/") ? QLatin1Char('/') + name : folderPath + QLatin1Char('/') + name);
        appendEntry(&document, prefix, href, path, entry, lockProps);
    }
}

void PropFindDocument::addEnty(const QFileInfo &entry, bool asFolder)
{
    const QString path = entry.absoluteFilePath();
    QByteArray href = Dav::href(server, rootDir, path);
    if (asFolder && !href.endsWith('/'))
        href.append('/');
    const QByteArray lockProps = locksAt.isEmpty() ? QByteArray() : lockProperties(Dav::requestPath(rootDir, path));
    appendEntry(&document, prefix, href, QFile::encodeName(path), entry, lockProps);
}

QByteArray PropFindDocument::lockProperties(const QString &path) const
{
    // Only where a lock is rooted: repeated on every member of a locked tree, the locks of one
    // client would make each listing as long as their number times its entries.
    const auto held = locksAt.constFind(path);
    if (held == locksAt.cend())
        return QByteArray();
    return LockDiscovery::lockDiscovery(*held, prefix, server) + LockDiscovery::supportedLock(prefix);
}

PropFind::PropFind(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PF"));
}

bool PropFind::readBody(QByteArray *prefix)
{
    prefix->clear();
    if (request->contentLength <= 0)
        return true;
    const QByteArray body = request->socket.read(request->contentLength);
    // Only a body the channel holds whole can be judged; of a longer one the start is here.
    if (body.size() == request->contentLength && !body.trimmed().isEmpty()) {
        QXmlStreamReader xml(body);
        while (!xml.atEnd())
            xml.readNext();
        if (xml.hasError())
            return false;
    }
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
    if (!readBody(&prefix)) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    const PrivateFiles privateFiles(profile);
    PropFindDocument document(serverUrl(), prefix, root->absoluteFilePath(),
                              ShareView::propFind(profile->isFolder(), privateFiles), locks()->all());
    const QFileInfo entry(target(root));
    // The program's own files are missing from every share.
    if (privateFiles.covers(entry.absoluteFilePath())) {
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
                return document.finish();
            },
            [this](const QByteArray &answer) { sendMultiStatus(answer); });
    } else if (entry.isDir() || entry.isFile()) {
        document.addEnty(entry);
        sendMultiStatus(document.finish());
    } else {
        sendHeader("404 Not Found", 0);
    }
}
