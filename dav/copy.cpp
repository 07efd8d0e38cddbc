#include "copy.h"

#include "server/httprequest.h"

#include <QDir>
#include <QFile>

Copy::Copy(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("CP"));
}

void Copy::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    // Clean, so that "/dir/", "//dir" and "/dir" compare as the one folder they are.
    const QString from = QDir::cleanPath(target(root));
    QString to = QDir::cleanPath(destination(root));
    overwrite = request->overwrite.trimmed() != "F";
    const QFileInfo source(from);
    QFileInfo dest(to);
    if (dest.isFile() && !overwrite) {
        sendHeader("412 Precondition Failed", 0);
        return;
    }
    // A copy onto itself would remove its own source first, one into its own tree would never end.
    if (to == from || to.startsWith(from + QLatin1Char('/'))) {
        sendHeader("403 Forbidden", 0);
        return;
    }
    if (source.isDir()) {
        if (dest.isFile()) {
            sendHeader("412 Precondition Failed", 0);
            return;
        }
        rootDir.setPath(root->absoluteFilePath());
        server = serverUrl();
        init(&document);
        document.append("multistatus xmlns=\"DAV:\">");
        copyDir(source, dest);
        document.append("</multistatus>");
        sendHeader("207 Multi-Status", document.size());
        request->socket.write(document, true);
        return;
    }
    if (!source.isFile()) {
        sendHeader("410 Gone", 0);
        return;
    }
    if (dest.isDir()) {
        to = dest.absoluteFilePath() + QLatin1Char('/') + source.fileName();
        dest.setFile(to);
    }
    const bool existed = dest.exists();
    if (copyOne(source, to) != Copied)
        sendHeader("500 File Copy Failed", 0);
    else
        sendHeader(existed ? "204 No Content" : "201 Created", 0);
}

Copy::Outcome Copy::copyOne(const QFileInfo &source, const QString &to)
{
    if (QFileInfo::exists(to)) {
        if (!overwrite)
            return NotOverwritten;
        QFile::remove(to);
    }
    return QFile::copy(source.absoluteFilePath(), to) ? Copied : Failed;
}

void Copy::copyDir(const QFileInfo &source, const QFileInfo &destination)
{
    // Listed before the destination exists, so a destination inside the source is never part of its own copy.
    const QFileInfoList entries =
        QDir(source.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    QDir().mkpath(destination.absoluteFilePath());
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            // A linked folder may lead back into its own tree: it is not followed.
            if (!entry.isSymLink())
                copyDir(entry, QFileInfo(destination.absoluteFilePath() + QLatin1Char('/') + entry.fileName()));
        } else {
            copyFile(entry, destination);
        }
    }
}

void Copy::copyFile(const QFileInfo &source, const QFileInfo &destinationDir)
{
    const QString to = destinationDir.absoluteFilePath() + QLatin1Char('/') + source.fileName();
    document.append("<response><href>").append(href(server, rootDir, to)).append("</href>");
    static const char *const statusOf[] = {"200 OK", "412 Precondition Failed", "500 File copy error"};
    const char *status = statusOf[copyOne(source, to)];
    document.append("<status>HTTP/1.1 ").append(status).append("</status></response>");
}
