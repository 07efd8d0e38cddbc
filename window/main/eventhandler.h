// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef EVENTHANDLER_H
#define EVENTHANDLER_H

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

class AddressList;
class QTimer;
class QWidget;

// The status singleton: the status line with the traffic of all listen entries and the last
// client, the periodic refresh of the entries' traffic cells, and the servers' error boxes.
// Reached through its static members from anywhere in the window.
class EventHandler : public QObject
{
    Q_OBJECT
public:
    // How often the traffic figures are refreshed while a server runs.
    static constexpr int RefreshMs = 2000;

    // `parent` (the main window) also parents the message boxes.
    explicit EventHandler(QWidget *parent);
    ~EventHandler() override;

    static EventHandler *eventHandler;
    // The status line; made without parent here and placed by the main window's layout.
    static QPointer<QLabel> statusWidget;
    static QString lastAddress;
    static AddressList *addressList;

    static QLabel *getStatusWidget() { return statusWidget; }

    // Starts the refresh unless it runs already (a running period is not restarted).
    void startTimer();
    void stopTimer();
    bool isTimerRunning() const;

public slots:
    // A modal warning box: `title`, a line break and `msg`.
    void msg(const QString &title, const QString &msg);
    void newConnection(const QString &address);
    void sendDataInfo();

private:
    QTimer *timer;
    QWidget *window;
};

#endif
