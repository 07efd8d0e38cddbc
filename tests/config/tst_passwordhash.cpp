// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/passwordhash.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QPasswordDigestor>
#include <QtTest>

#include <limits>

namespace {

// Tests how PasswordHash turns passwords into stored values and checks presented passwords against
// them. A stored value comes from hashed(), from unmatchable() or from the helpers here, and then
// goes through isHashed(), rounds() and matches(). The helpers build the hash form with Qt's own
// key derivation, so an error that hashed() and matches() have in common still shows. Successful
// checks are remembered between calls, so the order of matches() calls inside a test is part of
// what it proves.
const QString Marker = QStringLiteral("\x01pbkdf2-sha256$");
using TestSupport::QuickRounds;

// The documented layout, put together here and not by the code under test.
QString hashForm(const QString &iterations, const QByteArray &salt, const QByteArray &key)
{
    // The rounds come in as text so that broken numbers such as "1e3" can be written too. The salt
    // "0123456789abcdef" with "1000" gives the marker, then 1000$MDEyMzQ1Njc4OWFiY2RlZg==$ and the
    // key. Base64 has no dollar sign, so splitting what follows the marker at '$' gives exactly
    // three parts.
    return Marker + iterations + '$' + QString::fromLatin1(salt.toBase64()) + '$'
           + QString::fromLatin1(key.toBase64());
}

// Derives from the UTF-8 bytes of the password and asks for 32 bytes, the full length of a SHA-256
// digest. Hashes only agree with this helper if they use the same encoding and length.
QByteArray pbkdf2(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt,
                                              iterations, 32);
}

}

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class TestPasswordHash : public QObject
{
    Q_OBJECT

private slots:
    void hashFormVerifiesOnlyItsPassword_data();
    void hashFormVerifiesOnlyItsPassword();
    void everyHashHasItsOwnSalt();
    void formOfTheDocumentedLayoutVerifies();
    void emptyAndHashedValuesStayAsTheyAre_data();
    void emptyAndHashedValuesStayAsTheyAre();
    void malformedHashFormsVerifyNothing_data();
    void malformedHashFormsVerifyNothing();
    void plainValuesCompareExactly_data();
    void plainValuesCompareExactly();
    void repeatedChecksSkipTheDerivation();
    void newHashesTakeTodaysRounds();
    void unmatchableValuesCostTheRoundsAsked_data();
    void unmatchableValuesCostTheRoundsAsked();
};

void TestPasswordHash::hashFormVerifiesOnlyItsPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("presented");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same") << "secret-1" << "secret-1" << true;
    const QString nonAscii = QString::fromUtf8("pässwörd✓");
    // Signs outside ASCII take several bytes in UTF-8, so this row fails if storing and checking
    // encode the password differently.
    QTest::newRow("non-ASCII") << nonAscii << nonAscii << true;
    // The dollar sign also separates the parts of the hash form, so this shows that a password
    // containing it does not disturb the parsing.
    QTest::newRow("with colon and dollar") << "a:b$c" << "a:b$c" << true;
    QTest::newRow("other") << "secret-1" << "secret-2" << false;
    QTest::newRow("prefix") << "secret-1" << "secret-" << false;
    QTest::newRow("extended") << "secret-1" << "secret-12" << false;
    QTest::newRow("case") << "Secret" << "secret" << false;
    QTest::newRow("empty") << "secret-1" << "" << false;
    // A conversion to Latin-1 usually turns the check mark into a question mark, which would make
    // these two passwords equal.
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("pw✓") << "pw?" << false;
}

void TestPasswordHash::hashFormVerifiesOnlyItsPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, presented);
    QFETCH(bool, accepted);

    const QString stored = PasswordHash::hashed(password, QuickRounds);
    QVERIFY(PasswordHash::isHashed(stored));
    QCOMPARE(PasswordHash::rounds(stored), QuickRounds);
    // The password must not be readable in the stored value. This holds for the table because no
    // row has an empty password, which any string would contain.
    QVERIFY(!stored.contains(password));
    // The right password first, so a remembered verification is in place when the other one comes.
    QVERIFY(PasswordHash::matches(stored, password));
    QCOMPARE(PasswordHash::matches(stored, presented), accepted);
    // Asked twice because the second answer may come from remembered state: a rejected password
    // must stay rejected, and an accepted one accepted.
    QCOMPARE(PasswordHash::matches(stored, presented), accepted);
}

