// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PASSWORDHASH_H
#define PASSWORDHASH_H

#include <QString>

#include <optional>

// The marked hash form of the passwords the server only verifies:
//   "\x01pbkdf2-sha256$" <iterations> "$" <base64 salt> "$" <base64 PBKDF2-HMAC-SHA256 key>
// The leading U+0001 cannot be typed into a password field, so no typed password looks hashed.
namespace PasswordHash {

// True when the value is already in the marked hash form.
bool isHashed(const QString &value);

// The hash form of a plain value with a fresh random salt; a value already hashed and an empty
// value are returned as they are.
QString hashed(const QString &value);

// A hash form that no password matches, of the rounds hashed() uses: checking a password
// against it costs what checking one against a stored hash does, so a wrong password for a
// name nobody has takes as long as one for a real user.
QString unmatchable();

// The hash form as a person can write it into a file: without the leading U+0001 (printable()),
// and back (fromPrintable(), which leaves any value that is not a printed hash form as it is).
QString printable(const QString &hashedValue);
QString fromPrintable(const QString &value);

// Whether the presented password matches a stored value: by hashing with its salt when the stored
// value is in the hash form, else by exact comparison. Constant time in the compared bytes.
// A pair once verified is answered from memory for the rest of the run.
bool matches(const QString &stored, const QString &presented);

// Whether two digests or tokens of a fixed size are equal, in a time that tells nothing of where
// they differ.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b);

// The outcome of matches() when it takes no key derivation: a plain stored value, a hash form
// with nothing presented or that does not parse, or a pair verified before; none otherwise.
std::optional<bool> quickMatch(const QString &stored, const QString &presented);

}

#endif
