#include "copy.h"

#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/sharepath.h"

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
    QString to = destinationPath();
    if (to.isNull()) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    const QString from = SharePath::clean(request->path());
    const ShareRoot share = Dav::share(root, profile);
    const PrivateFiles &programFiles = privateFiles(profile);
    // The source is read as a download reads it, through the owner's links; a private one is
    // not copied where it could be served.
    if (!changeable(share, from) || !changeable(share, to))
        return;
    if (programFiles.covers(share.local(from))) {
        sendHeader("403 Forbidden", 0);
        return;
    }
    // Replacing a file removes what it held: that takes the right to delete.
    const bool overwrite = request->overwrite.trimmed() != "F" && profile->isDelete();
    const QFileInfo source(share.local(from));
    QByteArray name;
    ShareRoot::Folder folder = share.parent(to, &name);
    using Kind = ShareRoot::Folder::Kind;
    // The share itself is a folder too, though no folder holds it.
    Kind there = name.isEmpty() && share.isOpen() ? Kind::Directory
        : folder.isOpen()                          ? folder.kind(name)
                                                   : Kind::Missing;
    // A copy onto itself would remove its own source first, one into its own tree would never end.
    if (within(to, from)) {
        sendHeader("403 Forbidden", 0);
        return;
    }
    if (there == Kind::File && !overwrite) {
        sendHeader("412 Precondition Failed", 0);
        return;
    }
    // A folder's copy makes its missing parents, as MKCOL does; a file needs its folder.
    if (source.isFile() && !placeable(share, to))
        return;
    // Only the copy's destination changes.
    if (!unlocked(to, true, true))
        return;
    if (source.isDir()) {
        if (there == Kind::File) {
            sendHeader("412 Precondition Failed", 0);
            return;
        }
        // A tree may be large: it is copied on a folder walk, beneath a share of its own.
        FolderWalk::start(
            this, request->queue,
            [rootPath = root->absoluteFilePath(), programFiles, overwrite, server = serverUrl(),
             from = source.absoluteFilePath(), to](const std::atomic_bool &cancelled) {
                const ShareRoot walkShare(rootPath, programFiles);
                CopyTree tree(walkShare, programFiles, overwrite, server, cancelled);
                init(&tree.document);
                tree.document.append("multistatus xmlns=\"DAV:\">");
                tree.copyDir(QFileInfo(from), to);
                tree.document.append("</multistatus>");
                return tree.document;
            },
            [this](const QByteArray &document) { sendMultiStatus(document); },
            FolderWalk::longWalkOf(request->clientAddress()));
        return;
    }
    if (!source.isFile()) {
        sendHeader("410 Gone", 0);
        return;
    }
    if (there == Kind::Directory) {
        to += QLatin1Char('/') + source.fileName();
        if (within(to, from)) {
            sendHeader("403 Forbidden", 0);
            return;
        }
        folder = share.parent(to, &name);
        there = folder.isOpen() ? folder.kind(name) : Kind::Missing;
    }
    static const char *const statusOf[] = {nullptr, "412 Precondition Failed", "500 File Copy Failed"};
    const std::atomic_bool notCancelled(false);
    const CopyTree::Outcome outcome =
        CopyTree(share, programFiles, overwrite, QByteArray(), notCancelled).copyOne(source, folder, name);
    sendHeader(outcome != CopyTree::Copied ? statusOf[outcome]
               : there != Kind::Missing    ? "204 No Content"
                                           : "201 Created",
               0);
}

CopyTree::CopyTree(const ShareRoot &files, const PrivateFiles &privateFiles, bool overwrite, const QByteArray &server,
                   const std::atomic_bool &cancelled)
    : files(files)
    , rootDir(files.local(QStringLiteral("/")))
    , privateFiles(privateFiles)
    , overwrite(overwrite)
    , server(server)
    , cancelled(cancelled)
{
}

CopyTree::Outcome CopyTree::copyOne(const QFileInfo &source, const ShareRoot::Folder &folder, const QByteArray &name)
{
    if (!folder.isOpen())
        return Failed;
    const ShareRoot::Folder::Kind there = folder.kind(name);
    if (there != ShareRoot::Folder::Missing && !overwrite)
        return NotOverwritten;
    if (there == ShareRoot::Folder::Directory)
        return Failed;
    // Opened before anything is replaced, and copied into a part file that takes the name only
    // when it is whole: a failed copy, or a source that is the target under another name, never
    // costs the file that was there. A link there is replaced as the link it is.
    QFile in(source.absoluteFilePath());
    QFile out;
    if (!in.open(QIODevice::ReadOnly))
        return Failed;
    const QByteArray part = folder.createPart(&out);
    if (part.isEmpty())
        return Failed;
    out.setPermissions(in.permissions());
    constexpr qint64 Chunk = 256 * 1024;
    bool whole = true;
    for (QByteArray buffer = in.read(Chunk); whole && !buffer.isEmpty(); buffer = in.read(Chunk))
        whole = out.write(buffer) == buffer.size();
    whole = whole && in.error() == QFile::NoError && out.flush();
    out.close();
    if (whole && folder.rename(part, folder, name, there != ShareRoot::Folder::Missing))
        return Copied;
    folder.remove(part);
    // A name that appeared meanwhile is not replaced without the client's leave.
    return whole && !overwrite ? NotOverwritten : Failed;
}

void CopyTree::copyDir(const QFileInfo &source, const QString &destination)
{
    // Listed before the destination exists, so a destination inside the source is never part of its own copy.
    const QFileInfoList entries =
        QDir(source.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    files.makePath(destination);
    const ShareRoot::Folder folder = files.folder(destination);
    for (const QFileInfo &entry : entries) {
        // A client that has gone gets no answer: the rest of its copy is not made either.
        if (cancelled)
            return;
        // The program's own files are not taken along to where they would be served.
        if (privateFiles.hides(entry))
            continue;
        if (entry.isDir()) {
            // A linked folder may lead back into its own tree: it is not followed.
            if (!entry.isSymLink())
                copyDir(entry, destination + QLatin1Char('/') + entry.fileName());
        } else {
            copyFile(entry, folder, destination);
        }
    }
}

void CopyTree::copyFile(const QFileInfo &source, const ShareRoot::Folder &destinationDir, const QString &destinationPath)
{
    const QString to = destinationPath + QLatin1Char('/') + source.fileName();
    document.append("<response><href>").append(Dav::href(server, rootDir, files.local(to))).append("</href>");
    static const char *const statusOf[] = {"200 OK", "412 Precondition Failed", "500 File copy error"};
    const char *status = statusOf[copyOne(source, destinationDir, QFile::encodeName(source.fileName()))];
    document.append("<status>HTTP/1.1 ").append(status).append("</status></response>");
}
