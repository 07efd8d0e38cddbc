// SPDX-License-Identifier: GPL-3.0-or-later
#include "reverseproxy.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>

#include <signal.h>

namespace {

// Runs nginx on a loopback port in front of an upstream server, with its configuration, logs and
// temporary files in one private folder. start() tries up to five ports: for each,
// listenOnFreePort() writes the configuration, launches nginx and waits until that very process
// holds the port, and stop() clears a failed try away. The port comes from a probe that is closed
// again at once, so it is free only at that moment, and is 0 if the probe could not listen.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
}

// Whether process `pid` holds the listening socket of 127.0.0.1:`port`. A probe's connection would
// also reach another program that took the port between its choice and nginx's bind, while nginx
// retries the bind for a while before it gives up.
bool listensOn(qint64 pid, quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    QByteArray inode;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Field 1 is the local address, 3 the state, where 0A means listening, and 9 the inode.
        // The size check skips the empty last line.
        if (fields.size() > 9 && fields.at(1) == local && fields.at(3) == "0A")
            inode = fields.at(9);
    }
    if (inode.isEmpty())
        return false;
    const QString socket = QStringLiteral("socket:[%1]").arg(QString::fromLatin1(inode));
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // These links point to no real file, so they are listed only with QDir::System. Qt puts the
    // folder's path before the target, hence the comparison of the end alone.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System))
        if (QFile::symLinkTarget(fds.filePath(fd)).endsWith(socket))
            return true;
    return false;
}

QString executable()
{
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    return onPath.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin")})
                            : onPath;
}

}

ReverseProxy::~ReverseProxy()
{
    stop();
}

void ReverseProxy::stop()
{
    // Without a process the id is 0, and kill() with 0 would signal the test's own process group.
    if (nginx.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(nginx.processId()), SIGTERM);
    // Waiting for the end matters because start() launches the same QProcess again; nginx gets
    // five seconds to leave by itself before it is killed.
    if (!nginx.waitForFinished(5000)) {
        nginx.kill();
        nginx.waitForFinished(5000);
    }
}

bool ReverseProxy::start(quint16 upstreamPort)
{
    const QString program = executable();
    if (program.isEmpty() || !prefix.isValid())
        return false;
    // A port chosen free may be taken by another test before nginx binds it: then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (listenOnFreePort(program, upstreamPort))
            return true;
        stop();
    }
    return false;
}

bool ReverseProxy::listenOnFreePort(const QString &program, quint16 upstreamPort)
{
    listenPort = freePort();
    const QString dir = prefix.path();
    // Without daemon and master process, nginx stays the one process QProcess started, whose id
    // listensOn() checks. Keeping upstream connections open needs HTTP/1.1 and an empty Connection
    // header, and a body size of 0 lifts the limit on uploads.
    const QByteArray config = "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "pid " + dir.toUtf8() + "/nginx.pid;\n"
        "error_log " + dir.toUtf8() + "/error.log warn;\n"
        "events { worker_connections 512; }\n"
        "http {\n"
        "  access_log off;\n"
        "  client_body_temp_path " + dir.toUtf8() + "/body;\n"
        "  proxy_temp_path " + dir.toUtf8() + "/proxy;\n"
        "  fastcgi_temp_path " + dir.toUtf8() + "/fastcgi;\n"
        "  uwsgi_temp_path " + dir.toUtf8() + "/uwsgi;\n"
        "  scgi_temp_path " + dir.toUtf8() + "/scgi;\n"
        "  client_max_body_size 0;\n"
        "  upstream share { server 127.0.0.1:" + QByteArray::number(upstreamPort) + "; keepalive 1; }\n"
        "  server {\n"
        "    listen 127.0.0.1:" + QByteArray::number(listenPort) + ";\n"
        "    location / {\n"
        "      proxy_pass http://share;\n"
        "      proxy_http_version 1.1;\n"
        "      proxy_set_header Connection \"\";\n"
        "      proxy_set_header Host $http_host;\n"
        "      proxy_set_header X-Forwarded-For $proxy_add_x_forwarded_for;\n"
        "    }\n"
        "  }\n"
        "}\n";
    QFile file(dir + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config) != config.size())
        return false;
    // Closing writes out what is still buffered, which nginx is about to read.
    file.close();
    nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    nginx.start(program, {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                          QStringLiteral("-c"), file.fileName()});
    if (!nginx.waitForStarted(10000))
        return false;
    // The wait also ends when nginx exits, for instance because the port was taken, so a failed
    // try need not use up the ten seconds; the state then tells the two cases apart.
    return QTest::qWaitFor(
        [this] { return nginx.state() != QProcess::Running || listensOn(nginx.processId(), listenPort); }, 10000)
        && nginx.state() == QProcess::Running;
}

QString ReverseProxy::url(const QString &path) const
{
    // `path` follows the port directly, so it has to begin with a slash.
    return QStringLiteral("http://127.0.0.1:") + QString::number(listenPort) + path;
}

QByteArray ReverseProxy::errors() const
{
    // All tries share this log, so it can also hold messages from ports that failed before the
    // last one.
    QFile log(prefix.path() + QStringLiteral("/error.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
