// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef DESCRIPTORLIMIT_H
#define DESCRIPTORLIMIT_H

#include <QtGlobal>

// How near a descriptor lies to the process's limit on open files. Descriptors are handed out
// lowest first, so a high number means that few are left. The limit is read for every question:
// it can be lowered from outside at any time, and one read costs far less than what the caller
// does with the descriptor.
namespace DescriptorLimit {

enum class Use {
    // A connection: beyond it, the files being sent or stored, the profile, the thumbnails and
    // the libraries' own still need descriptors; a sixteenth of a small limit, 64 at most.
    Connection,
    // A file of a transfer (or a duplicate for one): half of what connections leave free, so that
    // the last ones are never taken by transfers.
    Transfer,
};

// Whether `descriptor`, taken for `use`, leaves too few above it.
bool isNear(qintptr descriptor, Use use);

}

#endif
