#ifndef PROPFIND_H
#define PROPFIND_H

#include "dav.h"

#include <QByteArray>

class QDir;

// Answers a WebDAV client's PROPFIND with a "207 Multi-Status" document of one level: the entry
// itself, or its listed children. Every entry reports the same three properties: last
// modification time, resource type and content length.
class PropFind : public Dav
{
public:
    explicit PropFind(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

    // One response element per listed child of `dir`.
    void addDir(QDir *rootDir, QFileInfo *dir, const QByteArray &prefix);
    // The response element of one file or directory.
    void addEnty(QDir *rootDir, QFileInfo *entry, const QByteArray &prefix);

private:
    // The client's namespace prefix with its colon (e.g. "D:"), found in the request body; or empty.
    QByteArray clientPrefix();

    QByteArray document;
    QByteArray server; // scheme, address and port of this connection, set once per reply
    bool showFolders = true;
    PrivateFiles privateFiles;
};

#endif
