// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef FUZZSUPPORT_H
#define FUZZSUPPORT_H

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace FuzzSupport {

// The application object the library's sockets and timers need, created once, with Qt's warnings
// silenced: a channel without a connection warns on every read, and that is all they would say.
void setUp();

QByteArray bytes(const uint8_t *data, size_t size);

// A folder of this run's own, emptied at exit.
QString workFolder();

// Stops the run as a finding: libFuzzer reports it with the input that caused it.
[[noreturn]] void fail(const char *what);

}

#endif
