// SPDX-License-Identifier: GPL-3.0-or-later
#include "zipreply.h"

#include "apianswer.h"
#include "browser/formfields.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/httpresponse.h"

#include <QDir>
#include <QFileInfo>
#include <QScopedValueRollback>

namespace {

// A slice of the archive: the size of a file transfer's reads.
constexpr qint64 Slice = 256 * 1024;
// What one turn of the event loop makes at most, so the other connections are served meanwhile
// however fast this one takes it.
constexpr qint64 PerTurn = 4 * Slice;

}

ZipTree::ZipTree(const ShareView &view, const std::atomic_bool &cancelled)
    : view(view)
    , cancelled(cancelled)
{
}

std::optional<QVector<ZipStream::Member>> ZipTree::list(const QString &local, const QStringList &names)
{
    visited.enter(QFileInfo(local));
    const QFileInfoList entries = view.entries(local, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (names.isEmpty() || names.contains(entry.fileName()))
            add(entry, QByteArray());
    }
    if (members.size() > MaxMembers)
        return std::nullopt;
    return members;
}

void ZipTree::add(const QFileInfo &entry, const QByteArray &prefix)
{
    // One past the bound tells that the tree holds more.
    if (cancelled || members.size() > MaxMembers)
        return;
    ZipStream::Member member;
    member.name = prefix + entry.fileName().toUtf8();
    member.modified = entry.lastModified().toSecsSinceEpoch();
    member.mode = 0644;
    if (entry.isDir()) {
        if (!visited.enter(entry))
            return;
        member.name += '/';
        member.mode = 0755;
        members.append(member);
        addFolder(entry.absoluteFilePath(), member.name);
        return;
    }
    member.local = entry.absoluteFilePath();
    member.size = entry.size();
    if (entry.permissions() & QFileDevice::ExeOwner)
        member.mode = 0755;
    members.append(member);
}

void ZipTree::addFolder(const QString &local, const QByteArray &prefix)
{
    const QFileInfoList entries = view.entries(local, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries)
        add(entry, prefix);
}

ZipReply::ZipReply(HTTP_Request *request)
    : Response(request)
{
    setObjectName(QStringLiteral("WZ"));
    connect(&request->socket, &MobileSocket::drained, this, [this] {
        if (stream)
            pump();
    });
}

void ZipReply::reply(QFileInfo *root, Configuration *profile)
{
    const ShareView view = ShareView::listingPage(profile->isFolder(), privateFiles(profile));
    const ApiAnswer::Folder folder = ApiAnswer::requestedFolder(this, request, root, view.privateFiles());
    if (folder.local.isNull())
        return;
    const QString &local = folder.local;
    QStringList names;
    for (const FormFields::Field &field : FormFields::all(request->url)) {
        // Names of the folder's own entries: nothing above or beside it.
        if (field.first != QLatin1String("n") || field.second.contains(QLatin1Char('/')))
            continue;
        // Without folders a subfolder is not there to pack, as its own archive is not.
        if (outOfReach(root->absoluteFilePath(), profile, QDir::cleanPath(folder.path + QLatin1Char('/') + field.second))) {
            ApiAnswer::sendStatus(this, request, "404 Not Found");
            return;
        }
        names << field.second;
    }
    const QString folderName = QFileInfo(QDir::cleanPath(local)).fileName();
    const QString name = names.size() == 1 ? names.first() : folderName;
    FolderWalk::start(
        this, request->queue,
        [view, local, names](const std::atomic_bool &cancelled) { return ZipTree(view, cancelled).list(local, names); },
        [this, name](const std::optional<QVector<ZipStream::Member>> &members) { start(members, name); },
        // A whole tree: it takes its turn with its client's other long walks, never a listing's thread.
        FolderWalk::longWalkOf(request->clientAddress()));
}

void ZipReply::start(const std::optional<QVector<ZipStream::Member>> &members, const QString &name)
{
    if (!members) {
        const QByteArray text = tr("Too many entries for one zip: pick fewer.\n").toUtf8();
        contentType = "text/plain; charset=UTF-8";
        sendHeader("413 Payload Too Large", text.size());
        request->socket.write(text, true);
        return;
    }
    stream = std::make_unique<ZipStream>(*members);
    contentType = "application/zip";
    QByteArray extra = "Content-Disposition: attachment; filename=\"";
    HTTP_Response::addHeaderFileName(&extra, name.isEmpty() ? QStringLiteral("share") : name);
    addText(&extra, ".zip\"\r\nX-Content-Type-Options: nosniff\r\n");
    sendHeader("200 OK", Streamed, &extra);
    pump();
}

void ZipReply::pump()
{
    if (pumping)
        return;
    const QScopedValueRollback<bool> inPump(pumping, true);
    MobileSocket &socket = request->socket;
    qint64 made = 0;
    while (socket.takesMore() && made < PerTurn) {
        QByteArray slice;
        const bool more = stream->next(&slice, Slice);
        if (!more) {
            stream.reset();
            sendStreamed(QByteArray(), true);
            return;
        }
        made += slice.size();
        sendStreamed(slice, false);
    }
    // A connection that took all at once gets its next slices in the event loop's next turn.
    if (socket.takesMore() && !turnQueued) {
        turnQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                turnQueued = false;
                if (stream)
                    pump();
            },
            Qt::QueuedConnection);
    }
}
