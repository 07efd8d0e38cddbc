// SPDX-License-Identifier: GPL-3.0-or-later
#include "serverthread.h"

#include "clientmanager.h"
#include "crosssite.h"
#include "httpresponse.h"
#include "replytable.h"
#include "requestqueue.h"
#include "webserver.h"
#include "config/configuration.h"
#include "config/passwordhash.h"
#include "sharepath.h"

#include <algorithm>

namespace {
const QString clientArchivePath = QStringLiteral("/_i/TarvolinClient.jar");

// Whether `request` reaches below the shared folder's own files: a thumbnail's path is that of
// its picture, the web app's listing, search and archive name their folder in the query's "path",
// the program's own pictures and the app's other pages name none; a Destination (COPY, MOVE)
// names a second place.
bool reachesSubfolder(const HTTP_Request &request, const QString &root)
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

// The most rounds among the stored passwords of a users table ("name:password" entries): a name
// nobody has is checked against that many, as costly as the dearest real user's check.
int highestRounds(const QStringList &users)
{
    int highest = 0;
    for (const QString &entry : users)
        highest = std::max(highest, PasswordHash::rounds(entry.mid(entry.indexOf(QLatin1Char(':')) + 1)));
    return highest;
}

// The protocol a request line ends with ("HTTP/1.1"); empty for a line that names none.
QByteArray protocolOf(const QByteArray &requestLine)
{
    const int space = requestLine.lastIndexOf(' ');
    const QByteArray last = space < 0 ? QByteArray() : requestLine.mid(space + 1);
    return last.startsWith("HTTP/") ? last : QByteArray();
}
}

ServerThread::ServerThread(QObject *parent)
    : QObject(parent)
{
    connect(&request.socket, &MobileSocket::exchangeEnded, this, &ServerThread::report);
}

ServerThread::~ServerThread()
{
    // A peer that went during the answer: what reached it is reported all the same.
    if (reporting)
        report(request.socket.sentInExchange());
    if (workers)
        workers->removeOne(this);
    if (request.server)
        request.server->workerGone(peerAddress);
}

bool ServerThread::checkResponse(QLatin1String code)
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
auto ServerThread::replyFor(const char *code, Make make) -> decltype(make())
{
    if (!checkResponse(QLatin1String(code)))
        adopt(make());
    return static_cast<decltype(make())>(response.data());
}

Response *ServerThread::adopt(Response *reply)
{
    response = reply;
    reply->worker = this;
    return reply;
}

void ServerThread::answered(int status, qint64 headerSize)
{
    current.status = status;
    bodyFrom = request.socket.sentInExchange() + headerSize;
    reporting = true;
}

void ServerThread::report(qint64 sent)
{
    if (!reporting)
        return;
    reporting = false;
    current.length = std::max<qint64>(0, sent - bodyFrom);
    if (request.server)
        emit request.server->requestAnswered(current);
}

void ServerThread::finish()
{
    finishing = true;
    request.socket.closeAfterExchange();
}

void ServerThread::end()
{
    request.end();
    deleteLater();
}

