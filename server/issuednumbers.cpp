#include "issuednumbers.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int HalfDigits = IssuedNumbers::Digits / 2;

quint64 decimal(const char *digits)
{
    quint64 value = 0;
    for (int i = 0; i < HalfDigits; ++i)
        value = value * 10 + quint64(digits[i] - '0');
    return value;
}

}

bool IssuedNumbers::fits(const char *id, int size)
{
    return size == Digits && id[0] != '0' && std::all_of(id, id + size, [](char c) { return c >= '0' && c <= '9'; });
}

bool IssuedNumbers::parse(const char *id, int size, Number &number)
{
    if (!fits(id, size))
        return false;
    number.high = decimal(id);
    number.low = decimal(id + HalfDigits);
    return true;
}

size_t IssuedNumbers::position(const Number &number) const
{
    const size_t mask = index.size() - 1;
    for (size_t at = hashOf(number) & mask;; at = (at + 1) & mask) {
        if (index[at] == 0)
            return at;
        const Number &there = ring[index[at] - 1];
        if (there.high == number.high && there.low == number.low)
            return at;
    }
}

bool IssuedNumbers::contains(const char *id, int size) const
{
    Number number;
    return count > 0 && parse(id, size, number) && index[position(number)] != 0;
}

void IssuedNumbers::append(const char *id, qint64 sinceMs)
{
    makeSpace();
    Number &number = ring[tail];
    parse(id, Digits, number);
    number.since = std::max<qint64>(sinceMs, 0);
    index[position(number)] = quint32(tail + 1);
    ++tail;
    ++count;
}

bool IssuedNumbers::take(const char *id, int size)
{
    Number number;
    if (count == 0 || !parse(id, size, number))
        return false;
    const size_t at = position(number);
    if (index[at] == 0)
        return false;
    unindex(index[at] - 1);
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

void IssuedNumbers::unindex(size_t ringAt)
{
    Number &number = ring[ringAt];
    // Linear probing: the entries after the hole that would no longer be found move up into it.
    const size_t mask = index.size() - 1;
    size_t hole = position(number);
    index[hole] = 0;
    number.since = Removed;
    --count;
    for (size_t at = (hole + 1) & mask; index[at] != 0; at = (at + 1) & mask) {
        const size_t home = hashOf(ring[index[at] - 1]) & mask;
        const bool reachable = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!reachable) {
            index[hole] = index[at];
            index[at] = 0;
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
    size_t slots = std::max<size_t>(16, index.size());
    while (2 * size_t(count + 1) > slots)
        slots *= 2;
    index.assign(slots, 0);
    for (size_t at = head; at < tail; ++at) {
        if (ring[at].held())
            index[position(ring[at])] = quint32(at + 1);
    }
}
