// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CLIENTNOTICE_H
#define CLIENTNOTICE_H

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

class ListenPanel;
class ListenEntry;
class WebServer;

// Tells when a client first connects to a running share: each client address once per start
// of the share, so the many requests of a browser or a mounted drive tell only once.
class ClientNotice : public QObject
{
    Q_OBJECT
public:
    // Follows the entries of `list`, which parents it.
    explicit ClientNotice(ListenPanel *list);

signals:
    // `address` came to the share that `url` reaches, for the first time since it started.
    void firstConnection(const QString &address, const QString &url);

private:
    void entryChanged(ListenEntry *item);
    void connectionFrom(ListenEntry *item, const QString &address);

    // The running shares, each with the addresses that came since its start.
    QHash<const WebServer *, QSet<QString>> clients;
    // The servers whose connections are followed (once each, for as long as they live).
    QSet<const WebServer *> followed;
};

#endif
