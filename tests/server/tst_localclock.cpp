// SPDX-License-Identifier: GPL-3.0-or-later
// Local time stamps from a kept offset: the same wall-clock text and offset as a conversion by
// the zone database, also right before and after a change of the zone's offset.
#include "server/localclock.h"

#include <QtTest>

#include <ctime>

class TestLocalClock : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stampsMatchTheZoneDatabase_data();
    void stampsMatchTheZoneDatabase();
};

void TestLocalClock::initTestCase()
{
    // A zone with summer time, whatever the machine's is.
    qputenv("TZ", "Europe/Berlin");
    tzset();
}

void TestLocalClock::stampsMatchTheZoneDatabase_data()
{
    QTest::addColumn<QVector<qint64>>("times"); // in this order, through one clock

    // 2024-03-31 01:00 UTC: Berlin goes from +01:00 to +02:00; 2024-10-27 01:00 UTC: back.
    const qint64 spring = 1711846800000;
    const qint64 autumn = 1729990800000;
    QTest::newRow("across the spring change") << QVector<qint64>{spring - 60001, spring - 1, spring, spring + 59999};
    QTest::newRow("across the autumn change") << QVector<qint64>{autumn - 1, autumn, autumn + 1};
    QTest::newRow("back in time, across the change") << QVector<qint64>{autumn + 1, autumn - 1};
    QTest::newRow("before 1970") << QVector<qint64>{-1, -60000, -60001};
}

void TestLocalClock::stampsMatchTheZoneDatabase()
{
    QFETCH(QVector<qint64>, times);

    LocalClock clock;
    for (const qint64 t : times) {
        const QDateTime expected = QDateTime::fromMSecsSinceEpoch(t, Qt::LocalTime);
        const QDateTime stamp = clock.at(t);
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
        QCOMPARE(stamp.toString(format), expected.toString(format));
        QCOMPARE(stamp.offsetFromUtc(), expected.offsetFromUtc());
        QCOMPARE(stamp.toMSecsSinceEpoch(), t);
    }
    QVERIFY(qAbs(clock.now().toMSecsSinceEpoch() - QDateTime::currentMSecsSinceEpoch()) < 1000);
}

QTEST_GUILESS_MAIN(TestLocalClock)
#include "tst_localclock.moc"
