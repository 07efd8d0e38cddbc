// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FOLDERWALK_H
#define FOLDERWALK_H

#include "requestqueue.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

// A reply's long folder walk (a search, a large listing, a recursive copy or removal), run on a
// thread pool so that the event loop goes on serving every other connection while it lasts.
//
// `work` runs on a thread of the server's walk pool, below the event loop's priority, and must
// not touch the reply, its request or its connection: it takes plain values captured when the
// walk starts. Its result comes back through a queued signal, on the reply's own thread, and
// `done` runs with it in a turn of the server's request queue, like a further request of the
// connection: a finished walk never goes before the first request of a new connection. The
// answers of a connection stay in order by themselves: the reply ends its exchange only in
// `done`, and the channel reads no next request before the exchange has ended. Without a queue
// (a reply driven outside a server) the walk runs at once.
//
// The walk belongs to the reply that starts it: when the reply goes (its connection closed), the
// result is dropped unseen, and `work` finds its `cancelled` flag set and stops at its next check.
class FolderWalk : public QObject
{
    Q_OBJECT
public:
    // Who a walk is for: a long walk of a client (a search, a recursive copy or removal) takes
    // its turn with its client's other long walks, and never the thread that listings need; a
    // walk of one folder (a listing, the default) goes ahead of the long ones.
    struct Kind
    {
        QHostAddress client;
        bool isLong = false;
    };
    static Kind longWalkOf(const QHostAddress &client) { return {client, true}; }

    // work: Result(const std::atomic_bool &cancelled); done: void(const Result &).
    template <class Work, class Done>
    static void start(QObject *reply, RequestQueue *queue, Work work, Done done, const Kind &kind = {});

    ~FolderWalk() override;

private:
    explicit FolderWalk(QObject *reply);
    // Lowers the calling pool thread below the event loop, which must stay quick to answer.
    static void yieldToEventLoop();

    const std::shared_ptr<std::atomic_bool> cancelled = std::make_shared<std::atomic_bool>(false);
};

template <class Work, class Done>
void FolderWalk::start(QObject *reply, RequestQueue *queue, Work work, Done done, const Kind &kind)
{
    using Result = std::invoke_result_t<Work, const std::atomic_bool &>;
    if (!queue) {
        done(work(std::atomic_bool(false)));
        return;
    }
    auto *walk = new FolderWalk(reply);
    auto *watcher = new QFutureWatcher<Result>(walk);
    connect(watcher, &QFutureWatcherBase::finished, walk, [walk, watcher, queue, done = std::move(done)] {
        queue->add(walk, [walk, done, result = watcher->result()] {
            walk->deleteLater();
            done(result);
        });
    });
    // The pool thread shares the flag, never the walk object, which may be gone before it ends.
    // The work is handed over whole: copies of it would share their data across the threads.
    const auto job = std::make_shared<Work>(std::move(work));
    const auto outcome = std::make_shared<QFutureInterface<Result>>();
    outcome->reportStarted();
    watcher->setFuture(outcome->future());
    queue->startWalk(kind.client, kind.isLong, [queue, kind, job, outcome, cancelled = walk->cancelled] {
        queue->walkThreads().start(
            [queue, kind, job, outcome, cancelled] {
                yieldToEventLoop();
                outcome->reportResult((*job)(*cancelled));
                outcome->reportFinished();
                queue->walkEnded(kind.client, kind.isLong);
            },
            kind.isLong ? 0 : 1);
    });
}

#endif
