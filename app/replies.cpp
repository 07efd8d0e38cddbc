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
#include "server/request.h"
#include "server/replytable.h"
#include "tus/resumableupload.h"
#include "web/apichange.h"
#include "web/apilisting.h"
#include "web/apisearch.h"
#include "web/webpage.h"
#include "web/zipreply.h"

namespace {

template <class Made>
Reply *makeWithRequest(Configuration *, Request *request)
{
    return new Made(request);
}

template <class Made, const char *Code>
Reply *makeWithCode(Configuration *, Request *request)
{
    return new Made(request, Code);
}

// The codes of the web app's changes: not those of the WebDAV replies they build on, so that
// neither is taken for the other on a connection.
constexpr char mkdirCode[] = "WMC";
constexpr char moveCode[] = "WMV";
constexpr char copyCode[] = "WCP";
constexpr char deleteCode[] = "WD";

template <class Made>
Reply *makeWithProfile(Configuration *conf, Request *request)
{
    return new Made(conf, request);
}

}

void Replies::registerAll()
{
    const ReplyKind browserPages = {"SD", makeWithProfile<ShareDir>, ReplyKind::Root};
    registerReply(Request::Get, browserPages);
    registerReply(Request::Post, browserPages);
    // HEAD is answered as GET would be; the channel leaves the body out.
    registerReply(Request::Head, browserPages);
    // lftp reads a folder from its HTML alone (built without a WebDAV reader, it never lists by
    // PROPFIND), and the listing page gives it a page of entries and folder links it takes for files.
    const ReplyKind folderIndex = {"FI", makeWithProfile<FolderIndexReply>, ReplyKind::Root};
    registerReplyForProduct(Request::Get, folderIndex, "lftp");
    registerReplyForProduct(Request::Head, folderIndex, "lftp");
    // wget's mirror follows the listing page's links, whatever page a browser starts at.
    registerReplyForProduct(Request::Get, browserPages, "Wget");
    registerReplyForProduct(Request::Head, browserPages, "Wget");
    registerReply(Request::PropFind, {"PF", makeWithRequest<PropFind>, ReplyKind::RootAndProfile});
    // The Java client lists through PROPFIND with its own User-Agent.
    registerReply(Request::PropFind, {"MF", makeWithRequest<Mfind>, ReplyKind::RootAndProfile}, "mc");
    registerReply(Request::Options, {"O", makeWithRequest<Options>, ReplyKind::Plain});
    registerReply(Request::Delete, {"D", makeWithRequest<Delete>, ReplyKind::RootAndProfile});
    registerReply(Request::Copy, {"CP", makeWithRequest<Copy>, ReplyKind::RootAndProfile});
    registerReply(Request::Put, {"PT", makeWithRequest<Put>, ReplyKind::RootAndProfile});
    registerReply(Request::Move, {"MV", makeWithRequest<Move>, ReplyKind::RootAndProfile});
    registerReply(Request::MkCol, {"MC", makeWithRequest<MkCol>, ReplyKind::RootAndProfile});
    registerReply(Request::Lock, {"L", makeWithRequest<Lock>, ReplyKind::RootAndProfile});
    registerReply(Request::UnLock, {"UL", makeWithRequest<UnLock>, ReplyKind::Plain});
    registerReply(Request::PropPatch, {"PP", makeWithRequest<PropPatch>, ReplyKind::RootAndProfile});

    // The web app under the reserved folder "/_/", beside the classic pages.
    const ReplyKind listing = {"WL", makeWithRequest<ApiListing>, ReplyKind::RootAndProfile};
    const ReplyKind search = {"WS", makeWithRequest<ApiSearch>, ReplyKind::RootAndProfile};
    for (const int method : {Request::Get, Request::Head}) {
        registerReplyForPath(method, listing, QStringLiteral("/_/api/list"));
        registerReplyForPath(method, search, QStringLiteral("/_/api/search"));
    }
    // The page and its files; the password page's login posts to the page.
    const ReplyKind page = {"WP", makeWithRequest<WebPage>, ReplyKind::RootAndProfile};
    for (const int method : {Request::Get, Request::Head, Request::Post})
        registerReplyForPath(method, page, QStringLiteral("/_/"), PathScope::AndBelow);
    // A form posts the entries picked for a zip, so the browser downloads it as a file.
    const ReplyKind zip = {"WZ", makeWithRequest<ZipReply>, ReplyKind::RootAndProfile};
    registerReplyForPath(Request::Get, zip, QStringLiteral("/_/zip"));
    registerReplyForPath(Request::Post, zip, QStringLiteral("/_/zip"));
    registerReplyForPath(Request::Post,
                         {mkdirCode, makeWithCode<ApiChange<MkCol, false>, mkdirCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/mkdir"));
    registerReplyForPath(Request::Post,
                         {moveCode, makeWithCode<ApiChange<Move, true>, moveCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/move"));
    registerReplyForPath(Request::Post,
                         {copyCode, makeWithCode<ApiChange<Copy, true>, copyCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/copy"));
    registerReplyForPath(Request::Post,
                         {deleteCode, makeWithCode<ApiChange<Delete, false>, deleteCode>, ReplyKind::RootAndProfile},
                         QStringLiteral("/_/api/delete"));

    // Resumable uploads, for the page and for any client of the tus protocol.
    const ReplyKind resumable = {"TU", makeWithRequest<ResumableUpload>, ReplyKind::RootAndProfile};
    for (const int method : {Request::Post, Request::Patch, Request::Head, Request::Delete,
                             Request::Options})
        registerReplyForPath(method, resumable, QStringLiteral("/_/tus/"), PathScope::AndBelow);
}

void Replies::startAtWebApp()
{
    const ReplyKind start = {"WR", makeWithRequest<WebAppStart>, ReplyKind::Plain};
    registerFallbackForPath(Request::Get, start, QStringLiteral("/"));
    registerFallbackForPath(Request::Head, start, QStringLiteral("/"));
}
