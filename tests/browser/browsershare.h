// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef BROWSERSHARE_H
#define BROWSERSHARE_H

#include "serveprocess.h"

#include <QByteArray>
#include <QList>
#include <QTemporaryDir>

class Configuration;

// One answer as the server wrote it.
struct Answer
{
    QByteArray status;          // e.g. "200 OK"; empty when no answer came
    QList<QByteArray> headers;  // the header lines without CR LF
    QByteArray body;

    // The value of the first header line called `name`, or a null array.
    QByteArray header(const QByteArray &name) const;
};

// A tarvolin-serve of the test's own sharing a temporary folder, and a browser's side of it:
// every request carries the session cookie the server gave, as a browser's requests do.
class BrowserShare
{
public:
    BrowserShare();

    // Writes `profile` as the global profile, starts sharing share() and opens the root once, as a
    // browser does, so later requests carry a session cookie; false when it did not start.
    bool start(Configuration &profile);
    // A profile with the browser switches as given; everything else as a first run has it.
    static void setSwitches(Configuration &profile, bool thumbnails, bool deleting, bool upload, bool folders = true);

    QString share() const { return temp.path() + QStringLiteral("/share"); }
    QString outside() const { return temp.path() + QStringLiteral("/outside"); }
    QString home() const { return temp.path() + QStringLiteral("/home"); }

    Answer get(const QByteArray &target);
    Answer post(const QByteArray &target, const QByteArray &form);
    // A multipart form of one file field, as the upload page sends it.
    Answer upload(const QByteArray &target, const QByteArray &fileName, const QByteArray &data);
    // Further requests come from a browser that has no cookie yet.
    void forgetSession() { cookie.clear(); }
    // Stops the server with SIGTERM; its exit status, -1 when it did not end in time.
    int stop() { return serve.stop(); }
    // GETs `target` until the answer is "200 OK"; bounded.
    Answer getWhenReady(const QByteArray &target);

private:
    Answer exchange(const QByteArray &method, const QByteArray &target, const QByteArray &extra,
                    const QByteArray &body);

    QTemporaryDir temp;
    ServeProcess serve;
    QByteArray cookie;
};

// Creates `paths` below `base`: names ending in "/" are folders, others files of `size` bytes.
bool makeFiles(const QString &base, const QStringList &paths, int size = 10);

#endif
