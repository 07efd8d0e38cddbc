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
#include <QFileInfo>

#include <mutex>

void appendEntryFacts(QByteArray *document, const QFileInfo &entry)
{
    const bool folder = entry.isDir();
    if (folder)
        Response::addText(document, ",\"type\":\"folder\",\"size\":");
    else
        Response::addText(document, ",\"type\":\"file\",\"size\":");
    Response::addNumber(document, folder ? 0 : entry.size());
    Response::addText(document, ",\"mtime\":");
    JsonText::appendTime(document, entry.lastModified().toSecsSinceEpoch());
}

FolderDocument::FolderDocument(const ShareView &view, bool thumbnails, Rights rights)
    : view(view)
    , thumbnails(thumbnails)
    , rights(rights)
{
}

QByteArray FolderDocument::build(const QString &local, const QString &path, const std::atomic_bool &cancelled) const
{
    QString folderPath = path;
    if (!folderPath.endsWith(QLatin1Char('/')))
        folderPath += QLatin1Char('/');
    const QByteArray href = WebText::percentEncoded(folderPath);
    const QFileInfoList entries = view.entries(local, QDir::Name | QDir::IgnoreCase | QDir::DirsFirst);
    QByteArray document;
    document.reserve(128 + entries.size() * 96);
    Response::addText(&document, "{\"path\":");
    JsonText::appendString(&document, folderPath);
    Response::addText(&document, ",\"entries\":[");
    bool first = true;
    for (const QFileInfo &entry : entries) {
        if (cancelled)
            return QByteArray();
        if (!first)
            document.append(',');
        first = false;
        Response::addText(&document, "{\"name\":");
        JsonText::appendString(&document, entry.fileName());
        appendEntryFacts(&document, entry);
        // As a download's ETag header gives it, so a script can tell a changed file.
        Response::addText(&document, ",\"etag\":");
        const QByteArray tag = entry.isDir() ? QByteArray() : Validators::entityTag(entry);
        if (tag.isEmpty())
            Response::addText(&document, "null");
        else
            JsonText::appendString(&document, tag);
        Response::addText(&document, ",\"thumb\":");
        if (!entry.isDir() && thumbnails && HTML_Element::isPicture(entry.fileName()))
            appendPicture(&document, entry, href);
        else
            Response::addText(&document, "null");
        document.append('}');
    }
    Response::addText(&document, "],\"rights\":{\"upload\":");
    JsonText::appendBool(&document, rights.upload);
    Response::addText(&document, ",\"delete\":");
    JsonText::appendBool(&document, rights.deleting);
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
        HTML_Element_Manager &producer = ShareDir::HTML_Manager();
        const std::lock_guard<std::mutex> locked(producer.lock);
        const HTML_Element *element = producer.toHTML(&entry);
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
    const FolderDocument document(view, profile->isThumbnail(), {profile->isUpload(), profile->isDelete(), profile->authMode == 1 && !profile->password.isEmpty()});
    FolderWalk::start(
        this, request->queue,
        [document, local, path](const std::atomic_bool &cancelled) { return document.build(local, path, cancelled); },
        [this](const QByteArray &built) { ApiAnswer::send(this, request, "200 OK", built); });
}
