// SPDX-License-Identifier: GPL-3.0-or-later
// A profile dialog that reaches into the listen entries, which open the profile dialogs: a loop.
#include "window/entries/listenentry.h"
