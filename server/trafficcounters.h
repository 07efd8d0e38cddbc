// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TRAFFICCOUNTERS_H
#define TRAFFICCOUNTERS_H

#include <QtGlobal>

#include <functional>

// The traffic figures and the limit-reached flag that all connections of one server share.
struct TrafficCounters
{
    qint64 sentTotal = 0;
    qint64 receivedTotal = 0;
    qint64 limitBytes = 0; // 0 = no limit
    bool stopped = false;
    // Called once, by the connection whose traffic crosses the limit (besides its dataLimit()).
    std::function<void()> limitReached;
};

#endif
