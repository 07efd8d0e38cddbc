// SPDX-License-Identifier: GPL-3.0-or-later
#include "localclock.h"

// Stamps times with the local offset from UTC, kept from one call to the next.
QDateTime LocalClock::now()
{
    return at(QDateTime::currentMSecsSinceEpoch());
}

// For -1 ms the quotient is 0 and the remainder -1, giving minute -1.
QDateTime LocalClock::at(qint64 msecsSinceEpoch)
{
    // Rounded down, also before 1970.
    const qint64 minute = msecsSinceEpoch / 60000 - (msecsSinceEpoch % 60000 < 0 ? 1 : 0);
    if (minute != offsetMinute) {
        offsetSeconds = QDateTime::fromMSecsSinceEpoch(minute * 60000, Qt::LocalTime).offsetFromUtc();
        offsetMinute = minute;
    }
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, offsetSeconds);
}
