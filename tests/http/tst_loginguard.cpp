// SPDX-License-Identifier: GPL-3.0-or-later
// The password checks of one server: off the event loop, and a peer that keeps failing waits.
#include "httpconnection.h"

#include "config/passwordhash.h"
#include "server/clientdata.h"
#include "server/loginguard.h"
#include "testsupport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <memory>

using namespace HttpTest;

namespace {

const QHostAddress Peer(QStringLiteral("192.0.2.7"));

// The outcomes of checks started together, with the milliseconds each took.
struct Outcomes
{
    QList<bool> matched;
    QList<qint64> ms;
};

Outcomes checkAll(LoginGuard &guard, const QString &stored, const QStringList &presented, QObject *context)
{
    auto outcomes = std::make_shared<Outcomes>();
    QElapsedTimer clock;
    clock.start();
    for (const QString &password : presented) {
        guard.verify(Peer, QString(), stored, password, context, [outcomes, clock](bool ok) {
            outcomes->matched << ok;
            outcomes->ms << clock.elapsed();
        });
    }
    waitUntil([&] { return outcomes->matched.size() == presented.size(); }, 20000);
    return *outcomes;
}

}

class TestLoginGuard : public QObject
{
    Q_OBJECT
private slots:
    void hashingRunsOffTheEventLoop();
    void repeatedFailuresWaitLongerAndLonger();
    void parallelRightPasswordsAreNotHeldBack();
    void checkOfAGoneRequestIsNotMade();
    void checkThatWaitsLongIsNeverRefused();
    void guessesFromManyAddressesMeetTheServerRate();
    void failuresOfOneNameWaitFromEveryAddress();
    void weakerFormThatMatchedIsRenewed();
};

void TestLoginGuard::hashingRunsOffTheEventLoop()
{
    LoginGuard guard;
    QObject context;
    const QString stored = PasswordHash::hashed(QStringLiteral("right"), TestSupport::QuickRounds);
    QThread *loop = QThread::currentThread();
    QThread *ranIn = nullptr;
    bool outcome = false;
    guard.verify(Peer, QString(), stored, QStringLiteral("right"), &context, [&](bool ok) {
        ranIn = QThread::currentThread();
        outcome = ok;
    });
    QVERIFY(!ranIn); // the answer comes later, by the event loop
    QVERIFY(waitUntil([&] { return ranIn != nullptr; }));
    QCOMPARE(ranIn, loop);
    QVERIFY(outcome);
}

void TestLoginGuard::repeatedFailuresWaitLongerAndLonger()
{
    LoginGuard guard;
    QObject context;
    const Outcomes burst = checkAll(guard, QStringLiteral("right"), {"a", "b", "c", "d", "e"}, &context);
    QCOMPARE(burst.matched, (QList<bool>{false, false, false, false, false}));
    // Three at once, then one second, then two more.
    QVERIFY2(burst.ms.at(2) < 900, QByteArray::number(burst.ms.at(2)).constData());
    QVERIFY2(burst.ms.at(3) >= 950, QByteArray::number(burst.ms.at(3)).constData());
    QVERIFY2(burst.ms.at(4) >= 2950, QByteArray::number(burst.ms.at(4)).constData());
    QVERIFY(guard.isThrottled(Peer));
    QVERIFY(!guard.isThrottled(QHostAddress(QStringLiteral("192.0.2.8"))));
}

void TestLoginGuard::parallelRightPasswordsAreNotHeldBack()
{
    // A client's first requests come together, each with the password: the first that matches
    // lets the others go at once.
    LoginGuard guard;
    QObject context;
    const QStringList same{"right", "right", "right", "right", "right", "right", "right", "right"};
    const Outcomes burst = checkAll(guard, QStringLiteral("right"), same, &context);
    QCOMPARE(burst.matched, (QList<bool>{true, true, true, true, true, true, true, true}));
    QVERIFY2(burst.ms.last() < 900, QByteArray::number(burst.ms.last()).constData());
    QVERIFY(!guard.isThrottled(Peer));
}

void TestLoginGuard::checkOfAGoneRequestIsNotMade()
{
    LoginGuard guard;
    bool called = false;
    {
        // The first three are checked at once; the fourth waits, and its request goes meanwhile.
        QObject gone;
        for (int i = 0; i < 4; ++i)
            guard.verify(Peer, QString(), QStringLiteral("right"), QStringLiteral("wrong"), &gone, [&](bool) { called = true; });
    }
    QTest::qWait(1500);
    QVERIFY(!called);
    // Three failures count, the dropped check does not: the next waits one second, not two.
    QObject context;
    const Outcomes next = checkAll(guard, QStringLiteral("right"), {"right"}, &context);
    QCOMPARE(next.matched, QList<bool>{true});
    QVERIFY2(next.ms.first() >= 950 && next.ms.first() < 1900, QByteArray::number(next.ms.first()).constData());
}

