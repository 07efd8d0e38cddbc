// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderindex.h"

#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/privatefiles.h"
#include "server/sharepath.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace FolderIndex {

namespace {

// The time as such indexes write it; the month in English whatever the device's language, as
// the programs that read it expect.
QByteArray indexTime(const QDateTime &modified)
{
    return QLocale::c().toString(modified.toUTC(), QStringLiteral("dd-MMM-yyyy hh:mm")).toLatin1();
}

}

QByteArray page(const ShareView &view, const QString &dirPath, const QString &urlPath)
{
    // Links are absolute, so the folder's path must end with exactly one added slash: "/music" and
    // "a.txt" give "/music/a.txt", while the root stays "/".
    const QString linkBase = urlPath.endsWith(QLatin1Char('/')) ? urlPath : urlPath + QLatin1Char('/');
    const QByteArray title = "Index of " + WebText::escaped(linkBase);
    QByteArray index = "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1><pre>\n";
    for (const QFileInfo &entry : view.entries(dirPath, QDir::DirsFirst | QDir::Name)) {
        const QString name = entry.isDir() ? entry.fileName() + QLatin1Char('/') : entry.fileName();
        index.append("<a href=\"").append(WebText::percentEncoded(linkBase + name)).append("\">");
        index.append(WebText::escaped(name)).append("</a> ").append(indexTime(entry.lastModified())).append("  ");
        index.append(entry.isDir() ? QByteArray("-") : QByteArray::number(entry.size())).append('\n');
    }
    index.append("</pre></body></html>\n");
    return index;
}

}

FolderIndexReply::FolderIndexReply(Configuration *profile, Request *request)
    : FileReply(profile, request)
{
    setObjectName(QStringLiteral("FI"));
}

void FolderIndexReply::reply(QFileInfo *root)
{
    const QString path = request->path();
    const QFileInfo entry(SharePath::local(root->absoluteFilePath(), path));
    if (!entry.isDir()) {
        sendSharedFile(entry.absoluteFilePath());
        return;
    }
    const ShareView view = ShareView::listingPage(conf->isFolder(), privateFiles(conf));
    const QString folder = entry.absoluteFilePath();
    if (view.privateFiles().covers(folder)) {
        notFound();
        return;
    }
    FolderWalk::start(
        this, walkQueue(),
        [view, folder, path](const std::atomic_bool &) { return FolderIndex::page(view, folder, path); },
        [this](const QByteArray &index) { sendPage(Status::Ok, index); });
}
