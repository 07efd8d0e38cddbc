// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVEDSHARE_H
#define SERVEDSHARE_H

#include "rawhttp.h"
#include "serveprocess.h"

#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>

class Configuration;

// A tarvolin-serve of the test's own sharing one file, or a folder holding that file, of a
// temporary folder, under a profile the test writes.
class ServedShare
{
public:
    enum Kind { File, Folder };

    explicit ServedShare(Kind kind = File, qint64 fileSize = 3000);

    // Writes `profile` as the global profile and starts sharing; false when no URL was printed.
    bool start(Configuration &profile, const QStringList &arguments = {});

    // The server's URL of `path`, e.g. "http://127.0.0.1:40123/a".
    QString url(const QString &path = QStringLiteral("/")) const { return serve.url() + path; }
    quint16 port() const { return serve.port(); }
    ServeProcess &process() { return serve; }
    QByteArray output() { return serve.output(); }
    const QByteArray &fileData() const { return data; }
    QString folder() const { return temp.path(); } // for the test's own files, such as keys

private:
    QTemporaryDir temp;
    ServeProcess serve;
    QByteArray data;
    QString shared;
};

// Runs curl with `arguments` and splits what `curl -i` printed into the status line, header
// lines and body; empty when curl failed.
RawAnswer fetch(const QStringList &arguments);

// The installed login page, as the server must send it.
QByteArray loginPage();

#endif
