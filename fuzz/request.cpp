// SPDX-License-Identifier: GPL-3.0-or-later
// The request parser fed with whole header buffers as they would sit in a connection's buffer:
// request line, header fields in any spelling, body framing and chunks, Range, Cookie,
// Authorization, Destination. Besides the sanitizers, the paths every reply joins to the share
// must stay inside it, and the authentication decision must let nobody in who does not present
// the password, bar the client archive download (a login is checked off the event loop, so it
// never lets in at once).
#include "fuzzsupport.h"

#include "config/configuration.h"
#include "server/connection.h"
#include "server/servercontext.h"
#include "server/sharepath.h"

#include <QDir>
#include <QStringList>
#include <QUrl>

namespace {

const QString Root = QStringLiteral("/srv/share");
const QString Password = QStringLiteral("pw-secret");

void checkInside(const QString &requestPath)
{
    if (!requestPath.startsWith(QLatin1Char('/')))
        FuzzSupport::fail("request path does not start with a slash");
    const QStringList segments = requestPath.split(QLatin1Char('/'));
    if (segments.contains(QStringLiteral("..")) || segments.contains(QStringLiteral(".")))
        FuzzSupport::fail("dot segment left in a request path");
    const QString local = QDir::cleanPath(SharePath::local(Root, requestPath));
    if (local != Root && !local.startsWith(Root + QLatin1Char('/')))
        FuzzSupport::fail("request path leaves the share");
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport::setUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Configuration profile;
    profile.password = Password;
    profile.users = QStringList{QStringLiteral("user:") + Password};
    ServerContext context(&profile);
    // The parity of the length picks a single-file share, which knows only GET and POST.
    context.setShare(QFileInfo(Root), size % 2);

    Connection worker(context);
    Request &request = worker.request;
    request.socket.setReceived(FuzzSupport::bytes(data, size));
    if (!request.start() || request.method == Request::Unknown)
        return 0;

    checkInside(request.path());
    const QUrl destination = QUrl::fromEncoded(request.destination.trimmed(), QUrl::TolerantMode);
    checkInside(SharePath::clean(destination.path(QUrl::FullyDecoded)));
    if (request.range.start < 0 || request.range.end < 0 || request.range.suffix < 0 || request.contentLength < 0)
        FuzzSupport::fail("negative number parsed");

    // A password the decision has to check goes off to be hashed: only Granted lets in at once.
    profile.authMode = 2;
    if (worker.accept() == Connection::Access::Granted
        && (request.url.userName(QUrl::FullyDecoded) != QLatin1String("user")
            || request.url.password(QUrl::FullyDecoded) != Password))
        FuzzSupport::fail("HTTP Basic let in without the credentials");
    profile.authMode = 1;
    const bool archive = request.method == Request::Get && request.path() == QLatin1String("/_i/TarvolinClient.jar");
    if (worker.accept() == Connection::Access::Granted && !archive)
        FuzzSupport::fail("password page let in without the password");
    return 0;
}
