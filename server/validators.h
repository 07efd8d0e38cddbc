// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef VALIDATORS_H
#define VALIDATORS_H

#include <QByteArray>

#include <optional>

#include <sys/stat.h>

class QFileInfo;

// What a client compares to learn whether its copy of a file is still the one served: the
// entity tag and the modification date (RFC 9110, 8.8).
namespace Validators {

// The strong entity tag of the file `status` describes, quotes included ("\"803-1a2b-400-17e…\"").
// It is made from the file's identity (device and inode), its size and its modification time
// in nanoseconds, so a file replaced by another, or rewritten within the same second, gets
// another tag.
QByteArray entityTag(const struct stat &status);

// The same for the file at `file`'s path (a symbolic link gives the tag of its target, as the
// download sends the target); empty where the file cannot be looked at.
QByteArray entityTag(const QFileInfo &file);

// `secondsSinceEpoch` in the IMF-fixdate form of HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT").
QByteArray httpDate(qint64 secondsSinceEpoch);

// The seconds since the epoch of an HTTP date in any of the three forms a recipient has to
// read (IMF-fixdate, the RFC 850 form and asctime's); nothing for any other text.
std::optional<qint64> parseHttpDate(const QByteArray &text);

}

#endif
