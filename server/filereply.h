// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FILEREPLY_H
#define FILEREPLY_H

#include "partfile.h"
#include "privatefiles.h"
#include "reply.h"
#include "shareroot.h"

#include <memory>

// Sends a file of the device (whole or one byte range) and stores a file a browser uploads.
class FileReply : public Reply
{
    Q_OBJECT
public:
    // Results of an upload, delivered to uploadEnded().
    enum class UploadResult {
        Stored = 0, CannotCreate = 1, NetworkError = 2, WriteError = 3, NoFileName = 4, NameTaken = 5,
        NoClosingBoundary = 6
    };

    FileReply(Configuration *conf, Request *request);

    using Reply::reply;
    void reply(QFileInfo *root) override;
    // A file of the program's own: a page image, a thumbnail.
    void sendFile(const QString &path) override;
    // A page of the program's own that answers in place of what the request names, the login
    // page: without validators, which would tell the client about another file than its URL's.
    void sendInPlace(const QString &path);
    // A file of the share: the browser may not guess another type for it, and a page, picture
    // or script that could run is kept off this server's origin.
    void sendSharedFile(const QString &path);

    // The media type of a file named `fileName`, by its name.
    static QByteArray getContentType(QStringView fileName);
    // Appends the file name `name` (as Latin-1) as it can stand in a quoted header value: a name
    // with a quote or a line break must not end the value or start a header line of its own, and
    // a backslash must not escape the closing quote.
    static void addHeaderFileName(QByteArray *value, QStringView name);
    void notFound();
    // Stores the uploaded file of the current POST into the share's folder `folder` (a request
    // path); a name that is taken, a link among them, is left alone. The file takes its name
    // only when the body has come in whole, up to its closing boundary.
    void saveFileTo(const ShareRoot &share, const QString &folder);

public slots:
    void bodySaved(Channel::SaveResult result) override;

protected:
    // What a shared file that is a folder gets, found when it was opened to be sent: a folder
    // has no bytes to send.
    virtual void sendFolder(const QString &path);
    // A short HTML page as the whole answer.
    void sendPage(const char *status, const QByteArray &page);
    // An upload that saveFileTo() began has ended with `result`: nothing more to do here.
    virtual void uploadEnded(UploadResult result);
    // Ends the upload with the channel's `result`: a complete one takes its name, any other
    // leaves nothing. The upload's result.
    UploadResult finishUpload(Channel::SaveResult result);

    Configuration *conf;
    // What an upload stores; made by the first one, as most replies store none.
    std::unique_ptr<PartFile> upload;
    QByteArray uploadName; // the name it takes when complete

private:
    // `validated`: with the file's validators, and answering the request's conditions on them.
    void send(const QString &path, bool shared, bool validated);
    // The answer for a file that is not there, or not there for clients.
    void missing(const QString &path);
    // No descriptor is left for the file: the client is asked to come back, and the connection
    // closes, which gives one back.
    void descriptorsShort();

};

#endif
