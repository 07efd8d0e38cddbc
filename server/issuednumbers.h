// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ISSUEDNUMBERS_H
#define ISSUEDNUMBERS_H

#include <QByteArrayList>
#include <QtGlobal>

#include <vector>

// Session numbers handed out whose sessions hold nothing: a client that keeps no cookies leaves
// one behind with every request, and a browser's first answer carries one it has not sent back
// yet. All there is to keep of such a session is its number, in 24 bytes instead of a session's
// record; a browser that returns the number gets an empty session under it, as it would have
// found. Oldest first, so they give way in constant time.
class IssuedNumbers
{
public:
    // The table's own numbers: 38 decimal digits, the first not 0. Others are never held.
    static constexpr int Digits = 38;

    int size() const { return count; }
    bool contains(const char *id, int size) const;
    // Keeps `id`, which is not held, as idle since `sinceMs`; false when it is not of the form.
    bool append(const char *id, int size, qint64 sinceMs);
    // Removes `id`; false when it was not held.
    bool take(const char *id, int size);
    // Removes the oldest number; false when none is held.
    bool dropOldest();
    // Removes the numbers idle since before `limitMs`.
    void dropIdleSince(qint64 limitMs);
    QByteArrayList ids() const;

private:
    struct Number
    {
        quint64 high = 0; // the first 19 digits
        quint64 low = 0;  // the last 19
        qint64 since = Removed; // when it became idle
        bool held() const { return since != Removed; }
    };
    static constexpr qint64 Removed = -1;
    // False when `id` is not of the table's form.
    static bool parse(const char *id, int size, Number &number);
    static uint hashOf(const Number &number) { return uint(number.low ^ (number.low >> 32) ^ number.high); }
    // The index position of `number`, or of the empty place where it would go.
    size_t position(const Number &number) const;
    // The index position of the number at `ringAt` of the ring.
    size_t placeOf(size_t ringAt) const;
    void unindex(size_t ringAt);
    // Drops the places of removed numbers at the front.
    void skipRemoved();
    // Room for one more: the ring without the removed, the index at most half full.
    void makeSpace();

    std::vector<Number> ring; // oldest first from `head`, with the places of removed ones
    size_t head = 0;
    size_t tail = 0; // one past the newest
    int count = 0;
    // Each place holds the ring position + 1 (0: empty) and the number's hash, so a probe reads
    // the ring only for a number that may be the one looked for.
    struct Place
    {
        quint32 at = 0;
        uint hash = 0;
    };
    std::vector<Place> index;
};

#endif
