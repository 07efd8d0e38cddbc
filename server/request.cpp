// SPDX-License-Identifier: GPL-3.0-or-later
#include "request.h"

#include "authentication.h"
#include "sessiontable.h"
#include "sharepath.h"
#include "servercontext.h"

#include <QUrlQuery>

#include <cstring>

namespace {

struct MethodWord
{
    const char *word;
    int code;
};

// The test order: with one shared file only the first two are known.
const MethodWord methodWords[] = {
    {"GET", Request::Get},         {"POST", Request::Post},
    {"PROPFIND", Request::PropFind}, {"PUT", Request::Put},
    {"OPTIONS", Request::Options}, {"DELETE", Request::Delete},
    {"COPY", Request::Copy},       {"MOVE", Request::Move},
    {"MKCOL", Request::MkCol},     {"LOCK", Request::Lock},
    {"UNLOCK", Request::UnLock},   {"HEAD", Request::Head},
    {"PROPPATCH", Request::PropPatch}, {"PATCH", Request::Patch},
};
constexpr int singleFileMethods = 2;

// Whether the request target of `size` bytes at `target` is a path of nothing but characters that
// stand for themselves (RFC 3986, section 3.3: unreserved, sub-delims, ":", "@" and "/"): it is its
// own decoded path then, with no authority, query or percent-encoding to parse.
bool isPlainPath(const char *target, int size)
{
    if (size == 0 || target[0] != '/' || (size > 1 && target[1] == '/'))
        return false; // "//" would start an authority
    for (int i = 1; i < size; ++i) {
        const char c = target[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || std::strchr("-._~!$&'()*+,;=:@/", c) != nullptr;
        if (!plain || c == '\0')
            return false;
    }
    return true;
}

bool isDavCopyOrMove(int method)
{
    return method == Request::Copy || method == Request::Move;
}

// HTTP/1.1 keeps a connection unless told to close it; HTTP/1.0 closes it unless told to keep
// it, and so does a request line without a version (RFC 9112, section 9.3).
bool persistsByDefault(const QByteArray &requestLine)
{
    const int from = requestLine.lastIndexOf(' ') + 1;
    const char *version = requestLine.constData() + from;
    return requestLine.size() - from == 8 && std::memcmp(version, "HTTP/", 5) == 0
        && std::memcmp(version, "HTTP/1.0", 8) > 0;
}

}

Request::Request() = default;

const char *Request::methodName(int code)
{
    for (const MethodWord &m : methodWords) {
        if (m.code == code)
            return m.word;
    }
    return "?";
}

Request::~Request()
{
    // The connection is gone: its session starts to idle.
    releaseSession();
}

QHostAddress Request::clientAddress() const
{
    const QHostAddress peer = socket.peerAddress();
    return context ? context->trustedProxies().clientOf(peer, forwardedFor) : peer;
}

bool Request::start()
{
    // Every request names its session itself: behind a proxy the next request on this
    // connection may come from somebody else.
    releaseSession();
    method = Unknown;
    contentLength = 0;
    range = ByteRange();
    for (QByteArray *field : {&contentType, &referer, &origin, &host, &forwardedFor, &userAgent, &depth, &destination,
                              &overwrite, &ifHeader, &lockToken, &timeout, &ocMtime, &bearerToken, &accessGrant}) {
        if (!field->isNull()) // most of them are, and stay so
            field->clear();
    }

    const HeaderFields &header = socket.header();
    socket.skipHeader();
    const QByteArray &line = header.requestLine();
    if (line.size() < 3)
        return false;
    oldVersion = !persistsByDefault(line);
    socket.setKeepAlive(!oldVersion);

    const int known = singleFile ? singleFileMethods : int(std::size(methodWords));
    int skip = 0;
    for (int i = 0; i < known; ++i) {
        if (line.startsWith(methodWords[i].word)) {
            method = methodWords[i].code;
            skip = int(qstrlen(methodWords[i].word)) + 1;
            break;
        }
    }
    if (method == Unknown)
        return true;

    // A request line of the method word alone has an empty target.
    const char *target = line.constData() + qMin(skip, line.size());
    int targetSize = qMax(0, line.size() - skip);
    const void *space = std::memchr(target, ' ', size_t(targetSize));
    if (space && space != target)
        targetSize = int(static_cast<const char *>(space) - target);
    setTarget(target, targetSize);

    for (const HeaderFields::Field &field : header.fields())
        applyField(field.name, field.value);
    return true;
}

void Request::setTarget(const char *target, int size)
{
    if (isPlainPath(target, size)) {
        url = QUrl();
        requestPath = SharePath::clean(QString::fromLatin1(target, size));
        return;
    }
    url = QUrl::fromEncoded(QByteArray::fromRawData(target, size), QUrl::TolerantMode);
    // A login travels in the Authorization field alone, never in the target ("http://bob:pw@host/").
    url.setUserInfo(QString());
    requestPath = SharePath::clean(url.path(QUrl::FullyDecoded));
    url.setPath(QString());
}

void Request::setPath(const QString &path)
{
    requestPath = SharePath::clean(path);
}

void Request::applyField(const QByteArray &name, const QByteArray &value)
{
    if (name == "user-agent") {
        userAgent = value;
    } else if (name == "host") {
        host = value;
    } else if (name == "connection") {
        applyConnection(value);
    } else if (name == "range") {
        range = ByteRange::parse(value);
    } else if (name == "cookie") {
        setCookie(value);
    } else if (name == "authorization") {
        if (value.startsWith("Basic "))
            parseAuthorization(value.mid(6));
        else if (value.startsWith("Bearer "))
            bearerToken = value.mid(7).trimmed();
    } else if (name == "origin") {
        origin = value;
    } else if (name == "referer") {
        referer = value;
    } else if (name == "x-forwarded-for") {
        // Each proxy appends to it; one that sends a second field line means the list goes on.
        forwardedFor = forwardedFor.isEmpty() ? value : forwardedFor + ',' + value;
    } else if (method == Get) {
        return; // nothing below concerns a GET
    } else if (name == "content-length" || name == "transfer-encoding") {
        // As the channel framed the body; a chunked body counts once the buffer holds it whole.
        contentLength = socket.requestBodyLength();
    } else if (name == "content-type") {
        contentType = value;
    } else if (name == "depth") {
        if (method == PropFind || method == Lock || isDavCopyOrMove(method))
            depth = value;
    } else if (name == "destination") {
        if (isDavCopyOrMove(method))
            destination = value;
    } else if (name == "overwrite") {
        if (isDavCopyOrMove(method))
            overwrite = value;
    } else if (name == "if") {
        ifHeader = value;
    } else if (name == "lock-token") {
        lockToken = value;
    } else if (name == "timeout") {
        timeout = value;
    } else if (name == "x-oc-mtime") {
        ocMtime = value;
    }
}

void Request::applyConnection(const QByteArray &options)
{
    // "close" in the spelling clients have always sent; HTTP/1.0 clients spell "Keep-Alive" in
    // many ways.
    if (options.contains("close"))
        socket.setKeepAlive(false);
    else if (options.toLower().contains("keep-alive"))
        socket.setKeepAlive(true);
}

void Request::parseAuthorization(const QByteArray &value)
{
    const std::optional<Authentication::Credentials> credentials = Authentication::parseBasic(value);
    if (!credentials)
        return;
    // The target carries no user information (setTarget()): a password left out stays unset.
    url.setUserName(credentials->user, QUrl::DecodedMode);
    url.setPassword(credentials->password, QUrl::DecodedMode);
}

void Request::end()
{
    socket.end();
    releaseSession();
}

void Request::releaseSession()
{
    // Ended once per attachment: the table may delete the session as soon as no request uses
    // it, so none may keep pointing at it.
    if (session && session != ownSession.get())
        clients->release(session);
    session = nullptr;
    ownSession.reset();
    qDeleteAll(cookies);
    cookies.clear();
}

Session *Request::getClientData()
{
    if (session)
        return session;
    if (!clients) {
        ownSession = std::make_unique<Session>(QByteArray("1"));
        session = ownSession.get();
        return session;
    }
    // A browser may hold several "ID" cookies (of other paths, or left from older numbers).
    QList<QByteArray> ids;
    for (const QNetworkCookie *cookie : qAsConst(cookies)) {
        if (cookie->name() == "ID")
            ids << cookie->value();
    }
    session = clients->attach(ids);
    return session;
}

void Request::changeSession(Session *renewed)
{
    if (session && session != ownSession.get())
        clients->release(session);
    session = renewed;
}

void Request::setCookie(const QByteArray &header)
{
    for (const QByteArray &piece : header.split(';'))
        addCookie(piece);
}

void Request::addCookie(QByteArray piece)
{
    piece = piece.trimmed();
    const int eq = piece.indexOf('=');
    const QByteArray name = eq < 0 ? piece : piece.left(eq);
    if (!name.isEmpty())
        cookies.append(new QNetworkCookie(name, eq < 0 ? QByteArray() : piece.mid(eq + 1)));
}

QNetworkCookie *Request::getCookie(const QByteArray &name) const
{
    for (QNetworkCookie *cookie : cookies) {
        if (cookie->name() == name)
            return cookie;
    }
    return nullptr;
}

QString Request::queryItem(const QString &key) const
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}
