// SPDX-License-Identifier: GPL-3.0-or-later
#include "move.h"

#include "server/deletedir.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/locktable.h"
#include "server/sharepath.h"
#include "server/status.h"

#include <QFileInfo>

using Kind = ShareRoot::Folder::Kind;

namespace {

// The answer for a source that is not there.
constexpr const char *NotThere = Status::NotFound;

}

Move::Move(Request *request)
    : Dav(request)
{
    setObjectName(QStringLiteral("MV"));
}

void Move::reply(QFileInfo *root, Configuration *profile)
{
    if (!permitted(profile, Upload | Deleting))
        return;
    const QString to = destinationPath();
    if (to.isNull()) {
        sendHeader(Status::BadRequest, 0);
        return;
    }
    const QString from = SharePath::clean(request->path());
    const ShareRoot files = share(root, profile);
    if (!changeable(files, from, NotThere) || !changeable(files, to))
        return;
    if (preconditionFailed(files.local(from)))
        return;
    // Moving a folder would take the program's own files inside it along; moving onto itself or
    // into its own tree would remove it first or never end.
    if (files.holdsPrivate(from) || within(to, from) || within(from, to)) {
        sendHeader(Status::Forbidden, 0);
        return;
    }
    QByteArray name;
    QByteArray newName;
    const ShareRoot::Folder source = files.parent(from, &name);
    const ShareRoot::Folder target = files.parent(to, &newName);
    const Kind kind = source.isOpen() ? source.kind(name) : Kind::Missing;
    const Kind there = target.isOpen() ? target.kind(newName) : Kind::Missing;
    if (kind == Kind::Missing) {
        // What is reached only through a link stays where it is.
        sendHeader(QFileInfo::exists(files.local(from)) ? Status::Forbidden : NotThere, 0);
        return;
    }
    if (!placeable(files, to))
        return;
    if (!target.isOpen()) {
        sendHeader(Status::RenameFailed, 0);
        return;
    }
    // The source leaves its folder and the destination's folder gains or replaces a member.
    if (!unlocked(from, true, true) || !unlocked(to, true, true))
        return;
    if (there == Kind::Missing) {
        sendHeader(renamed(source.rename(name, target, newName, false), from) ? Status::Created : Status::RenameFailed, 0);
        return;
    }
    if (request->overwrite.trimmed() == "F") {
        sendHeader(Status::NameExists, 0);
        return;
    }
    const auto answer = [this, from](bool moved) {
        sendHeader(renamed(moved, from) ? Status::NoContent : Status::RenameFailed, 0);
    };
    if (there != Kind::Directory) {
        answer(replace(files, from, to));
        return;
    }
    // The folder it replaces may be large: that is removed on a folder walk, beneath a share of its own.
    FolderWalk::start(
        this, walkQueue(),
        [rootPath = root->absoluteFilePath(), programFiles = privateFiles(profile), from, to](const std::atomic_bool &) {
            return replace(ShareRoot(rootPath, programFiles), from, to);
        },
        answer, FolderWalk::longWalkOf(request->clientAddress()));
}

bool Move::replace(const ShareRoot &files, const QString &from, const QString &to)
{
    QByteArray name;
    QByteArray newName;
    const ShareRoot::Folder source = files.parent(from, &name);
    const ShareRoot::Folder target = files.parent(to, &newName);
    if (!source.isOpen() || !target.isOpen())
        return false;
    // A rename replaces a file, a link or an empty folder in one step; a folder with content, or
    // an entry of another kind than a folder that comes, goes first.
    bool cleared = true;
    if (target.kind(newName) == Kind::Directory)
        cleared = DeleteDir(files, to).deleteDir();
    else if (source.kind(name) == Kind::Directory)
        cleared = target.remove(newName);
    return cleared && source.rename(name, target, newName, true);
}

bool Move::renamed(bool done, const QString &from)
{
    // A lock belongs to the resource's old place: the moved one is not locked at the new.
    if (done)
        locks()->removeTree(LockTable::key(from));
    return done;
}
