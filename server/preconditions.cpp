// SPDX-License-Identifier: GPL-3.0-or-later
#include "preconditions.h"

#include "headerfields.h"
#include "validators.h"

#include <cstring>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether the list of entity tags `list` ("*" or tags separated by commas) names `current`.
// The strong comparison takes a weak tag ("W/" in front) for no match; the weak one compares
// the quoted parts alone (RFC 9110, 8.8.3.2).
bool names(const QByteArray &list, const QByteArray &current, bool strong)
{
    const char *at = list.constData();
    const char *end = at + list.size();
    while (at < end) {
        // Runs of separators are skipped, so empty elements as in `, ,"a"` do no harm; a list of
        // nothing else names nothing.
        while (at < end && (isBlank(*at) || *at == ','))
            ++at;
        if (at == end)
            break;
        if (*at == '*')
            return true;
        const bool weak = end - at >= 2 && at[0] == 'W' && at[1] == '/';
        if (weak)
            at += 2;
        if (at == end || *at != '"')
            return false; // no list of entity tags: it names nothing
        // A comma between the quotes belongs to the tag, so the closing quote is looked for, not
        // the next comma.
        const char *close = static_cast<const char *>(std::memchr(at + 1, '"', size_t(end - at - 1)));
        if (!close)
            return false;
        // Both quotes count: `"abc"` gives 5. `current` is compared quotes included, so it has to
        // start with one, without "W/".
        const int size = int(close + 1 - at);
        if (!(weak && strong) && size == current.size() && std::memcmp(at, current.constData(), size_t(size)) == 0)
            return true;
        at = close + 1;
    }
    return false;
}

qint64 modifiedSeconds(const struct stat &target)
{
    return qint64(target.st_mtim.tv_sec);
}

}

namespace Preconditions {

// Each entity tag field silences its date field: a value that is not null, even an empty one,
// keeps the date from being looked at.
Outcome evaluate(const HeaderFields &header, bool readOnly, const struct stat *target)
{
    const QByteArray tag = target ? Validators::entityTag(*target) : QByteArray();
    const QByteArray ifMatch = header.value("if-match");
    if (!ifMatch.isNull()) {
        if (!target || !names(ifMatch, tag, true))
            return Failed;
    } else if (target) {
        const std::optional<qint64> since = Validators::parseHttpDate(header.value("if-unmodified-since"));
        // Whole seconds are compared, as HTTP dates carry no fractions: a file changed at 10.9 s
        // passes a date of 10 s.
        if (since && modifiedSeconds(*target) > *since)
            return Failed;
    }
    const QByteArray ifNoneMatch = header.value("if-none-match");
    if (!ifNoneMatch.isNull()) {
        // Without a target not even "*" matches, so a request can ask to create a file only where
        // there is none.
        if (target && names(ifNoneMatch, tag, false))
            return readOnly ? NotModified : Failed;
    } else if (readOnly && target) {
        const std::optional<qint64> since = Validators::parseHttpDate(header.value("if-modified-since"));
        if (since && modifiedSeconds(*target) <= *since)
            return NotModified;
    }
    return Proceed;
}

bool rangeApplies(const HeaderFields &header, const struct stat &target)
{
    const QByteArray ifRange = header.value("if-range");
    if (ifRange.isNull())
        return true;
    if (ifRange.startsWith('"'))
        return ifRange == Validators::entityTag(target);
    const std::optional<qint64> date = Validators::parseHttpDate(ifRange);
    // Equal, not merely no newer: a file replaced by an older one has changed as well.
    return date && *date == modifiedSeconds(target);
}

}
