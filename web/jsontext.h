// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef JSONTEXT_H
#define JSONTEXT_H

#include <QByteArray>
#include <QString>

#include <charconv>
#include <cstring>

// JSON (RFC 8259) written straight into an answer's bytes: a listing of many entries makes no
// document object on its way.
namespace JsonText {

// Room for at most `most` more bytes at the end of `out`, written through `at`; when it goes,
// `out` ends after what was written. Nothing else touches `out` meanwhile. A large document's many small pieces go in this way with
// one measure of the room for each entry instead of one for every piece.
class Room
{
public:
    Room(QByteArray *out, int most);
    ~Room();
    Room(const Room &) = delete;
    Room &operator=(const Room &) = delete;

    // The room a string of `size` bytes takes at most: each byte may be escaped as \u00XX.
    static constexpr int forString(int size) { return 2 + 6 * size; }
    // The room of a number, and of a time (22 bytes up to the year 9999, more beyond it).
    static constexpr int ForNumber = 20;
    static constexpr int ForTime = 32;

    template <int N>
    void text(const char (&literal)[N])
    {
        std::memcpy(at, literal, N - 1);
        at += N - 1;
    }
    void number(qint64 value) { at = std::to_chars(at, at + ForNumber, value).ptr; }

    char *at;

private:
    QByteArray *const out;
};

// `utf8` as a JSON string, quotes included: the quote, the backslash and the control
// characters escaped.
void appendString(QByteArray *out, const QByteArray &utf8);
void appendString(QByteArray *out, const QString &text);
void writeString(Room *room, const char *utf8, int size);
// The time `secondsSinceEpoch` as an ISO 8601 string in UTC, quotes included: "2024-05-01T12:00:00Z".
void appendTime(QByteArray *out, qint64 secondsSinceEpoch);
void writeTime(Room *room, qint64 secondsSinceEpoch);
void appendBool(QByteArray *out, bool value);

}

#endif
