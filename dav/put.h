#ifndef PUT_H
#define PUT_H

#include "dav.h"

#include <QFile>
#include <QString>

// Stores a request body as a new file. Only the Java client ("mc") may replace an existing one.
// The body goes into a hidden part file beside the target, which takes the target's name only
// when the body is complete: a broken upload leaves neither a partial file nor a damaged old one.
class Put : public Dav
{
public:
    explicit Put(HTTP_Request *request);
    ~Put() override;

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;
    // The end of the upload, with the channel's save result.
    void reply(int code) override;

private:
    // Gives the stored part file the target's name; the status to answer.
    const char *commit();

    QFile file;        // the part file being stored
    QString finalPath; // the name it takes when complete
    bool replacing = false;
};

#endif
