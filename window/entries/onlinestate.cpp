// SPDX-License-Identifier: GPL-3.0-or-later
#include "onlinestate.h"

#include <QSocketNotifier>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QNetworkInformation>
#endif

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// NetworkManager's network information, loaded on first use; null where it does not run. Its
// reachability says more than the links do. Qt's other backend on Linux, GLib's, is left out: in
// a trial it reported neither a new default route nor a link going down, which the interface
// list with the kernel's notices does not miss.
QNetworkInformation *reachabilityInformation()
{
    const QString networkManager = QStringLiteral("networkmanager");
    if (!QNetworkInformation::instance())
        QNetworkInformation::loadBackendByName(networkManager);
    QNetworkInformation *information = QNetworkInformation::instance();
    return information && information->backendName() == networkManager
            && information->supports(QNetworkInformation::Feature::Reachability)
        ? information
        : nullptr;
}
#endif

}

OnlineState::OnlineState(InterfaceSource interfaces, QObject *parent)
    : QObject(parent)
    , interfaces(std::move(interfaces))
{
    online = isOnline();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (QNetworkInformation *information = reachabilityInformation()) {
        connect(information, &QNetworkInformation::reachabilityChanged, this, &OnlineState::recheck);
        return;
    }
#endif
    watchKernel();
}

OnlineState::~OnlineState()
{
    if (netlink < 0)
        return;
    // Out of the event loop's watch before the descriptor goes.
    kernelNotifier->setEnabled(false);
    ::close(netlink);
}

bool OnlineState::anyOnline(const QList<LocalInterface> &interfaces)
{
    constexpr QNetworkInterface::InterfaceFlags Active = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    for (const LocalInterface &interface : interfaces) {
        if ((interface.flags & Active) == Active && !(interface.flags & QNetworkInterface::IsLoopBack)
            && !interface.entries.isEmpty())
            return true;
    }
    return false;
}

bool OnlineState::isOnline() const
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (QNetworkInformation *information = reachabilityInformation()) {
        switch (information->reachability()) {
        case QNetworkInformation::Reachability::Disconnected:
            return false;
        case QNetworkInformation::Reachability::Local:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Online:
            return true;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
    }
#endif
    return anyOnline(interfaces());
}

void OnlineState::recheck()
{
    const bool now = isOnline();
    if (now == online)
        return;
    online = now;
    emit onlineStateChanged(online);
}

void OnlineState::watchKernel()
{
    netlink = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (netlink < 0)
        return;
    sockaddr_nl groups = {};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(netlink, reinterpret_cast<const sockaddr *>(&groups), sizeof groups) != 0) {
        // Without the kernel's word the state is still right whenever it is asked.
        ::close(netlink);
        netlink = -1;
        return;
    }
    kernelNotifier = new QSocketNotifier(netlink, QSocketNotifier::Read, this);
    connect(kernelNotifier, &QSocketNotifier::activated, this, &OnlineState::readKernel);
}

void OnlineState::readKernel()
{
    // What changed is read from the interface list; the messages only say that something did.
    // A bounded read: under a stream of changes the notifier comes back for the rest.
    char buffer[8192];
    for (int messages = 0; messages < 16 && ::recv(netlink, buffer, sizeof buffer, 0) > 0; ++messages) {
    }
    recheck();
}
