// SPDX-License-Identifier: GPL-3.0-or-later
#include "replies.h"

#include "browser/folderindex.h"
#include "browser/mfind.h"
#include "browser/sharedir.h"
#include "dav/copy.h"
#include "dav/delete.h"
#include "dav/lock.h"
#include "dav/mkcol.h"
#include "dav/move.h"
#include "dav/options.h"
#include "dav/propfind.h"
#include "dav/proppatch.h"
#include "dav/put.h"
#include "dav/unlock.h"
#include "server/httprequest.h"
#include "server/replytable.h"
#include "tus/resumableupload.h"
#include "web/apichange.h"
#include "web/apilisting.h"
#include "web/apisearch.h"
#include "web/webpage.h"
#include "web/zipreply.h"

namespace {

template <class Reply>
Response *makeWithRequest(Configuration *, HTTP_Request *request)
{
    return new Reply(request);
}

template <class Reply, const char *Code>
Response *makeWithCode(Configuration *, HTTP_Request *request)
{
    return new Reply(request, Code);
}

// The codes of the web app's changes: not those of the WebDAV replies they build on, so that
// neither is taken for the other on a connection.
constexpr char mkdirCode[] = "WMC";
constexpr char moveCode[] = "WMV";
constexpr char copyCode[] = "WCP";
constexpr char deleteCode[] = "WD";

template <class Reply>
Response *makeWithProfile(Configuration *conf, HTTP_Request *request)
{
    return new Reply(conf, request);
}

}

void Replies::registerAll()
{
    const ReplyKind browserPages = {"SD", makeWithProfile<ShareDir>, ReplyKind::Root};
    registerReply(HTTP_Request::Get, browserPages);
    registerReply(HTTP_Request::Post, browserPages);
    // HEAD is answered as GET would be; the channel leaves the body out.
    registerReply(HTTP_Request::Head, browserPages);
    // lftp reads a folder from its HTML alone (built without a WebDAV reader, it never lists by
    // PROPFIND), and the listing page gives it a page of entries and folder links it takes for files.
    const ReplyKind folderIndex = {"FI", makeWithProfile<FolderIndexReply>, ReplyKind::Root};
    registerReplyForProduct(HTTP_Request::Get, folderIndex, "lftp");
    registerReplyForProduct(HTTP_Request::Head, folderIndex, "lftp");
    // wget's mirror follows the listing page's links, whatever page a browser starts at.
    registerReplyForProduct(HTTP_Request::Get, browserPages, "Wget");
    registerReplyForProduct(HTTP_Request::Head, browserPages, "Wget");
    registerReply(HTTP_Request::PropFind, {"PF", makeWithRequest<PropFind>, ReplyKind::RootAndProfile});
    // The Java client lists through PROPFIND with its own User-Agent.
    registerReply(HTTP_Request::PropFind, {"MF", makeWithRequest<Mfind>, ReplyKind::RootAndProfile}, "mc");
    registerReply(HTTP_Request::Options, {"O", makeWithRequest<Options>, ReplyKind::Plain});
    registerReply(HTTP_Request::Delete, {"D", makeWithRequest<Delete>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::Copy, {"CP", makeWithRequest<Copy>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::Put, {"PT", makeWithRequest<Put>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::Move, {"MV", makeWithRequest<Move>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::MkCol, {"MC", makeWithRequest<MkCol>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::Lock, {"L", makeWithRequest<Lock>, ReplyKind::RootAndProfile});
    registerReply(HTTP_Request::UnLock, {"UL", makeWithRequest<UnLock>, ReplyKind::Plain});
    registerReply(HTTP_Request::PropPatch, {"PP", makeWithRequest<PropPatch>, ReplyKind::RootAndProfile});

    // The web app under the reserved folder "/_/", beside the classic pages.
    const ReplyKind listing = {"WL", makeWithRequest<ApiListing>, ReplyKind::RootAndProfile};
    const ReplyKind search = {"WS", makeWithRequest<ApiSearch>, ReplyKind::RootAndProfile};
    for (const int method : {HTTP_Request::Get, HTTP_Request::Head}) {
        registerReplyForPath(method, listing, QStringLiteral("/_/api/list"));
        registerReplyForPath(method, search, QStringLiteral("/_/api/search"));
    }
    // The page and its files; the password page's login posts to the page.
    const ReplyKind page = {"WP", makeWithRequest<WebPage>, ReplyKind::RootAndProfile};
    for (const int method : {HTTP_Request::Get, HTTP_Request::Head, HTTP_Request::Post})
        registerReplyForPath(method, page, QStringLiteral("/_/"), PathScope::AndBelow);
    // A form posts the entries picked for a zip, so the browser downloads it as a file.
    const ReplyKind zip = {"WZ", makeWithRequest<ZipReply>, ReplyKind::RootAndProfile};
    registerReplyForPath(HTTP_Request::Get, zip, QStringLiteral("/_/zip"));
    registerReplyForPath(HTTP_Request::Post, zip, QStringLiteral("/_/zip"));
    registerReplyForPath(HTTP_Request::Post,
                         {mkdirCode, makeWithCode<ApiChange<MkCol, false>, mkdirCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/mkdir"));
    registerReplyForPath(HTTP_Request::Post,
                         {moveCode, makeWithCode<ApiChange<Move, true>, moveCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/move"));
    registerReplyForPath(HTTP_Request::Post,
                         {copyCode, makeWithCode<ApiChange<Copy, true>, copyCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/copy"));
    registerReplyForPath(HTTP_Request::Post,
                         {deleteCode, makeWithCode<ApiChange<Delete, false>, deleteCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/delete"));

    // Resumable uploads, for the page and for any client of the tus protocol.
    const ReplyKind resumable = {"TU", makeWithRequest<ResumableUpload>, ReplyKind::RootAndProfile};
    for (const int method : {HTTP_Request::Post, HTTP_Request::Patch, HTTP_Request::Head, HTTP_Request::Delete,
                             HTTP_Request::Options})
        registerReplyForPath(method, resumable, QStringLiteral("/_/tus/"), PathScope::AndBelow);
}

void Replies::startAtWebApp()
{
    const ReplyKind start = {"WR", makeWithRequest<WebAppStart>, ReplyKind::Plain};
    registerFallbackForPath(HTTP_Request::Get, start, QStringLiteral("/"));
    registerFallbackForPath(HTTP_Request::Head, start, QStringLiteral("/"));
}
