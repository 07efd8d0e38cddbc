#include "replytable.h"

#include "httprequest.h"
#include "notimplemented.h"

namespace {

template <class Reply>
Response *makeWithRequest(Configuration *, HTTP_Request *request)
{
    return new Reply(request);
}

const ReplyKind notBuilt[] = {
    {"NI", makeWithRequest<NotImplemented>, ReplyKind::Plain},
};

}

const ReplyKind *replyKindFor(const HTTP_Request &request)
{
    switch (request.method) {
    case HTTP_Request::Unknown:
        return nullptr;
    default:
        return &notBuilt[0];
    }
}
