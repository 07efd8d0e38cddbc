// SPDX-License-Identifier: GPL-3.0-or-later
#include "passwordhash.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QHash>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QLatin1String Marker("\x01pbkdf2-sha256$");

// A stored form asking for more is refused rather than left to stall the server.
constexpr int MaxIterations = 1000000;
constexpr int SaltBytes = 16;
constexpr int KeyBytes = 32;
// Far more than the passwords of all profiles together; reaching it only costs re-verifications.
constexpr int CacheLimit = 64;

struct HashForm
{
    int iterations;
    QByteArray salt;
    QByteArray key;
};

std::optional<HashForm> parse(const QString &stored)
{
    const QStringList parts = stored.mid(Marker.size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts.at(0).toInt(&ok);
    const auto salt = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(),
                                                    QByteArray::AbortOnBase64DecodingErrors);
    if (!ok || iterations < 1 || iterations > MaxIterations || !salt || !key
        || salt.decoded.isEmpty() || key.decoded.size() != KeyBytes)
        return std::nullopt;
    return HashForm{iterations, salt.decoded, key.decoded};
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, KeyBytes);
}

// `size` random bytes of the system's source; a multiple of four.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / int(sizeof(quint32)));
    return bytes;
}

// The hash form of `key`, derived with `salt` in `rounds` rounds.
QString form(int rounds, const QByteArray &salt, const QByteArray &key)
{
    return QString(Marker) + QString::number(rounds) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64())
           + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

// How long a verified pair is answered from memory: a Basic client sends its password with every
// request, and a session of work is minutes long; after that one full check again.
constexpr qint64 RememberMs = 10 * 60 * 1000;

// Stored forms that verified, each with a quick digest of its salt and the password that matched,
// keyed with a key made for this run and kept nowhere: the plain password is never kept, and a
// digest seen in memory cannot be tried against guesses without the key.
struct VerifiedPairs
{
    struct Verified
    {
        QByteArray digest;
        qint64 at; // ms of `clock`
    };

    VerifiedPairs() { clock.start(); }

    QByteArray digestOf(const QByteArray &salt, const QString &presented) const
    {
        return QMessageAuthenticationCode::hash(salt + presented.toUtf8(), key, QCryptographicHash::Sha256);
    }

    QMutex mutex;
    const QByteArray key = randomBytes(KeyBytes);
    QElapsedTimer clock;
    QHash<QString, Verified> digests;
    QHash<QString, QString> renewedForms; // stored form -> its form of today's rounds
};

VerifiedPairs &verifiedPairs()
{
    static VerifiedPairs pairs;
    return pairs;
}

}

namespace PasswordHash {

// Only fixed-size values come here, so their sizes tell nothing.
bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (int i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return difference == 0;
}

bool isHashed(const QString &value)
{
    return value.startsWith(Marker);
}

QString hashed(const QString &value, int rounds)
{
    if (value.isEmpty() || isHashed(value))
        return value;
    const QByteArray salt = randomBytes(SaltBytes);
    rounds = qBound(1, rounds, MaxIterations);
    return form(rounds, salt, derive(value, salt, rounds));
}

int rounds(const QString &stored)
{
    const std::optional<HashForm> form = isHashed(stored) ? parse(stored) : std::nullopt;
    return form ? form->iterations : 0;
}

QString unmatchable(int rounds)
{
    // A random key: finding a password that derives it is as hard as breaking the hash. Without
    // rounds a random plain value, compared as quickly as a plain stored password.
    if (rounds < 1)
        return QString::fromLatin1(randomBytes(KeyBytes).toBase64());
    return form(qMin(rounds, MaxIterations), randomBytes(SaltBytes), randomBytes(KeyBytes));
}

QString printable(const QString &hashedValue)
{
    return isHashed(hashedValue) ? hashedValue.mid(1) : hashedValue;
}

QString fromPrintable(const QString &value)
{
    const QString marked = QChar(Marker.front()) + value;
    return isHashed(marked) && parse(marked) ? marked : value;
}

std::optional<bool> quickMatch(const QString &stored, const QString &presented)
{
    // Comparing digests keeps the time independent of where, or how long, plain values differ.
    if (!isHashed(stored))
        return constantTimeEqual(sha256(stored.toUtf8()), sha256(presented.toUtf8()));
    // hashed() never makes a hash form of the empty password.
    const std::optional<HashForm> form = parse(stored);
    if (!form || presented.isEmpty())
        return false;
    VerifiedPairs &pairs = verifiedPairs();
    QMutexLocker lock(&pairs.mutex);
    const auto known = pairs.digests.constFind(stored);
    if (known != pairs.digests.constEnd() && pairs.clock.elapsed() - known->at < RememberMs
        && constantTimeEqual(known->digest, pairs.digestOf(form->salt, presented)))
        return true;
    return std::nullopt;
}

bool matches(const QString &stored, const QString &presented)
{
    if (const std::optional<bool> quick = quickMatch(stored, presented))
        return *quick;
    const std::optional<HashForm> form = parse(stored);
    if (!constantTimeEqual(derive(presented, form->salt, form->iterations), form->key))
        return false;
    VerifiedPairs &pairs = verifiedPairs();
    QMutexLocker lock(&pairs.mutex);
    if (pairs.digests.size() >= CacheLimit)
        pairs.digests.clear();
    pairs.digests.insert(stored, {pairs.digestOf(form->salt, presented), pairs.clock.elapsed()});
    return true;
}

void renew(const QString &stored, const QString &presented)
{
    const int storedRounds = rounds(stored);
    // matches() answers a pair just verified from memory, so this costs no second derivation.
    if (storedRounds == 0 || storedRounds >= Rounds || renewed(stored) != stored || !matches(stored, presented))
        return;
    const QString form = hashed(presented);
    VerifiedPairs &pairs = verifiedPairs();
    QMutexLocker lock(&pairs.mutex);
    if (pairs.renewedForms.size() >= CacheLimit)
        pairs.renewedForms.clear();
    pairs.renewedForms.insert(stored, form);
}

QString renewed(const QString &stored)
{
    VerifiedPairs &pairs = verifiedPairs();
    QMutexLocker lock(&pairs.mutex);
    return pairs.renewedForms.value(stored, stored);
}

}
