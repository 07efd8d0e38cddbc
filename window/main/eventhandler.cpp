// SPDX-License-Identifier: GPL-3.0-or-later
#include "eventhandler.h"

#include "window/entries/addresslist.h"
#include "window/entries/serveritem.h"

#include <QMessageBox>
#include <QTimer>

// Keeps the status line current for the listen entries. A connection from an address other than
// the last one calls sendDataInfo at once, which sums the traffic, writes the label and starts the
// timer; the timer then repeats it each period until stopTimer. The label, list and last address
// are static and shared, and the constructor sets neither eventHandler nor addressList, so the
// owner must.
EventHandler *EventHandler::eventHandler = nullptr;
QPointer<QLabel> EventHandler::statusWidget;
QString EventHandler::lastAddress;
AddressList *EventHandler::addressList = nullptr;

EventHandler::EventHandler(QWidget *parent)
    : QObject(parent)
    , timer(new QTimer(this))
    , window(parent)
{
    connect(timer, &QTimer::timeout, this, &EventHandler::sendDataInfo);
    statusWidget = new QLabel;
}

EventHandler::~EventHandler()
{
    timer->stop();
    // Never placed in a window: nobody else owns it.
    if (statusWidget && !statusWidget->parent())
        delete statusWidget;
    if (eventHandler == this)
        eventHandler = nullptr;
}

void EventHandler::msg(const QString &title, const QString &msg)
{
    QMessageBox::warning(window, QString(), title + QLatin1Char('\n') + msg);
}

void EventHandler::newConnection(const QString &address)
{
    if (address == lastAddress)
        return;
    // Stopped first so that sendDataInfo begins a full new period, since startTimer leaves a
    // running timer alone.
    timer->stop();
    lastAddress = address;
    sendDataInfo();
}

void EventHandler::sendDataInfo()
{
    // Until a client has come, neither the text nor the entries are refreshed; the timer just
    // keeps going.
    if (!lastAddress.isEmpty()) {
        qint64 total = 0;
        const int count = addressList ? addressList->getServerCount() : 0;
        for (int i = 0; i < count; ++i) {
            ServerItem *item = addressList->getServer(i);
            if (item->isRunning())
                item->update();
            // Stopped entries still count: their totals are those of this run.
            total += item->trafficTotal();
        }
        // The label can be deleted together with the window that holds it, and the QPointer is
        // then null. The division drops the remainder, so a total of 2999 shows as 2KB.
        if (statusWidget)
            statusWidget->setText(QStringLiteral("<center>%1KB ").arg(total / 1000) + tr("Last connection")
                                  + QLatin1String(": ") + lastAddress + QLatin1String("</center>"));
    }
    startTimer();
}

void EventHandler::startTimer()
{
    if (!timer->isActive())
        timer->start(RefreshMs);
}

void EventHandler::stopTimer()
{
    timer->stop();
}

bool EventHandler::isTimerRunning() const
{
    return timer->isActive();
}
