// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HOSTILESHARE_H
#define HOSTILESHARE_H

#include "rawhttp.h"
#include "serveprocess.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

class Configuration;

// A tarvolin-serve of the test's own (--verbose) sharing share/ of a temporary folder that also
// holds what no request may reach: outside/ with a sentinel file, and linked/, which a link in
// the share names. The share holds a.txt, sub/b.txt, the link "linked" and a dangling link whose
// target would lie in outside/.
class HostileShare
{
public:
    // The sentinel's content: no answer may ever carry it.
    static const QByteArray Sentinel;
    // The name of a file only outside/ holds: an answer naming it listed outside the share.
    static const QByteArray OutsideName;

    HostileShare();

    bool start(Configuration &profile);
    quint16 port() const { return serve.port(); }
    QString shareFolder() const { return temp.filePath(QStringLiteral("share")); }
    QByteArray output() { return serve.output(); }
    bool running() { return serve.process().state() == QProcess::Running; }

    // Puts the share's files back as they were at the start.
    void reset();
    // Sends `request` on a fresh connection; everything received until the server closes or has
    // been quiet a moment after a whole answer.
    QByteArray exchange(const QByteArray &request);
    // Empty when everything outside the share is as it was and nothing of it was copied in;
    // else what changed.
    QString escaped() const;

private:
    QTemporaryDir temp;
    ServeProcess serve;
    QDateTime sentinelTime;
};

#endif