void TestPasswordHash::everyHashHasItsOwnSalt()
{
    const QString first = PasswordHash::hashed("same", QuickRounds);
    const QString second = PasswordHash::hashed("same", QuickRounds);
    // Equal passwords must give different stored values, otherwise anyone reading them could see
    // who shares a password. Both must still verify, since each carries its own salt.
    QVERIFY(first != second);
    QVERIFY(PasswordHash::matches(first, "same"));
    QVERIFY(PasswordHash::matches(second, "same"));

    // The marker ends in a dollar sign, so the text after it starts directly with the round count
    // and splits into rounds, salt and key.
    const QStringList parts = first.mid(Marker.size()).split('$');
    QVERIFY(first.startsWith(Marker));
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0).toInt(), QuickRounds);
    // The salt has a lower bound of 16 bytes and may grow, while the key length is fixed at 32.
    QVERIFY(QByteArray::fromBase64(parts.at(1).toLatin1()).size() >= 16);
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toLatin1()).size(), 32);
}

void TestPasswordHash::formOfTheDocumentedLayoutVerifies()
{
    const QByteArray salt("0123456789abcdef");
    // A value that hashed() never produced must verify from its text alone, with the round count
    // taken from the form and not from a default.
    const QString stored = hashForm("1000", salt, pbkdf2("written elsewhere", salt, 1000));
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(PasswordHash::matches(stored, "written elsewhere"));
    QVERIFY(!PasswordHash::matches(stored, "written elsewhere "));
}

void TestPasswordHash::emptyAndHashedValuesStayAsTheyAre_data()
{
    QTest::addColumn<QString>("value");

    QTest::newRow("null") << QString();
    QTest::newRow("empty") << QString("");
    // Hashing happens once, while the table is filled, so the test compares against this very
    // string and not against a new one with another salt.
    QTest::newRow("hashed") << PasswordHash::hashed("x", QuickRounds);
}

void TestPasswordHash::emptyAndHashedValuesStayAsTheyAre()
{
    QFETCH(QString, value);

    const QString result = PasswordHash::hashed(value);
    QCOMPARE(result, value);
    // QString treats null and empty as equal, so the comparison above cannot tell them apart. This
    // one shows that a null value stays null.
    QCOMPARE(result.isNull(), value.isNull());
}

void TestPasswordHash::malformedHashFormsVerifyNothing_data()
{
    QTest::addColumn<QString>("stored");

    const QByteArray salt("0123456789abcdef");
    const QByteArray key = pbkdf2("pw", salt, 1000);
    // Each row breaks one rule of the layout, and the rest is kept valid where the form allows it,
    // so that a rejection can be traced to that rule.
    QTest::newRow("marker only") << Marker;
    QTest::newRow("missing key") << Marker + "1000$" + salt.toBase64();
    // The added separator opens a fourth, empty part after a key that is correct in itself.
    QTest::newRow("extra part") << hashForm("1000", salt, key) + "$";
    QTest::newRow("iterations not a number") << hashForm("1e3", salt, key);
    QTest::newRow("zero iterations") << hashForm("0", salt, key);
    QTest::newRow("negative iterations") << hashForm("-1000", salt, key);
    // The number still fits an int, whose maximum is 2147483647, so parsing alone does not refuse
    // it. Without an upper bound a single check would run for a very long time.
    QTest::newRow("iterations beyond reason") << hashForm("2000000000", salt, key);
    QTest::newRow("empty salt") << hashForm("1000", QByteArray(), key);
    // Qt's lenient base64 decoding skips characters it does not know, so "!!" decodes to an empty
    // salt instead of an error.
    QTest::newRow("salt not base64") << Marker + "1000$!!$" + key.toBase64();
    // The 31 bytes are a true prefix of the right key, so a comparison that stops at the stored
    // length would accept them.
    QTest::newRow("short key") << hashForm("1000", salt, key.left(31));
}

void TestPasswordHash::malformedHashFormsVerifyNothing()
{
    QFETCH(QString, stored);

    // A broken form still counts as hashed because it starts with the marker. That keeps it out of
    // the plain comparison.
    QVERIFY(PasswordHash::isHashed(stored));
    QVERIFY(!PasswordHash::matches(stored, "pw"));
    // Presenting the stored text itself would succeed if a form that cannot be parsed were
    // compared as a plain password.
    QVERIFY(!PasswordHash::matches(stored, stored));
    QVERIFY(!PasswordHash::matches(stored, ""));
}

