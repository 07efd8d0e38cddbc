// SPDX-License-Identifier: GPL-3.0-or-later
#include "descriptorlimit.h"

#include <algorithm>

#include <sys/resource.h>

namespace DescriptorLimit {

namespace {

// Compares a descriptor's number with the current soft limit, less a reserve that depends on its
// use.
constexpr rlim_t MostSpareForConnections = 64;

}

bool isNear(qintptr descriptor, Use use)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const rlim_t spare = std::min(MostSpareForConnections, limit.rlim_cur / 16);
    // With a limit of 256, spare is 16: connections are near from 240, transfers from 248.
    return rlim_t(descriptor) + (use == Use::Connection ? spare : spare / 2) >= limit.rlim_cur;
}

}
