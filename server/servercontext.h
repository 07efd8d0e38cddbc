// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SERVERCONTEXT_H
#define SERVERCONTEXT_H

#include "answeredrequest.h"
#include "locktable.h"
#include "privatefiles.h"
#include "requestqueue.h"
#include "serverhosts.h"
#include "serverparts.h"
#include "sessiontable.h"
#include "trafficcounters.h"
#include "trustedproxies.h"

#include <QFileInfo>
#include <QObject>
#include <QString>

#include <memory>

class Configuration;
class TlsContext;

// What every exchange of one server shares: made once by the server and handed to each of its
// connections, and through their requests to every reply, which take what they need from it
// instead of looking it up at the listener.
class ServerContext : public QObject
{
    Q_OBJECT
public:
    explicit ServerContext(Configuration *profile, QObject *parent = nullptr);

    // The profile the server runs with just now; a new one takes effect with the next request.
    Configuration *profile() const { return conf; }
    void setProfile(Configuration *profile) { conf = profile; }

    // What is shared: a folder, or one file when isSingleFile().
    const QFileInfo &share() const { return content; }
    bool isSingleFile() const { return singleFile; }
    void setShare(const QFileInfo &shared, bool single);

    // The program's private files as `profile` names them, resolved once for all connections.
    const PrivateFiles &privateFiles(const Configuration *profile);

    SessionTable &sessions() { return clients; }
    LockTable &locks() { return lockTable; }
    RequestQueue &requests() { return queue; }
    TrafficCounters &traffic() { return counters; }
    const TrafficCounters &traffic() const { return counters; }
    // What every TLS connection speaks; null without keys.
    const std::shared_ptr<const TlsContext> &tls() const { return tlsContext; }
    void setTls(std::shared_ptr<const TlsContext> context) { tlsContext = std::move(context); }
    TrustedProxies &trustedProxies() { return proxies; }
    const TrustedProxies &trustedProxies() const { return proxies; }
    // The names requests must give in their Host field.
    ServerHosts &hosts() { return hostNames; }
    const ServerHosts &hosts() const { return hostNames; }

    // The part of the reply layers of class T, such as the browser's thumbnails or the resumable
    // uploads: the server knows those only as objects, one of each class per server.
    template <class T>
    T &part()
    {
        return parts.get<T>();
    }

signals:
    // Told by the connections, for the status line and the request log.
    void newConnectionFrom(const QString &address);
    void requestReceived(const QString &address, const char *method, const QString &path);
    void requestAnswered(const AnsweredRequest &request);

private:
    Configuration *conf;
    QFileInfo content;
    bool singleFile = false;
    TrafficCounters counters;
    std::shared_ptr<const TlsContext> tlsContext;
    TrustedProxies proxies;
    ServerHosts hostNames;
    SessionTable clients;
    LockTable lockTable;
    PrivateFiles resolvedPrivateFiles;
    // Of its own even in a copy of a server, which may be given another share. Going after
    // `queue`, it outlives the walks that use it.
    ServerParts parts{thread()};
    RequestQueue queue; // the complete headers of all connections, served in turns
};

#endif
