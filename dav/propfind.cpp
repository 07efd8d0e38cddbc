#include "propfind.h"

#include "config/configuration.h"
#include "server/httprequest.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// A prefix must be able to start an XML name, or the answer would not parse.
bool startsName(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The HTTP date text of `time`, e.g. "Fri, 1 Feb 2013 09:03:04 GMT", whatever the device's locale.
QByteArray dateText(const QDateTime &time)
{
    static const QLocale english(QLocale::English);
    const QDateTime utc = time.toUTC();
    const QDate date = utc.date();
    return QStringLiteral("%1, %2 %3 %4 %5 GMT")
        .arg(english.standaloneDayName(date.dayOfWeek(), QLocale::ShortFormat))
        .arg(date.day())
        .arg(english.standaloneMonthName(date.month(), QLocale::ShortFormat))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(english.toString(utc.time(), QStringLiteral("HH:mm:ss"))) // QTime's own digits follow the device
        .toLatin1();
}

}

PropFind::PropFind(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("PF"));
    document.reserve(6000);
}

QByteArray PropFind::clientPrefix()
{
    if (request->contentLength <= 0)
        return QByteArray();
    const QByteArray body = request->socket.read(request->contentLength);
    const int at = body.indexOf("propfind ");
    if (at < 2 || body.at(at - 1) != ':' || !startsName(body.at(at - 2)))
        return QByteArray();
    // One character of a longer prefix is enough: the answer declares its own.
    return body.mid(at - 2, 2);
}

void PropFind::reply(QFileInfo *root, Configuration *profile)
{
    init(&document);
    QString path = request->path();
    showFolders = profile->isFolder();
    if (!request->depth.isEmpty()) {
        // Depth 0 asks for the entry itself, any other depth for its children.
        if (request->depth.contains('0')) {
            if (path.endsWith(QLatin1Char('/')))
                path.chop(1);
        } else if (!path.endsWith(QLatin1Char('/'))) {
            path += QLatin1Char('/');
        }
    }
    server = serverUrl();
    const QByteArray prefix = clientPrefix();

    document.append(prefix).append("multistatus xmlns");
    if (!prefix.isEmpty())
        document.append(':').append(prefix.at(0));
    document.append("=\"DAV:\">");

    QDir rootDir(root->absoluteFilePath());
    QFileInfo entry(target(root));
    if (entry.isDir() && path.endsWith(QLatin1Char('/'))) {
        addDir(&rootDir, &entry, prefix);
    } else if (entry.isDir() || entry.isFile()) {
        addEnty(&rootDir, &entry, prefix);
    } else {
        sendHeader("404 Not Found", 0);
        return;
    }
    document.append("</").append(prefix).append("multistatus>");
    sendHeader("207 Multi-Status", document.size());
    request->socket.write(document, true);
}

void PropFind::addDir(QDir *rootDir, QFileInfo *dir, const QByteArray &prefix)
{
    QDir::Filters filter = QDir::Files | QDir::Readable | QDir::NoDotAndDotDot;
    if (showFolders)
        filter |= QDir::Dirs;
    QFileInfoList entries = QDir(dir->absoluteFilePath()).entryInfoList(filter, QDir::Name);
    for (QFileInfo &entry : entries) {
        if (entry.isReadable() && (showFolders || entry.isFile()))
            addEnty(rootDir, &entry, prefix);
    }
}

void PropFind::addEnty(QDir *rootDir, QFileInfo *entry, const QByteArray &prefix)
{
    const auto open = [&](const char *name) { document.append('<').append(prefix).append(name).append('>'); };
    const auto close = [&](const char *name) { document.append("</").append(prefix).append(name).append('>'); };

    open("response");
    open("href");
    document.append(href(server, *rootDir, entry->absoluteFilePath()));
    close("href");
    open("propstat");
    open("prop");
    open("getlastmodified");
    document.append(dateText(entry->lastModified()));
    close("getlastmodified");
    if (entry->isDir()) {
        open("resourcetype");
        document.append('<').append(prefix).append("collection/>");
        close("resourcetype");
    }
    open("getcontentlength");
    document.append(QByteArray::number(entry->size()));
    close("getcontentlength");
    close("prop");
    open("status");
    document.append("HTTP/1.1 200 OK");
    close("status");
    close("propstat");
    close("response");
}
