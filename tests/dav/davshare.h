// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DAVSHARE_H
#define DAVSHARE_H

#include "rawhttp.h"
#include "serveprocess.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class Configuration;

// A tarvolin-serve of the test's own sharing a temporary folder that the test fills, under a
// profile the test writes. Requests go over a loopback connection of their own, byte for byte.
class DavShare
{
public:
    DavShare();

    // Writes `profile` as the global profile and starts sharing; `environment` joins the server's,
    // `arguments` go on its command line.
    bool start(Configuration &profile, const QProcessEnvironment &environment = {}, const QStringList &arguments = {});

    // The local path of `relative` in the shared folder ("" is the folder itself).
    QString local(const QString &relative = QString()) const;
    // The folder that holds the share: what lies here but outside the share must stay untouched.
    QString outside() const { return temp.path(); }
    bool write(const QString &relative, const QByteArray &data) const;
    QByteArray read(const QString &relative) const;
    bool makeDir(const QString &relative) const;

    quint16 port() const { return serve.port(); }
    // The URL of the encoded path `path` on this server.
    QByteArray url(const QByteArray &path) const { return serve.url().toUtf8() + path; }

    // One request on a fresh connection: `target` as sent, each header a whole line without CR LF;
    // a Content-Length line is added when `body` is not null.
    RawAnswer request(const QByteArray &method, const QByteArray &target, const QByteArrayList &headers = {},
                      const QByteArray &body = QByteArray());
    // The request's bytes as request() sends them.
    QByteArray requestBytes(const QByteArray &method, const QByteArray &target, const QByteArrayList &headers = {},
                            const QByteArray &body = QByteArray()) const;

private:
    QTemporaryDir temp;
    ServeProcess serve;
};

// One response element of a multistatus document.
struct DavEntry
{
    QByteArray href;
    bool collection = false;
    QByteArray length;
    QByteArray modified;
    QByteArray status;
};

// A multistatus document as a client's XML reader sees it.
struct Multistatus
{
    bool wellFormed = false;
    QString rootName;      // qualified, e.g. "D:multistatus"
    QString rootNamespace; // "DAV:" in a valid answer
    QList<DavEntry> entries;

    QByteArrayList hrefs() const;
};

Multistatus parseMultistatus(const QByteArray &document);

// Removes everything in `folder`, hidden entries and links too (not what a link names).
void removeAllIn(const QString &folder);

// The hidden part files a PUT stores into before the upload is whole.
QStringList partFilesIn(const QString &folder);

#endif