void TestLoginGuard::checkThatWaitsLongIsNeverRefused()
{
    // Twelve guesses at once: three now, then 1, 3, 7, 15, 31 and 63 s later, and the last
    // ones at the two minutes' bound. The right password among them waits, but is not refused.
    LoginGuard guard;
    QObject context;
    QMap<int, bool> outcomes;
    for (int i = 0; i < 12; ++i) {
        guard.verify(Peer, QString(), QStringLiteral("right"), i >= 9 ? QStringLiteral("right") : QStringLiteral("wrong"),
                     &context, [&outcomes, i](bool ok) { outcomes.insert(i, ok); });
    }
    QVERIFY(waitUntil([&] { return outcomes.size() == 5; }, 5000));
    QTest::qWait(500);
    QCOMPARE(outcomes.keys(), (QList<int>{0, 1, 2, 3, 4}));
    QVERIFY(guard.isThrottled(Peer));
}

void TestLoginGuard::guessesFromManyAddressesMeetTheServerRate()
{
    // Every peer guesses once, so no peer waits for its own failures; the server spaces them.
    LoginGuard guard;
    QObject context;
    QList<qint64> answered;
    // On the guard's own clock of whole milliseconds: the slots are counted in it, and a second
    // clock's rounding could put an answer a millisecond before its slot.
    const qint64 start = ClientData::now();
    for (int i = 0; i < 40; ++i) {
        guard.verify(QHostAddress(QStringLiteral("198.51.100.%1").arg(i + 1)), QString(), QStringLiteral("right"),
                     QStringLiteral("wrong"), &context, [&answered, start](bool) { answered << ClientData::now() - start; });
    }
    QVERIFY(waitUntil([&] { return answered.size() == 40; }, 10000));
    // Ten at once, then one every tenth of a second.
    QVERIFY2(answered.at(9) < 500, QByteArray::number(answered.at(9)).constData());
    QVERIFY2(answered.at(20) >= 950, QByteArray::number(answered.at(20)).constData());
    QVERIFY2(answered.last() >= 2900, QByteArray::number(answered.last()).constData());
    // A peer of its own is not held back by its own failures, only by the server's slots.
    QVERIFY(!guard.isThrottled(QHostAddress(QStringLiteral("198.51.100.1"))));
}

void TestLoginGuard::failuresOfOneNameWaitFromEveryAddress()
{
    LoginGuard guard;
    QObject context;
    QList<qint64> answered;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 5; ++i) {
        guard.verify(QHostAddress(QStringLiteral("198.51.100.%1").arg(i + 1)), QStringLiteral("anna"),
                     QStringLiteral("right"), QStringLiteral("wrong"), &context,
                     [&answered, &clock](bool) { answered << clock.elapsed(); });
    }
    QVERIFY(waitUntil([&] { return answered.size() == 5; }, 10000));
    QVERIFY2(answered.at(2) < 900, QByteArray::number(answered.at(2)).constData());
    QVERIFY2(answered.at(3) >= 950, QByteArray::number(answered.at(3)).constData());
    QVERIFY2(answered.at(4) >= 2950, QByteArray::number(answered.at(4)).constData());
    // Another name from one of those addresses does not wait.
    bool other = false;
    clock.restart();
    guard.verify(QHostAddress(QStringLiteral("198.51.100.1")), QStringLiteral("bob"), QStringLiteral("right"),
                 QStringLiteral("right"), &context, [&other](bool ok) { other = ok; });
    QVERIFY(waitUntil([&] { return other; }, 5000));
    QVERIFY2(clock.elapsed() < 900, QByteArray::number(clock.elapsed()).constData());
}

QTEST_GUILESS_MAIN(TestLoginGuard)
#include "tst_loginguard.moc"

void TestLoginGuard::weakerFormThatMatchedIsRenewed()
{
    LoginGuard guard;
    QObject context;
    const QString stored = PasswordHash::hashed(QStringLiteral("renew me"), TestSupport::QuickRounds);
    QCOMPARE(checkAll(guard, stored, {QStringLiteral("guess")}, &context).matched, QList<bool>{false});
    QCOMPARE(PasswordHash::renewed(stored), stored);

    QCOMPARE(checkAll(guard, stored, {QStringLiteral("renew me")}, &context).matched, QList<bool>{true});
    // Today's rounds take seconds under the sanitizers.
    QVERIFY(waitUntil([&] { return PasswordHash::renewed(stored) != stored; }, 120000));
    const QString renewed = PasswordHash::renewed(stored);
    QCOMPARE(PasswordHash::rounds(renewed), PasswordHash::Rounds);
    QVERIFY(PasswordHash::matches(renewed, QStringLiteral("renew me")));
    QVERIFY(!PasswordHash::matches(renewed, QStringLiteral("guess")));
}
