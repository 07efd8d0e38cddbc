// SPDX-License-Identifier: GPL-3.0-or-later
#include "byterange.h"

#include <QList>

#include <algorithm>

namespace {

// Returns 0 for empty, malformed, negative or overflowing text as well as for a real zero, so a
// caller that must tell them apart looks at the text itself.
qint64 decimal(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    return ok && value > 0 ? value : 0;
}

}

ByteRange ByteRange::parse(const QByteArray &value)
{
    ByteRange range;
    static const QByteArray unit("bytes=");
    if (!value.toLower().startsWith(unit) || value.contains(','))
        return range;
    const QList<QByteArray> parts = value.mid(unit.size()).split('-');
    if (parts.size() == 2 && parts.at(0).trimmed().isEmpty()) {
        range.suffix = decimal(parts.at(1)); // the last bytes of the file (RFC 9110, 14.1.1)
    } else if (parts.size() == 2) {
        range.start = decimal(parts.at(0));
        range.end = decimal(parts.at(1));
        // An end of 0 counts only when written as "0": "0-0" asks for one byte, while "5-" and
        // "5-x" run to the end of the file.
        range.hasEnd = !parts.at(1).trimmed().isEmpty() && (range.end > 0 || parts.at(1).trimmed() == "0");
    } else if (parts.size() == 1) {
        range.end = decimal(parts.at(0));
    }
    return range;
}

std::optional<ByteRange::Span> ByteRange::within(qint64 size) const
{
    // For 1000 bytes, "900-5000" gives 900 to 999.
    const qint64 last = hasEnd ? std::min(end, size - 1) : size - 1;
    const qint64 first = suffix > 0 ? std::max<qint64>(0, size - suffix) : start; // all of a shorter file
    // An empty file ends here too, as does a reversed range such as "5-2".
    if (first >= size || first > last)
        return std::nullopt;
    return Span{first, last};
}
