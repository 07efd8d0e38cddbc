// SPDX-License-Identifier: GPL-3.0-or-later
#include "mfind.h"

#include "thumbnail.h"
#include "thumbnails.h"
#include "server/servercontext.h"
#include "sharedir.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/sharepath.h"
#include "server/status.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

ClientListing::ClientListing(const Filter &filter, Thumbnails *previews, const ShareView &view,
                             const std::atomic_bool &cancelled)
    : filter(filter)
    , previews(previews)
    , view(view)
    , cancelled(cancelled)
{
}

QByteArray ClientListing::folder(const QByteArray &prefix, const QString &path)
{
    visited.enter(QFileInfo(path));
    sendDir(prefix, path);
    appendLine(QByteArray());
    return text;
}

QByteArray ClientListing::file(const QByteArray &prefix, const QFileInfo &file)
{
    sendFile(prefix, file);
    return text;
}

void ClientListing::sendDir(const QByteArray &prefix, const QString &path)
{
    const QFileInfoList entries = view.entries(path, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        if (cancelled)
            return;
        const QByteArray name = entry.fileName().toUtf8();
        // A line break in a name would end its line and turn the rest into records of its own.
        if (name.contains('\r') || name.contains('\n') || !filter.accept(&entry))
            continue;
        if (!entry.isDir()) {
            appendLine(prefix + name);
            sendFile(prefix, entry);
        } else if (!filter.recursive) {
            appendLine(prefix + name + '/');
            appendLine(QByteArray::number(entry.lastModified().toSecsSinceEpoch()));
        } else if (visited.enter(entry)) {
            sendDir(prefix + name + '/', entry.absoluteFilePath());
        }
    }
}

void ClientListing::sendFile(const QByteArray &prefix, const QFileInfo &file)
{
    appendLine(QByteArray::number(file.size()));
    appendLine(QByteArray::number(file.lastModified().toSecsSinceEpoch()));
    // Only a picture has a reference; other files keep no element.
    if (previews && file.isFile() && Thumbnail::isPicture(file.fileName())) {
        // The worker changes the element's state meanwhile: lookup and reference are one step.
        const std::lock_guard<std::mutex> locked(previews->lock);
        previews->toHTML(&file)->toMC(&text, prefix);
    }
    appendLine(QByteArray());
}

void ClientListing::appendLine(const QByteArray &line)
{
    text.append(line).append("\r\n");
}

Mfind::Mfind(Request *request)
    : Reply(request)
{
    setObjectName(QStringLiteral("MF"));
}

void Mfind::reply(QFileInfo *root, Configuration *profile)
{
    const QString previewSwitch = request->queryItem(QStringLiteral("i"));
    if (!previewSwitch.isEmpty()) {
        // It changes the profile for every client of it: a change of the server, like an upload.
        if (!profile->isUpload()) {
            sendHeader(Status::Forbidden, 0);
            return;
        }
        profile->viewMode = previewSwitch == QLatin1String("1") ? 2 : 0;
        request->socket.write(QByteArray(), true);
        return;
    }

    Filter filter;
    filter.init(*request);
    Thumbnails *previews = profile->isThumbnail() ? &context()->part<Thumbnails>() : nullptr;
    const PrivateFiles privateFiles(profile);
    const ShareView view = ShareView::clientListing(profile->isFolder(), privateFiles);
    const QString path = request->path();
    const QFileInfo target(SharePath::local(root->absoluteFilePath(), path));
    if (!target.exists() || privateFiles.covers(target.absoluteFilePath())) {
        request->socket.write("\r\n", true);
    } else if (path.endsWith(QLatin1Char('/'))) {
        FolderWalk::start(
            this, walkQueue(),
            [filter, previews, view, prefix = path.toUtf8(), folder = target.absoluteFilePath()](
                const std::atomic_bool &cancelled) {
                return ClientListing(filter, previews, view, cancelled).folder(prefix, folder);
            },
            [this](const QByteArray &text) { request->socket.write(text, true); },
            filter.recursive ? FolderWalk::longWalkOf(request->clientAddress()) : FolderWalk::Kind());
    } else {
        const std::atomic_bool notCancelled(false);
        const QByteArray prefix = path.left(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8();
        request->socket.write(ClientListing(filter, previews, view, notCancelled).file(prefix, target), true);
    }
}
