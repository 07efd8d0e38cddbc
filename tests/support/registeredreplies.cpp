// SPDX-License-Identifier: GPL-3.0-or-later
// Compiled into every test program: a server that a test runs in its own process answers with
// the replies the programs register at their start.
#include "app/replies.h"

namespace {

const bool registered = (Replies::registerAll(), true);

}
