// SPDX-License-Identifier: GPL-3.0-or-later
#include "issuednumbers.h"

#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int HalfDigits = IssuedNumbers::Digits / 2;

// The value of the 8 decimal digits at `digits`, taken as one word and combined in pairs, then
// fours, then all eight; false when one is not a digit.
bool eightDecimal(const char *digits, quint64 &value)
{
    constexpr quint64 HighHalves = 0xF0F0F0F0F0F0F0F0ull;
    constexpr quint64 Zeros = 0x3030303030303030ull;
    quint64 word = qFromLittleEndian<quint64>(digits); // the first digit in the lowest byte
    // Each byte from '0' to '9': its high half is 3, and still is with 6 added.
    if ((word & HighHalves) != Zeros || ((word + 0x0606060606060606ull) & HighHalves) != Zeros)
        return false;
    word -= Zeros;
    word = word * 10 + (word >> 8);
    word = (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32)))
            + (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))))
        >> 32;
    value = word;
    return true;
}

// The value of the 19 decimal digits at `digits`; false when one is not a digit.
bool decimal(const char *digits, quint64 &value)
{
    // Every fresh session's number is checked and kept this way: a digit at a time cost more
    // than the rest of keeping it.
    quint64 first = 0;
    quint64 second = 0;
    if (!eightDecimal(digits, first) || !eightDecimal(digits + 8, second))
        return false;
    value = first * 100000000 + second;
    for (int i = 16; i < HalfDigits; ++i) {
        const unsigned digit = unsigned(digits[i]) - '0';
        if (digit > 9)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

}

bool IssuedNumbers::parse(const char *id, int size, Number &number)
{
    return size == Digits && id[0] != '0' && decimal(id, number.high) && decimal(id + HalfDigits, number.low);
}

size_t IssuedNumbers::position(const Number &number) const
{
    // The mask needs a power-of-two size, and the probe ends because a half-full index has an
    // empty place. An index without places must not be probed.
    const size_t mask = index.size() - 1;
    const uint hash = hashOf(number);
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Place &place = index[at];
        if (place.at == 0)
            return at;
        if (place.hash != hash)
            continue;
        const Number &there = ring[place.at - 1];
        if (there.high == number.high && there.low == number.low)
            return at;
    }
}

bool IssuedNumbers::contains(const char *id, int size) const
{
    Number number;
    return count > 0 && parse(id, size, number) && index[position(number)].at != 0;
}

bool IssuedNumbers::append(const char *id, int size, qint64 sinceMs)
{
    Number parsed;
    if (!parse(id, size, parsed))
        return false;
    // Comes before the slot is chosen, as it may replace the ring and rebuild the index.
    makeSpace();
    Number &number = ring[tail];
    number = parsed;
    // A negative time would read as Removed (-1).
    number.since = std::max<qint64>(sinceMs, 0);
    index[position(number)] = {quint32(tail + 1), hashOf(number)};
    ++tail;
    ++count;
    return true;
}

bool IssuedNumbers::take(const char *id, int size)
{
    Number number;
    if (count == 0 || !parse(id, size, number))
        return false;
    const size_t at = position(number);
    if (index[at].at == 0)
        return false;
    unindex(index[at].at - 1);
    skipRemoved();
    return true;
}

bool IssuedNumbers::dropOldest()
{
    if (count == 0)
        return false;
    unindex(head);
    skipRemoved();
    return true;
}

void IssuedNumbers::dropIdleSince(qint64 limitMs)
{
    // Appended as they became idle, so the idlest come first.
    while (count > 0 && ring[head].since < limitMs)
        dropOldest();
}

QByteArrayList IssuedNumbers::ids() const
{
    QByteArrayList all;
    for (size_t at = head; at < tail; ++at) {
        if (!ring[at].held())
            continue;
        char text[Digits + 1];
        std::snprintf(text, sizeof text, "%019llu%019llu", static_cast<unsigned long long>(ring[at].high),
                      static_cast<unsigned long long>(ring[at].low));
        all << QByteArray(text, Digits);
    }
    return all;
}

size_t IssuedNumbers::placeOf(size_t ringAt) const
{
    const size_t mask = index.size() - 1;
    size_t at = hashOf(ring[ringAt]) & mask;
    // Compares ring positions, not numbers, so it ends only for a slot that is still indexed.
    while (index[at].at != ringAt + 1)
        at = (at + 1) & mask;
    return at;
}

void IssuedNumbers::unindex(size_t ringAt)
{
    Number &number = ring[ringAt];
    // Linear probing: the entries after the hole that would no longer be found move up into it.
    const size_t mask = index.size() - 1;
    size_t hole = placeOf(ringAt);
    index[hole] = {};
    number.since = Removed;
    --count;
    for (size_t at = (hole + 1) & mask; index[at].at != 0; at = (at + 1) & mask) {
        const size_t home = index[at].hash & mask;
        // An entry may stay if its home lies after the hole, counted around the end. With 16
        // places and the hole at 15, an entry at 0 with home 15 moves, while one at 1 with home 0
        // stays.
        const bool reachable = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!reachable) {
            index[hole] = index[at];
            index[at] = {};
            hole = at;
        }
    }
}

void IssuedNumbers::skipRemoved()
{
    while (head < tail && !ring[head].held())
        ++head;
    if (head == tail)
        head = tail = 0;
}

void IssuedNumbers::makeSpace()
{
    const bool ringFull = tail == ring.size();
    const bool indexFull = 2 * size_t(count + 1) > index.size();
    if (!ringFull && !indexFull)
        return;
    if (ringFull) {
        // Close the gaps of taken numbers; grow when the live ones fill at least half.
        std::vector<Number> live;
        live.reserve(std::max<size_t>(16, 2 * size_t(count + 1)));
        for (size_t at = head; at < tail; ++at) {
            if (ring[at].held())
                live.push_back(ring[at]);
        }
        live.resize(live.capacity());
        ring.swap(live);
        head = 0;
        tail = size_t(count);
    }
    size_t places = std::max<size_t>(16, index.size());
    while (2 * size_t(count + 1) > places)
        places *= 2;
    index.assign(places, Place());
    for (size_t at = head; at < tail; ++at) {
        if (ring[at].held())
            index[position(ring[at])] = {quint32(at + 1), hashOf(ring[at])};
    }
}
