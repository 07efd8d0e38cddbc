// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FOLDERWALK_H
#define FOLDERWALK_H

#include "requestqueue.h"

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QObject>

#include <atomic>
#include <functional>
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
    // Made by braces only ({} is a listing's walk), so it needs no initializer of its own, which
    // clang would not take in the default arguments below.
    struct Kind
    {
        QHostAddress client;
        bool isLong;
    };
    static Kind longWalkOf(const QHostAddress &client) { return {client, true}; }

    // work: Result(const std::atomic_bool &cancelled); done: void(const Result &).
    template <class Work, class Done>
    static void start(QObject *reply, RequestQueue *queue, Work work, Done done, const Kind &kind = {});

    // A walk that hands on what it finds as it goes. `work` calls `report` with each part, on
    // the walk's thread; each part comes back in its order, and `take` runs with it in a turn of
    // the request queue as `done` does for a whole result; `done` runs after the last.
    // work: void(const std::atomic_bool &cancelled, const std::function<void(const Part &)> &report);
    // take: void(const Part &); done: void().
    template <class Part, class Work, class Take, class Done>
    static void stream(QObject *reply, RequestQueue *queue, Work work, Take take, Done done, const Kind &kind = {});

    ~FolderWalk() override;

private:
    explicit FolderWalk(QObject *reply);
    // Runs `run` on a thread of the walk pool once `kind` may have one, below the event loop's
    // priority; the pool thread shares the flag, never the walk object, which may be gone before
    // it ends.
    static void launch(RequestQueue *queue, const Kind &kind, std::function<void(const std::atomic_bool &)> run,
                       std::shared_ptr<std::atomic_bool> cancelled);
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
    // The work is handed over whole: copies of it would share their data across the threads.
    const auto job = std::make_shared<Work>(std::move(work));
    const auto outcome = std::make_shared<QFutureInterface<Result>>();
    outcome->reportStarted();
    watcher->setFuture(outcome->future());
    launch(
        queue, kind,
        [job, outcome](const std::atomic_bool &cancelled) {
            outcome->reportResult((*job)(cancelled));
            outcome->reportFinished();
        },
        walk->cancelled);
}

template <class Part, class Work, class Take, class Done>
void FolderWalk::stream(QObject *reply, RequestQueue *queue, Work work, Take take, Done done, const Kind &kind)
{
    using Report = std::function<void(const Part &)>;
    if (!queue) {
        work(std::atomic_bool(false), Report(take));
        done();
        return;
    }
    auto *walk = new FolderWalk(reply);
    auto *watcher = new QFutureWatcher<Part>(walk);
    connect(watcher, &QFutureWatcherBase::resultReadyAt, walk, [watcher, queue, walk, take](int index) {
        queue->add(walk, [take, part = watcher->resultAt(index)] { take(part); });
    });
    connect(watcher, &QFutureWatcherBase::finished, walk, [walk, queue, done = std::move(done)] {
        queue->add(walk, [walk, done] {
            walk->deleteLater();
            done();
        });
    });
    // The parts travel in a future's result store, which hands them across the threads.
    const auto job = std::make_shared<Work>(std::move(work));
    const auto parts = std::make_shared<QFutureInterface<Part>>();
    parts->reportStarted();
    watcher->setFuture(parts->future());
    launch(
        queue, kind,
        [job, parts](const std::atomic_bool &cancelled) {
            (*job)(cancelled, Report([parts](const Part &part) { parts->reportResult(part); }));
            parts->reportFinished();
        },
        walk->cancelled);
}

#endif
