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

void FolderWalk::yieldToEventLoop()
{
    // Linux keeps a niceness per thread; the pool's threads serve walks only, so it stays lowered.
    setpriority(PRIO_PROCESS, id_t(gettid()), WalkNiceness);
}
