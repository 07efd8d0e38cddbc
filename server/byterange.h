// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef BYTERANGE_H
#define BYTERANGE_H

#include <QByteArray>

#include <optional>

// The one byte range of a Range field (RFC 9110, section 14.1.2): "bytes=first-last",
// "bytes=first-" or "bytes=-suffix". Several ranges, or another unit than bytes, are left unset,
// and the whole file is sent.
struct ByteRange
{
    qint64 start = 0;
    qint64 end = 0;
    qint64 suffix = 0; // "bytes=-N": the last N bytes; start and end are 0 then
    bool hasEnd = false; // the range names its last byte, byte 0 too ("bytes=0-0")

    static ByteRange parse(const QByteArray &value);

    // Whether the field asks for a part of the file at all.
    bool isSet() const { return start >= 1 || end >= 1 || hasEnd || suffix > 0; }

    struct Span
    {
        qint64 first;
        qint64 last;
    };
    // The bytes of a file of `size` bytes that the range asks for, first to last; none when
    // nothing of the file lies in it.
    std::optional<Span> within(qint64 size) const;
};

#endif
