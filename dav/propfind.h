// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROPFIND_H
#define PROPFIND_H

#include "dav.h"
#include "server/locktable.h"
#include "server/shareview.h"

#include <QByteArray>
#include <QDir>
#include <QHash>
#include <QTemporaryFile>

#include <atomic>
#include <memory>

// What a PROPFIND body asks for (RFC 4918, section 14.20): every property (also without a
// body), their names, or the properties it names.
class PropFindRequest
{
public:
    enum Kind { AllProp, PropName, Prop };
    struct Name
    {
        QString space;
        QString name;
    };

    // Reads a whole body; false when it is no XML or no propfind element of DAV:.
    bool parse(const QByteArray &body);

    Kind kind = AllProp;
    QVector<Name> properties; // for Prop
};

// The "207 Multi-Status" document of one PROPFIND answer, built from plain values so that a
// folder walk can build it away from the event loop. Every entry gives its last modification
// time, resource type, content length and, for a file, content type and entity tag; one where locks are rooted
// also those locks and the kinds of lock it supports; then the dead properties clients set.
// Asked for named properties, it gives those, and those it does not have in a 404 propstat.
class PropFindDocument
{
public:
    // `server`: scheme, address and port of the connection; `prefix`: the client's namespace
    // prefix with its colon (e.g. "D:"), or empty; `root`: the share; `view`: the children listed;
    // `locks`: those held when the request came.
    PropFindDocument(const QByteArray &server, const QByteArray &prefix, const PropFindRequest &asked,
                     const QString &root, const ShareView &view, const QVector<DavLock> &locks);

    // A document of a folder's listing as it is handed back: beyond a bound it went to a spool
    // file while it was made, so its memory stays small whatever the folder holds.
    struct Spooled
    {
        std::shared_ptr<QTemporaryFile> spool; // the whole document; null: it is in `document`
        QByteArray document;
        bool failed = false; // the spool file could not be written
    };

    // One response element per listed child of `dir`; stops early once `cancelled` is set.
    void addDir(const QFileInfo &dir, const std::atomic_bool &cancelled);
    // The response element of one file or directory; `asFolder` gives a directory's href its
    // trailing "/", as the folder heading a listing of its children.
    void addEnty(const QFileInfo &entry, bool asFolder = false);
    // The whole document.
    QByteArray finish();
    // The whole document of a listing, spooled when it grew large.
    Spooled finishSpooled();

private:
    class Writer;

    // What the live properties of a file or folder tell of it.
    struct Facts
    {
        QStringView name;
        bool isDir;
        qint64 size;
        const struct stat *status; // null when the system cannot tell
    };

    // The locks rooted at the request path `path`; null when there are none.
    const QVector<DavLock> *locksRootedAt(const QString &path) const;
    // The response element of the file or folder `entry` at `nativePath`, which is only needed
    // where dead properties are read (readsDead).
    void appendEntry(Writer &out, const QByteArray &href, const QByteArray &nativePath, const Facts &entry,
                     const QVector<DavLock> *rooted);
    // Appends the live property `live` (or with `nameOnly` its empty element); false when the
    // entry has none such.
    bool appendLive(Writer &out, int live, const Facts &entry, const QVector<DavLock> *rooted, bool nameOnly);
    // A property element of another namespace than the document's prefix, `value` its content or empty.
    static void appendForeign(Writer &out, const QString &space, const QString &name, const QByteArray &value);

    // Moves what the document holds to the spool file, made on first use.
    void spill();

    QByteArray document;
    std::shared_ptr<QTemporaryFile> spool;
    bool spoolFailed = false;
    QByteArray server;
    QByteArray prefix;
    PropFindRequest asked;
    QVector<int> askedLive; // for each named property its live one, or none (LiveCount)
    // The document's tags with its prefix, made once: they are most of every entry.
    struct Tags
    {
        QVector<QByteArray> open, close, empty; // of each live property
        QByteArray collection; // a folder's resource type
        QByteArray responseStart, hrefEnd, propsStart, foundEnd, missingEnd, responseEnd;
    };
    Tags tags;
    bool readsDead = true; // the entries' dead properties are asked for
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
    // Reads the request body: false when it came whole and is no propfind document, else true
    // with what it asks for in `asked` and the client's namespace prefix and its colon (e.g.
    // "D:") in `prefix`, or none found, empty.
    bool readBody(QByteArray *prefix, PropFindRequest *asked);
    // Sends a listing's document, from memory or from its spool file.
    void sendSpooled(const PropFindDocument::Spooled &answer);
};

#endif