void ServerThread::readyRead()
{
    served = true;
    MobileSocket &channel = request.socket;
    if (channel.peerAddress().isNull()) {
        end();
        return;
    }
    // The peer of a connection stays; its text is made once.
    if (peer.isEmpty())
        peer = channel.peerAddress().toString();
    emit request.server->newConnectionFrom(peer);
    const bool started = request.start();
    // A header that cannot be read as it was sent, or that was cut, is answered and never served.
    const char *refusal = channel.header().refusal();
    if (!started && !refusal) {
        end();
        return;
    }

    current = {peer, request.queue->clock().now(), HTTP_Request::methodName(request.method), QString(), 0, 0,
               protocolOf(channel.header().requestLine()), request.referer, request.userAgent};
    if (request.method == HTTP_Request::Unknown) {
        emit request.server->requestReceived(peer, current.method, QString());
        refuseAndClose(refusal ? refusal : "405 Method Not Allowed");
        return;
    }
    current.path = request.path();
    emit request.server->requestReceived(peer, current.method, current.path);
    if (refusal) {
        refuseAndClose(refusal);
        return;
    }
    // A name of another site pointed at this machine: its pages would count as this server's.
    // A connection names the same host in request after request: it is checked once.
    if (request.host != acceptedHost) {
        if (!request.server->hosts.accepts(request.host)) {
            refuseAndClose("421 Misdirected Request");
            return;
        }
        acceptedHost = request.host;
    }
    // A page of another site may make a logged-in browser send any form or method here.
    if (CrossSite::changesState(request.method) && CrossSite::isForeign(request.host, request.origin, request.referer)) {
        refuseAndClose("403 Forbidden");
        return;
    }
    if (request.method == HTTP_Request::Post)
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

void ServerThread::takeFormFields()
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

void ServerThread::serve()
{
    Configuration *profile = *conf;
    if (request.singleFile) {
        replyFor("HR", [&] { return new HTTP_Response(profile, &request); })->reply(content);
        return;
    }

    // Without folders only the files at the top are shared: what lies below is not there.
    if (!profile->isFolder() && reachesSubfolder(request, content->absoluteFilePath())) {
        refuseAndClose("404 Not Found");
        return;
    }
    const ReplyKind *kind = replyKindFor(request);
    if (!kind) {
        // A program that registered no reply for the method.
        refuseAndClose("501 Not Implemented");
        return;
    }
    Response *reply = replyFor(kind->code, [&] { return kind->make(profile, &request); });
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

void ServerThread::refuseAndClose(const char *status)
{
    request.socket.setKeepAlive(false);
    if (!response)
        adopt(new Response(&request));
    response->sendHeader(status, 0);
}

void ServerThread::refuse()
{
    Configuration *profile = *conf;
    // The web app's page shows a login of its own: its data gets neither the login page, which
    // would pass for a successful answer, nor a challenge, over which a browser puts its own dialog.
    if (profile->authMode == 1 && isAppData()) {
        refuseAndClose("401 Unauthorized");
        return;
    }
    request.socket.setKeepAlive(false);
    // A password page's share asks every client but a browser after a page for its password by
    // Basic: WebDAV clients cannot fill in the page, and its "200 OK" would look like success.
    const bool basicLogin = profile->authMode == 1 && (!isPageRequest() || hasBasicCredentials());
    if (profile->authMode == 2 || basicLogin) {
        if (!response)
            adopt(new Response(&request));
        const QByteArray body = "<h2>" + tr("Wrong password").toUtf8() + "</h2>";
        const QByteArray realm = basicLogin ? "WWW-Authenticate: Basic realm=\"Tarvolin\"\r\n"
                                            : "WWW-Authenticate: Basic realm=\"Private Area\"\r\n";
        response->contentType = "text/xml; charset=\"utf-8\"";
        response->sendHeader(basicLogin ? "401 Unauthorized" : "401 Authorization Required", body.size(), &realm);
        request.socket.write(body, true);
        return;
    }
    replyFor("HR", [&] { return new HTTP_Response(profile, &request); })
        ->sendInPlace(Configuration::LangPath + QStringLiteral("login.html"));
}

ServerThread::Access ServerThread::accept()
{
    const Configuration *profile = *conf;
    switch (profile->authMode) {
    case 0:
        return Access::Granted;
    case 1:
        return acceptPasswordPage(profile);
    case 2:
        return acceptBasic(profile);
    default:
        return Access::Refused;
    }
}

ServerThread::Access ServerThread::check(const QString &user, const QString &stored, const QString &presented,
                                         const std::function<void()> &granted)
{
    request.clients->loginGuard().verify(request.clientAddress(), user, stored, presented, this,
                                         [this, granted](bool ok) {
                                             if (!ok || !granted) {
                                                 refuse();
                                                 return;
                                             }
                                             granted();
                                             serve();
                                         });
    return Access::Checking;
}

ServerThread::Access ServerThread::acceptBasic(const Configuration *profile)
{
    if (!request.bearerToken.isEmpty()) {
        ClientData *session = request.getClientData();
        const bool known = std::any_of(profile->users.cbegin(), profile->users.cend(), [&](const QString &entry) {
            return ClientData::grantFor(entry) == session->tokenGrant;
        });
        if (!known || !session->takesToken(request.bearerToken))
            return Access::Refused;
        request.accessGrant = session->tokenGrant;
        return Access::Granted;
    }
    const QString user = request.url.userName(QUrl::FullyDecoded);
    const QString password = request.url.password(QUrl::FullyDecoded);
    if (user.isEmpty() && password.isEmpty())
        return Access::Refused; // a first request, before the browser asks its user
    const auto entry = std::find_if(profile->users.cbegin(), profile->users.cend(), [&](const QString &candidate) {
        const int colon = candidate.indexOf(QLatin1Char(':'));
        return colon >= 0 && QStringView(candidate).left(colon) == user;
    });
    // An unknown name costs a check like a wrong password, so answers tell no names.
    const bool listed = entry != profile->users.cend();
    const QString stored = listed ? entry->mid(entry->indexOf(QLatin1Char(':')) + 1)
                                  : PasswordHash::unmatchable(highestRounds(profile->users));
    const QByteArray grant = listed ? ClientData::grantFor(*entry) : QByteArray();
    // Every request of a Basic client carries the password: one verified before is let in at
    // once, unless its peer's checks wait (then a quick answer would tell a right guess).
    LoginGuard &guard = request.clients->loginGuard();
    const QHostAddress client = request.clientAddress();
    if (listed && !guard.isThrottled(client) && PasswordHash::quickMatch(stored, password) == std::optional<bool>(true)) {
        guard.succeeded(client, user);
        request.accessGrant = grant;
        return Access::Granted;
    }
    if (!listed)
        return check(user, stored, password, nullptr);
    return check(user, stored, password, [this, grant] { request.accessGrant = grant; });
}

ServerThread::Access ServerThread::acceptPasswordPage(const Configuration *profile)
{
    // An empty profile password lets everybody in.
    if (profile->password.isEmpty())
        return Access::Granted;
    ClientData *session = request.getClientData();
    // Only a form body logs in or out: a password in a URL ends up in histories and logs, and
    // a link or an image of another page must not log anybody out.
    const QString action = request.method == HTTP_Request::Post ? request.queryItem(QStringLiteral("a")) : QString();
    if (action == QLatin1String("logout")) {
        session->logOut();
        return Access::Refused;
    }
    if (action == QLatin1String("log")) {
        const QString stored = profile->password;
        return check(QString(), stored, request.queryItem(QStringLiteral("password")), [this, stored] {
            // A fresh number for the logged-in browser: one planted or seen before stays outside.
            request.changeSession(request.clients->renewed(request.getClientData(), ClientData::grantFor(stored)));
        });
    }
    // Only the download of the client archive is open; any other method on that path
    // (a POST there would answer with the shared file) still needs the login.
    if (request.method == HTTP_Request::Get && request.path() == clientArchivePath)
        return Access::Granted;
    if (session->isLoggedIn(profile->password))
        return Access::Granted;
    // The page's password by Basic, with any user name, through the same throttled check.
    if (hasBasicCredentials())
        return check(QString(), profile->password, request.url.password(QUrl::FullyDecoded), [] {});
    return Access::Refused;
}

bool ServerThread::isPageRequest() const
{
    return request.method == HTTP_Request::Get || request.method == HTTP_Request::Head
        || request.method == HTTP_Request::Post;
}

bool ServerThread::isAppData() const
{
    const QString &path = request.path();
    return path.startsWith(QLatin1String("/_/api/")) || path == QLatin1String("/_/zip")
        || path.startsWith(QLatin1String("/_/tus/"));
}

bool ServerThread::hasBasicCredentials() const
{
    return !request.url.userName().isEmpty() || !request.url.password().isEmpty();
}
