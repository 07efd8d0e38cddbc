// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef THUMBNAILS_H
#define THUMBNAILS_H

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>

#include <list>
#include <mutex>

class Thumbnail;
class QFileInfo;

// The registry of picture elements and the worker thread that makes their thumbnails, one at a
// time at the lowest priority, in the order the pictures were first listed. The thread runs only
// while thumbnails are waiting. Beyond a bound on their number, the finished elements used least
// recently go, with their thumbnails; clear() destroys all.
class Thumbnails : public QThread
{
    Q_OBJECT
public:
    // Enough for the pictures of many pages: one element with its names is about a kilobyte.
    static constexpr int DefaultLimit = 4096;

    explicit Thumbnails(QObject *parent = nullptr, int limit = DefaultLimit);
    ~Thumbnails() override;

    // The element of `entry`, created (and its thumbnail queued) when there is none; from any
    // thread. The caller holds `lock` from the lookup until it has rendered the element.
    // `id` is the entry's identity when the caller knows it: the canonical path, which a listing
    // finds once for its folder.
    Thumbnail *toHTML(const QFileInfo *entry, const QString &id = QString());
    // The thumbnail file of the picture at `path`, or an empty string when it has no finished one.
    QString getTempFile(const QString &path);
    // Stops the worker after its current picture, then destroys all elements and their thumbnails.
    void clear();
    // Makes the folder where the thumbnails go, under the home folder.
    static void makeFolder();

    // Guards both lists, the index, and every element's ready flag and thumbnail file. Held by
    // the worker only to take an element and to publish its result. A std::mutex rather than a
    // QMutex: thread checkers see through pthread locks, not through QMutex's own futex path.
    std::mutex lock;

protected:
    void run() override;

private:
    // The identity of an entry: the same file reached by another path is the same element.
    static QString key(const QFileInfo &entry);
    void dropLeastUsed();

    struct Place
    {
        Thumbnail *element;
        std::list<QString>::iterator used; // its key in `done`; done.end() while pending
    };
    const int limit;
    QList<QString> pending; // the keys of the elements waiting for their thumbnails, in creation order
    std::list<QString> done; // the keys of the finished elements, the least recently used first
    // Every element by key(), with its place in `done`: a lookup, a use and a drop are one step
    // each however many entries a run has listed.
    QHash<QString, Place> index;
    bool working = false;  // a worker is on its way through `pending`
    bool stopping = false; // clear() waits for the worker
};

#endif
