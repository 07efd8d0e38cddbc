// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedir.h"

#include "formfields.h"
#include "formpages.h"
#include "htmlelementmanager.h"
#include "listingpage.h"
#include "config/configuration.h"
#include "server/clientmanager.h"
#include "server/deletedir.h"
#include "server/folderwalk.h"
#include "server/httprequest.h"
#include "server/locktable.h"
#include "server/privatefiles.h"
#include "server/sharepath.h"
#include "server/shareroot.h"
#include "server/webserver.h"
#include "server/webtext.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>


HTML_Element_Manager &ShareDir::thumbnailTable(const HTTP_Request *request)
{
    return request->server->parts.get<HTML_Element_Manager>();
}

ShareDir::ShareDir(Configuration *profile, HTTP_Request *request)
    : HTTP_Response(profile, request)
{
    setObjectName(QStringLiteral("SD"));
}

void ShareDir::addHead(QByteArray *page)
{
    page->append("<html><head><title>Tarvolin</title>");
}

void ShareDir::addForm(QByteArray *page, const char *action, const char *name)
{
    page->append("<form method=\"post\"");
    if (name)
        page->append(" name=\"").append(name).append('"');
    page->append("><input type=\"hidden\" name=\"a\" value=\"").append(action).append("\">");
}

void ShareDir::addOption(QByteArray *page, const char *label, const char *value, bool selected)
{
    page->append("<option value=\"").append(value).append('"');
    if (selected)
        page->append(" SELECTED");
    page->append('>').append(QCoreApplication::translate("Response", label).toUtf8()).append("</option>");
}

void ShareDir::addBodyStart(QByteArray *page, bool thumbnails)
{
    page->append(thumbnails ? "<body background=\"/_i/sand-light.jpg\">" : "<body>");
}

void ShareDir::reply(QFileInfo *root)
{
    rootPath = root->absoluteFilePath();
    thumbnails = conf->isThumbnail();
    deleteAllowed = conf->isDelete();
    const QString action = request->queryItem(QStringLiteral("a"));
    if (request->method == HTTP_Request::Post)
        replyPost(action);
    else
        replyGet();
}

void ShareDir::replyGet()
{
    const QString path = request->path();
    if (path.startsWith(QLatin1String("/_i/"))) {
        QString iconDir = QString::fromUtf8(Configuration::IconDir);
        iconDir.chop(1);
        sendFile(SharePath::local(iconDir, path.mid(3)));
        return;
    }
    if (path.startsWith(QLatin1String("/_t/"))) {
        // The picture's place in the share; only a listed picture has a thumbnail there.
        sendFile(thumbnailTable(request).getTempFile(SharePath::cleanLocal(SharePath::local(rootPath, path.mid(3)))));
        return;
    }
    // Whether it is a folder shows once it is open: no look at it beforehand.
    sendSharedFile(SharePath::cleanLocal(SharePath::local(rootPath, path)));
}

void ShareDir::sendFolder(const QString &path)
{
    if (request->queryItem(QStringLiteral("a")) == QLatin1String("p"))
        request->getClientData()->page = qMax(0, request->queryItem(QStringLiteral("p")).toInt());
    sendDir(path);
}

void ShareDir::replyPost(const QString &action)
{
    const QString path = request->path();
    ClientData *session = request->getClientData();
    // A multipart body is an upload whatever the URL's query says: the upload page posts to its
    // own URL, which still carries the query of a page link followed before.
    if (action.isEmpty() || request->contentType.startsWith("multipart/form-data")) {
        if (conf->isUpload()) {
            saveFileTo(ShareRoot(rootPath, privateFiles(conf)), path);
            return;
        }
        // The body is left unread, so the connection cannot carry another request.
        request->socket.setKeepAlive(false);
    } else if (action == QLatin1String("up")) {
        sendUpload(path.toUtf8());
        return;
    } else if (action == QLatin1String("cf")) {
        sendCreate(path.toUtf8());
        return;
    } else if (action == QLatin1String("log")) {
        // The login page answered a request of this path: the browser now gets what it asked for.
        replyGet();
        return;
    } else if (action == QLatin1String("upm")) {
        sendFileBrowser(path.toUtf8());
        return;
    } else if (action == QLatin1String("upfm")) {
        sendJNLP(path.toUtf8());
        return;
    } else if (action == QLatin1String("c")) {
        bool number = false;
        const int size = request->queryItem(QStringLiteral("cv")).toInt(&number);
        if (number && size > 0)
            session->itemsPerPage = size;
    } else if (action == QLatin1String("n")) {
        session->sortMode = 0;
    } else if (action == QLatin1String("s")) {
        session->sortMode = 2;
    } else if (action == QLatin1String("t")) {
        session->sortMode = 1;
    } else if (action == QLatin1String("del")) {
        if (deleteAllowed) {
            deleteSelected(); // the listing follows the removal
            return;
        }
    } else if (action == QLatin1String("cfd")) {
        // Without folders a new one would be out of reach the moment it is made.
        if (conf->isUpload() && conf->isFolder())
            createFolder();
        else
            request->socket.setKeepAlive(false);
    } else if (action != QLatin1String("logout")) {
        session->message = tr("Unknown request ").toUtf8() + WebText::escaped(action);
    }
    sendDir(SharePath::local(rootPath, path));
}

QString ShareDir::target(const QString &name) const
{
    // "//" and "/." name the shared folder as well as "/" does.
    const QString relative = QDir::cleanPath(SharePath::clean(request->path() + QLatin1Char('/') + name));
    return relative == QLatin1String("/") ? QString() : relative;
}

