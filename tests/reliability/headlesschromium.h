// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HEADLESSCHROMIUM_H
#define HEADLESSCHROMIUM_H

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QTemporaryDir>

#include <functional>

// Debian's Chromium, headless, in a profile folder of its own, driven over the DevTools protocol
// on a pair of pipes (--remote-debugging-pipe): no port, no WebSocket, no downloaded browser.
// Killed by its PID when the object goes.
class HeadlessChromium : public QObject
{
    Q_OBJECT
public:
    HeadlessChromium();
    ~HeadlessChromium() override;

    // False when Chromium is missing or did not answer.
    bool start();
    // Sends a command to the browser; its id.
    int send(const QString &method, const QJsonObject &params = {});
    // The first message received that `accepted` takes (an answer or an event), waiting up to
    // the time for it; empty when none came.
    QJsonObject waitFor(const std::function<bool(const QJsonObject &)> &accepted, int timeoutMs = 20000);
    // The answer to command `id`.
    QJsonObject answerTo(int id, int timeoutMs = 20000);
    QString profileFolder() const { return profile.path(); }
    QByteArray output() { return process.readAll(); }

private:
    void readMessages();

    // A QProcess whose child gets the two pipes as descriptors 3 (commands) and 4 (messages).
    class PipedProcess : public QProcess
    {
    public:
        PipedProcess();
        int commandsRead = -1;
        int messagesWrite = -1;

    private:
        // In the child, between fork and exec.
        void placePipes();
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
        void setupChildProcess() override { placePipes(); }
#endif
    };

    QTemporaryDir profile;
    PipedProcess process;
    int commands = -1; // written by the test
    int messages = -1; // read by the test
    QSocketNotifier *notifier = nullptr;
    QByteArray incoming;
    QList<QJsonObject> received;
    int lastId = 0;
};

#endif
