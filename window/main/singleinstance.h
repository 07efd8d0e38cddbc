// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SINGLEINSTANCE_H
#define SINGLEINSTANCE_H

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// Keeps one window per data directory. Two at once would harm each other: a start after a
// run that has not closed yet empties the thumbnails the other one serves, and whichever
// closes last overwrites the other's server list. The first start holds a lock file in the
// data directory and listens on a local socket in the user's runtime directory; a later start
// asks it there to bring its window to the front, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Outcome {
        Claimed,    // this is the only run: go on
        HandedOver, // another run has it and brought its window to the front
        Refused,    // another run has it but cannot be reached, or the lock cannot be made
    };

    // `dataDir` is the data directory (Configuration::ConfigDir), which must exist.
    explicit SingleInstance(const QString &dataDir, QObject *parent = nullptr);

    Outcome claim();
    // Why a start that did not claim ends, one line for the standard error.
    QString message() const { return refusal; }

    // How long a later start waits for the running one to answer.
    static constexpr int AnswerMs = 5000;

private:
    Outcome askTheRunningOne();
    void listen();
    static void bringToFront();

    QString lockPath;
    QLockFile lock;
    QString socketPath; // empty when the user has no runtime directory
    QLocalServer server;
    QString refusal;
};

#endif
