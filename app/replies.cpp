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

namespace {

template <class Reply>
Response *makeWithRequest(Configuration *, HTTP_Request *request)
{
    return new Reply(request);
}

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
}
