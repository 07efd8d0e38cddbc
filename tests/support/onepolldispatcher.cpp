// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into a test program, this puts its main thread on the epoll event dispatcher before the
// test's application object exists, as the headless command does: the program's own scenarios
// then run on it unchanged.
#include "server/epolleventdispatcher.h"

#include <QCoreApplication>

namespace {

const bool installed = [] {
    QCoreApplication::setEventDispatcher(new EpollEventDispatcher);
    return true;
}();

}
