// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TESTSUPPORT_H
#define TESTSUPPORT_H

#include <QByteArray>
#include <QString>

namespace TestSupport {

// The rounds of the stored password hashes of tests that make many checks: the count of older
// profiles, a few milliseconds a check where a new hash's count costs seconds under the sanitizers.
constexpr int QuickRounds = 10000;

// The staged install directory the tests run against (ends with "/").
QString resDir();

// A file of `size` bytes whose byte i is (i * 7 + i / 251) mod 256, so any shift or cut shows.
QByteArray pattern(qint64 size);
bool writeFile(const QString &path, const QByteArray &data);
// The whole file, or nothing when it cannot be read.
QByteArray readFile(const QString &path);

// Empty files named `stem` + number in `folder`, made without Qt's overhead: a large tree's
// fixture stays quick.
bool makeEmptyFiles(const QString &folder, const QByteArray &stem, int count);

// Makes a self-signed RSA pair for localhost in `dir` with the openssl command: dir/server.key
// and dir/server.crt. Tests never use a committed key.
bool makeKeyPair(const QString &dir);

// Seconds of CPU that process `pid` has used so far (user and system), -1 when it cannot be read.
double cpuSeconds(qint64 pid);
// The descriptors process `pid` holds open.
int openDescriptors(qint64 pid);

}

#endif
