// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/validators.h"

#include <QFile>
#include <QFileInfo>

#include <charconv>
#include <cstring>
#include <ctime>

namespace {

// Makes the entity tags and HTTP dates that tell a client whether its copy is current, and reads
// such dates back. A tag is built from a file's stat data in a buffer on the stack. A date is
// parsed by picking one of three layouts from the place of the comma, then running a reader over
// the text step by step. The reader remembers the first failure, so the parser checks only once,
// at the end, before the fields are turned into seconds.
const char days[][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char months[][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// For 0 to 99 only: 7 gives "07".
void appendTwoDigits(QByteArray *out, int value)
{
    out->append(char('0' + value / 10)).append(char('0' + value % 10));
}

// Reads the text of a date from left to right; every step fails once one has.
class DateReader
{
public:
    // Only pointers into the text are kept, so the byte array must outlive the reader and stay
    // unchanged.
    explicit DateReader(const QByteArray &text) : m_at(text.constData()), m_end(text.constData() + text.size()) {}

    bool literal(const char *expected)
    {
        const size_t length = std::strlen(expected);
        // The remaining length is checked before the comparison, which therefore never reads past
        // the end.
        if (!m_ok || size_t(m_end - m_at) < length || std::memcmp(m_at, expected, length) != 0)
            return m_ok = false;
        m_at += length;
        return true;
    }

    // Exactly `count` digits; a space stands for a leading zero where `spacePadded`.
    int number(int count, bool spacePadded = false)
    {
        int value = 0;
        for (int i = 0; i < count; ++i) {
            // After a failure or at the end of the text c is 0, neither digit nor space, so the
            // loop takes the failing branch below. The false returned there reaches the caller as
            // the number 0.
            const char c = m_ok && m_at < m_end ? *m_at : 0;
            if (c >= '0' && c <= '9')
                value = value * 10 + (c - '0');
            else if (!(c == ' ' && spacePadded && i == 0))
                return m_ok = false;
            ++m_at;
        }
        return value;
    }

    // One of the three-letter `names`, as its index.
    int name(const char (*names)[4], int count)
    {
        for (int i = 0; i < count; ++i) {
            if (m_ok && m_end - m_at >= 3 && std::memcmp(m_at, names[i], 3) == 0) {
                m_at += 3;
                return i;
            }
        }
        // The result 0 is also the index of the first name; only done() tells a failure from a
        // match.
        return m_ok = false;
    }

    bool longDay()
    {
        for (const char *day : longDays) {
            if (m_ok && size_t(m_end - m_at) >= std::strlen(day) && std::memcmp(m_at, day, std::strlen(day)) == 0) {
                m_at += std::strlen(day);
                return true;
            }
        }
        return m_ok = false;
    }

    // Fills the fields without checking their ranges; secondsOf() does that.
    void time(tm *t)
    {
        t->tm_hour = number(2);
        literal(":");
        t->tm_min = number(2);
        literal(":");
        t->tm_sec = number(2);
    }

    // Text left over after the last step counts as a failure too.
    bool done() const { return m_ok && m_at == m_end; }

private:
    const char *m_at;
    const char *m_end;
    bool m_ok = true;
};

std::optional<qint64> secondsOf(tm t, bool read)
{
    // No lower bounds are needed for the time, as number() never gives a negative value. Second 60
    // is let through for leap seconds; timegm carries it into the next minute.
    if (!read || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    // The fields are taken as UTC, whatever the local time zone. A result of -1 is passed on as a
    // time, the second before the epoch.
    return qint64(timegm(&t));
}

}

namespace Validators {

QByteArray entityTag(const struct stat &status)
{
    // Widened before the multiplication, so that a narrower time_t could not overflow in it.
    const qint64 nanoseconds = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // Written in place: a listing makes one for each of its many entries.
    char tag[2 + 4 * 16 + 3];
    char *at = tag;
    *at++ = '"';
    // Each number takes 16 hex digits at most, then the character after it.
    const auto hex = [&at](quint64 number, char after) {
        at = std::to_chars(at, at + 16, number, 16).ptr;
        *at++ = after;
    };
    hex(quint64(status.st_dev), '-');
    hex(quint64(status.st_ino), '-');
    hex(quint64(status.st_size), '-');
    // A time before 1970 as its two's complement, as it has always been written.
    hex(quint64(nanoseconds), '"');
    return QByteArray(tag, int(at - tag));
}

QByteArray entityTag(const QFileInfo &file)
{
    struct stat status {};
    if (::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &status) != 0)
        return QByteArray();
    return entityTag(status);
}

QByteArray httpDate(qint64 secondsSinceEpoch)
{
    const time_t seconds = time_t(secondsSinceEpoch);
    // Day and month names come from the tables above rather than from a locale, since HTTP dates
    // are in English. tm_wday counts from Sunday and tm_mon from January, as the tables do.
    tm utc{};
    gmtime_r(&seconds, &utc);
    QByteArray date;
    date.reserve(29);
    date.append(days[utc.tm_wday], 3).append(", ");
    appendTwoDigits(&date, utc.tm_mday);
    date.append(' ').append(months[utc.tm_mon], 3).append(' ').append(QByteArray::number(utc.tm_year + 1900)).append(' ');
    appendTwoDigits(&date, utc.tm_hour);
    date.append(':');
    appendTwoDigits(&date, utc.tm_min);
    date.append(':');
    appendTwoDigits(&date, utc.tm_sec);
    return date.append(" GMT");
}

std::optional<qint64> parseHttpDate(const QByteArray &text)
{
    tm t{};
    if (text.size() == 29 && text.at(3) == ',') { // Sun, 06 Nov 1994 08:49:37 GMT
        DateReader r(text);
        // The weekday must be a known name, but its index is dropped: timegm works from the day,
        // month and year.
        r.name(days, 7);
        r.literal(", ");
        t.tm_mday = r.number(2);
        r.literal(" ");
        t.tm_mon = r.name(months, 12);
        r.literal(" ");
        t.tm_year = r.number(4) - 1900;
        r.literal(" ");
        r.time(&t);
        r.literal(" GMT");
        return secondsOf(t, r.done());
    }
    // A full weekday name puts the comma at 6 or later. Text without a comma gives -1 and goes on
    // to the last form.
    if (text.indexOf(',') > 3) { // Sunday, 06-Nov-94 08:49:37 GMT
        DateReader r(text);
        r.longDay();
        r.literal(", ");
        t.tm_mday = r.number(2);
        r.literal("-");
        t.tm_mon = r.name(months, 12);
        r.literal("-");
        const int year = r.number(2);
        // tm_year counts from 1900: 94 stays 94 for 1994, while 37 becomes 137 for 2037.
        t.tm_year = year < 70 ? year + 100 : year; // 1970 to 2069
        r.literal(" ");
        r.time(&t);
        r.literal(" GMT");
        return secondsOf(t, r.done());
    }
    DateReader r(text); // Sun Nov  6 08:49:37 1994
    r.name(days, 7);
    r.literal(" ");
    t.tm_mon = r.name(months, 12);
    r.literal(" ");
    // The literal takes the first of the two spaces before a one-digit day, and the padded number
    // takes the second: " 6" reads as 6.
    t.tm_mday = r.number(2, true);
    r.literal(" ");
    r.time(&t);
    r.literal(" ");
    t.tm_year = r.number(4) - 1900;
    return secondsOf(t, r.done());
}

}
