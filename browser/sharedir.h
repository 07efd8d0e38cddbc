// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREDIR_H
#define SHAREDIR_H

#include "server/filereply.h"

#include <QByteArray>
#include <QString>

class Thumbnails;

// The reply to every GET and POST of a shared folder: listing pages, downloads, the page images
// under "/_i/", thumbnails under "/_t/", and the actions posted from the listing (sort order,
// page size, upload, new folder, delete). The browsing state lives in the browser's session.
class ShareDir : public FileReply
{
    Q_OBJECT
public:
    ShareDir(Configuration *profile, Request *request);

    using FileReply::reply;
    void reply(QFileInfo *root) override;

    // The listing page of the local folder `path`; linked as the request's URL path.
    void sendDir(const QString &path);
    void sendUpload(const QByteArray &path);
    void sendCreate(const QByteArray &path);
    // The Java file manager as an applet page, and as a launch descriptor for a window of its own.
    void sendFileBrowser(QByteArray path);
    void sendJNLP(const QByteArray &path);
    static void addParam(QByteArray *page, const char *name, const QByteArray &value);
    static void addArg(QByteArray *document, const char *name, const QByteArray &value);

    static void addHead(QByteArray *page);
    // A POST form whose hidden field "a" carries `action`; `name` may be null.
    static void addForm(QByteArray *page, const char *action, const char *name);
    static void addOption(QByteArray *page, const char *label, const char *value, bool selected);
    // "<body>", with the page background when pictures are shown.
    static void addBodyStart(QByteArray *page, bool thumbnails);

public slots:
    // The end of an upload: the result as the message on top of the folder's listing.
    void uploadEnded(UploadResult result) override;

protected:
    // The listing page of the folder, at the page index a page link asked for.
    void sendFolder(const QString &path) override;

private:
    void replyPost(const QString &action);
    void replyGet();
    // The request path of `name` in the requested folder; empty when that is the shared folder itself.
    QString target(const QString &name) const;
    void createFolder();
    // "http://" or "https://" as the profile serves, the Host the browser asked for, then "/".
    QByteArray baseAddress() const;
    // The Java client's token for a request let in as a Basic user; empty for any other.
    QByteArray clientToken() const;
    void deleteSelected();
    // The delete form's note on one entry it left: the request path, never where the share lies.
    static QByteArray deleteFailed(const QString &path, const QString &reason);

    QString rootPath;
    bool deleteAllowed = false;
    bool thumbnails = false;
    int removedCount = 0;
};

#endif
