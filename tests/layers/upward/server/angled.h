// SPDX-License-Identifier: GPL-3.0-or-later
// A server header that names a browser header in angle brackets: still an include upward.
#include <browser/listingpage.h>
