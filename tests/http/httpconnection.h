// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HTTPCONNECTION_H
#define HTTPCONNECTION_H

#include "server/sessiontable.h"
#include "server/request.h"
#include "server/reply.h"

#include <QByteArrayList>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <functional>

namespace HttpTest {

constexpr int WaitMs = 10000;

// Runs the event loop until `done` holds (true) or the time is up (false). Unlike
// QTest::qWaitFor it sleeps only while no event is due, so long exchange series stay fast.
template <class Done>
bool waitUntil(Done done, int timeoutMs = WaitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, int(qMin<qint64>(left, 50)));
    }
    return true;
}

// Hands the accepted descriptor to the request's channel, as the server's worker does.
class Acceptor : public QTcpServer
{
public:
    explicit Acceptor(Request &request) : request(request) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        request.socket.streamSocket().setSocketDescriptor(descriptor);
        request.socket.setKeepAlive(true);
    }

private:
    Request &request;
};

// One loopback connection: a Request on the accepting side, a plain client on the other.
// Every header the channel announces is parsed with start(), then the reply under test runs
// (a bare "200 OK" without body when none is set). When start() refuses the request line the
// connection is closed, as the worker does.
class Loopback
{
public:
    using Handler = std::function<void(Request &)>;

    // `table` is the server's session table; a table of the connection's own when null.
    explicit Loopback(SessionTable *table = nullptr)
    {
        request.clients = table ? table : &ownTable;
        QObject::connect(&request.socket, &Channel::headerReady, &request.socket, [this] { onHeader(); });
        QObject::connect(&client, &QTcpSocket::readyRead, &client, [this] { received += client.readAll(); });
    }

    bool open()
    {
        if (!acceptor.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress::LocalHost, acceptor.serverPort());
        return waitUntil([this] {
            return client.state() == QAbstractSocket::ConnectedState
                && request.socket.streamSocket().state() == StreamSocket::Connected;
        }, WaitMs);
    }

    void send(const QByteArray &bytes)
    {
        client.write(bytes);
        client.flush();
    }

    bool waitForBytes(int n)
    {
        return waitUntil([&] { return received.size() >= n; }, WaitMs);
    }

    bool waitForAnnounced(int n)
    {
        return waitUntil([&] { return announced >= n; }, WaitMs);
    }

    // Answers without body: each ends with the blank line of its header.
    bool waitForBodilessAnswers(int n)
    {
        return waitUntil([&] { return received.count("\r\n\r\n") >= n; }, WaitMs);
    }

    bool waitForClose()
    {
        return waitUntil([this] { return client.state() == QAbstractSocket::UnconnectedState; }, WaitMs);
    }

    // Sends a request whose answer has no body and waits for that answer.
    bool exchange(const QByteArray &bytes)
    {
        const int before = received.count("\r\n\r\n");
        send(bytes);
        return waitForBodilessAnswers(before + 1);
    }

    SessionTable ownTable;
    Handler reply;
    Request request;
    Acceptor acceptor{request};
    QTcpSocket client;
    QByteArray received;
    int announced = 0;
    QList<bool> started;

private:
    void onHeader()
    {
        ++announced;
        const bool ok = request.start();
        started << ok;
        if (!ok) {
            request.socket.setKeepAlive(false);
            request.end();
            return;
        }
        if (reply) {
            reply(request);
            return;
        }
        if (!plain)
            plain = new Reply(&request); // a child of the channel
        plain->sendHeader("200 OK", 0);
    }

    Reply *plain = nullptr;
};

// One answer as the client received it.
struct Answer
{
    QByteArray header; // status line to the blank line, both included
    QByteArray body;

    QByteArray statusLine() const { return header.left(header.indexOf("\r\n")); }
    QByteArrayList lines() const
    {
        QByteArrayList all = header.split('\n');
        for (QByteArray &line : all)
            line.chop(line.endsWith('\r') ? 1 : 0);
        while (!all.isEmpty() && all.last().isEmpty())
            all.removeLast();
        return all;
    }
    // The value of the first header line named `name`; null when there is none.
    QByteArray field(const QByteArray &name) const
    {
        const QByteArray prefix = name + ": ";
        for (const QByteArray &line : lines()) {
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
        return QByteArray();
    }
};

// Splits a received stream into answers, each body as long as its Content-Length says.
// An incomplete last answer is left out.
inline QList<Answer> answersIn(const QByteArray &stream)
{
    QList<Answer> answers;
    int at = 0;
    while (at < stream.size()) {
        const int blank = stream.indexOf("\r\n\r\n", at);
        if (blank < 0)
            break;
        Answer answer;
        answer.header = stream.mid(at, blank + 4 - at);
        const qint64 length = answer.field("Content-Length").toLongLong();
        if (blank + 4 + length > stream.size())
            break;
        answer.body = stream.mid(blank + 4, int(length));
        answers << answer;
        at = blank + 4 + int(length);
    }
    return answers;
}

}

#endif
