// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONNECTION_H
#define CONNECTION_H

#include "answeredrequest.h"
#include "authentication.h"
#include "request.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>


class Configuration;
class Reply;
class ServerContext;

// The worker of one connection: parses each request its channel collects, authenticates it,
// and hands it to the reply its method calls for.
class Connection : public QObject
{
    Q_OBJECT
public:
    // A connection of the server whose shared state is `context`.
    explicit Connection(ServerContext &context, QObject *parent = nullptr);
    ~Connection() override;

    // Serves the accepted socket `descriptor`, of a connection from `peer`.
    void open(qintptr descriptor, const QHostAddress &peer);
    // Cuts the connection now; a body being stored is discarded by its saver.
    void abort() { request.socket.abort(); }

    // The authentication decision; Checking: a password is being checked, and the request goes
    // on (or is refused) when the outcome comes.
    using Access = Authentication::Access;
    Access accept();
    // Whether the current reply has the object name `code` (then it serves the next request
    // too); a reply of another code is let go.
    bool checkResponse(QLatin1String code);
    void end();
    // Takes no request after the one under way, and closes once it is answered.
    void finish();
    bool isFinishing() const { return finishing; }

    Request request;

signals:
    // The connection is going: emitted as it is destroyed, `peer` as the server counts it.
    void gone(const QHostAddress &peer);

public slots:
    void readyRead();

private:
    // A POST's action fields are those of its form body, never of its URL's query.
    void takeFormFields();
    // Whether the method is one a browser shows a page for (and so can show the login page).
    bool isPageRequest() const;
    // Whether the request is for the web app's data (its JSON interface, a zip or a resumable
    // upload), not a page.
    bool isAppData() const;
    // Hands the request to the reply of its method.
    void serve();
    void refuse();
    // An answer without body after which the connection closes.
    void refuseAndClose(const char *status);
    // The current reply when its code is `code`, else a new one made by `make`; of the class
    // `make` makes, which every reply of that code is.
    template <class Make>
    auto replyFor(const char *code, Make make) -> decltype(make());
    // Makes `reply` the current reply.
    Reply *adopt(Reply *reply);

    // Reports the answered request, whose answer had the status code `status` (0: none, and
    // nothing is reported) and `bodySent` bytes of body.
    void report(int status, qint64 bodySent);

    ServerContext &context;
    QHostAddress peerAddress; // as the server counts its connections
    // The share as the request under way is served from: the server may be given another one
    // meanwhile.
    QFileInfo shareInfo;
    QPointer<Reply> response;
    AnsweredRequest current{};
    QString peer;
    QByteArray acceptedHost; // the Host field this connection's last request was accepted for
    bool served = false;
    bool finishing = false;
};

#endif
