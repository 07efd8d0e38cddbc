// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SHAREDTREE_H
#define SHAREDTREE_H

#include "serveprocess.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

class Configuration;

// A folder tree that a tarvolin-serve of the test's own shares, with a HOME of its own.
class SharedTree
{
public:
    SharedTree();

    // The local path of `relative` inside the shared folder.
    QString path(const QString &relative = QString()) const;
    // Writes `data` to `relative`, creating its folders.
    bool write(const QString &relative, const QByteArray &data) const;
    bool makeFolder(const QString &relative) const;
    // Sets the modification time of a file or folder.
    static bool setTime(const QString &localPath, const QDateTime &time);
    QByteArray read(const QString &relative) const;

    // Writes `profile` as the global profile and starts sharing the folder.
    bool start(Configuration &profile);
    QString url() const { return serve.url() + QLatin1Char('/'); }
    quint16 port() const { return serve.port(); }

private:
    QTemporaryDir temp;
    ServeProcess serve;
};

// The bare answer of the Java client's protocol: a PROPFIND with the User-Agent "mc", read
// until the server closes the connection.
QByteArray clientProtocolAnswer(quint16 port, const QByteArray &target);

#endif