void TestPasswordHash::plainValuesCompareExactly_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("presented");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("same") << "old-pw" << "old-pw" << true;
    QTest::newRow("case") << "old-pw" << "OLD-PW" << false;
    QTest::newRow("trailing space") << "old-pw" << "old-pw " << false;
    QTest::newRow("prefix") << "old-pw" << "old" << false;
    QTest::newRow("both empty") << "" << "" << true;
    QTest::newRow("stored empty") << "" << "x" << false;
    QTest::newRow("presented empty") << "x" << "" << false;
    QTest::newRow("beyond Latin-1") << QString::fromUtf8("pw✓") << "pw?" << false;
    // Without the leading control character this is an ordinary password that merely looks like a
    // hash form, so it has to match itself literally.
    const QString printableMarker = "pbkdf2-sha256$1$AA$AA";
    QTest::newRow("marker without control character") << printableMarker << printableMarker << true;
}

void TestPasswordHash::plainValuesCompareExactly()
{
    QFETCH(QString, stored);
    QFETCH(QString, presented);
    QFETCH(bool, accepted);

    QVERIFY(!PasswordHash::isHashed(stored));
    QCOMPARE(PasswordHash::matches(stored, presented), accepted);
}

void TestPasswordHash::repeatedChecksSkipTheDerivation()
{
    const QString stored = PasswordHash::hashed("every request", QuickRounds);
    QElapsedTimer timer;
    timer.start();
    // This has to be the first check of the new value, because its time stands for a full
    // derivation. An earlier check would leave a remembered result and make the measure
    // meaningless.
    QVERIFY(PasswordHash::matches(stored, "every request"));
    const qint64 first = timer.nsecsElapsed();

    // The best of a few rounds, so one preemption on a loaded machine does not decide.
    qint64 repeated = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        timer.restart();
        for (int i = 0; i < 20; ++i)
            QVERIFY(PasswordHash::matches(stored, "every request"));
        // Starting from the largest qint64, the first round always replaces the value, and later
        // rounds can only lower it.
        repeated = qMin(repeated, timer.nsecsElapsed());
    }
    QVERIFY2(repeated < first, "twenty remembered checks should cost less than one derivation");
    // What is remembered belongs to one password: a different one must be refused even right after
    // many successful checks.
    QVERIFY(!PasswordHash::matches(stored, "every request!"));
}

void TestPasswordHash::newHashesTakeTodaysRounds()
{
    // No round count is passed, so this hash uses the default and takes noticeably longer than
    // those with QuickRounds.
    const QString stored = PasswordHash::hashed("new");
    const QStringList parts = stored.mid(Marker.size()).split('$');
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts.at(0), QString("600000"));
    QCOMPARE(PasswordHash::rounds(stored), 600000);
    const QByteArray salt = QByteArray::fromBase64(parts.at(1).toLatin1());
    // Deriving the key again from the stored salt proves that the 600000 rounds were really run
    // and not just written into the form.
    QCOMPARE(QByteArray::fromBase64(parts.at(2).toLatin1()), pbkdf2("new", salt, 600000));
    // Resaving leaves a form of fewer rounds as it is: only its password can make a new one.
    const QString older = PasswordHash::hashed("older", QuickRounds);
    QCOMPARE(PasswordHash::hashed(older), older);
}

void TestPasswordHash::unmatchableValuesCostTheRoundsAsked_data()
{
    QTest::addColumn<int>("rounds");
    QTest::addColumn<bool>("hashForm");

    // Zero rounds stands for plain values: the result is no hash form, and rounds() reports 0 for
    // it.
    QTest::newRow("plain users") << 0 << false;
    QTest::newRow("few rounds") << QuickRounds << true;
    QTest::newRow("one round") << 1 << true;
}

void TestPasswordHash::unmatchableValuesCostTheRoundsAsked()
{
    QFETCH(int, rounds);
    // This local name hides the helper function hashForm() for the rest of the test.
    QFETCH(bool, hashForm);

    const QString stored = PasswordHash::unmatchable(rounds);
    QCOMPARE(PasswordHash::isHashed(stored), hashForm);
    QCOMPARE(PasswordHash::rounds(stored), rounds);
    // Two calls with the same rounds must differ, so the value is not a constant that someone
    // could recognise or present.
    QVERIFY(stored != PasswordHash::unmatchable(rounds));
    QVERIFY(!PasswordHash::matches(stored, "pw"));
    QVERIFY(!PasswordHash::matches(stored, ""));
}

// The tests need no event loop, so they run without an application object. The include after this
// supplies the meta-object code for the class declared in this source file.
QTEST_APPLESS_MAIN(TestPasswordHash)
#include "tst_passwordhash.moc"
