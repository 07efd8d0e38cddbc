// SPDX-License-Identifier: GPL-3.0-or-later
#include "headlesschromium.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

// Moves `fd` to `target` in the child, where it must stay open across exec.
void placeDescriptor(int fd, int target)
{
    if (fd == target)
        ::fcntl(fd, F_SETFD, 0);
    else
        ::dup2(fd, target);
}

}

HeadlessChromium::HeadlessChromium() = default;

HeadlessChromium::~HeadlessChromium()
{
    // Closed as a user closes it, the browser ends its helper processes too before its profile goes.
    if (process.state() != QProcess::NotRunning && commands >= 0) {
        send(QStringLiteral("Browser.close"));
        process.waitForFinished(10000);
    }
    if (process.state() != QProcess::NotRunning) {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
    for (int fd : {commands, messages, process.commandsRead, process.messagesWrite}) {
        if (fd >= 0)
            ::close(fd);
    }
}

HeadlessChromium::PipedProcess::PipedProcess()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Qt 6 hands the child over through a function instead of a virtual one.
    setChildProcessModifier([this] { placePipes(); });
#endif
}

void HeadlessChromium::PipedProcess::placePipes()
{
    // Descriptor 4 is taken away first, in case the pipe to go to 3 has it.
    const int messagesCopy = ::fcntl(messagesWrite, F_DUPFD_CLOEXEC, 10);
    placeDescriptor(commandsRead, 3);
    placeDescriptor(messagesCopy, 4);
}

bool HeadlessChromium::start()
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    int toBrowser[2];
    int fromBrowser[2];
    if (program.isEmpty() || !profile.isValid() || ::pipe2(toBrowser, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(fromBrowser, O_CLOEXEC) != 0) {
        ::close(toBrowser[0]);
        ::close(toBrowser[1]);
        return false;
    }
    process.commandsRead = toBrowser[0];
    commands = toBrowser[1];
    messages = fromBrowser[0];
    process.messagesWrite = fromBrowser[1];
    ::fcntl(messages, F_SETFL, O_NONBLOCK);
    notifier = new QSocketNotifier(messages, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &HeadlessChromium::readMessages);

    process.setProcessChannelMode(QProcess::MergedChannels);
    // As root (CI) Chromium's sandbox cannot start; the pages it opens are the test's own.
    process.start(program, {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                            QStringLiteral("--no-first-run"), QStringLiteral("--no-default-browser-check"),
                            QStringLiteral("--disable-background-networking"), QStringLiteral("--ignore-certificate-errors"),
                            QStringLiteral("--remote-debugging-pipe"),
                            QStringLiteral("--user-data-dir=") + profile.filePath(QStringLiteral("profile")),
                            QStringLiteral("about:blank")});
    if (!process.waitForStarted(10000))
        return false;
    // The child has its copies; the browser's end of a pipe must not stay open here, or its
    // exit would never show as the end of the messages.
    ::close(process.commandsRead);
    ::close(process.messagesWrite);
    process.commandsRead = process.messagesWrite = -1;
    return !answerTo(send(QStringLiteral("Browser.getVersion"))).isEmpty();
}

int HeadlessChromium::send(const QString &method, const QJsonObject &params)
{
    const QJsonObject command{{QStringLiteral("id"), ++lastId}, {QStringLiteral("method"), method},
                              {QStringLiteral("params"), params}};
    const QByteArray bytes = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\0';
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(commands, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
    return lastId;
}

void HeadlessChromium::readMessages()
{
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(messages, buffer, sizeof buffer)) > 0)
        incoming.append(buffer, int(n));
    if (n == 0)
        notifier->setEnabled(false); // the browser has gone
    for (int end = incoming.indexOf('\0'); end >= 0; end = incoming.indexOf('\0')) {
        received.append(QJsonDocument::fromJson(incoming.left(end)).object());
        incoming.remove(0, end + 1);
    }
}

QJsonObject HeadlessChromium::waitFor(const std::function<bool(const QJsonObject &)> &accepted, int timeoutMs)
{
    QJsonObject found;
    [[maybe_unused]] const bool came = QTest::qWaitFor(
        [&] {
            for (int i = 0; i < received.size(); ++i) {
                if (accepted(received.at(i))) {
                    found = received.takeAt(i);
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
    return found;
}

QJsonObject HeadlessChromium::answerTo(int id, int timeoutMs)
{
    return waitFor([id](const QJsonObject &m) { return m.value(QStringLiteral("id")).toInt() == id; }, timeoutMs);
}
