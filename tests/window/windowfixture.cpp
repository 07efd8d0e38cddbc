// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include "config/configuration.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

Profiles::Profiles()
{
    Configuration::ConfigDir = dir();
    auto *global = new Configuration;
    global->name = QStringLiteral("Default");
    global->file.setFileName(dir() + QLatin1String("Global.conf"));
    Configuration::confList = {global};
}

Profiles::~Profiles()
{
    // The list owns its profiles, including those returned by add(), so a test must not delete
    // them itself. This runs before the temporary directory member is destroyed.
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
}

Configuration *Profiles::global() const
{
    return Configuration::getGlobalConfig();
}

Configuration *Profiles::add(const QString &name)
{
    // Not the default port, which another test's server may hold.
    Configuration *profile = profileStore.create(name);
    profile->port = freePort();
    return profile;
}

QNetworkAddressEntry loopbackEntry(const QString &ip)
{
    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(ip));
    entry.setPrefixLength(8);
    entry.setBroadcast(QHostAddress(QStringLiteral("127.255.255.255")));
    return entry;
}

QByteArray getUntilClosed(const QHostAddress &ip, quint16 port, const QByteArray &path, const QByteArray &host)
{
    QTcpSocket socket;
    socket.connectToHost(ip, port);
    if (!QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::ConnectedState; }, 5000))
        return QByteArray();
    socket.write("GET " + path + " HTTP/1.1\r\nHost: " + (host.isEmpty() ? ip.toString().toLatin1() : host) + "\r\nConnection: close\r\n\r\n");
    QByteArray got;
    const bool closed = QTest::qWaitFor(
        [&] {
            got += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    // A server that keeps the connection open gave no whole answer.
    return closed ? got + socket.readAll() : QByteArray();
}

int freePort()
{
    // Above the kernel's range of ephemeral ports (32768-60999 by default), which every other
    // test's servers and clients draw from while this one runs: a port free now stays free
    // until the entry listens on it, where a port the kernel handed out and took back did not
    // (the entry's start then failed into a message box that nobody answers).
    constexpr int First = 61000;
    constexpr int Count = 65535 - First;
    const int start = QRandomGenerator::global()->bounded(Count);
    for (int i = 0; i < Count; ++i) {
        const int port = First + (start + i) % Count;
        QTcpServer probe;
        // Held on any address, loopback's own included, a port is taken here too.
        if (probe.listen(QHostAddress::LocalHost, quint16(port)))
            return port;
    }
    return 0;
}

FakeService::FakeService()
{
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString FakeService::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

void FakeService::serve(QTcpSocket *socket)
{
    const QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    const int end = head.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = head.left(end).split('\n');
    request.target = lines.value(0).split(' ').value(1);
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            request.userAgent = line.mid(11).trimmed();
    }
    requests.append(request);
    const QByteArray path = request.target.left(request.target.indexOf('?'));
    QByteArray body;
    for (auto it = bodies.cbegin(); it != bodies.cend(); ++it) {
        if (path.endsWith(it.key()))
            body = it.value();
    }
    QByteArray status = "200 OK";
    for (auto it = redirects.cbegin(); it != redirects.cend(); ++it) {
        if (path.endsWith(it.key()))
            status = "302 Found\r\nLocation: " + it.value();
    }
    socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nConnection: close\r\nContent-Length: "
                  + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void answerInput(const QString &text)
{
    // Call this before opening the dialog: exec() blocks the caller, but its nested event loop
    // still fires this timer. Polling goes on until a visible modal dialog with a line edit turns
    // up.
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, text] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        QLineEdit *edit = dialog ? dialog->findChild<QLineEdit *>() : nullptr;
        if (!edit || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        edit->setText(text);
        dialog->accept();
    });
    poll->start(20);
}
