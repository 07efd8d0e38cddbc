#include "serverthread.h"

#include "clientmanager.h"
#include "httpresponse.h"
#include "replytable.h"
#include "config/configuration.h"
#include "config/passwordhash.h"

#include <algorithm>

namespace {
const QString clientArchivePath = QStringLiteral("/_i/TarvolinClient.jar");
}

ServerThread::ServerThread(QObject *parent)
    : QObject(parent)
{
}

ServerThread::~ServerThread()
{
    if (workers)
        workers->removeOne(this);
}

bool ServerThread::checkResponse(const QString &code)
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
Response *ServerThread::replyFor(const char *code, Make make)
{
    if (!checkResponse(QString::fromLatin1(code)))
        response = make();
    return response;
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
    const QString peer = channel.peerAddress().toString();
    emit newConnection(peer);
    if (!request.start()) {
        end();
        return;
    }
    Configuration *profile = *conf;

    if (request.method == HTTP_Request::Unknown) {
        emit requestReceived(peer, HTTP_Request::methodName(request.method), QString());
        refuseAndClose("405 Method Not Allowed");
        return;
    }
    emit requestReceived(peer, HTTP_Request::methodName(request.method), request.path());
    if (const char *status = channel.header().refusal()) {
        refuseAndClose(status);
        return;
    }

    if (request.method == HTTP_Request::Post && request.contentType.startsWith("application/x-www")) {
        // A form body writes a space as "+" (a typed "+" comes as %2B); in a URL query "+" stays "+".
        QByteArray fields = channel.read(request.contentLength);
        fields.replace('+', "%20");
        request.url.setQuery(QString::fromUtf8(fields), QUrl::TolerantMode);
    }

    if (!accept()) {
        refuse();
        return;
    }

    if (request.singleFile) {
        replyFor("HR", [&] { return new HTTP_Response(profile, &request); })->reply(content);
        return;
    }

    const ReplyKind *kind = replyKindFor(request);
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
        response = new Response(&request);
    response->sendHeader(status, 0);
}

void ServerThread::refuse()
{
    Configuration *profile = *conf;
    request.socket.setKeepAlive(false);
    if (profile->authMode == 2) {
        if (!response)
            response = new Response(&request);
        const QByteArray body = "<h2>" + tr("Wrong password").toUtf8() + "</h2>";
        const QByteArray realm = "WWW-Authenticate: Basic realm=\"Private Area\"\r\n";
        response->contentType = "text/xml; charset=\"utf-8\"";
        response->sendHeader("401 Authorization Required", body.size(), &realm);
        request.socket.write(body, true);
        return;
    }
    replyFor("HR", [&] { return new HTTP_Response(profile, &request); })
        ->sendFile(Configuration::LangPath + QStringLiteral("login.html"));
}

void ServerThread::keepLogin(const ClientData *session)
{
    // A session made for a connection without an "ID" cookie is not in the server's table, so the
    // cookie this answer sets would find an empty session next time: the login enters it there.
    if (request.getCookie("ID") || !request.clients)
        return;
    const QNetworkCookie cookie("ID", QByteArray::number(session->id));
    ClientData *kept = request.clients->getClientData(&cookie);
    kept->password = session->password;
    request.session = kept;
}

bool ServerThread::accept()
{
    const Configuration *profile = *conf;
    switch (profile->authMode) {
    case 0:
        return true;
    case 2: {
        const QString user = request.url.userName(QUrl::FullyDecoded);
        const QString password = request.url.password(QUrl::FullyDecoded);
        if (user.isEmpty() && password.isEmpty())
            return false;
        return std::any_of(profile->users.cbegin(), profile->users.cend(), [&](const QString &entry) {
            const int colon = entry.indexOf(QLatin1Char(':'));
            return colon >= 0 && entry.leftRef(colon) == user && PasswordHash::matches(entry.mid(colon + 1), password);
        });
    }
    case 1: {
        ClientData *session = request.getClientData();
        if (request.queryItem(QStringLiteral("a")) == QLatin1String("log")) {
            session->password = request.queryItem(QStringLiteral("password"));
            const bool loggedIn = PasswordHash::matches(profile->password, session->password);
            if (loggedIn)
                keepLogin(session);
            return loggedIn;
        }
        // Only the download of the client archive is open; any other method on that path
        // (a POST there would answer with the shared file) still needs the login.
        if (request.method == HTTP_Request::Get && request.path() == clientArchivePath)
            return true;
        return PasswordHash::matches(profile->password, session->password);
    }
    default:
        return false;
    }
}
