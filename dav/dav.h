#ifndef DAV_H
#define DAV_H

#include "server/response.h"

#include <QString>

class QDir;
class QFileInfo;

// The common base of the WebDAV replies: the XML content type, the document start, the paths
// a request names below the share, the profile's rights and the hrefs of this server.
class Dav : public Response
{
public:
    explicit Dav(HTTP_Request *request);

    // Clears `buffer` and starts an XML document up to the root element's opening bracket.
    static void init(QByteArray *buffer);
    // The absolute URL of the local path `local` below the shared folder `root`, percent-encoded.
    static QByteArray href(const QByteArray &serverUrl, const QDir &root, const QString &local);

protected:
    enum Right { Upload = 1, Deleting = 2 };

    // Whether the profile grants `rights` (a combination of Right); if not, the refusal is sent.
    bool permitted(const Configuration *profile, int rights);

    // The local path the request path names below the shared folder `root`.
    QString target(const QFileInfo *root) const;
    // The local path the Destination header names below `root`; only its path counts, so a
    // Destination naming another server is taken as a path on this one.
    QString destination(const QFileInfo *root) const;

    // Scheme, address and port this connection reached, e.g. "http://192.168.1.5:8080".
    QByteArray serverUrl() const;
};

#endif
