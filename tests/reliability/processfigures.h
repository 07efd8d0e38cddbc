// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROCESSFIGURES_H
#define PROCESSFIGURES_H

#include <QtGlobal>

// What a running process holds at one moment, read from /proc: its open descriptors (but the
// event descriptors of its threads), its resident memory and the CPU time it has used.
struct ProcessFigures
{
    int descriptors = -1;
    qint64 residentBytes = -1;
    double cpuSeconds = -1;

    static ProcessFigures of(qint64 pid);
    // Read until the descriptors stay the same for a moment: a connection just
    // closed by a client may still be open on the server's side.
    static ProcessFigures settled(qint64 pid, int timeoutMs = 3000);
};

#endif
