// SPDX-License-Identifier: GPL-3.0-or-later
// A WebDAV file that climbs out of its folder into the web app: still an include upward.
#include "../web/webpage.h"
