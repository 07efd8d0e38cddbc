// SPDX-License-Identifier: GPL-3.0-or-later
#include "thumbnails.h"

#include "thumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

Thumbnails::Thumbnails(QObject *parent, int limit)
    : QThread(parent)
    , limit(limit)
{
    makeFolder();
    // The window's servers last as long as the program: their thumbnails go when it ends.
    if (const QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &Thumbnails::clear);
}

void Thumbnails::makeFolder()
{
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.thumbnails"));
}

Thumbnails::~Thumbnails()
{
    clear();
}

QString Thumbnails::key(const QFileInfo &entry)
{
    const QString canonical = entry.canonicalFilePath();
    return canonical.isEmpty() ? entry.absoluteFilePath() : canonical;
}

Thumbnail *Thumbnails::toHTML(const QFileInfo *entry, const QString &known)
{
    const QString id = known.isEmpty() ? key(*entry) : known;
    const auto found = index.constFind(id);
    if (found != index.constEnd()) {
        found->element->setEntry(*entry);
        // Pending ones keep their place in the worker's order.
        if (found->used != done.end())
            done.splice(done.end(), done, found->used);
        return found->element;
    }
    dropLeastUsed();
    // Folder walks look elements up on their own threads: the manager's thread, which deletes
    // every element, is the one each belongs to.
    auto *element = new Thumbnail(*entry);
    element->moveToThread(thread());
    if (element->isReady()) {
        index.insert(id, {element, done.insert(done.end(), id)});
        return element;
    }
    index.insert(id, {element, done.end()});
    pending.append(id);
    if (!working) {
        working = true;
        // The last worker has given up the lock for good; wait() lets it leave run() so that
        // start() is not ignored for a thread still finishing.
        wait();
        start(QThread::LowestPriority);
    }
    return element;
}

QString Thumbnails::getTempFile(const QString &path)
{
    const std::lock_guard<std::mutex> locked(lock);
    const auto known = index.constFind(key(QFileInfo(path)));
    // A pending element's file is still the worker's.
    return known != index.constEnd() && known->element->isReady() ? known->element->thumbnailName() : QString();
}

void Thumbnails::run()
{
    for (;;) {
        Thumbnail *next;
        {
            const std::lock_guard<std::mutex> locked(lock);
            if (pending.isEmpty() || stopping) {
                working = false;
                return;
            }
            // It stays pending until published, so that lookups keep finding it.
            next = index.value(pending.first()).element;
        }
        const bool made = next->init();
        const std::lock_guard<std::mutex> locked(lock);
        next->publish(made);
        const QString id = pending.takeFirst();
        index[id].used = done.insert(done.end(), id);
    }
}

void Thumbnails::dropLeastUsed()
{
    // Pending elements are the worker's until published; they count, but only finished ones go.
    while (!done.empty() && int(done.size()) + pending.size() >= limit) {
        const auto oldest = index.find(done.front());
        delete oldest->element;
        index.erase(oldest);
        done.pop_front();
    }
}

void Thumbnails::clear()
{
    {
        const std::lock_guard<std::mutex> locked(lock);
        stopping = true;
    }
    wait();
    const std::lock_guard<std::mutex> locked(lock);
    stopping = false;
    for (const Place &place : qAsConst(index))
        delete place.element;
    index.clear();
    pending.clear();
    done.clear();
}
