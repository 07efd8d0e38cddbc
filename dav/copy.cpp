// SPDX-License-Identifier: GPL-3.0-or-later
#include "copy.h"

#include "deadproperties.h"
#include "config/configuration.h"
#include "server/deletedir.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/partfile.h"
#include "server/sharepath.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>

namespace {

// The answer for a source that is not there.
const char NotThere[] = "404 Not Found";

}

Copy::Copy(HTTP_Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("CP"));
}

void Copy::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload))
        return;
    const QString to = destinationPath();
    if (to.isNull()) {
        sendHeader("400 Bad Request", 0);
        return;
    }
    const QString from = SharePath::clean(request->path());
    const ShareRoot share = Dav::share(root, profile);
    const PrivateFiles &programFiles = privateFiles(profile);
    // The source is read as a download reads it, through the owner's links; a private one is
    // not copied where it could be served.
    if (!changeable(share, from, NotThere) || !changeable(share, to))
        return;
    if (preconditionFailed(share.local(to)))
        return;
    if (programFiles.covers(share.local(from))) {
        sendHeader("403 Forbidden", 0);
        return;
    }
    // Replacing a file removes what it held: that takes the right to delete.
    const bool overwrite = request->overwrite.trimmed() != "F" && profile->isDelete();
    const QFileInfo source(share.local(from));
    QByteArray name;
    const ShareRoot::Folder folder = share.parent(to, &name);
    using Kind = ShareRoot::Folder::Kind;
    // The share itself is a folder too, though no folder holds it.
    const Kind there = name.isEmpty() && share.isOpen() ? Kind::Directory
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
        // A tree may be large: it is copied on a folder walk, beneath a share of its own. Depth 0
        // copies the folder alone, without its members.
        const bool members = request->depth.trimmed() != "0";
        const char *made = there == Kind::Missing ? "201 Created" : "204 No Content";
        FolderWalk::start(
            this, request->queue,
            [rootPath = root->absoluteFilePath(), programFiles, overwrite, server = serverUrl(),
             from = source.absoluteFilePath(), to, members](const std::atomic_bool &cancelled) {
                const ShareRoot walkShare(rootPath, programFiles);
                CopyTree tree(walkShare, programFiles, overwrite, server, cancelled);
                if (!members)
                    return walkShare.makePath(to) ? QByteArray() : tree.failure(to);
                tree.copyDir(QFileInfo(from), to);
                return tree.document;
            },
            [this, made](const QByteArray &failures) {
                if (failures.isEmpty()) {
                    sendHeader(made, 0);
                    return;
                }
                // Only the members that failed are reported; the others were copied.
                QByteArray document;
                init(&document);
                document.append("multistatus xmlns=\"DAV:\">").append(failures).append("</multistatus>");
                sendMultiStatus(document);
            },
            FolderWalk::longWalkOf(request->clientAddress()));
        return;
    }
    if (!source.isFile()) {
        sendHeader(NotThere, 0);
        return;
    }
    static const char *const statusOf[] = {nullptr, "412 Precondition Failed", "500 File Copy Failed"};
    if (there == Kind::Directory) {
        // A file copied onto a folder takes its place, as a move does; the folder's tree may be
        // large, so it goes on a folder walk, beneath a share of its own.
        // Never the share itself, nor the folder that holds the source.
        if (name.isEmpty() || within(from, to)) {
            sendHeader("403 Forbidden", 0);
            return;
        }
        if (!overwrite) {
            sendHeader("412 Precondition Failed", 0);
            return;
        }
        FolderWalk::start(
            this, request->queue,
            [rootPath = root->absoluteFilePath(), programFiles, from = source.absoluteFilePath(), to](const std::atomic_bool &) {
                const ShareRoot walkShare(rootPath, programFiles);
                if (!DeleteDir(walkShare, to).deleteDir())
                    return CopyTree::Failed;
                QByteArray freed;
                const ShareRoot::Folder at = walkShare.parent(to, &freed);
                const std::atomic_bool notCancelled(false);
                return CopyTree(walkShare, programFiles, true, QByteArray(), notCancelled).copyOne(QFileInfo(from), at, freed);
            },
            [this](CopyTree::Outcome outcome) {
                sendHeader(outcome == CopyTree::Copied ? "204 No Content" : statusOf[outcome], 0);
            },
            FolderWalk::longWalkOf(request->clientAddress()));
        return;
    }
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
    PartFile part;
    if (!in.open(QIODevice::ReadOnly) || !part.create(folder))
        return Failed;
    QFile *out = part.file();
    out->setPermissions(in.permissions());
    constexpr qint64 Chunk = 256 * 1024;
    bool whole = true;
    for (QByteArray buffer = in.read(Chunk); whole && !buffer.isEmpty(); buffer = in.read(Chunk))
        whole = out->write(buffer) == buffer.size();
    // The dead properties go along; a file system that keeps none still gets the content.
    DeadProperties::copy(in.handle(), out->handle());
    const PartFile::Outcome outcome = whole && in.error() == QFile::NoError
        ? part.finish(name, there != ShareRoot::Folder::Missing)
        : PartFile::Failed;
    if (outcome == PartFile::Finished)
        return Copied;
    // A name that appeared meanwhile is not replaced without the client's leave.
    return outcome == PartFile::NameTaken && !overwrite ? NotOverwritten : Failed;
}

void CopyTree::copyDir(const QFileInfo &source, const QString &destination)
{
    // Listed before the destination exists, so a destination inside the source is never part of its own copy.
    const QFileInfoList entries =
        QDir(source.absoluteFilePath()).entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (!files.makePath(destination)) {
        report(destination, "500 File copy error");
        return;
    }
    const ShareRoot::Folder folder = files.folder(destination);
    const FileDescriptor from(::open(QFile::encodeName(source.absoluteFilePath()).constData(),
                                     O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor to = folder.openEntry(".");
    if (from.isOpen() && to.isOpen())
        DeadProperties::copy(from.get(), to.get());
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
    static const char *const statusOf[] = {nullptr, "412 Precondition Failed", "500 File copy error"};
    const QString to = destinationPath + QLatin1Char('/') + source.fileName();
    const Outcome outcome = copyOne(source, destinationDir, QFile::encodeName(source.fileName()));
    if (outcome != Copied)
        report(to, statusOf[outcome]);
}

QByteArray CopyTree::failure(const QString &path)
{
    report(path, "500 File copy error");
    return document;
}

void CopyTree::report(const QString &path, const char *status)
{
    document.append("<response><href>").append(Dav::href(server, rootDir, files.local(path))).append("</href>");
    document.append("<status>HTTP/1.1 ").append(status).append("</status></response>");
}
