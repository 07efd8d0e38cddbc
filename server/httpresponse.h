#ifndef HTTPRESPONSE_H
#define HTTPRESPONSE_H

#include "response.h"

#include <QFile>

// Sends a file of the device (whole or one byte range) and stores a file a browser uploads.
class HTTP_Response : public Response
{
    Q_OBJECT
public:
    // Results of an upload, delivered to reply(int).
    enum UploadResult {
        Stored = 0, CannotCreate = 1, NetworkError = 2, WriteError = 3, NoFileName = 4, NameTaken = 5,
        NoClosingBoundary = 6
    };

    HTTP_Response(Configuration *conf, HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root) override;
    void sendFile(const QString &path) override;

    static QByteArray getContentType(const QString &suffix);
    void notFound(const QByteArray &file);
    void saveFileTo(const QString &dir);

public slots:
    void reply(int code) override;

protected:
    // A short HTML page as the whole answer.
    void sendPage(const char *status, const QByteArray &page);

    Configuration *conf;
    QFile file;
    bool uploading = false; // `file` was created by the upload being stored
};

#endif
