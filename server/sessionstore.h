// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SESSIONSTORE_H
#define SESSIONSTORE_H

#include "session.h"

#include <QByteArray>
#include <QByteArrayList>

#include <memory>
#include <vector>

// The sessions of one table, found by number, in memory of their own. A session lives far
// longer than the connection that made it; made one by one among the connections' buffers, a
// few thousand of them would keep every page those buffers used from going back to the system
// once the connections have gone. Here they sit side by side in blocks, and a gone session's
// place is taken by the next: making and dropping one allocates nothing once a block exists.
// The store also keeps the numbers handed out and not returned in the order they were made.
class SessionStore
{
public:
    SessionStore() = default;
    SessionStore(const SessionStore &) = delete;
    SessionStore &operator=(const SessionStore &) = delete;
    ~SessionStore();

    int size() const { return count; }
    Session *find(const char *id, int size) const;
    Session *find(const QByteArray &id) const { return find(id.constData(), id.size()); }
    // A session in its initial state under the number `id`, which the store must not hold.
    Session *insert(const char *id, int size);
    void remove(Session *session);
    QByteArrayList ids() const;
    // Calls `visit` for every session; a session it returns true for is removed.
    template <class Visit>
    void removeIf(Visit visit);
    template <class Visit>
    void forEach(Visit visit) const;

    // The numbers handed out that no browser has returned yet, oldest first.
    void appendUnreturned(Session *session);
    void dropUnreturned(Session *session); // returned, or no longer to give way first
    Session *oldestUnreturned() const;
    void moveUnreturnedToBack(Session *session);

private:
    struct Slot : Session
    {
        Slot *older = nullptr; // the list of unreturned numbers, or of free slots
        Slot *newer = nullptr;
        uint hash = 0;
        bool used = false;
        bool unreturned = false;
    };
    // 64 sessions of about 160 bytes: blocks of a few pages, not worth the system's own mapping.
    static constexpr int BlockSlots = 64;

    static Slot *slot(Session *session) { return static_cast<Slot *>(session); }
    static uint hashOf(const char *id, int size);
    // The index position of `id`, or of the empty place where it would go.
    size_t position(const char *id, int size, uint hash) const;
    void grow();
    void unlink(Slot *s);

    std::vector<std::unique_ptr<Slot[]>> blocks;
    Slot *freeSlots = nullptr;
    // Open addressing with linear probing; its size a power of two, at most half full.
    std::vector<Slot *> index;
    int count = 0;
    Slot *oldest = nullptr;
    Slot *newest = nullptr;
};

template <class Visit>
void SessionStore::removeIf(Visit visit)
{
    for (const std::unique_ptr<Slot[]> &block : blocks) {
        for (int i = 0; i < BlockSlots; ++i) {
            if (block[i].used && visit(static_cast<Session *>(&block[i])))
                remove(&block[i]);
        }
    }
}

template <class Visit>
void SessionStore::forEach(Visit visit) const
{
    for (const std::unique_ptr<Slot[]> &block : blocks) {
        for (int i = 0; i < BlockSlots; ++i) {
            if (block[i].used)
                visit(static_cast<Session *>(&block[i]));
        }
    }
}

#endif
