// SPDX-License-Identifier: GPL-3.0-or-later
#include "filter.h"

#include "server/request.h"

#include <QDateTime>
#include <QFileInfo>

namespace {

// The request's "tu" item carries the unit as one of these numbers, 0 for Second to 4 for Year, so
// their order must stay.
enum DateUnit { Second, Minute, Hour, Month, Year };

int firstCharacter(const QString &text)
{
    return text.isEmpty() ? 0 : text.at(0).unicode();
}

}

qint64 Filter::limit(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // A negative number in the request also means no test, since accept() applies size limits only
    // from 0 up.
    return ok ? value : -1;
}

void Filter::init(const Request &request)
{
    pattern.setPattern(request.queryItem(QStringLiteral("p")),
                       request.queryItem(QStringLiteral("s")).isEmpty() ? Qt::CaseInsensitive : Qt::CaseSensitive);

    // A "t" that is no date in the form yyyyMMddHHm asks for nothing that could be tested.
    const QDateTime when = QDateTime::fromString(request.queryItem(QStringLiteral("t")), QStringLiteral("yyyyMMddHHm"));
    date.reset();
    if (when.isValid())
        date = when.toSecsSinceEpoch();
    dateOperator = firstCharacter(request.queryItem(QStringLiteral("to")));
    dateUnit = request.queryItem(QStringLiteral("tu")).toInt(); // only an "=" test truncates

    sizeLimit1 = limit(request.queryItem(QStringLiteral("s1")));
    sizeOperator1 = firstCharacter(request.queryItem(QStringLiteral("s1o")));
    sizeLimit2 = limit(request.queryItem(QStringLiteral("s2")));
    sizeOperator2 = firstCharacter(request.queryItem(QStringLiteral("s2o")));

    recursive = !request.queryItem(QStringLiteral("r")).isEmpty();
}

bool Filter::accept(int op, qint64 limit, qint64 value)
{
    switch (op) {
    case '<':
        return limit > value;
    case '>':
        return limit < value;
    default:
        return limit == value;
    }
}

bool Filter::accept(const QFileInfo *entry) const
{
    if (entry->isDir())
        return true;
    const qint64 size = entry->size();
    // Both limits must hold: 1000 with ">" and 5000 with "<" let sizes 1001 to 4999 through.
    if (sizeLimit1 >= 0 && !accept(sizeOperator1, sizeLimit1, size))
        return false;
    if (sizeLimit2 >= 0 && !accept(sizeOperator2, sizeLimit2, size))
        return false;
    if (!pattern.isEmpty() && !pattern.foundIn(entry->fileName()))
        return false;
    if (date) {
        QDateTime time = entry->lastModified();
        // Only the file's time is cut, to the start of the unit; the limit is compared as sent.
        // With Hour, 14:37:20 becomes 14:00:00 and equals a limit of 14:00.
        if (dateOperator == '=')
            setDate(&time);
        return accept(dateOperator, *date, time.toSecsSinceEpoch());
    }
    return true;
}

void Filter::setDate(QDateTime *time) const
{
    const QTime t = time->time();
    const QDate d = time->date();
    switch (dateUnit) {
    case Second:
        time->setTime(QTime(t.hour(), t.minute(), t.second()));
        break;
    case Minute:
        time->setTime(QTime(t.hour(), t.minute()));
        break;
    case Hour:
        time->setTime(QTime(t.hour(), 0));
        break;
    case Month:
        *time = QDateTime(QDate(d.year(), d.month(), 1), QTime(0, 0), Qt::LocalTime);
        break;
    case Year:
        *time = QDateTime(QDate(d.year(), 1, 1), QTime(0, 0), Qt::LocalTime);
        break;
    default:
        break;
    }
}
