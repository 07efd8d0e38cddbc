// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOCALCLOCK_H
#define LOCALCLOCK_H

#include <QDateTime>

#include <limits>

// Wall-clock time stamps in the local time zone at the cost of one clock read. A conversion to
// local time asks the zone database each time (the C library looks at /etc/localtime for every
// one), so the offset from UTC is kept and looked up again only when a stamp falls into another
// minute than the one it was found for: a zone's offset changes at the start of a minute.
class LocalClock
{
public:
    // Now, as a time whose text and offset from UTC are those of the local time zone.
    QDateTime now();
    // The same for `msecsSinceEpoch`, a time of the system's clock.
    QDateTime at(qint64 msecsSinceEpoch);

private:
    qint64 offsetMinute = std::numeric_limits<qint64>::min(); // minutes since 1970 the offset is for
    int offsetSeconds = 0;
};

#endif
