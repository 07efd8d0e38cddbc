// SPDX-License-Identifier: GPL-3.0-or-later
#include "trayicon.h"

#include "clientnotice.h"
#include "window/entries/listenentry.h"
#include "window/entries/listenpanel.h"

#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QWidget>

// Builds the tray icon, its menu and two persistent switches, then keeps them in step with the
// listen panel. Changes of entry or selection relabel the start/stop action, and a first
// connection reported by ClientNotice becomes a tray message if its switch is on and the icon
// shows. The switches' check marks are the live state; QSettings is read here and written on each
// toggle.
TrayIcon::TrayIcon(ListenPanel *list, QWidget *window)
    : QObject(window)
    , list(list)
    , window(window)
    , trayMenu(new QMenu(window))
    , icon(new QSystemTrayIcon(window->windowIcon(), this))
{
    const QSettings settings;
    iconAct = new QAction(tr("Icon in the system tray"), this);
    iconAct->setObjectName(QStringLiteral("trayIconAct"));
    iconAct->setCheckable(true);
    iconAct->setChecked(settings.value(QLatin1String(IconKey), true).toBool());
    // Connected after setChecked, so restoring the stored choice neither writes it back nor
    // touches the icon early.
    connect(iconAct, &QAction::toggled, this, [this](bool on) {
        remember(IconKey, on);
        showIcon(on);
    });
    noticeAct = new QAction(tr("Tell when a client connects"), this);
    noticeAct->setObjectName(QStringLiteral("trayNoticeAct"));
    noticeAct->setCheckable(true);
    noticeAct->setChecked(settings.value(QLatin1String(NoticeKey), true).toBool());
    connect(noticeAct, &QAction::toggled, this, [this](bool on) { remember(NoticeKey, on); });

    trayMenu->setObjectName(QStringLiteral("trayMenu"));
    // Created without text; updateStartStop names it, first at the end of this setup and then on
    // the panel's signals.
    startStopAct = trayMenu->addAction(QString(), list, &ListenPanel::startOrStop);
    startStopAct->setObjectName(QStringLiteral("trayStartStopAct"));
    trayMenu->addAction(tr("Show Tarvolin"), this, &TrayIcon::bringUpWindow)->setObjectName(QStringLiteral("trayShowAct"));
    trayMenu->addSeparator();
    trayMenu->addAction(noticeAct);
    trayMenu->addSeparator();
    // Quit goes through the window's close event, so it takes the same path as closing the window
    // by hand.
    trayMenu->addAction(tr("Quit"), window, &QWidget::close)->setObjectName(QStringLiteral("trayQuitAct"));
    icon->setContextMenu(trayMenu);
    icon->setToolTip(QStringLiteral("Tarvolin"));
    // Only a plain click raises the window; other activation reasons, such as the context menu,
    // are ignored here.
    connect(icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            bringUpWindow();
    });

    // The menu names what a click does, as the start button does.
    connect(list, &ListenPanel::itemChanged, this, &TrayIcon::updateStartStop);
    connect(list, &ListenPanel::selectionChanged, this, &TrayIcon::updateStartStop);
    updateStartStop();
    connect(new ClientNotice(list), &ClientNotice::firstConnection, this, &TrayIcon::tellConnection);
    // The restored state fired no connected toggled signal, so it is applied by hand.
    showIcon(iconAct->isChecked());
}

bool TrayIcon::isShown() const
{
    return icon->isVisible();
}

void TrayIcon::showIcon(bool on)
{
    // A desktop without a tray has nowhere to show it; the window works the same without.
    icon->setVisible(on && QSystemTrayIcon::isSystemTrayAvailable());
}

void TrayIcon::remember(const char *key, bool on)
{
    QSettings().setValue(QLatin1String(key), on);
}

void TrayIcon::updateStartStop()
{
    startStopAct->setText(list->startOrStopStops() ? tr("Stop") : tr("Start"));
}

void TrayIcon::bringUpWindow()
{
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void TrayIcon::tellConnection(const QString &address, const QString &url)
{
    // noticeShown is emitted only past this check, so a suppressed message sends no signal.
    if (!noticeAct->isChecked() || !isShown())
        return;
    const QString title = tr("A client connected");
    const QString message = tr("%1 connected to %2").arg(address, url);
    icon->showMessage(title, message, QSystemTrayIcon::Information);
    emit noticeShown(title, message);
}
