// SPDX-License-Identifier: GPL-3.0-or-later
#include "apilisting.h"

#include "apianswer.h"
#include "jsontext.h"
#include "browser/htmlelement.h"
#include "browser/htmlelementmanager.h"
#include "browser/sharedir.h"
#include "config/configuration.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/validators.h"
#include "server/webtext.h"

#include <QDateTime>
#include <QtEndian>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

namespace {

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

constexpr int RoomForFacts = 32 + JsonText::Room::ForNumber + JsonText::Room::ForTime;

}

void appendEntryFacts(QByteArray *document, bool folder, qint64 size, qint64 modified)
{
    JsonText::Room room(document, RoomForFacts);
    writeEntryFacts(&room, folder, size, modified);
}

void appendEntryFacts(QByteArray *document, const QFileInfo &entry)
{
    appendEntryFacts(document, entry.isDir(), entry.size(), entry.lastModified().toSecsSinceEpoch());
}

FolderDocument::FolderDocument(const ShareView &view, HTML_Element_Manager *thumbnails, Rights rights)
    : view(view)
    , thumbnails(thumbnails)
    , rights(rights)
{
}

namespace {

// One entry of a folder as the document needs it, looked at once. Its texts are in the
// folder's texts: a large folder's entries are many, and small ones spare the memory.
struct Looked
{
    qint64 size;
    qint64 modified; // seconds since the epoch
    int name; // where its name in UTF-8 starts in the texts
    int nameLength;
    int tag; // where its entity tag starts; a folder has none
    int tagLength;
    bool folder;
    QString picture; // the name of a picture the server makes a thumbnail of; null for others
};

bool isAscii(const char *name, std::size_t length)
{
    return std::all_of(name, name + length, [](char c) { return uchar(c) < 0x80; });
}

// A byte of UTF-8 as it ranks in the order of UTF-16 code units, which QString compares: the
// characters beyond U+FFFF (lead bytes F0 to F4, surrogate pairs in UTF-16) come before those
// from U+E000 to U+FFFF (lead bytes EE and EF); every other byte keeps its place, as every other
// character does.
constexpr uchar utf16Rank(uchar byte)
{
    return byte < 0xee ? byte : byte <= 0xef ? uchar(byte + 5) : uchar(byte - 2);
}

// An entry's place in the document: folders first, then the names in the order of their UTF-16
// code units; the page sorts as its user asks. The first sixteen bytes of the name, by rank, are
// held as numbers that compare as they do: most names differ within them, and a large folder's
// many comparisons then never follow the entries.
struct Place
{
    Place(const Looked *entry, const char *texts)
        : entry(entry)
        , folder(entry->folder)
    {
        uchar bytes[sizeof start] = {};
        std::memcpy(bytes, texts + entry->name, std::size_t(std::min(entry->nameLength, int(sizeof bytes))));
        for (uchar &byte : bytes)
            byte = utf16Rank(byte);
        // As big-endian numbers, the bytes compare as they stand.
        start[0] = qFromBigEndian<quint64>(bytes);
        start[1] = qFromBigEndian<quint64>(bytes + sizeof(quint64));
    }

    bool goesBefore(const Place &other, const char *texts) const
    {
        if (folder != other.folder)
            return folder;
        if (start[0] != other.start[0])
            return start[0] < other.start[0];
        if (start[1] != other.start[1])
            return start[1] < other.start[1];
        const int from = int(sizeof start);
        const int length = entry->nameLength - from;
        const int otherLength = other.entry->nameLength - from;
        if (length <= 0 || otherLength <= 0)
            return length < otherLength;
        const uchar *a = reinterpret_cast<const uchar *>(texts + entry->name + from);
        const uchar *b = reinterpret_cast<const uchar *>(texts + other.entry->name + from);
        const uchar *const end = a + std::min(length, otherLength);
        const auto differ = std::mismatch(a, end, b);
        if (differ.first == end)
            return length < otherLength;
        return utf16Rank(*differ.first) < utf16Rank(*differ.second);
    }

