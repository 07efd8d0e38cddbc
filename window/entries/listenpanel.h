// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LISTENPANEL_H
#define LISTENPANEL_H

#include "onlinestate.h"

#include <QLabel>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class Configuration;
class ProfileStore;
class QHBoxLayout;
class QMenu;
class QSettings;
class QTableWidget;
class QToolButton;
class ListenEntry;
class WebServer;

// The table of listen entries, one per local address (and in expert mode per extra port), with
// the start button, the server list file and the reachability checks: whether the open-port
// check service sees the port open on the public address, and the dynamic DNS update.
class ListenPanel : public QWidget
{
    Q_OBJECT
public:
    // Where loadLocal finds the machine's interfaces; tests give their own.
    using AddressSource = OnlineState::InterfaceSource;
    static QList<LocalInterface> systemInterfaces();

    // `mainWindow` parents the list; the first profileEdited() of the global profile builds the
    // table. The entries take their profiles from `store`.
    ListenPanel(ProfileStore *store, QWidget *mainWindow);
    ~ListenPanel() override;

    void setAddressSource(AddressSource source);

    // The rich-text line under the table, for the main window to place.
    QLabel *getStatusLabel() const { return statusLabel; }
    // Its onlineStateChanged(bool) is for the main window to relay to onlineStateChanged(). It
    // reads the interfaces from the address source.
    OnlineState *onlineState() const { return onlineWatch; }

    void setExpertMode();
    void setTable(QTableWidget *table);
    ListenEntry *addItem(ListenEntry *item);
    ListenEntry *getSelectedItem();
    ListenEntry *getServer(int row) const;
    int getServerCount() const;
    void update();
    // Stores the entries in the server list file (at program exit).
    void end();
    // Stops every entry (ListenEntry::stop); true when no connection is left, else allFinished()
    // follows once the transfers under way have ended.
    bool finishAll();
    // False only when an entry runs, warnings are on, and the user answers No.
    bool askForStop(const char *question);
    // Whether startOrStop() would stop sharing (else it starts, or does nothing).
    bool startOrStopStops();
    void setStartButton(bool running);
    void onlineStateChanged(bool online);
    void noPublic();
    void sendRequest(const QString &url);
    void setSharedContent(const QString &path, int isFile);
    // The store announced an edit of `profile`: the entries of the table shown that use it take it
    // over; the global one's expert mode, DNS account and SSL mode are the list's own.
    void profileEdited(Configuration *profile);

signals:
    void selectionChanged(ListenEntry *item);
    // Every entry's changed(), dataLimit(), failed() and connectionFrom(), for the main window
    // and the status line.
    void itemChanged(ListenEntry *item);
    void dataLimit(WebServer *server);
    void entryFailed(const QString &title, const QString &text);
    void connectionFrom(const QString &address);
    // update() found no entry running.
    void idle();
    // The transfers that finishAll() let go on have ended.
    void allFinished();

public slots:
    void loadPublic();
    void loadLocal();
    // The start button's job in simple mode; in expert mode the selected row's status cell's.
    void startOrStop();

private slots:
    void itemSelectionChanged();
    void changeProfile();
    void changePort();
    void editProfile();
    void addNewPort();
    void remove();
    void cellPressed(int row, int column);
    void reply(QNetworkReply *reply);
    void slotError(QNetworkReply::NetworkError code);
    void serverFinished();
    void startButtonPressed();

private:
    // An entry started, stopped or was selected: the start button and the public address follow.
    void entryChanged(ListenEntry *item);
    // The selection may have moved: this list and then the main window follow it.
    void selectionMoved();

    // The dialogs of the profiles (their bodies live in listenpaneldialogs.cpp).
    // The configuration dialog on `conf` at `page` (-1: the page it showed last), this list notified.
    void openConfigDialog(Configuration *conf, int page);
    // The profile chooser for `item`; true when the user accepted a choice.
    bool chooseProfile(ListenEntry *item);
    // Asks for a port number; false when cancelled, else `text` holds what was typed.
    bool askPort(const QString &title, int suggested, QString *text);

    ListenEntry *pressedItem() const;
    bool anyRunning() const;
    // Some entry's server has connections that its stop let go on.
    bool anyFinishing() const;
    void setAll(bool run);
    // Starts a stopped entry (after the summary of a risky share), stops a running one.
    void toggle(ListenEntry *item);
    // Before a risky share first starts, the summary; false when the person did not let it start.
    bool confirmShare(const QList<ListenEntry *> &starting);
    // Every entry of the table shown that uses `profile` takes over its values.
    void takeOver(Configuration *profile);
    void readPortCheck(const QByteArray &answer);
    void showPublicAddresses();
    // One more centred line under what the status label shows.
    void addStatusLine(const QString &text);
    // A port from 1 to 65535 that the user typed, or 0 (cancelled, or warned about).
    int askValidPort(const QString &title, int suggested);

    ProfileStore *store;
    QPointer<QLabel> statusLabel;
    QNetworkAccessManager network;
    QSettings *settings;
    QHBoxLayout *layout;
    QToolButton *startButton;
    QTableWidget *table = nullptr;
    QTableWidget *expertTable = nullptr;
    QTableWidget *simpleTable = nullptr;
    QMenu *cellMenu = nullptr;
    QString publicAddress;
    QString dnsHost;
    int pressedRow = 0;
    bool dnsEnabled = false;
    QString dnsUser;
    QString dnsPassword;
    int dnsPort = 0;
    QPointer<ListenEntry> publicServer;
    bool portOpen = false;
    const QString localOnlyText;
    bool expertMode = false;
    bool sslMode = false;
    int skipPort = 0;
    // The shares (content and rights) confirmed in this run.
    QSet<QString> confirmedShares;
    bool awaitingFinish = false; // finishAll() let transfers go on, and allFinished() is still to come
    AddressSource addressSource;
    OnlineState *onlineWatch;
};

#endif
