#include "mfind.h"

#include "htmlelement.h"
#include "sharedir.h"
#include "config/configuration.h"
#include "server/httprequest.h"
#include "server/sharepath.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <mutex>

Mfind::Mfind(HTTP_Request *request)
    : Response(request)
{
    setObjectName(QStringLiteral("MF"));
}

void Mfind::reply(QFileInfo *root, Configuration *profile)
{
    text.clear();
    const QString previewSwitch = request->queryItem(QStringLiteral("i"));
    if (!previewSwitch.isEmpty()) {
        // It changes the profile for every client of it: a change of the server, like an upload.
        if (!profile->isUpload()) {
            sendHeader("423 Read only", 0);
            return;
        }
        profile->viewMode = previewSwitch == QLatin1String("1") ? 2 : 0;
        request->socket.write(text, true);
        return;
    }

    filter.init(*request);
    visited.clear();
    previews = profile->isThumbnail();
    privateFiles = PrivateFiles(profile);
    const QString path = request->path();
    const QFileInfo target(SharePath::local(root->absoluteFilePath(), path));
    if (!target.exists() || privateFiles.covers(target.absoluteFilePath())) {
        appendLine(QByteArray());
    } else if (path.endsWith(QLatin1Char('/'))) {
        enter(target);
        sendDir(path.toUtf8(), target.absoluteFilePath());
        appendLine(QByteArray());
    } else {
        sendFile(path.left(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8(), target);
    }
    request->socket.write(text, true);
}

void Mfind::sendDir(const QByteArray &prefix, const QString &path)
{
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Files | QDir::AllDirs | QDir::Readable | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QByteArray name = entry.fileName().toUtf8();
        // A line break in a name would end its line and turn the rest into records of its own.
        if (name.contains('\r') || name.contains('\n') || !filter.accept(&entry) || privateFiles.hides(entry))
            continue;
        if (!entry.isDir()) {
            appendLine(prefix + name);
            sendFile(prefix, entry);
        } else if (!filter.recursive) {
            appendLine(prefix + name + '/');
            appendLine(QByteArray::number(entry.lastModified().toSecsSinceEpoch()));
        } else if (enter(entry)) {
            sendDir(prefix + name + '/', entry.absoluteFilePath());
        }
    }
}

void Mfind::sendFile(const QByteArray &prefix, const QFileInfo &file)
{
    appendLine(QByteArray::number(file.size()));
    appendLine(QByteArray::number(file.lastModified().toSecsSinceEpoch()));
    if (previews && file.isFile()) {
        // The worker changes the element's state meanwhile: lookup and reference are one step.
        const std::lock_guard<std::mutex> locked(ShareDir::HTML_Manager.lock);
        ShareDir::HTML_Manager.toHTML(&file)->toMC(&text, prefix);
    }
    appendLine(QByteArray());
}

void Mfind::appendLine(const QByteArray &line)
{
    text.append(line).append("\r\n");
}

bool Mfind::enter(const QFileInfo &folder)
{
    const QString canonical = folder.canonicalFilePath();
    if (visited.contains(canonical))
        return false;
    visited.insert(canonical);
    return true;
}
