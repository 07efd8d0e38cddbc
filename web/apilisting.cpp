// SPDX-License-Identifier: GPL-3.0-or-later
#include "apilisting.h"

#include "apianswer.h"
#include "jsontext.h"
#include "browser/thumbnail.h"
#include "browser/thumbnails.h"
#include "server/servercontext.h"
#include "browser/sharedir.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/request.h"
#include "server/validators.h"
#include "server/webtext.h"
#include "server/status.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

#include <mutex>

namespace {

// Builds the JSON document of a folder and answers a listing request with it. ApiListing::reply()
// settles folder, view and rights on the spot, then gives FolderWalk one function that builds the
// document and one that sends it. FolderDocument::build() writes each entry's fixed members in one
// go and leaves pictures to appendPicture(), which needs the lock shared with the thumbnail
// worker. The members for type, size and time come from one writer, so other documents that use
// appendEntryFacts() match the listing.
void writeEntryFacts(JsonText::Room *room, bool folder, qint64 size, qint64 modified)
{
    if (folder) {
        room->text(",\"type\":\"folder\",\"size\":0");
    } else {
        room->text(",\"type\":\"file\",\"size\":");
        room->number(size);
    }
    room->text(",\"mtime\":");
    JsonText::writeTime(room, modified);
}

// A file's fixed text is 22 + 9 = 31 characters, beside its number and time. A folder's is 25 + 9
// = 34, but it writes no separate number and so draws on that room. Longer member names need a
// larger bound.
constexpr int RoomForFacts = 32 + JsonText::Room::ForNumber + JsonText::Room::ForTime;

}

void appendEntryFacts(QByteArray *document, bool folder, qint64 size, qint64 modified)
{
    JsonText::Room room(document, RoomForFacts);
    writeEntryFacts(&room, folder, size, modified);
}

void appendEntryFacts(QByteArray *document, const QFileInfo &entry)
{
    // Whole seconds, as build() takes them from the file status, so both ways give the same time
    // for a file.
    appendEntryFacts(document, entry.isDir(), entry.size(), entry.lastModified().toSecsSinceEpoch());
}

// View and rights are held by value, the thumbnail producer only by pointer: it has to outlive
// every build.
FolderDocument::FolderDocument(const ShareView &view, Thumbnails *thumbnails, Rights rights)
    : view(view)
    , thumbnails(thumbnails)
    , rights(rights)
{
}

