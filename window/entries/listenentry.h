// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LISTENENTRY_H
#define LISTENENTRY_H

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QString>
#include <QTableWidgetItem>

class Configuration;
class ProfileStore;
class QIcon;
class QSettings;
class WebServer;

// One listen entry: a listening server on one local address and port, and the three table
// cells that show it (this item is the address cell). Its state and traffic follow the
// server's signals; it stores itself in one group of the server list file.
class ListenEntry : public QObject, public QTableWidgetItem
{
    Q_OBJECT
public:
    // A new server on `entry` (taken over) with the global profile of `store` and its port.
    ListenEntry(ProfileStore *store, QNetworkAddressEntry *entry);
    // A second server like `model`: same address, profile and shared content.
    ListenEntry(ProfileStore *store, WebServer *model);
    // Stops a running server first and says so through changed().
    ~ListenEntry() override;

    // The icon of what a press on the status cell (or the start button) does: start, or stop
    // while `running`.
    static QIcon actionIcon(bool running);

    void start();
    void stop();
    void stopAll();
    void setPort(int port);
    // Refreshes the three cells' texts and the status icon.
    void update();
    QString getUrl() const;
    // The SHA-256 fingerprint of the certificate an encrypted server shows, as colon-separated
    // hex pairs; empty when the server does not encrypt.
    QString certificateFingerprint() const;

    // The entry now uses profile `conf`; the port stays.
    void useProfile(Configuration *conf);
    // The values of `profile` were edited: when it is this entry's, the server takes them over,
    // and moves to the new port unless expert mode is on (there each row keeps its own).
    void profileEdited(Configuration *profile);

    void save(QSettings *settings, int index) const;
    void restore(QSettings *settings, int index, int skipPort);

    // The shared folder or file, as the main window or the address list picked it.
    void setContent(const QString &path, bool isFile);
    QFileInfo content() const;
    bool isSingleFile() const;

    WebServer *getServer() const { return server; }
    Configuration *profile() const;
    QHostAddress ip() const;
    QNetworkAddressEntry addressEntry() const;
    int port() const;
    bool isRunning() const { return running; }
    qint64 sentTotal() const { return sent; }
    qint64 receivedTotal() const { return received; }
    qint64 trafficTotal() const { return sent + received; }

    QTableWidgetItem *profileCell() const { return profileItem; }
    QTableWidgetItem *statusCell() const { return statusItem; }

signals:
    // After a start, a stop, or a restart on another port.
    void changed(ListenEntry *item);
    // Forwarded from the server: its traffic limit was reached.
    void dataLimit(WebServer *server);
    // The server could not start or reported an error, for the user to read.
    void failed(const QString &title, const QString &text);
    // Forwarded from the server: a request came from `address`.
    void connectionFrom(const QString &address);

private:
    void init();
    void styleCell(QTableWidgetItem *cell, const QSize &size, Qt::ItemFlags flags, Qt::GlobalColor foreground);
    void restart();

    ProfileStore *store;
    WebServer *server;
    QTableWidgetItem *profileItem;
    QTableWidgetItem *statusItem;
    bool running = false;
    qint64 sent = 0;
    qint64 received = 0;
};

#endif
