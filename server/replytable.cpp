#include "replytable.h"

#include "httprequest.h"
#include "browser/mfind.h"
#include "browser/sharedir.h"
#include "dav/copy.h"
#include "dav/delete.h"
#include "dav/lock.h"
#include "dav/mkcol.h"
#include "dav/move.h"
#include "dav/options.h"
#include "dav/propfind.h"
#include "dav/put.h"
#include "dav/unlock.h"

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

const ReplyKind browserPages = {"SD", makeWithProfile<ShareDir>, ReplyKind::Root};

const ReplyKind clientListing = {"MF", makeWithRequest<Mfind>, ReplyKind::RootAndProfile};
const ReplyKind propFind = {"PF", makeWithRequest<PropFind>, ReplyKind::RootAndProfile};
const ReplyKind options = {"O", makeWithRequest<Options>, ReplyKind::Plain};
const ReplyKind davDelete = {"D", makeWithRequest<Delete>, ReplyKind::RootAndProfile};
const ReplyKind copy = {"CP", makeWithRequest<Copy>, ReplyKind::RootAndProfile};
const ReplyKind put = {"PT", makeWithRequest<Put>, ReplyKind::RootAndProfile};
const ReplyKind move = {"MV", makeWithRequest<Move>, ReplyKind::RootAndProfile};
const ReplyKind mkCol = {"MC", makeWithRequest<MkCol>, ReplyKind::RootAndProfile};
const ReplyKind lock = {"L", makeWithRequest<Lock>, ReplyKind::Root};
const ReplyKind unLock = {"UL", makeWithRequest<UnLock>, ReplyKind::Plain};

}

const ReplyKind *replyKindFor(const HTTP_Request &request)
{
    switch (request.method) {
    case HTTP_Request::Get:
    case HTTP_Request::Post:
    case HTTP_Request::Head: // the GET answer, whose body the channel leaves out
        return &browserPages;
    case HTTP_Request::PropFind:
        // The Java client lists through PROPFIND with its own User-Agent.
        return request.userAgent == "mc" ? &clientListing : &propFind;
    case HTTP_Request::Options:
        return &options;
    case HTTP_Request::Delete:
        return &davDelete;
    case HTTP_Request::Copy:
        return &copy;
    case HTTP_Request::Put:
        return &put;
    case HTTP_Request::Move:
        return &move;
    case HTTP_Request::MkCol:
        return &mkCol;
    case HTTP_Request::Lock:
        return &lock;
    case HTTP_Request::UnLock:
        return &unLock;
    }
    return nullptr;
}
