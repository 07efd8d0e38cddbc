// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ONLINESTATE_H
#define ONLINESTATE_H

#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QObject>

#include <functional>

class QSocketNotifier;

// One network interface as the window sees it.
struct LocalInterface
{
    QNetworkInterface::InterfaceFlags flags;
    QList<QNetworkAddressEntry> entries;
};

// Whether the machine is on a network, and word when that changes, for the address list to
// reload its addresses and repeat its reachability checks.
//
// Qt 6's network information answers where NetworkManager runs. Else, and on Qt 5, the interface
// list does: online while an interface other than loopback is up, running and has an address,
// read again whenever the kernel reports a change of links or addresses (a routing netlink
// socket; no polling).
class OnlineState : public QObject
{
    Q_OBJECT
public:
    using InterfaceSource = std::function<QList<LocalInterface>()>;

    // `interfaces` gives the interface list, read on every question (tests give their own).
    explicit OnlineState(InterfaceSource interfaces, QObject *parent = nullptr);
    ~OnlineState() override;

    bool isOnline() const;
    // Whether the list `interfaces` counts as online.
    static bool anyOnline(const QList<LocalInterface> &interfaces);

signals:
    void onlineStateChanged(bool online);

private:
    void recheck();
    void watchKernel();
    void readKernel();

    InterfaceSource interfaces;
    bool online;
    int netlink = -1;
    QSocketNotifier *kernelNotifier = nullptr;
};

#endif
