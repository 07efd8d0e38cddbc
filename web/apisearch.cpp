// SPDX-License-Identifier: GPL-3.0-or-later
#include "apisearch.h"

#include "apianswer.h"
#include "apilisting.h"
#include "jsontext.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/status.h"

#include <QFileInfo>

TreeSearch::TreeSearch(const ShareView &view, const QString &pattern, const std::atomic_bool &cancelled)
    : view(view)
    , cancelled(cancelled)
{
    this->pattern.setPattern(pattern, Qt::CaseInsensitive);
}

namespace {

// How long found entries may wait to be sent together: a part for each would cost more in
// chunk framing and queue turns than the entries themselves.
constexpr qint64 ReportEveryMs = 50;

}

void TreeSearch::run(const QString &local, const QString &path, const Report &report)
{
    this->report = &report;
    QString folder = path;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    pending = "{\"entries\":[";
    reportPending();
    visited.enter(QFileInfo(local));
    walk(local, folder.toUtf8());
    Reply::addText(&pending, "],\"truncated\":");
    JsonText::appendBool(&pending, found > Limit);
    pending.append('}');
    reportPending();
}

void TreeSearch::reportPending()
{
    (*report)(pending);
    pending.clear();
    sinceReport.start();
}

void TreeSearch::walk(const QString &local, const QByteArray &path)
{
    const QFileInfoList listed = view.entries(local, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : listed) {
        if (cancelled || found > Limit)
            return;
        // What was found waits no longer, however long the walk goes on without finding more.
        if (!pending.isEmpty() && sinceReport.hasExpired(ReportEveryMs))
            reportPending();
        const QString name = entry.fileName();
        const bool folder = entry.isDir();
        const QByteArray entryPath = path + name.toUtf8() + (folder ? "/" : "");
        if (pattern.foundIn(name) && ++found <= Limit) {
            if (found > 1)
                pending.append(',');
            Reply::addText(&pending, "{\"path\":");
            JsonText::appendString(&pending, entryPath);
            appendEntryFacts(&pending, entry);
            pending.append('}');
            // The first entry goes at once: it is what the user waits for.
            if (found == 1)
                reportPending();
        }
        if (folder && visited.enter(entry))
            walk(entry.absoluteFilePath(), entryPath);
    }
}

ApiSearch::ApiSearch(Request *request)
    : Reply(request)
{
    setObjectName(QStringLiteral("WS"));
}

void ApiSearch::reply(QFileInfo *root, Configuration *profile)
{
    const QString pattern = request->queryItem(QStringLiteral("q"));
    if (pattern.isEmpty()) {
        ApiAnswer::sendStatus(this, request, Status::BadRequest);
        return;
    }
    // The Java client's view, hidden entries too; below folders only when the profile shows them.
    const ShareView view = ShareView::clientListing(profile->isFolder(), privateFiles(profile));
    const ApiAnswer::Folder folder = ApiAnswer::requestedFolder(this, request, root, view.privateFiles());
    if (folder.local.isNull())
        return;
    const QString &path = folder.path;
    const QString &local = folder.local;
    ApiAnswer::sendStreamedHeader(this, Status::Ok);
    FolderWalk::stream<QByteArray>(
        this, walkQueue(),
        [view, pattern, local, path](const std::atomic_bool &cancelled, const TreeSearch::Report &report) {
            TreeSearch(view, pattern, cancelled).run(local, path, report);
        },
        [this](const QByteArray &part) { sendStreamed(part, false); },
        [this] { sendStreamed(QByteArray(), true); }, FolderWalk::longWalkOf(request->clientAddress()));
}