QByteArray FolderDocument::build(const QString &local, const QString &path, const std::atomic_bool &cancelled) const
{
    QString folderPath = path;
    // "/sub" and "/sub/" give the same document, and the encoded form serves as the base of the
    // picture sources.
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    const QByteArray href = WebText::percentEncoded(folderPath);
    // The entries `view` shows, each looked at once: folders first, then the names in the order
    // of their UTF-16 code units; the page sorts as its user asks.
    const std::vector<ShareView::Entry> entries = view.read(local, cancelled);
    // These are pointers into `entries`, which must stay alive and unchanged while the loop runs.
    const std::vector<const ShareView::Entry *> listed = ShareView::byName(entries, true);
    QByteArray document;
    // Only an estimate to save reallocations: 10 entries reserve 1728 bytes, and longer names
    // simply let the document grow.
    document.reserve(128 + int(entries.size()) * 160);
    Reply::addText(&document, "{\"path\":");
    JsonText::appendString(&document, folderPath);
    Reply::addText(&document, ",\"entries\":[");
    bool first = true;
    for (const ShareView::Entry *listedEntry : listed) {
        // A cancelled build gives up the part already made and returns a null array, never a
        // truncated document.
        if (cancelled)
            return QByteArray();
        const ShareView::Entry &entry = *listedEntry;
        const bool folder = S_ISDIR(entry.status.st_mode);
        const QString &name = entry.name;
        const QByteArray text = name.toUtf8();
        // As a download's ETag header gives it, so a script can tell a changed file.
        const QByteArray tag = folder ? QByteArray() : Validators::entityTag(entry.status);
        // Without a producer no entry counts as a picture, so appendPicture() is never reached
        // with a null `thumbnails`.
        const bool picture = !folder && thumbnails && Thumbnail::isPicture(name);
        {
            // Each entry's pieces go in one measure of their room.
            JsonText::Room room(&document, 64 + JsonText::Room::forString(text.size()) + RoomForFacts
                                               + JsonText::Room::forString(tag.size()));
            // The fixed text in this block is at most 9 + 8 + 4 + 9 + 5 = 35 characters, within
            // the 64 asked for; name, facts and tag are measured on their own.
            if (first)
                room.text("{\"name\":");
            else
                room.text(",{\"name\":");
            first = false;
            JsonText::writeString(&room, text.constData(), text.size());
            writeEntryFacts(&room, folder, entry.status.st_size, entry.status.st_mtim.tv_sec);
            room.text(",\"etag\":");
            if (folder)
                room.text("null");
            else
                JsonText::writeString(&room, tag.constData(), tag.size());
            room.text(",\"thumb\":");
            if (!picture)
                room.text("null}");
        }
        // A picture's entry is still open after "thumb": its value and closing brace are added
        // here, once the block above has ended its Room, because appendPicture() appends to the
        // document directly.
        if (picture) {
            appendPicture(&document, QFileInfo(local + QLatin1Char('/') + name), href);
            document.append('}');
        }
    }
    Reply::addText(&document, "],\"rights\":{\"upload\":");
    JsonText::appendBool(&document, rights.upload);
    Reply::addText(&document, ",\"delete\":");
    JsonText::appendBool(&document, rights.deleting);
    Reply::addText(&document, ",\"folders\":");
    JsonText::appendBool(&document, rights.folders);
    Reply::addText(&document, "},\"logout\":");
    JsonText::appendBool(&document, rights.logout);
    document.append('}');
    return document;
}

void FolderDocument::appendPicture(QByteArray *document, const QFileInfo &entry, const QByteArray &href) const
{
    bool ready;
    QByteArray source;
    {
        // The worker changes the element's state meanwhile: lookup and reference are one step.
        const std::lock_guard<std::mutex> locked(thumbnails->lock);
        // The element is used only under the lock; source and state are copied out, so the JSON is
        // written without holding up the worker.
        const Thumbnail *element = thumbnails->toHTML(&entry);
        source = element->pictureSource(href);
        ready = element->isReady();
    }
    // No source at all is written as null and without "pending", so the page is not told to ask
    // again.
    if (source.isNull()) {
        Reply::addText(document, "null");
        return;
    }
    JsonText::appendString(document, source);
    // Until its thumbnail is made, a picture shows its type's icon: the page asks again.
    if (!ready)
        Reply::addText(document, ",\"pending\":true");
}

ApiListing::ApiListing(Request *request)
    : Reply(request)
{
    setObjectName(QStringLiteral("WL"));
}

void ApiListing::reply(QFileInfo *root, Configuration *profile)
{
    const ShareView view = ShareView::listingPage(profile->isFolder(), privateFiles(profile));
    const ApiAnswer::Folder folder = ApiAnswer::requestedFolder(this, request, root, view.privateFiles());
    // The 404 has been sent already.
    if (folder.local.isNull())
        return;
    const QString &path = folder.path;
    const QString &local = folder.local;
    // With thumbnails turned off the null pointer makes every "thumb" null.
    Thumbnails *thumbnails = profile->isThumbnail() ? &context()->part<Thumbnails>() : nullptr;
    const FolderDocument document(view, thumbnails, {profile->isUpload(), profile->isDelete(), profile->isFolder(),
                                                        profile->authMode == 1 && !profile->password.isEmpty()});
    // The building function captures copies only, because it can run away from the event loop and
    // after this method has returned. Only the sending function touches this reply and its
    // request.
    FolderWalk::start(
        this, walkQueue(),
        [document, local, path](const std::atomic_bool &cancelled) { return document.build(local, path, cancelled); },
        [this](const QByteArray &built) { ApiAnswer::send(this, request, Status::Ok, built); });
}