void ShareDir::createFolder()
{
    const QString folder = target(FormFields::value(request->url, QStringLiteral("f")));
    if (folder.isEmpty())
        return;
    ClientData *session = request->getClientData();
    // A shared folder that went away (an unplugged card) is not made anew below its old path.
    const ShareRoot share(rootPath, privateFiles(conf));
    if (share.folder(folder).isOpen())
        session->message = tr("Folder create failed: Folder exists").toUtf8();
    else if (share.makePath(folder))
        session->message = tr("New folder created").toUtf8();
    else
        session->message = tr("Create new folder failed").toUtf8();
}

QByteArray ShareDir::deleteFailed(const QString &path, const QString &reason)
{
    return tr(" delete ").toUtf8() + WebText::escaped(path) + reason.toUtf8();
}

void ShareDir::deleteSelected()
{
    // The ticked entries, by their request paths: a folder ("d") with its tree, or a file ("f").
    QList<FormFields::Field> selected;
    // A browser cannot show a lock's token: what a WebDAV client holds locked stays, as it would
    // for any other client without the token.
    QByteArray refused;
    const LockTable *locks = request->server ? LockTable::of(request->server) : nullptr;
    for (const FormFields::Field &item : FormFields::all(request->url)) {
        const QString path = item.first == QLatin1String("a") ? QString() : target(item.second);
        if (path.isEmpty())
            continue;
        // Without folders a subfolder and what it holds are not there to tick.
        if (outOfReach(rootPath, conf, path)) {
            notFound();
            return;
        }
        if (locks && !locks->guarding(LockTable::key(path), true, true).isEmpty())
            refused += deleteFailed(path, tr(" failed: locked,"));
        else
            selected.append({item.first, path});
    }
    struct Removal
    {
        int count = 0;
        QByteArray message;
    };
    // Trees may be large: they are removed on a folder walk, beneath a share of its own.
    FolderWalk::start(
        this, request->queue,
        [rootPath = rootPath, programFiles = privateFiles(conf), selected, refused](const std::atomic_bool &) {
            const ShareRoot share(rootPath, programFiles);
            Removal removal;
            removal.message = refused;
            for (const FormFields::Field &item : selected) {
                const QString &path = item.second;
                if (item.first == QLatin1String("d")) {
                    DeleteDir folder(share, path);
                    if (!folder.deleteDir())
                        removal.message += deleteFailed(path, tr(" failed,"));
                    removal.count += folder.getDeleted();
                    continue;
                }
                // A file, or a link as the link it is; never a folder, never through a link.
                QByteArray name;
                const ShareRoot::Folder parent = share.parent(path, &name);
                if (parent.isOpen() && parent.kind(name) != ShareRoot::Folder::Directory && parent.remove(name))
                    ++removal.count;
            }
            removal.message += QByteArray::number(removal.count) + tr(" file removed. ").toUtf8();
            return removal;
        },
        [this](const Removal &removal) {
            removedCount = removal.count;
            request->getClientData()->message += removal.message;
            sendDir(SharePath::local(rootPath, request->path()));
        },
        FolderWalk::longWalkOf(request->clientAddress()));
}

void ShareDir::sendDir(const QString &path)
{
    ListingOptions options;
    options.thumbnails = thumbnails ? &thumbnailTable(request) : nullptr;
    options.deleteAllowed = deleteAllowed;
    options.uploadAllowed = conf->isUpload();
    options.logout = conf->authMode == 1 && !conf->password.isEmpty();
    options.view = ShareView::listingPage(conf->isFolder(), privateFiles(conf));
    if (options.view.privateFiles().covers(path)) {
        notFound();
        return;
    }
    // The page is built by a folder walk on a copy of the browsing state; what building changed
    // of it (a page index past the end, the message shown) comes back to the session after.
    const ClientData *session = request->getClientData();
    struct Built
    {
        QByteArray body;
        bool ready = true;
        int page = 0;
        QByteArray message;
    };
    FolderWalk::start(
        this, request->queue,
        [options, state = *session, path, urlPath = request->path()](const std::atomic_bool &) mutable {
            ListingPage page(options, &state);
            const QByteArray body = page.build(path, urlPath);
            return Built{body, page.isReady(), state.page, state.message};
        },
        [this, page = session->page, message = session->message](const Built &built) {
            ClientData *session = request->getClientData();
            // Unless another request of the session has changed them meanwhile.
            if (session->page == page)
                session->page = built.page;
            if (session->message == message)
                session->message = built.message;
            sendPage(built.ready ? "200 OK" : "202 Accepted", built.body);
        });
}

void ShareDir::sendUpload(const QByteArray &path)
{
    sendPage("200 OK", FormPages::upload(path, thumbnails));
}

void ShareDir::sendCreate(const QByteArray &path)
{
    sendPage("200 OK", FormPages::createFolder(path, thumbnails));
}

void ShareDir::reply(int code)
{
    const char *message;
    switch (finishUpload(code)) {
    case Stored:
        message = QT_TR_NOOP("File sent success.");
        break;
    case WriteError:
        message = QT_TR_NOOP("File send failed: Maybe insufficient storage.");
        break;
    case NoFileName:
        message = QT_TR_NOOP("File send failed: Unsupported browser or no file selected.");
        break;
    case NameTaken:
        message = QT_TR_NOOP("File send failed: File exists");
        break;
    case NoClosingBoundary:
        message = QT_TR_NOOP("File send failed: Network error or unsupported browser.");
        break;
    default:
        message = QT_TR_NOOP("File send failed: Network read error.");
        break;
    }
    request->getClientData()->message = tr(message).toUtf8();
    sendDir(SharePath::local(rootPath, request->path()));
}
