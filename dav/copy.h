#ifndef COPY_H
#define COPY_H

#include "dav.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

// Copies a file, or a folder with its whole tree (hidden entries included), to the Destination.
// A folder copy answers "207 Multi-Status" with one response element per file: its URL at the
// destination and the outcome of its copy.
class Copy : public Dav
{
public:
    explicit Copy(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

    // Copies `source` into the folder `destinationDir` under its own name and reports it.
    void copyFile(const QFileInfo &source, const QFileInfo &destinationDir);
    // Copies the folder `source` with its tree to `destination`, creating that as needed.
    void copyDir(const QFileInfo &source, const QFileInfo &destination);

private:
    enum Outcome { Copied, NotOverwritten, Failed };
    // Copies one file to the path `to`, replacing a file there when overwriting is allowed.
    Outcome copyOne(const QFileInfo &source, const QString &to);

    QByteArray document;
    bool overwrite = true;
    QDir rootDir; // the share, for the hrefs of a folder copy
    QByteArray server;
};

#endif
