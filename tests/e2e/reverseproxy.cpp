// SPDX-License-Identifier: GPL-3.0-or-later
#include "reverseproxy.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <signal.h>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost) ? probe.serverPort() : 0;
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
    if (nginx.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(nginx.processId()), SIGTERM);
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
    listenPort = freePort();
    const QString dir = prefix.path();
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
    file.close();
    nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    nginx.start(program, {QStringLiteral("-p"), dir, QStringLiteral("-e"), dir + QStringLiteral("/error.log"),
                          QStringLiteral("-c"), file.fileName()});
    if (!nginx.waitForStarted(10000))
        return false;
    return QTest::qWaitFor(
        [this] {
            if (nginx.state() != QProcess::Running)
                return true;
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, listenPort);
            return probe.waitForConnected(200);
        },
        10000)
        && nginx.state() == QProcess::Running;
}

QString ReverseProxy::url(const QString &path) const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(listenPort) + path;
}

QByteArray ReverseProxy::errors() const
{
    QFile log(prefix.path() + QStringLiteral("/error.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}
