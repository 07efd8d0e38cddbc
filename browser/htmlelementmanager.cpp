#include "htmlelementmanager.h"

#include "htmlelement.h"

#include <QDir>
#include <QFileInfo>

HTML_Element_Manager::HTML_Element_Manager(QObject *parent, int limit)
    : QThread(parent)
    , limit(limit)
{
    QDir().mkpath(QDir::homePath() + QStringLiteral("/.thumbnails"));
}

HTML_Element_Manager::~HTML_Element_Manager()
{
    clear();
}

QString HTML_Element_Manager::key(const QFileInfo &entry)
{
    const QString canonical = entry.canonicalFilePath();
    return canonical.isEmpty() ? entry.absoluteFilePath() : canonical;
}

HTML_Element *HTML_Element_Manager::toHTML(const QFileInfo *entry)
{
    const QString id = key(*entry);
    if (HTML_Element *known = index.value(id)) {
        known->setEntry(*entry);
        // Pending ones keep their place in the worker's order.
        if (done.removeOne(known))
            done.append(known);
        return known;
    }
    dropLeastUsed();
    // Folder walks look elements up on their own threads: the manager's thread, which deletes
    // every element, is the one each belongs to.
    auto *element = new HTML_Element(*entry);
    element->moveToThread(thread());
    index.insert(id, element);
    if (element->isReady()) {
        done.append(element);
        return element;
    }
    pending.append(element);
    if (!working) {
        working = true;
        // The last worker has given up the lock for good; wait() lets it leave run() so that
        // start() is not ignored for a thread still finishing.
        wait();
        start(QThread::LowestPriority);
    }
    return element;
}

QString HTML_Element_Manager::getTempFile(const QString &path)
{
    const std::lock_guard<std::mutex> locked(lock);
    const HTML_Element *element = index.value(key(QFileInfo(path)));
    // A pending element's file is still the worker's.
    return element && element->isReady() ? element->thumbnailName() : QString();
}

void HTML_Element_Manager::run()
{
    for (;;) {
        HTML_Element *next;
        {
            const std::lock_guard<std::mutex> locked(lock);
            if (pending.isEmpty() || stopping) {
                working = false;
                return;
            }
            // It stays pending until published, so that lookups keep finding it.
            next = pending.first();
        }
        const bool made = next->init();
        const std::lock_guard<std::mutex> locked(lock);
        next->publish(made);
        done.append(next);
        pending.removeFirst();
    }
}

void HTML_Element_Manager::dropLeastUsed()
{
    // Pending elements are the worker's until published; they count, but only finished ones go.
    while (!done.isEmpty() && done.size() + pending.size() >= limit) {
        HTML_Element *oldest = done.takeFirst();
        index.remove(index.key(oldest));
        delete oldest;
    }
}

void HTML_Element_Manager::clear()
{
    {
        const std::lock_guard<std::mutex> locked(lock);
        stopping = true;
    }
    wait();
    const std::lock_guard<std::mutex> locked(lock);
    stopping = false;
    index.clear();
    clear(pending);
    clear(done);
}

void HTML_Element_Manager::clear(QList<HTML_Element *> &elements)
{
    qDeleteAll(elements);
    elements.clear();
}
