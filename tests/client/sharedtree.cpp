// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedtree.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>

#include <fcntl.h>
#include <sys/stat.h>

// Holds a shared folder and the server's home side by side in one temporary directory, fills the
// folder with entries, and asks the running server for raw answers. temp has to stay declared
// before serve, because serve takes its home path from it. start() launches the server only once
// the profile is written.
SharedTree::SharedTree()
    : serve(temp.filePath(QStringLiteral("home")))
{
    QDir().mkpath(path());
}

QString SharedTree::path(const QString &relative) const
{
    const QString share = temp.filePath(QStringLiteral("share"));
    return relative.isEmpty() ? share : share + QLatin1Char('/') + relative;
}

bool SharedTree::write(const QString &relative, const QByteArray &data) const
{
    const QString local = path(relative);
    QDir().mkpath(QFileInfo(local).path());
    QFile file(local);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool SharedTree::makeFolder(const QString &relative) const
{
    return QDir().mkpath(path(relative));
}

// Takes a full local path, sets access and modification time to whole seconds, and on a symbolic
// link changes the link itself.
bool SharedTree::setTime(const QString &localPath, const QDateTime &time)
{
    const timespec when{time_t(time.toSecsSinceEpoch()), 0};
    const timespec both[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(localPath).constData(), both, AT_SYMLINK_NOFOLLOW) == 0;
}

// A file that can't be opened reads as empty too.
QByteArray SharedTree::read(const QString &relative) const
{
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool SharedTree::start(Configuration &profile)
{
    return serve.writeProfile(profile) && serve.start(path());
}

QByteArray clientProtocolAnswer(quint16 port, const QByteArray &target)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(10000))
        return "(no connection)";
    socket.write("PROPFIND " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: mc\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // On timeout the part received so far is returned.
    QDeadlineTimer deadline(20000);
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answer += socket.readAll();
    }
    // Picks up bytes that arrived together with the close.
    return answer + socket.readAll();
}
