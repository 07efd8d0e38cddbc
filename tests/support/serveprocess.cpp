// SPDX-License-Identifier: GPL-3.0-or-later
#include "serveprocess.h"

#include "config/configuration.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <csignal>

ServeProcess::ServeProcess(const QString &home)
    : home(home)
{
    // Made here so that writeProfile() can save before the process has run.
    QDir().mkpath(home + QStringLiteral("/.tarvolin"));
    // The child gets the test's environment with HOME replaced, so other variables still reach it.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    proc.setProcessEnvironment(env);
    // With both streams in one, start() finds the address whichever stream it is printed on.
    proc.setProcessChannelMode(QProcess::MergedChannels);
}

ServeProcess::~ServeProcess()
{
    stop();
}

bool ServeProcess::writeProfile(Configuration &profile, const QString &name) const
{
    // Changes the caller's profile too: its file name stays set to this path.
    profile.file.setFileName(home + QStringLiteral("/.tarvolin/")
                             + (name.isEmpty() ? QStringLiteral("Global.conf") : name + QStringLiteral(".cnf")));
    return profile.save();
}

bool ServeProcess::start(const QString &path, const QStringList &arguments)
{
    printed.clear(); // a restart says anew where it listens
    // Port 0 lets the system pick a free one, which start() then reads from the output.
    proc.start(qEnvironmentVariable("TARVOLIN_SERVE"),
               QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                           QStringLiteral("0")}
                   + arguments + QStringList{path});
    if (!proc.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("(https?)://127\\.0\\.0\\.1:(\\d+)/"));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        // Matches the whole text so far, since a line can arrive in pieces. The pattern's closing
        // "/" keeps a port cut after "401" from being taken for the full number.
        const QRegularExpressionMatch m = listening.match(QString::fromUtf8(output()));
        if (m.hasMatch()) {
            listenPort = quint16(m.captured(2).toUInt());
            baseUrl = m.captured(1) + QStringLiteral("://127.0.0.1:") + m.captured(2);
            return true;
        }
        // A server that gives up early ends the wait now and not after 20 seconds.
        if (proc.state() == QProcess::NotRunning)
            return false;
        proc.waitForReadyRead(100);
    }
    return false;
}

int ServeProcess::stop()
{
    // An ended process yields its own result, so the destructor may call stop() after a test did.
    if (proc.state() == QProcess::NotRunning)
        return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
    ::kill(pid_t(proc.processId()), SIGTERM);
    if (!proc.waitForFinished(10000)) {
        proc.kill();
        proc.waitForFinished(5000);
        return -1;
    }
    return proc.exitStatus() == QProcess::NormalExit ? proc.exitCode() : -1;
}

QByteArray ServeProcess::output()
{
    // readAll() empties the process's buffer, so the text is gathered here.
    printed += proc.readAll();
    return printed;
}

CurlResult curl(const QStringList &arguments, int timeoutMs)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(QString::fromLatin1(var));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"),
                                                QString::number(timeoutMs / 1000)}
                                        + arguments);
    CurlResult result;
    // Five seconds beyond curl's own limit, so curl normally ends first and reports its exit code;
    // a killed run keeps -1.
    if (!p.waitForFinished(timeoutMs + 5000)) {
        p.kill();
        p.waitForFinished();
        return result;
    }
    result.exitCode = p.exitCode();
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    return result;
}
