// SPDX-License-Identifier: GPL-3.0-or-later
#include "folderwalk.h"

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The niceness of walk threads: well below the event loop, which only writes what they found.
constexpr int WalkNiceness = 10;

}

FolderWalk::FolderWalk(QObject *reply)
    : QObject(reply)
{
}

FolderWalk::~FolderWalk()
{
    *cancelled = true;
}

void FolderWalk::launch(RequestQueue *queue, const Kind &kind, std::function<void(const std::atomic_bool &)> run,
                        std::shared_ptr<std::atomic_bool> cancelled)
{
    queue->startWalk(kind.client, kind.isLong, [queue, kind, run = std::move(run), cancelled] {
        queue->walkThreads().start(
            [queue, kind, run, cancelled] {
                yieldToEventLoop();
                run(*cancelled);
                queue->walkEnded(kind.client, kind.isLong);
            },
            kind.isLong ? 0 : 1);
    });
}

void FolderWalk::yieldToEventLoop()
{
    // Linux keeps a niceness per thread; the pool's threads serve walks only, so it stays lowered.
    setpriority(PRIO_PROCESS, id_t(gettid()), WalkNiceness);
}
