// SPDX-License-Identifier: GPL-3.0-or-later
#include "jsontext.h"

#include "server/reply.h"

#include <ctime>

namespace JsonText {

// Writes strings, times and booleans as JSON text at the end of a byte array. The append functions
// for strings and times open a Room of the greatest size the value may take and have the matching
// write function fill it; when the Room goes, the array is cut to what was written. A caller with
// many values can share one Room among several write calls, as each moves its pointer on.
Room::Room(QByteArray *out, int most)
    : out(out)
{
    const int from = out->size();
    out->resize(from + most);
    // Taken after resize(), which may move the array's storage.
    at = out->data() + from;
}

Room::~Room()
{
    out->resize(int(at - out->constData()));
}

namespace {

// The bytes a JSON string escapes: the control characters, the quote and the backslash.
struct Escaped
{
    constexpr Escaped()
    {
        for (int c = 0; c < 0x20; ++c)
            byByte[c] = true;
        byByte[int('"')] = byByte[int('\\')] = true;
    }
    bool byByte[256] = {};
};
constexpr Escaped escaped;

}

void writeString(Room *room, const char *utf8, int size)
{
    static const char hex[] = "0123456789abcdef";
    char *at = room->at;
    *at++ = '"';
    const char *from = utf8;
    const char *const end = utf8 + size;
    // Runs without a character to escape go in one piece; most names are one such run.
    for (const char *p = from; p != end; ++p) {
        // Plain char may be signed, so a UTF-8 byte such as 0xc3 would be a negative index without
        // the cast.
        const uchar c = uchar(*p);
        if (!escaped.byByte[c])
            continue;
        std::memcpy(at, from, std::size_t(p - from));
        at += p - from;
        from = p + 1;
        *at++ = '\\';
        if (c == '"' || c == '\\') {
            *at++ = char(c);
        } else {
            const char escape[] = {'u', '0', '0', hex[c >> 4], hex[c & 0xf]};
            std::memcpy(at, escape, sizeof escape);
            at += sizeof escape;
        }
    }
    std::memcpy(at, from, std::size_t(end - from));
    at += end - from;
    *at++ = '"';
    // The new end goes back to the Room, or its destructor would cut the string off.
    room->at = at;
}

void appendString(QByteArray *out, const QByteArray &utf8)
{
    Room room(out, Room::forString(utf8.size()));
    writeString(&room, utf8.constData(), utf8.size());
}

void appendString(QByteArray *out, const QString &text)
{
    appendString(out, text.toUtf8());
}

void writeTime(Room *room, qint64 secondsSinceEpoch)
{
    // Entries of a folder often share their second: the text of the last one is kept.
    thread_local qint64 lastSeconds = -1;
    // Each thread has its own text and length, so no lock is needed.
    thread_local char text[32];
    thread_local int length = 0;
    if (secondsSinceEpoch != lastSeconds) {
        const std::time_t seconds = std::time_t(secondsSinceEpoch);
        std::tm utc = {};
        gmtime_r(&seconds, &utc);
        length = int(std::strftime(text, sizeof text, "\"%Y-%m-%dT%H:%M:%SZ\"", &utc));
        lastSeconds = secondsSinceEpoch;
    }
    std::memcpy(room->at, text, std::size_t(length));
    room->at += length;
}

void appendTime(QByteArray *out, qint64 secondsSinceEpoch)
{
    Room room(out, Room::ForTime);
    writeTime(&room, secondsSinceEpoch);
}

void appendBool(QByteArray *out, bool value)
{
    if (value)
        Reply::addText(out, "true");
    else
        Reply::addText(out, "false");
}

}
