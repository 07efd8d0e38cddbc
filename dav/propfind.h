#ifndef PROPFIND_H
#define PROPFIND_H

#include "dav.h"
#include "locktable.h"
#include "server/shareview.h"

#include <QByteArray>
#include <QDir>
#include <QHash>

#include <atomic>

// The "207 Multi-Status" document of one PROPFIND answer, built from plain values so that a
// folder walk can build it away from the event loop. Every entry reports the same three
// properties: last modification time, resource type and content length; one where locks are
// rooted also those locks and the kinds of lock it supports.
class PropFindDocument
{
public:
    // `server`: scheme, address and port of the connection; `prefix`: the client's namespace
    // prefix with its colon (e.g. "D:"), or empty; `root`: the share; `view`: the children listed;
    // `locks`: those held when the request came.
    PropFindDocument(const QByteArray &server, const QByteArray &prefix, const QString &root, const ShareView &view,
                     const QVector<DavLock> &locks);

    // One response element per listed child of `dir`; stops early once `cancelled` is set.
    void addDir(const QFileInfo &dir, const std::atomic_bool &cancelled);
    // The response element of one file or directory; `asFolder` gives a directory's href its
    // trailing "/", as the folder heading a listing of its children.
    void addEnty(const QFileInfo &entry, bool asFolder = false);
    // The whole document.
    QByteArray finish();

private:
    // The lock properties of the resource at the request path `path`; empty when no lock is rooted there.
    QByteArray lockProperties(const QString &path) const;

    QByteArray document;
    QByteArray server;
    QByteArray prefix;
    QDir rootDir; // hrefs are relative to the share
    ShareView view;
    QHash<QString, QVector<DavLock>> locksAt; // by the path they are rooted at, as when the request came
};

// Answers a WebDAV client's PROPFIND with a document of one level: the entry itself, or (with
// Depth 1) a folder followed by its listed children, which a folder walk lists off the event
// loop. A whole tree is not given: "Depth: infinity" is refused.
class PropFind : public Dav
{
public:
    explicit PropFind(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

private:
    // Reads the request body: false when it came whole and is no XML document, else true with
    // the client's namespace prefix and its colon (e.g. "D:") in `prefix`, or none found, empty.
    bool readBody(QByteArray *prefix);
};

#endif
