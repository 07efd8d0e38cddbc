#include "dav.h"

#include "config/configuration.h"
#include "server/httprequest.h"
#include "server/sharepath.h"
#include "server/webtext.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

Dav::Dav(HTTP_Request *request)
    : Response(request)
{
    contentType = "text/xml; charset=\"utf-8\"";
}

void Dav::init(QByteArray *buffer)
{
    buffer->clear();
    buffer->append("<?xml version=\"1.0\" encoding=\"utf-8\"?><");
}

bool Dav::permitted(const Configuration *profile, int rights)
{
    // The two refusals differ by their hyphen; clients have seen both as they are.
    if ((rights & Upload) && !profile->isUpload()) {
        sendHeader("423 Read only", 0);
        return false;
    }
    if ((rights & Deleting) && !profile->isDelete()) {
        sendHeader("423 Read-only", 0);
        return false;
    }
    return true;
}

QString Dav::target(const QFileInfo *root) const
{
    return SharePath::local(root->absoluteFilePath(), request->path());
}

QString Dav::destination(const QFileInfo *root) const
{
    const QUrl url = QUrl::fromEncoded(request->destination.trimmed(), QUrl::TolerantMode);
    return SharePath::local(root->absoluteFilePath(), url.path(QUrl::FullyDecoded));
}

QByteArray Dav::serverUrl() const
{
    // The scheme follows the connection, not the profile: without its keys an SSL profile serves plain HTTP.
    QUrl url;
    url.setScheme(request->socket.sslSocket().isEncrypted() ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(request->socket.localAddress().toString());
    url.setPort(request->socket.localPort());
    return url.toEncoded();
}

QByteArray Dav::href(const QByteArray &serverUrl, const QDir &root, const QString &local)
{
    const QString relative = root.relativeFilePath(local);
    const bool isRoot = relative.isEmpty() || relative == QLatin1String(".");
    return serverUrl + WebText::percentEncoded(isRoot ? QStringLiteral("/") : QLatin1Char('/') + relative);
}
