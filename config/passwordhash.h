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

// The rounds of new hashes: today's guidance for PBKDF2-SHA256. Each stored form keeps its own
// count, so forms made with fewer rounds stay valid; they give way to this count when their
// password is next set, or at the next save after that password was verified (renew()).
constexpr int Rounds = 600000;

// The hash form of a plain value with a fresh random salt, derived in `rounds` rounds; a value
// already hashed and an empty value are returned as they are.
QString hashed(const QString &value, int rounds = Rounds);

// The rounds of a stored value in the hash form; 0 for a plain value or a form that does not parse.
int rounds(const QString &stored);

// A stored value that no password matches, costing a check what one against a stored value of
// `rounds` rounds does (a plain value for 0): checked instead of a real user's stored value of
// the same rounds, a wrong password for a name nobody has takes as long as one for a real user.
QString unmatchable(int rounds = Rounds);

// The hash form as a person can write it into a file: without the leading U+0001 (printable()),
// and back (fromPrintable(), which leaves any value that is not a printed hash form as it is).
QString printable(const QString &hashedValue);
QString fromPrintable(const QString &value);

// Whether the presented password matches a stored value: by hashing with its salt when the stored
// value is in the hash form, else by exact comparison. Constant time in the compared bytes.
// A pair once verified is answered from memory for the rest of the run.
bool matches(const QString &stored, const QString &presented);

// When `presented` matches the `stored` form of fewer than Rounds rounds (as just verified,
// which matches() then answers from memory): derives a form of Rounds rounds for the password, which renewed() gives for `stored` from then on, so the
// next save of a profile writes it. The password is never kept; only the new form is. Takes as
// long as a full check of Rounds rounds, once for each stored form.
void renew(const QString &stored, const QString &presented);
// The form renew() made in place of `stored` in this run; `stored` when there is none.
QString renewed(const QString &stored);

// Whether two digests or tokens of a fixed size are equal, in a time that tells nothing of where
// they differ.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b);

// The outcome of matches() when it takes no key derivation: a plain stored value, a hash form
// with nothing presented or that does not parse, or a pair verified before; none otherwise.
std::optional<bool> quickMatch(const QString &stored, const QString &presented);

}

#endif
