// SPDX-License-Identifier: GPL-3.0-or-later
#include "singleinstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLocalSocket>
#include <QMainWindow>
#include <QStandardPaths>
#include <QSysInfo>

namespace {

// The runtime directory belongs to the user alone (0700) and is emptied at logout, so no stale
// socket of another session lies there. The name follows the data directory, so runs of the
// same user with another HOME (a test, a second profile set) keep out of each other's way, and
// stays short, as a socket's path must.
QString socketPathFor(const QString &dataDir)
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return QString();
    const QByteArray key = QCryptographicHash::hash(QFile::encodeName(dataDir), QCryptographicHash::Sha256).toHex();
    return runtime + QLatin1String("/tarvolin-") + QLatin1String(key.left(16)) + QLatin1String(".socket");
}

// The running one's answer once its window is in front.
constexpr char Raised[] = "raised\n";
constexpr qint64 RaisedSize = sizeof(Raised) - 1;

}

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent)
    , lockPath(dataDir + QLatin1String("window.lock"))
    , lock(lockPath)
    , socketPath(socketPathFor(dataDir))
{
    // Only a run that has gone makes the lock stale, never its age: a window stays for weeks.
    lock.setStaleLockTime(0);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server.nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            bringToFront();
            peer->write(Raised, RaisedSize);
            peer->disconnectFromServer();
        }
    });
}

SingleInstance::Outcome SingleInstance::claim()
{
    if (lock.tryLock(0)) {
        listen();
        return Claimed;
    }
    if (lock.error() != QLockFile::LockFailedError) {
        refusal = QStringLiteral("tarvolin: cannot make the lock file %1, so another window might run on the "
                                 "same files; make the folder writable.")
                      .arg(lockPath);
        return Refused;
    }
    return askTheRunningOne();
}

SingleInstance::Outcome SingleInstance::askTheRunningOne()
{
    qint64 pid = 0;
    QString host;
    QString application;
    lock.getLockInfo(&pid, &host, &application);
    const QString running = host.isEmpty() || host == QSysInfo::machineHostName()
        ? QStringLiteral("process %1").arg(pid)
        : QStringLiteral("process %1 on %2").arg(pid).arg(host);

    if (socketPath.isEmpty()) {
        refusal = QStringLiteral("tarvolin: already running (%1); without a runtime directory of the user "
                                 "(XDG_RUNTIME_DIR) its window cannot be asked to come to the front.")
                      .arg(running);
        return Refused;
    }
    QLocalSocket first;
    first.connectToServer(socketPath);
    if (first.waitForConnected(AnswerMs)) {
        while (first.bytesAvailable() < RaisedSize && first.waitForReadyRead(AnswerMs)) {
        }
    }
    if (first.read(RaisedSize) == Raised) {
        refusal = QStringLiteral("tarvolin: already running (%1); its window is brought to the front.").arg(running);
        return HandedOver;
    }
    refusal = QStringLiteral("tarvolin: already running (%1), but it does not answer; end it before starting "
                             "another.")
                  .arg(running);
    return Refused;
}

void SingleInstance::listen()
{
    if (socketPath.isEmpty())
        return;
    // Left by a run that crashed; the lock says that no run uses it.
    QLocalServer::removeServer(socketPath);
    server.listen(socketPath);
}

void SingleInstance::bringToFront()
{
    // A box the window waits on (the terms, a question) stands in front of it.
    QWidget *front = QApplication::activeModalWidget();
    if (!front) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        for (QWidget *window : windows) {
            if (qobject_cast<QMainWindow *>(window) && window->isVisible())
                front = window;
        }
    }
    if (!front)
        return;
    front->setWindowState(front->windowState() & ~Qt::WindowMinimized);
    front->raise();
    front->activateWindow();
}
