// SPDX-License-Identifier: GPL-3.0-or-later
#include "statusline.h"

#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"

#include <QMessageBox>
#include <QTimer>

// Sums the traffic of the watched panel's entries into one label, on a timer and at once when a
// different client connects. Signals from the panel, wired in watch(), drive it: a running entry
// starts the timer, idle stops it, and failures open a warning box. The last client's address
// gates the output, so ticks before the first connection change nothing.
StatusLine::StatusLine(QWidget *parent)
    : QObject(parent)
    , timer(new QTimer(this))
    , window(parent)
{
    connect(timer, &QTimer::timeout, this, &StatusLine::sendDataInfo);
    label = new QLabel;
}

StatusLine::~StatusLine()
{
    // The QPointer is null if a window already destroyed the label, which prevents a second
    // delete.
    timer->stop();
    // Never placed in a window: nobody else owns it.
    if (label && !label->parent())
        delete label;
}

void StatusLine::msg(const QString &title, const QString &msg)
{
    QMessageBox::warning(window, QString(), title + QLatin1Char('\n') + msg);
}

void StatusLine::newConnection(const QString &address)
{
    // A repeat of the same address leaves the running period alone. A new one stops the timer, so
    // sendDataInfo starts a full period after its immediate update.
    if (address == lastClient)
        return;
    timer->stop();
    lastClient = address;
    sendDataInfo();
}

void StatusLine::sendDataInfo()
{
    if (!lastClient.isEmpty()) {
        qint64 total = 0;
        const int count = panel ? panel->getServerCount() : 0;
        for (int i = 0; i < count; ++i) {
            ListenEntry *item = panel->getServer(i);
            if (item->isRunning())
                item->update();
            // Stopped entries still count: their totals are those of this run.
            total += item->trafficTotal();
        }
        // Integer division drops the remainder: a total of 2500 shows as 2KB.
        if (label)
            label->setText(QStringLiteral("<center>%1KB ").arg(total / 1000) + tr("Last connection")
                           + QLatin1String(": ") + lastClient + QLatin1String("</center>"));
    }
    startTimer();
}

void StatusLine::watch(ListenPanel *watched)
{
    panel = watched;
    connect(panel, &ListenPanel::itemChanged, this, [this](ListenEntry *item) {
        if (item->isRunning())
            startTimer();
    });
    connect(panel, &ListenPanel::idle, this, &StatusLine::stopTimer);
    connect(panel, &ListenPanel::entryFailed, this, &StatusLine::msg);
    connect(panel, &ListenPanel::connectionFrom, this, &StatusLine::newConnection);
}

void StatusLine::startTimer()
{
    if (!timer->isActive())
        timer->start(RefreshMs);
}

void StatusLine::stopTimer()
{
    timer->stop();
}

bool StatusLine::isTimerRunning() const
{
    return timer->isActive();
}
