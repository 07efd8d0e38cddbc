// SPDX-License-Identifier: GPL-3.0-or-later
// The Java client's name patterns: what they match, as the wildcard syntax has always meant it,
// and that no pattern makes a search take long.
#include "browser/wildcard.h"

#include <QElapsedTimer>
#include <QRegExp>
#include <QtTest>

class WildcardTest : public QObject
{
    Q_OBJECT
private slots:
    void foundIn_data();
    void foundIn();
    void searchIsLinear();
};

void WildcardTest::foundIn_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("asBefore"); // the backtracking matcher gave the same answer

    QTest::newRow("suffix") << "*.mp3" << "song.mp3" << false << true << true;
    QTest::newRow("anywhere, not the whole name") << "*.mp3" << "a.mp3.bak" << false << true << true;
    QTest::newRow("plain text in the middle") << "ock" << "Rock.txt" << true << true << true;
    QTest::newRow("case ignored") << "*.MP3" << "song.mp3" << false << true << true;
    QTest::newRow("case kept") << "*.MP3" << "song.mp3" << true << false << true;
    QTest::newRow("one character") << "a?c" << "xabcx" << true << true << true;
    QTest::newRow("one character is not none") << "a?c" << "ac" << true << false << true;
    QTest::newRow("run may be empty") << "a*c" << "ac" << true << true << true;
    QTest::newRow("runs in a row") << "a**?*c" << "abc" << true << true << true;
    QTest::newRow("set") << "[bc].mp3" << "c.mp3" << true << true << true;
    QTest::newRow("set misses") << "[bc].mp3" << "a.mp3" << true << false << true;
    QTest::newRow("range") << "x[0-9]y" << "x7y" << true << true << true;
    QTest::newRow("negated set") << "x[^0-9]y" << "x7y" << true << false << true;
    QTest::newRow("negated set matches") << "x[^0-9]y" << "xay" << true << true << true;
    QTest::newRow("range, case ignored") << "[a-c]1" << "B1" << false << true << true;
    QTest::newRow("bracket first in a set") << "[]x]" << "]" << true << true << true;
    QTest::newRow("dash last in a set") << "[a-]" << "-" << true << true << true;
    // The backslash stands for itself, as the syntax says; the old matcher wanted it twice.
    QTest::newRow("backslash is a character") << "a\\b" << "a\\b" << true << true << false;
    QTest::newRow("regexp characters are characters") << "(a+).{2}$" << "x(a+).{2}$" << true << true << true;
    QTest::newRow("dot is a dot") << "a.b" << "axb" << true << false << true;
    QTest::newRow("non-ASCII, case ignored") << "ÄRGER" << "der ärger.txt" << false << true << true;
    // Once a pattern that no regular expression could be made of, so it matched nothing.
    QTest::newRow("unclosed bracket is a character") << "[draft" << "[draft] notes" << true << true << false;
}

void WildcardTest::foundIn()
{
    QFETCH(QString, pattern);
    QFETCH(QString, name);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, found);
    QFETCH(bool, asBefore);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    Wildcard wildcard;
    wildcard.setPattern(pattern, cs);
    QCOMPARE(wildcard.foundIn(name), found);
    QRegExp before(pattern, cs, QRegExp::Wildcard);
    QCOMPARE((before.indexIn(name) >= 0) == found, asBefore);
}

void WildcardTest::searchIsLinear()
{
    // A backtracking matcher tries every way of sharing the name among the runs: for this
    // pattern, which never matches, that is more ways than it could ever try.
    QString pattern;
    for (int i = 0; i < 100; ++i)
        pattern += QStringLiteral("*a");
    pattern += QStringLiteral("*b");
    Wildcard wildcard;
    wildcard.setPattern(pattern, Qt::CaseInsensitive);
    const QString name(250, QLatin1Char('a'));
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 10; ++i)
        QVERIFY(!wildcard.foundIn(name));
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
    QVERIFY(wildcard.foundIn(name + QLatin1Char('b')));
}

QTEST_GUILESS_MAIN(WildcardTest)
#include "tst_wildcard.moc"
