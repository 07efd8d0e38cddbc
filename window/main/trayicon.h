// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TRAYICON_H
#define TRAYICON_H

#include <QObject>
#include <QString>

class ListenPanel;
class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

// The program's icon in the desktop's system tray, where the desktop has one: its menu starts
// or stops sharing, brings up the window and quits; a message from it tells when a client
// first connects to a share. The icon and the message can each be switched off, and stay so
// in the settings store.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    // Settings store keys of the two switches; both are on unless switched off.
    static constexpr const char *IconKey = "tray/icon";
    static constexpr const char *NoticeKey = "tray/notify";

    // Starts and stops the entries of `list`; `window` is the main window, which parents it.
    TrayIcon(ListenPanel *list, QWidget *window);

    // The switches, checkable, for the window's Settings menu.
    QAction *iconSwitch() const { return iconAct; }
    QAction *noticeSwitch() const { return noticeAct; }
    // What a click on the icon with the context button opens.
    QMenu *menu() const { return trayMenu; }
    // Whether the icon shows: switched on and a tray to show it in.
    bool isShown() const;

signals:
    // The message was handed to the tray.
    void noticeShown(const QString &title, const QString &message);

public slots:
    // Tells that `address` first came to the share at `url`, when the message is switched on
    // and the icon shows.
    void tellConnection(const QString &address, const QString &url);

private:
    void showIcon(bool on);
    void remember(const char *key, bool on);
    void updateStartStop();
    void bringUpWindow();

    ListenPanel *list;
    QWidget *window;
    QMenu *trayMenu;
    QSystemTrayIcon *icon;
    QAction *startStopAct;
    QAction *iconAct;
    QAction *noticeAct;
};

#endif
