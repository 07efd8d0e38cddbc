// SPDX-License-Identifier: GPL-3.0-or-later
#include "connection.h"

#include "authentication.h"
#include "sessiontable.h"
#include "crosssite.h"
#include "filereply.h"
#include "replytable.h"
#include "servercontext.h"
#include "tlscontext.h"
#include "config/configuration.h"
#include "sharepath.h"
#include "status.h"

#include <algorithm>

namespace {
// Whether `request` reaches below the shared folder's own files: a thumbnail's path is that of
// its picture, the web app's listing, search and archive name their folder in the query's "path",
// the program's own pictures and the app's other pages name none; a Destination (COPY, MOVE)
// names a second place.
bool reachesSubfolder(const Request &request, const QString &root)
{
    if (!request.destination.isEmpty()) {
        const QUrl url = QUrl::fromEncoded(request.destination.trimmed(), QUrl::TolerantMode);
        const QString to = SharePath::clean(url.path(QUrl::FullyDecoded));
        if (SharePath::belowTop(root, to))
            return true;
    }
    const QString &path = request.path();
    if (path.startsWith(QLatin1String("/_i/")))
        return false;
    if (path.startsWith(QLatin1String("/_/"))) {
        const QString folder = SharePath::clean(request.queryItem(QStringLiteral("path")));
        return SharePath::belowTop(root, folder);
    }
    return SharePath::belowTop(root, path.startsWith(QLatin1String("/_t/")) ? QStringView(path).mid(3) : QStringView(path));
}

// The protocol a request line ends with ("HTTP/1.1"); empty for a line that names none.
QByteArray protocolOf(const QByteArray &requestLine)
{
    const int space = requestLine.lastIndexOf(' ');
    const QByteArray last = space < 0 ? QByteArray() : requestLine.mid(space + 1);
    return last.startsWith("HTTP/") ? last : QByteArray();
}
}

Connection::Connection(ServerContext &context, QObject *parent)
    : QObject(parent)
    , context(context)
{
    request.context = &context;
    request.clients = &context.sessions();
    request.singleFile = context.isSingleFile();
    connect(&request.socket, &Channel::exchangeEnded, this, &Connection::report);
}

Connection::~Connection()
{
    // A peer that went during the answer: what reached it is reported all the same.
    if (request.socket.answeringStatus() != 0)
        report(request.socket.answeringStatus(), request.socket.answerBodySent());
    emit gone(peerAddress);
}

void Connection::open(qintptr descriptor, const QHostAddress &peer)
{
    peerAddress = peer;
    Channel &channel = request.socket;
    StreamSocket &socket = channel.streamSocket();
    socket.setSocketDescriptor(descriptor);
    channel.setKeepAlive(true);
    connect(&socket, &StreamSocket::disconnected, this, &QObject::deleteLater);
    channel.setCounters(&context.traffic());
    connect(&channel, &Channel::headerReady, this, [this] { context.requests().add(this, !served); });
    if (context.tls())
        channel.startEncryption(context.tls());
}

bool Connection::checkResponse(QLatin1String code)
{
    if (!response)
        return false;
    if (response->objectName() == code)
        return true;
    response->deleteLater();
    response = nullptr;
    return false;
}

template <class Make>
auto Connection::replyFor(const char *code, Make make) -> decltype(make())
{
    if (!checkResponse(QLatin1String(code)))
        adopt(make());
    return static_cast<decltype(make())>(response.data());
}

Reply *Connection::adopt(Reply *reply)
{
    response = reply;
    return reply;
}

void Connection::report(int status, qint64 bodySent)
{
    if (status == 0)
        return;
    current.status = status;
    current.length = bodySent;
    emit context.requestAnswered(current);
}

void Connection::finish()
{
    finishing = true;
    request.socket.closeAfterExchange();
}

void Connection::end()
{
    request.end();
    deleteLater();
}

