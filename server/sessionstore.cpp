// SPDX-License-Identifier: GPL-3.0-or-later
#include "sessionstore.h"

#include <algorithm>
#include <cstring>

SessionStore::~SessionStore() = default;

uint SessionStore::hashOf(const char *id, int size)
{
    // Eight bytes at a time, each word mixed in by a multiplication: the table's numbers are its
    // own random digits, which any such mixing spreads evenly. Hashing byte by byte cost more
    // than the rest of making a session.
    constexpr quint64 Mix = 0x9E3779B97F4A7C15ull;
    quint64 hash = quint64(size) * Mix;
    for (int at = 0; at < size; at += 8) {
        quint64 word = 0;
        std::memcpy(&word, id + at, size_t(std::min(8, size - at)));
        hash = (hash ^ word) * Mix;
        hash ^= hash >> 29;
    }
    return uint(hash ^ (hash >> 32));
}

// Returns the place of the id, or the empty place where it would go. The mask needs a power-of-two
// size, and the loop ends only because insert() keeps half the index empty.
size_t SessionStore::position(const char *id, int size, uint hash) const
{
    const size_t mask = index.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot *s = index[at];
        if (!s || (s->hash == hash && s->hasId(id, size)))
            return at;
    }
}

Session *SessionStore::find(const char *id, int size) const
{
    if (count == 0 || size > Session::MaxIdSize)
        return nullptr;
    return index[position(id, size, hashOf(id, size))];
}

Session *SessionStore::insert(const char *id, int size)
{
    if (2 * (count + 1) > int(index.size()))
        grow();
    if (!freeSlots) {
        blocks.push_back(std::make_unique<Slot[]>(BlockSlots));
        Slot *block = blocks.back().get();
        for (int i = BlockSlots - 1; i >= 0; --i) {
            block[i].older = freeSlots;
            freeSlots = &block[i];
        }
    }
    Slot *s = freeSlots;
    freeSlots = s->older;
    size = std::clamp(size, 0, Session::MaxIdSize);
    static_cast<Session &>(*s) = Session(id, size);
    s->older = s->newer = nullptr;
    s->used = true;
    s->hash = hashOf(id, size);
    index[position(id, size, s->hash)] = s;
    ++count;
    return s;
}

void SessionStore::remove(Session *session)
{
    Slot *s = slot(session);
    unlink(s);
    // Linear probing: the entries after the hole that would no longer be found move up into it.
    const size_t mask = index.size() - 1;
    size_t hole = s->hash & mask;
    while (index[hole] != s)
        hole = (hole + 1) & mask;
    index[hole] = nullptr;
    for (size_t at = (hole + 1) & mask; index[at]; at = (at + 1) & mask) {
        const size_t home = index[at]->hash & mask;
        // Whether `home` lies cyclically in (hole, at]: then the entry is still found from it.
        const bool reachable = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (!reachable) {
            index[hole] = index[at];
            index[at] = nullptr;
            hole = at;
        }
    }
    // The freed place keeps no text of the old session: message, login and token go now.
    static_cast<Session &>(*s) = Session();
    s->used = false;
    s->older = freeSlots;
    freeSlots = s;
    --count;
}

QByteArrayList SessionStore::ids() const
{
    QByteArrayList all;
    forEach([&all](const Session *session) { all << session->id(); });
    return all;
}

void SessionStore::grow()
{
    std::vector<Slot *> old(std::max<size_t>(16, 2 * index.size()), nullptr);
    old.swap(index);
    const size_t mask = index.size() - 1;
    for (Slot *s : old) {
        if (!s)
            continue;
        size_t at = s->hash & mask;
        while (index[at])
            at = (at + 1) & mask;
        index[at] = s;
    }
}

void SessionStore::appendUnreturned(Session *session)
{
    Slot *s = slot(session);
    if (s->unreturned)
        return;
    s->unreturned = true;
    s->older = newest;
    s->newer = nullptr;
    (newest ? newest->newer : oldest) = s;
    newest = s;
}

void SessionStore::dropUnreturned(Session *session)
{
    unlink(slot(session));
}

Session *SessionStore::oldestUnreturned() const
{
    return oldest;
}

void SessionStore::moveUnreturnedToBack(Session *session)
{
    unlink(slot(session));
    appendUnreturned(session);
}

void SessionStore::unlink(Slot *s)
{
    // Without this test, a slot outside the list, having no neighbours, would clear both ends and
    // lose the list.
    if (!s->unreturned)
        return;
    (s->older ? s->older->newer : oldest) = s->newer;
    (s->newer ? s->newer->older : newest) = s->older;
    s->older = s->newer = nullptr;
    s->unreturned = false;
}