    const Looked *entry;
    bool folder;
    quint64 start[2];
};

// The entries of a folder that a view shows, in the document's order.
struct Listed
{
    std::vector<Looked> entries;
    QByteArray texts; // every entry's name in UTF-8 and its entity tag, one after the other
    std::vector<Place> order;
};

// The entries of the local folder `local` that `view` shows, read straight from the folder with
// one look at each (the target of a link): a large folder's QFileInfo objects and their local
// times would cost several times what the rest of the document does. `pictures`: whether the
// pictures are told apart.
Listed lookAt(const QString &local, const ShareView &view, bool pictures, const std::atomic_bool &cancelled)
{
    Listed listed;
    DIR *dir = ::opendir(QFile::encodeName(local).constData());
    if (!dir)
        return listed;
    const int folder = ::dirfd(dir);
    const bool privileged = ::geteuid() == 0; // reads whatever the modes say
    while (const dirent *found = ::readdir(dir)) {
        if (cancelled)
            break;
        const char *name = found->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0') || !view.showsHidden()))
            continue;
        struct stat status;
        // Devices, pipes, sockets and broken links are no entries of a listing, nor what this
        // process may not read. Most entries are readable by all by their mode, which spares
        // asking the system a second time for each (half of a large folder's time).
        if (::fstatat(folder, name, &status, 0) != 0
            || !(S_ISREG(status.st_mode) || (S_ISDIR(status.st_mode) && view.showsFolders()))
            || (!(status.st_mode & S_IROTH) && !privileged && ::faccessat(folder, name, R_OK, 0) != 0))
            continue;
        // Every ASCII-compatible encoding of file names reads an ASCII name as Latin-1 does, at a
        // fraction of the cost of the locale's codec.
        const std::size_t length = std::strlen(name);
        const bool ascii = isAscii(name, length);
        const QString decoded = ascii ? QString::fromLatin1(name, int(length)) : QFile::decodeName(name);
        if (view.privateFiles().hides(local, decoded, found->d_type == DT_LNK || found->d_type == DT_UNKNOWN))
            continue;
        Looked entry;
        entry.folder = S_ISDIR(status.st_mode);
        entry.size = entry.folder ? 0 : qint64(status.st_size);
        entry.modified = status.st_mtim.tv_sec;
        if (pictures && !entry.folder && HTML_Element::isPicture(decoded))
            entry.picture = decoded;
        entry.name = listed.texts.size();
        if (ascii)
            listed.texts.append(name, int(length));
        else
            listed.texts.append(decoded.toUtf8());
        entry.nameLength = listed.texts.size() - entry.name;
        entry.tag = listed.texts.size();
        // As a download's ETag header gives it, so a script can tell a changed file.
        if (!entry.folder)
            listed.texts.append(Validators::entityTag(status));
        entry.tagLength = listed.texts.size() - entry.tag;
        listed.entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    const char *texts = listed.texts.constData();
    listed.order.reserve(listed.entries.size());
    for (const Looked &entry : listed.entries)
        listed.order.emplace_back(&entry, texts);
    std::sort(listed.order.begin(), listed.order.end(),
              [texts](const Place &a, const Place &b) { return a.goesBefore(b, texts); });
    return listed;
}

}

QByteArray FolderDocument::build(const QString &local, const QString &path, const std::atomic_bool &cancelled) const
{
    QString folderPath = path;
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    const QByteArray href = WebText::percentEncoded(folderPath);
    const Listed listed = lookAt(local, view, thumbnails != nullptr, cancelled);
    const char *texts = listed.texts.constData();
    QByteArray document;
    document.reserve(128 + int(listed.entries.size()) * 160);
    Response::addText(&document, "{\"path\":");
    JsonText::appendString(&document, folderPath);
    Response::addText(&document, ",\"entries\":[");
    bool first = true;
    for (const Place &place : listed.order) {
        if (cancelled)
            return QByteArray();
        const Looked &entry = *place.entry;
        {
            JsonText::Room room(&document, 64 + JsonText::Room::forString(entry.nameLength) + RoomForFacts
                                               + JsonText::Room::forString(entry.tagLength));
            if (first)
                room.text("{\"name\":");
            else
                room.text(",{\"name\":");
            first = false;
            JsonText::writeString(&room, texts + entry.name, entry.nameLength);
            writeEntryFacts(&room, entry.folder, entry.size, entry.modified);
            room.text(",\"etag\":");
            if (entry.folder)
                room.text("null");
            else
                JsonText::writeString(&room, texts + entry.tag, entry.tagLength);
            room.text(",\"thumb\":");
            if (entry.picture.isNull())
                room.text("null}");
        }
        if (!entry.picture.isNull()) {
            appendPicture(&document, QFileInfo(local + QLatin1Char('/') + entry.picture), href);
            document.append('}');
        }
    }
    Response::addText(&document, "],\"rights\":{\"upload\":");
    JsonText::appendBool(&document, rights.upload);
    Response::addText(&document, ",\"delete\":");
    JsonText::appendBool(&document, rights.deleting);
    Response::addText(&document, ",\"folders\":");
    JsonText::appendBool(&document, rights.folders);
    Response::addText(&document, "},\"logout\":");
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
        const HTML_Element *element = thumbnails->toHTML(&entry);
        source = element->pictureSource(href);
        ready = element->isReady();
    }
    if (source.isNull()) {
        Response::addText(document, "null");
        return;
    }
    JsonText::appendString(document, source);
    // Until its thumbnail is made, a picture shows its type's icon: the page asks again.
    if (!ready)
        Response::addText(document, ",\"pending\":true");
}

ApiListing::ApiListing(HTTP_Request *request)
    : Response(request)
{
    setObjectName(QStringLiteral("WL"));
}

void ApiListing::reply(QFileInfo *root, Configuration *profile)
{
    const ShareView view = ShareView::listingPage(profile->isFolder(), privateFiles(profile));
    const ApiAnswer::Folder folder = ApiAnswer::requestedFolder(this, request, root, view.privateFiles());
    if (folder.local.isNull())
        return;
    const QString &path = folder.path;
    const QString &local = folder.local;
    HTML_Element_Manager *thumbnails = profile->isThumbnail() ? &ShareDir::thumbnailTable(request) : nullptr;
    const FolderDocument document(view, thumbnails, {profile->isUpload(), profile->isDelete(), profile->isFolder(),
                                                        profile->authMode == 1 && !profile->password.isEmpty()});
    FolderWalk::start(
        this, request->queue,
        [document, local, path](const std::atomic_bool &cancelled) { return document.build(local, path, cancelled); },
        [this](const QByteArray &built) { ApiAnswer::send(this, request, "200 OK", built); });
}
