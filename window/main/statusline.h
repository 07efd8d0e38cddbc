// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef STATUSLINE_H
#define STATUSLINE_H

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QString>

class ListenPanel;
class QTimer;
class QWidget;

// The status line with the traffic of all listen entries of the panel it watches and the last
// client, the periodic refresh of the entries' traffic cells, and the servers' error boxes.
class StatusLine : public QObject
{
    Q_OBJECT
public:
    // How often the traffic figures are refreshed while a server runs.
    static constexpr int RefreshMs = 2000;

    // `parent` (the main window) also parents the message boxes.
    explicit StatusLine(QWidget *parent);
    ~StatusLine() override;

    // The status line; made without parent here and placed by the main window's layout.
    QLabel *widget() const { return label; }
    // The address of the last client, empty before the first.
    QString lastAddress() const { return lastClient; }

    // Shows the traffic, errors and clients of `panel`'s entries; the refresh runs while one of
    // them does.
    void watch(ListenPanel *panel);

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
    QPointer<ListenPanel> panel;
    QPointer<QLabel> label;
    QString lastClient;
};

#endif
