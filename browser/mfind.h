#ifndef MFIND_H
#define MFIND_H

#include "filter.h"
#include "server/privatefiles.h"
#include "server/response.h"

#include <QByteArray>
#include <QSet>
#include <QString>

class QFileInfo;

// The Java client's listing protocol (PROPFIND with the User-Agent "mc"): a folder listing, a
// search, one file's information or the preview switch, answered as bare text lines ended by
// CR LF, without a status line or headers.
//
// A listing is records: a file is four lines (path, size, time, preview reference, the last
// possibly empty), a folder two (path ending with "/", time); an empty line ends the listing.
// A single file's answer is its three lines without a path; a missing path gets one empty line.
class Mfind : public Response
{
    Q_OBJECT
public:
    explicit Mfind(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

private:
    // The records of the folder at the local `path`; `prefix` is the client's path of its entries.
    void sendDir(const QByteArray &prefix, const QString &path);
    // The lines after a file's path; a small picture's reference is `prefix` + its name.
    void sendFile(const QByteArray &prefix, const QFileInfo &file);
    void appendLine(const QByteArray &line);
    // False for a folder that a recursive search has been in already (a link back up the tree).
    bool enter(const QFileInfo &folder);

    QByteArray text;
    bool previews = false;
    Filter filter;
    QSet<QString> visited;
    PrivateFiles privateFiles;
};

#endif
