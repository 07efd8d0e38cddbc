// SPDX-License-Identifier: GPL-3.0-or-later
// A server header that reaches up into the WebDAV replies: the include check must refuse it.
#include "dav/put.h"