void Connection::readyRead()
{
    served = true;
    Channel &channel = request.socket;
    if (channel.peerAddress().isNull()) {
        end();
        return;
    }
    // The peer of a connection stays; its text is made once.
    if (peer.isEmpty())
        peer = channel.peerAddress().toString();
    emit context.newConnectionFrom(peer);
    const bool started = request.start();
    // A header that cannot be read as it was sent, or that was cut, is answered and never served.
    const char *refusal = channel.header().refusal();
    if (!started && !refusal) {
        end();
        return;
    }

    current = {peer, context.requests().clock().now(), Request::methodName(request.method), QString(), 0, 0,
               protocolOf(channel.header().requestLine()), request.referer, request.userAgent};
    if (request.method == Request::Unknown) {
        emit context.requestReceived(peer, current.method, QString());
        refuseAndClose(refusal ? refusal : Status::MethodNotAllowed);
        return;
    }
    current.path = request.path();
    emit context.requestReceived(peer, current.method, current.path);
    if (refusal) {
        refuseAndClose(refusal);
        return;
    }
    // A name of another site pointed at this machine: its pages would count as this server's.
    // A connection names the same host in request after request: it is checked once.
    if (request.host != acceptedHost) {
        if (!context.hosts().accepts(request.host)) {
            refuseAndClose(Status::MisdirectedRequest);
            return;
        }
        acceptedHost = request.host;
    }
    // A page of another site may make a logged-in browser send any form or method here.
    if (CrossSite::changesState(request.method) && CrossSite::isForeign(request.host, request.origin, request.referer)) {
        refuseAndClose(Status::Forbidden);
        return;
    }
    if (request.method == Request::Post)
        takeFormFields();

    switch (accept()) {
    case Access::Granted:
        serve();
        break;
    case Access::Refused:
        refuse();
        break;
    case Access::Checking:
        break;
    }
}

void Connection::takeFormFields()
{
    if (!request.contentType.startsWith("application/x-www")) {
        // A link, an image or another site's script can put anything into a query; only a
        // form body carries what the user chose.
        request.url.setQuery(QString());
        return;
    }
    // A form body writes a space as "+" (a typed "+" comes as %2B); in a URL query "+" stays "+".
    QByteArray fields = request.socket.read(request.contentLength);
    fields.replace('+', "%20");
    request.url.setQuery(QString::fromUtf8(fields), QUrl::TolerantMode);
}

void Connection::serve()
{
    Configuration *profile = context.profile();
    shareInfo = context.share();
    QFileInfo *content = &shareInfo;
    if (request.singleFile) {
        replyFor("HR", [&] { return new FileReply(profile, &request); })->reply(content);
        return;
    }

    // Without folders only the files at the top are shared: what lies below is not there.
    if (!profile->isFolder() && reachesSubfolder(request, content->absoluteFilePath())) {
        refuseAndClose(Status::NotFound);
        return;
    }
    const ReplyKind *kind = replyKindFor(request);
    if (!kind) {
        // A program that registered no reply for the method.
        refuseAndClose(Status::NotImplemented);
        return;
    }
    Reply *reply = replyFor(kind->code, [&] { return kind->make(profile, &request); });
    switch (kind->operation) {
    case ReplyKind::Plain:
        reply->reply();
        break;
    case ReplyKind::Root:
        reply->reply(content);
        break;
    case ReplyKind::RootAndProfile:
        reply->reply(content, profile);
        break;
    }
}

void Connection::refuseAndClose(const char *status)
{
    request.socket.setKeepAlive(false);
    if (!response)
        adopt(new Reply(&request));
    response->sendHeader(status, 0);
}

void Connection::refuse()
{
    Configuration *profile = context.profile();
    // The web app's page shows a login of its own: its data gets neither the login page, which
    // would pass for a successful answer, nor a challenge, over which a browser puts its own dialog.
    if (profile->authMode == 1 && isAppData()) {
        refuseAndClose(Status::Unauthorized);
        return;
    }
    request.socket.setKeepAlive(false);
    // A password page's share asks every client but a browser after a page for its password by
    // Basic: WebDAV clients cannot fill in the page, and its "200 OK" would look like success.
    const bool basicLogin = profile->authMode == 1 && (!isPageRequest() || Authentication::hasBasicCredentials(request));
    if (profile->authMode == 2 || basicLogin) {
        if (!response)
            adopt(new Reply(&request));
        const QByteArray body = "<h2>" + tr("Wrong password").toUtf8() + "</h2>";
        const QByteArray realm = basicLogin ? "WWW-Authenticate: Basic realm=\"Tarvolin\"\r\n"
                                            : "WWW-Authenticate: Basic realm=\"Private Area\"\r\n";
        response->contentType = "text/xml; charset=\"utf-8\"";
        response->sendHeader(basicLogin ? Status::Unauthorized : Status::AuthorizationRequired, body.size(), &realm);
        request.socket.write(body, true);
        return;
    }
    replyFor("HR", [&] { return new FileReply(profile, &request); })
        ->sendInPlace(Configuration::LangPath + QStringLiteral("login.html"));
}

Connection::Access Connection::accept()
{
    return Authentication::decide(request, context.profile(), this, [this](bool granted) { granted ? serve() : refuse(); });
}

bool Connection::isPageRequest() const
{
    return request.method == Request::Get || request.method == Request::Head
        || request.method == Request::Post;
}

bool Connection::isAppData() const
{
    const QString &path = request.path();
    return path.startsWith(QLatin1String("/_/api/")) || path == QLatin1String("/_/zip")
        || path.startsWith(QLatin1String("/_/tus/"));
}
