#ifndef COPY_H
#define COPY_H

#include "dav.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QString>

// Copies a file, or a folder with its whole tree (hidden entries included), to the Destination.
// A folder copy answers "207 Multi-Status" with one response element per file: its URL at the
// destination and the outcome of its copy. Replacing a file takes the right to delete as well.
class Copy : public Dav
{
public:
    explicit Copy(HTTP_Request *request);

    using Response::reply;
    void reply(QFileInfo *root, Configuration *profile) override;

    // Copies `source` into the share's folder `destinationDir` (a request path) under its own
    // name and reports it.
    void copyFile(const QFileInfo &source, const ShareRoot::Folder &destinationDir, const QString &destinationPath);
    // Copies the folder `source` with its tree to the request path `destination`, creating that as needed.
    void copyDir(const QFileInfo &source, const QString &destination);

private:
    enum Outcome { Copied, NotOverwritten, Failed };
    // Copies one file to `name` in `folder`, replacing a file there when overwriting is allowed.
    Outcome copyOne(const QFileInfo &source, const ShareRoot::Folder &folder, const QByteArray &name);

    QByteArray document;
    bool overwrite = true;
    const ShareRoot *files = nullptr; // the share, while a copy runs
    PrivateFiles privateFiles;
    QByteArray server;
};

#endif
