// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DAV_H
#define DAV_H

#include "server/reply.h"
#include "server/shareroot.h"

#include <QString>

#include <memory>

class LockTable;
class QDir;
class QFileInfo;

// The common base of the WebDAV replies: the XML content type, the document start, the paths
// a request names below the share, the profile's rights and the hrefs of this server.
class Dav : public Reply
{
public:
    explicit Dav(Request *request);
    ~Dav() override;

    // Clears `buffer` and starts an XML document up to the root element's opening bracket.
    static void init(QByteArray *buffer);
    // The absolute URL of the local path `local` below the shared folder `root`, percent-encoded.
    static QByteArray href(const QByteArray &serverUrl, const QDir &root, const QString &local);
    // The request path of the local path `local` below the shared folder `root`; "/" for `root` itself.
    static QString requestPath(const QDir &root, const QString &local);

protected:
    enum Right { Upload = 1, Deleting = 2 };

    // Whether the profile grants `rights` (a combination of Right); if not, the refusal is sent.
    bool permitted(const Configuration *profile, int rights);

    // The local path the request path names below the shared folder `root`.
    QString target(const QFileInfo *root) const;
    // The request path the Destination header names, free of dot segments; only its path
    // counts, so a Destination naming another server is taken as a path on this one. Null when
    // the header is missing or names no absolute path.
    QString destinationPath() const;
    // The share as a request may change it: confined beneath `root`, the private files kept out.
    ShareRoot share(const QFileInfo *root, const Configuration *profile);
    // Whether the request path `path` may be changed; if not, the refusal is sent: "400 Bad
    // Request" for a name longer than the file system takes, "403 Forbidden" for the program's
    // own files. A part file (PartFile) is not there for clients at all: a method given
    // `missing`, its answer for a name that does not exist, gets that for it.
    bool changeable(const ShareRoot &share, const QString &path, const char *missing = nullptr);
    // Whether the folder that would hold the request path `path` exists; if not, "409 Conflict"
    // is sent: a copy or a move makes no missing folder on its way.
    bool placeable(const ShareRoot &share, const QString &path);
    // The request path of the first name of `path` that is missing, where a creation of `path`
    // with its parents joins a folder that exists; `path` itself when only it is missing.
    static QString firstMissing(const ShareRoot &share, const QString &path);
    // Whether `path` is the folder `folder` or lies inside it; both free of dot segments.
    static bool within(const QString &path, const QString &folder);

    // Sends `document` as the "207 Multi-Status" answer.
    virtual void sendMultiStatus(const QByteArray &document);

    // Scheme, address and port this connection reached, e.g. "http://192.168.1.5:8080".
    QByteArray serverUrl() const;

    // The locks clients hold on this server's share.
    LockTable *locks();
    // Whether the request may change `path` (the request path or its destination): its If header
    // holds (else "412 Precondition Failed") and names the token of every lock that guards the
    // change (else "423 Locked"); see LockTable::guarding for `tree` and `membership`. A refusal is sent.
    bool unlocked(const QString &path, bool tree, bool membership);

private:
    std::unique_ptr<LockTable> ownLocks; // of a reply driven without a server
};

#endif
