// SPDX-License-Identifier: GPL-3.0-or-later
// Sessions: the table's numbers, lookups, bound and expiry pass with an injected clock, and
// the sessions requests find over real loopback connections.
#include "httpconnection.h"

#include "config/configuration.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace HttpTest;

namespace {

constexpr qint64 Second = 1000;
constexpr qint64 Minute = 60 * Second;
constexpr qint64 Day = 24 * 60 * Minute;

// A session of the table that became idle at `lastTime` (ms of the monotonic clock).
Session *idleSession(SessionTable &table, const QByteArray &id, qint64 lastTime)
{
    Session *session = table.insert(id);
    session->end();
    session->lastTime = lastTime;
    return session;
}

using Ids = QList<QByteArray>;

Ids sorted(Ids list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The numbers of the table, sorted.
Ids ids(const SessionTable &table)
{
    return sorted(table.ids());
}

QByteArray get(const QByteArray &headerLines = QByteArray())
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n";
}

// The value of the "Set-Cookie: ID=" line of the last answer received.
QByteArray lastCookieId(const Loopback &link)
{
    const QList<Answer> answers = answersIn(link.received);
    if (answers.isEmpty())
        return QByteArray();
    const QByteArray cookie = answers.last().field("Set-Cookie").split(';').first();
    return cookie.startsWith("ID=") ? cookie.mid(3) : QByteArray();
}

}

class TestSessions : public QObject
{
    Q_OBJECT
private slots:
    void idleSessionExpiresAfterTheLifetime_data();
    void idleSessionExpiresAfterTheLifetime();
    void idlePeriodAcrossMidnightIsADuration();
    void checkSessionsUsesTheMonotonicClock();
    void activeSessionIsNeverDeleted();
    void expiryKeepsTheOthersInOrder();
    void lifetimeChangeTakesEffectAtTheNextPass();
    void checkSessionsKeepsTheTimerRunning();
    void timerRunsTheExpiryPass();
    void onlyIssuedNumbersNameASession();
    void freshNumbersAreLongRandomDecimals();
    void tableIsBoundedAndTheLeastWorthGoesFirst();
    void cookielessFloodKeepsWhatBrowsersUse();
    void openConnectionsNeverPushOutALogin();
    void loginsGiveWayOnlyToLogins();
    void sessionHoldingNothingKeepsOnlyItsNumber();
    void storeFindsWhatItHolds();
    void issuedNumbersFindWhatTheyHold();
    void loginMovesTheStateToAFreshNumber();
    void clientTokenBelongsToItsSession();

    void eachRequestFindsItsOwnSession();
    void cookieCarriesItsAttributes();
    void twoCookielessBrowsersGetDifferentIds();
    void returnedIdFindsItsSession();
    void cookielessRequestsLeaveOnlyTheirNumbers();
    void closingTheConnectionStartsTheIdleTime();
    void requestEndMakesTheSessionIdle();
    void abnormalEndAndCloseCountOnce();
    void sessionSharedByTwoConnectionsLivesWhileOneIsOpen();
};

void TestSessions::idleSessionExpiresAfterTheLifetime_data()
{
    QTest::addColumn<qint64>("idle");
    QTest::addColumn<int>("lifetime");
    QTest::addColumn<bool>("survives");

    QTest::newRow("599 s of 600") << 599 * Second << 600 << true;
    QTest::newRow("exactly 600 s") << 600 * Second << 600 << true;
    QTest::newRow("600.001 s") << 600 * Second + 1 << 600 << false;
    QTest::newRow("601 s of 600") << 601 * Second << 600 << false;
    QTest::newRow("just ended") << qint64(0) << 600 << true;
    QTest::newRow("a day") << Day << 600 << false;
    QTest::newRow("lifetime 0, 1 ms") << qint64(1) << 0 << false;
    QTest::newRow("lifetime of a year") << 300 * Day << 365 * 24 * 3600 << true;
}

void TestSessions::idleSessionExpiresAfterTheLifetime()
{
    QFETCH(qint64, idle);
    QFETCH(int, lifetime);
    QFETCH(bool, survives);

    SessionTable table;
    table.lifetime = lifetime;
    const qint64 ended = 5 * Day;
    idleSession(table, "42", ended);
    table.expireIdle(ended + idle);
    QCOMPARE(ids(table), survives ? Ids{"42"} : Ids{});
}

void TestSessions::idlePeriodAcrossMidnightIsADuration()
{
    // Ended at 23:59:00, checked at 00:20:00 the next day: 21 minutes idle.
    SessionTable table;
    table.lifetime = 600;
    const qint64 midnight = 20000 * Day;
    idleSession(table, "1", midnight - 1 * Minute);
    idleSession(table, "2", midnight + 15 * Minute); // 5 minutes idle at the check
    table.expireIdle(midnight + 20 * Minute);
    QCOMPARE(ids(table), Ids{"2"});
}

void TestSessions::checkSessionsUsesTheMonotonicClock()
{
    SessionTable table;
    table.lifetime = 600;
    const qint64 now = Session::now();
    idleSession(table, "1", now - 21 * Minute);
    idleSession(table, "2", now - 9 * Minute);
    table.checkSessions();
    QCOMPARE(ids(table), Ids{"2"});

    // end() stamps the clock checkSessions reads.
    Session *session = table.find("2");
    session->active = true;
    session->end();
    QVERIFY(!session->active);
    QVERIFY(session->lastTime >= now);
    QVERIFY(session->lastTime <= Session::now());
}

void TestSessions::activeSessionIsNeverDeleted()
{
    SessionTable table;
    table.lifetime = 1;
    table.insert("7"); // active: a connection uses it
    table.expireIdle(std::numeric_limits<qint64>::max() / 2);
    QCOMPARE(ids(table), Ids{"7"});

    // An idle one that a later request found again is active and stays too.
    idleSession(table, "8", 0);
    QVERIFY(table.getSession("8"));
    table.expireIdle(100 * Day);
    QCOMPARE(ids(table), (Ids{"7", "8"}));
}

void TestSessions::expiryKeepsTheOthersInOrder()
{
    SessionTable table;
    table.lifetime = 600;
    const qint64 now = 10 * Day;
    idleSession(table, "1", now - 700 * Second);
    idleSession(table, "2", now - 100 * Second);
    idleSession(table, "3", now - 700 * Second);
    idleSession(table, "4", now - 700 * Second);
    table.insert("5");
    idleSession(table, "6", now);
    idleSession(table, "7", now - 601 * Second);
    table.expireIdle(now);
    QCOMPARE(ids(table), (Ids{"2", "5", "6"}));
}

void TestSessions::lifetimeChangeTakesEffectAtTheNextPass()
{
    SessionTable table;
    Configuration profile;
    profile.lifetime = 600;
    table.configurationChanged(&profile);
    QCOMPARE(table.lifetime, 600);

    const qint64 now = 3 * Day;
    idleSession(table, "1", now - 100 * Second);
    idleSession(table, "2", now - 300 * Second);
    idleSession(table, "3", now - 500 * Second);
    table.expireIdle(now);
    QCOMPARE(ids(table), (Ids{"1", "2", "3"}));

    profile.lifetime = 200;
    QCOMPARE(ids(table), (Ids{"1", "2", "3"})); // nothing happens before the profile is applied
    table.configurationChanged(&profile);
    QCOMPARE(ids(table), (Ids{"1", "2", "3"})); // nor before the next pass
    table.expireIdle(now);
    QCOMPARE(ids(table), Ids{"1"});

    // A longer lifetime keeps what the old one would have removed.
    profile.lifetime = 3600;
    table.configurationChanged(&profile);
    table.expireIdle(now + 1000 * Second);
    QCOMPARE(ids(table), Ids{"1"});
}

void TestSessions::checkSessionsKeepsTheTimerRunning()
{
    SessionTable table;
    auto *timer = table.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(!timer->isActive());
    QCOMPARE(timer->interval(), 60000);

    table.checkSessions();
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);

    table.stopTimer();
    QVERIFY(!timer->isActive());
    table.startTimer();
    QVERIFY(timer->isActive());
    table.startTimer(); // already running: stays as it is
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
}

void TestSessions::timerRunsTheExpiryPass()
{
    SessionTable table;
    table.lifetime = 600;
    idleSession(table, "1", Session::now() - 700 * Second);
    idleSession(table, "2", Session::now());
    auto *timer = table.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    QCOMPARE(ids(table), Ids{"2"});
}

void TestSessions::onlyIssuedNumbersNameASession()
{
    SessionTable table;
    Session *fresh = table.attach({});
    QVERIFY(fresh);
    QCOMPARE(ids(table), Ids{fresh->id()});
    fresh->end();

    // A made-up number, or a spelling of an issued one, gets a number of the server's.
    const QByteArray issued = fresh->id();
    for (const QByteArray &madeUp : {QByteArray("4242"), "+" + issued, "0" + issued, " " + issued,
                                     issued + " ", issued.left(37), QByteArray()}) {
        Session *other = table.attach({madeUp});
        QVERIFY2(other != fresh, madeUp.constData());
        QVERIFY(other->id() != madeUp);
        QVERIFY(!table.contains(madeUp));
        other->end();
    }
    // The first number the table knows wins, wherever it is among the cookies.
    Session *again = table.attach({"4242", issued});
    QCOMPARE(again, fresh);
    QVERIFY(again->active);
    QVERIFY(again->returned);
    QCOMPARE(table.attach({issued}), fresh);
    QCOMPARE(fresh->connections, 2);
}

void TestSessions::freshNumbersAreLongRandomDecimals()
{
    SessionTable table;
    const QRegularExpression decimal(QStringLiteral("^[1-9][0-9]{37}$"));
    QSet<QByteArray> seen;
    QSet<char> digitsAt[38];
    for (int i = 0; i < 300; ++i) {
        const QByteArray id = table.freshId();
        QVERIFY2(decimal.match(QString::fromLatin1(id)).hasMatch(), id.constData());
        seen << id;
        for (int k = 0; k < id.size(); ++k)
            digitsAt[k] << id.at(k);
    }
    QCOMPARE(seen.size(), 300);
    // Every place varies: no part of the number is fixed or counted up.
    for (const QSet<char> &digits : digitsAt)
        QVERIFY(digits.size() >= 8);
}

void TestSessions::tableIsBoundedAndTheLeastWorthGoesFirst()
{
    SessionTable table;
    table.capacity = 4;
    const qint64 now = Session::now();
    Session *loggedIn = idleSession(table, "1", now - 9 * Minute);
    loggedIn->loginGrant = Session::grantFor(QStringLiteral("pw"));
    Session *returned = idleSession(table, "2", now - 8 * Minute);
    returned->returned = true;
    idleSession(table, "3", now - 1 * Minute); // handed out, never came back
    table.insert("4"); // a request uses it, however old

    // Full: a number that never came back gives way first, even the newest of them.
    Session *a = table.attach({});
    QCOMPARE(ids(table), sorted({"1", "2", "4", a->id()}));
    a->end();
    // Then the fresh one just ended, before the one a browser returned.
    Session *b = table.attach({});
    QCOMPARE(ids(table), sorted({"1", "2", "4", b->id()}));
    b->returned = true;
    b->end();
    // Among returned sessions the longest idle goes; the logged-in one stays while others can go.
    Session *c = table.attach({});
    QCOMPARE(ids(table), sorted({"1", "4", b->id(), c->id()}));
    c->loginGrant = loggedIn->loginGrant;
    c->end();
    const QByteArray cId = c->id();
    Session *d = table.attach({});
    QCOMPARE(ids(table), sorted({"1", "4", cId, d->id()}));
    // Only logged-in ones left to go: they stay, and the new one is made beside them.
    d->loginGrant = loggedIn->loginGrant;
    d->end();
    Session *e = table.attach({});
    QCOMPARE(ids(table), sorted({"1", "4", cId, d->id(), e->id()}));

    // 5000 made-up numbers never hold more than the bound, and push out none a browser uses.
    SessionTable flooded;
    flooded.capacity = 100;
    Session *browser = flooded.attach({});
    Session *user = flooded.renewed(flooded.attach({browser->id()}), Session::grantFor(QStringLiteral("pw")));
    browser->end();
    browser->end();
    user->end();
    for (int i = 0; i < 5000; ++i) {
        Session *session = flooded.attach({QByteArray::number(1000000 + i)});
        session->end();
        QVERIFY(flooded.size() <= 100 + 1); // the logged-in one is not of their budget
    }
    QVERIFY(flooded.contains(browser->id()));
    QVERIFY(flooded.contains(user->id()));

    // Sessions in use never go: with all of them in use the table grows past the bound.
    SessionTable busy;
    busy.capacity = 2;
    busy.attach({});
    busy.attach({});
    busy.attach({});
    QCOMPARE(busy.size(), 3);
}

void TestSessions::cookielessFloodKeepsWhatBrowsersUse()
{
    // A client without cookies makes a number with every request; each gives way to the next,
    // and neither a browser's returned session nor a logged-in one is pushed out.
    SessionTable table;
    table.capacity = 100;
    Session *browser = table.attach({});
    QVERIFY(table.attach({browser->id()}) == browser);
    browser->end();
    browser->end();
    Session *beforeLogin = table.attach({});
    Session *user = table.renewed(beforeLogin, Session::grantFor(QStringLiteral("pw")));
    beforeLogin->end();
    user->end();
    Session *held = table.attach({}); // a request still runs on it
    const QByteArray browserId = browser->id(), userId = user->id(), heldId = held->id();

    QList<QByteArray> handedOut;
    for (int i = 0; i < 5000; ++i) {
        Session *session = table.attach({});
        handedOut << session->id();
        // Every tenth request leaves something in its session; the others nothing.
        if (i % 10 == 0)
            session->sortMode = 1;
        table.release(session);
        QVERIFY(table.size() <= 100 + 1); // the logged-in one is not of their budget
    }
    QCOMPARE(QSet<QByteArray>(handedOut.begin(), handedOut.end()).size(), 5000);
    QCOMPARE(table.find(browserId), browser);
    QCOMPARE(table.find(userId), user);
    QVERIFY(user->isLoggedIn(QStringLiteral("pw")));
    QCOMPARE(table.find(heldId), held);
    // The newest numbers of the flood are the ones kept, and each still finds its session.
    const QList<QByteArray> kept = table.ids();
    QCOMPARE(kept.size(), 100 + 1);
    QVERIFY(kept.contains(handedOut.last()));
    for (const QByteArray &id : kept) {
        if (id == browserId || id == userId || id == heldId)
            continue;
        QVERIFY(handedOut.indexOf(id) >= 4000);
        Session *session = table.attach({id});
        QCOMPARE(session->id(), id);
        QCOMPARE(session->sortMode, handedOut.indexOf(id) % 10 == 0 ? 1 : 0);
    }
}

void TestSessions::openConnectionsNeverPushOutALogin()
{
    // Clients without cookies that keep their connections open hold every session they were
    // given, so the table has none of theirs to drop; the idle logged-in session stays anyway.
    SessionTable table;
    table.capacity = 20;
    Session *beforeLogin = table.attach({});
    Session *user = table.renewed(beforeLogin, Session::grantFor(QStringLiteral("pw")));
    table.release(beforeLogin);
    table.release(user);
    const QByteArray userId = user->id();

    std::vector<std::unique_ptr<Loopback>> flood;
    for (int i = 0; i < 60; ++i) {
        flood.push_back(std::make_unique<Loopback>(&table));
        QVERIFY(flood.back()->open());
        QVERIFY(flood.back()->exchange(get()));
    }
    QCOMPARE(table.find(userId), user);
    QVERIFY(user->isLoggedIn(QStringLiteral("pw")));

    // The user comes back while the flood holds its connections.
    Loopback browser(&table);
    QVERIFY(browser.open());
    QVERIFY(browser.exchange(get("Cookie: ID=" + userId + "\r\n")));
    QCOMPARE(browser.request.session, user);
    QCOMPARE(lastCookieId(browser), userId);

    // Once the flood has gone, its numbers give way to the next ones, and the login stays.
    flood.clear();
    const int left = table.size();
    for (int i = 0; i < 100; ++i)
        table.release(table.attach({}));
    QVERIFY(table.size() <= left);
    QCOMPARE(table.find(userId), user);
}

void TestSessions::loginsGiveWayOnlyToLogins()
{
    SessionTable table;
    table.capacity = 5;
    table.loginCapacity = 2;
    const QByteArray grant = Session::grantFor(QStringLiteral("pw"));
    const auto login = [&] {
        Session *before = table.attach({});
        Session *user = table.renewed(before, grant);
        table.release(before);
        table.release(user);
        return user->id();
    };
    const QByteArray first = login();
    table.find(first)->lastTime -= Minute;
    const QByteArray second = login();
    for (int i = 0; i < 50; ++i)
        table.release(table.attach({}));
    QVERIFY(table.find(first) && table.find(second));
    // A third login takes the place of the longest idle one.
    const QByteArray third = login();
    QVERIFY(!table.contains(first));
    QVERIFY(table.find(second)->isLoggedIn(QStringLiteral("pw")));
    QVERIFY(table.find(third)->isLoggedIn(QStringLiteral("pw")));
}

void TestSessions::sessionHoldingNothingKeepsOnlyItsNumber()
{
    SessionTable table;
    table.lifetime = 600;
    Session *first = table.attach({});
    const QByteArray id = first->id();
    table.release(first);
    QVERIFY(!table.find(id));
    QVERIFY(table.contains(id));
    QCOMPARE(table.ids(), Ids{id});

    // The browser returns it: an empty session under that number, used by the request.
    Session *back = table.attach({id});
    QCOMPARE(back->id(), id);
    QVERIFY(back->returned);
    QVERIFY(back->active);
    QCOMPARE(back->connections, 1);
    QVERIFY(back->holdsNothing());
    QCOMPARE(table.size(), 1);
    // Returned once, it stays a whole session; so does one holding something.
    table.release(back);
    QCOMPARE(table.find(id), back);
    Session *sorting = table.attach({});
    sorting->sortMode = 2;
    table.release(sorting);
    const QByteArray sortingId = sorting->id();
    QCOMPARE(table.find(sortingId), sorting);
    // A session still used by another request stays whole until the last one ends.
    Session *shared = table.attach({});
    const QByteArray sharedId = shared->id();
    table.attach({}); // another request, another number
    ++shared->connections;
    table.release(shared);
    QCOMPARE(table.find(sharedId), shared);
    table.release(shared);
    QVERIFY(!table.find(sharedId));
    QVERIFY(table.contains(sharedId));

    // A number alone lives as long as an idle session.
    const qint64 now = Session::now();
    table.expireIdle(now + 599 * Second);
    QVERIFY(table.contains(sharedId));
    table.expireIdle(now + 601 * Second);
    QVERIFY(!table.contains(sharedId));
    QVERIFY(!table.contains(id)); // the idle sessions as well
    QVERIFY(!table.contains(sortingId));

    // Full, a number alone gives way before a session that holds something.
    SessionTable full;
    full.capacity = 3;
    Session *holding = full.attach({});
    holding->message = "File sent success.";
    full.release(holding);
    Session *returned = full.attach({});
    Session *again = full.attach({returned->id()});
    full.release(returned);
    full.release(again);
    Session *empty = full.attach({});
    const QByteArray emptyId = empty->id();
    full.release(empty);
    Session *next = full.attach({});
    QCOMPARE(sorted(full.ids()), sorted({holding->id(), returned->id(), next->id()}));
    QVERIFY(!full.contains(emptyId));
}

void TestSessions::storeFindsWhatItHolds()
{
    // Insertions and removals in a mixed order, the index growing meanwhile: every number held
    // is found as its own session, every other one is not.
    SessionStore store;
    QHash<QByteArray, Session *> expected;
    quint32 state = 12345;
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        const QByteArray id = QByteArray::number(next() % 3000);
        if (Session *known = expected.value(id)) {
            QCOMPARE(store.find(id), known);
            if (next() % 3 != 0) {
                store.remove(known);
                expected.remove(id);
            }
        } else {
            QVERIFY(!store.find(id));
            Session *session = store.insert(id.constData(), id.size());
            QCOMPARE(session->id(), id);
            session->sortMode = round;
            expected.insert(id, session);
        }
        QCOMPARE(store.size(), expected.size());
    }
    QVERIFY(expected.size() > 100);
    for (int n = 0; n < 3000; ++n) {
        const QByteArray id = QByteArray::number(n);
        QCOMPARE(store.find(id), expected.value(id));
    }
    QCOMPARE(sorted(store.ids()), sorted(expected.keys()));
    // A freed place starts over: nothing of the session that held it is left.
    Session *old = expected.begin().value();
    old->message = "secret";
    store.remove(old);
    Session *fresh = store.insert("x", 1);
    QCOMPARE(fresh->message, QByteArray());
    QCOMPARE(fresh->sortMode, 0);
    QVERIFY(fresh->active);
}

void TestSessions::issuedNumbersFindWhatTheyHold()
{
    // Numbers appended, taken from anywhere and dropped from the front in a mixed order, the
    // ring and its index growing and closing their gaps meanwhile.
    IssuedNumbers numbers;
    QList<QByteArray> expected; // oldest first
    quint32 state = 777;
    const auto next = [&state] { return state = state * 1103515245u + 12345u; };
    const auto numberFor = [](quint32 n) {
        return QByteArray::number(n % 600 + 1) + QByteArray(IssuedNumbers::Digits - 3, '7') + "42";
    };
    for (int round = 0; round < 6000; ++round) {
        const QByteArray id = numberFor(next()).left(IssuedNumbers::Digits);
        const int choice = int(next() % 10);
        if (choice == 0) {
            QCOMPARE(numbers.dropOldest(), !expected.isEmpty());
            if (!expected.isEmpty())
                expected.removeFirst();
        } else if (expected.contains(id)) {
            QVERIFY(numbers.contains(id.constData(), id.size()));
            if (choice < 5) {
                QVERIFY(numbers.take(id.constData(), id.size()));
                expected.removeOne(id);
                QVERIFY(!numbers.take(id.constData(), id.size()));
            }
        } else {
            QVERIFY(!numbers.contains(id.constData(), id.size()));
            QVERIFY(numbers.append(id.constData(), id.size(), round));
            expected << id;
        }
        QCOMPARE(numbers.size(), expected.size());
    }
    QVERIFY(expected.size() > 50);
    QCOMPARE(numbers.ids(), expected);
    // Not numbers of the table's form: never held.
    const QByteArray kept = expected.first();
    for (const QByteArray &other : {QByteArray("42"), "0" + kept.mid(1), kept + "1", kept.left(37) + "x",
                                    kept.left(5) + ":" + kept.mid(6), kept.left(26) + "/" + kept.mid(27)}) {
        QVERIFY(!numbers.contains(other.constData(), other.size()));
        QVERIFY(!numbers.append(other.constData(), other.size(), 0));
    }
    QCOMPARE(numbers.ids(), expected);

    // Every digit in every place comes back as it went in.
    IssuedNumbers varied;
    const QByteArray all = "12345678909876543210" "01928374655647382910";
    QVERIFY(varied.append(all.constData(), IssuedNumbers::Digits, 0));
    QCOMPARE(varied.ids(), QByteArrayList{all.left(IssuedNumbers::Digits)});
}

void TestSessions::loginMovesTheStateToAFreshNumber()
{
    SessionTable table;
    Session *before = table.attach({});
    before->sortMode = 2;
    before->page = 3;
    before->itemsPerPage = 50;
    before->showHidden = false;
    before->message = "File sent success.";
    const QByteArray grant = Session::grantFor(QStringLiteral("pw"));
    Session *after = table.renewed(before, grant);

    QVERIFY(after->id() != before->id());
    QCOMPARE(after->sortMode, 2);
    QCOMPARE(after->page, 3);
    QCOMPARE(after->itemsPerPage, 50);
    QCOMPARE(after->showHidden, false);
    QCOMPARE(after->message, QByteArray("File sent success."));
    QVERIFY(after->isLoggedIn(QStringLiteral("pw")));
    QVERIFY(!after->isLoggedIn(QStringLiteral("other")));
    // The old number lets nobody in, also when it was logged in before.
    QVERIFY(!before->isLoggedIn());
    before->loginGrant = grant;
    Session *third = table.renewed(after, grant);
    QVERIFY(!after->isLoggedIn());
    QVERIFY(third->isLoggedIn(QStringLiteral("pw")));
    QCOMPARE(table.attach({third->id()}), third);
}

void TestSessions::clientTokenBelongsToItsSession()
{
    Session session("1");
    const QByteArray grant = Session::grantFor(QStringLiteral("anna:pw"));
    const QByteArray token = session.clientToken(grant);
    QCOMPARE(token.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(token)).hasMatch());
    QCOMPARE(session.clientToken(grant), token); // a second page starts a client that works too
    QVERIFY(session.takesToken(token));
    QVERIFY(!session.takesToken(token.left(31) + (token.endsWith('0') ? "1" : "0")));
    QVERIFY(!session.takesToken(QByteArray()));
    QVERIFY(Session("2").clientToken(grant) != token);
    // Another user's page gets a token of its own.
    QVERIFY(session.clientToken(Session::grantFor(QStringLiteral("bob:pw"))) != token);
    QVERIFY(!session.takesToken(token));
    session.logOut();
    QVERIFY(!session.takesToken(session.token));
    QVERIFY(session.token.isEmpty());
}

void TestSessions::eachRequestFindsItsOwnSession()
{
    // Behind a proxy one connection carries the requests of many browsers.
    SessionTable table;
    Session *anna = idleSession(table, "111", Session::now());
    Session *bob = idleSession(table, "222", Session::now());
    Loopback link(&table);
    QVERIFY(link.open());
    QVERIFY(link.exchange(get("Cookie: ID=111\r\n")));
    QCOMPARE(link.request.session, anna);
    QCOMPARE(lastCookieId(link), QByteArray("111"));

    QVERIFY(link.exchange(get()));
    QVERIFY(link.request.session != anna);
    QVERIFY(lastCookieId(link) != "111");
    QVERIFY(!anna->active); // the request that used it is over

    QVERIFY(link.exchange(get("Cookie: ID=222\r\n")));
    QCOMPARE(link.request.session, bob);
    QVERIFY(link.exchange(get("Cookie: ID=9999\r\n")));
    QVERIFY(link.request.session != bob);
    QVERIFY(lastCookieId(link) != "9999");
    QVERIFY(!table.contains("9999"));
}

void TestSessions::cookieCarriesItsAttributes()
{
    SessionTable table;
    Loopback link(&table);
    QVERIFY(link.open());
    QVERIFY(link.exchange(get()));
    const QByteArray cookie = answersIn(link.received).last().field("Set-Cookie");
    QCOMPARE(cookie, "ID=" + link.request.session->id() + "; Path=/; HttpOnly; SameSite=Strict");
}

void TestSessions::twoCookielessBrowsersGetDifferentIds()
{
    SessionTable table;
    Loopback first(&table);
    Loopback second(&table);
    QVERIFY(first.open());
    QVERIFY(second.open());
    QVERIFY(first.exchange(get()));
    QVERIFY(second.exchange(get()));

    const QByteArray a = lastCookieId(first);
    const QByteArray b = lastCookieId(second);
    QCOMPARE(a.size(), 38);
    QCOMPARE(b.size(), 38);
    QVERIFY(a != b);
    QCOMPARE(a, first.request.session->id());
    QCOMPARE(b, second.request.session->id());
}

void TestSessions::returnedIdFindsItsSession()
{
    SessionTable table;
    auto first = std::make_unique<Loopback>(&table);
    QVERIFY(first->open());
    QVERIFY(first->exchange(get()));
    const QByteArray id = lastCookieId(*first);
    first->request.session->sortMode = 2;
    first.reset();

    Loopback next(&table);
    QVERIFY(next.open());
    QVERIFY(next.exchange(get("Cookie: ID=" + id + "\r\n")));
    QCOMPARE(ids(table), Ids{id});
    QCOMPARE(next.request.session, table.find(id));
    QCOMPARE(next.request.session->sortMode, 2);
    QCOMPARE(lastCookieId(next), id);
}

void TestSessions::cookielessRequestsLeaveOnlyTheirNumbers()
{
    // A client that never sends the cookie back, as curl or a load tool: each answer hands out
    // a number, the table keeps at most its bound of them and no session record behind them.
    SessionTable table;
    table.capacity = 50;
    QList<QByteArray> handedOut;
    {
        Loopback client(&table);
        QVERIFY(client.open());
        for (int i = 0; i < 200; ++i) {
            QVERIFY(client.exchange(get()));
            handedOut << lastCookieId(client);
            QVERIFY(table.size() <= 50);
        }
    }
    QCOMPARE(QSet<QByteArray>(handedOut.begin(), handedOut.end()).size(), 200);
    QCOMPARE(table.size(), 50);
    for (const QByteArray &id : table.ids()) {
        QVERIFY(handedOut.indexOf(id) >= 150);
        QVERIFY(!table.find(id));
    }

    // A browser that does return its number finds a session under it.
    const QByteArray id = handedOut.last();
    Loopback browser(&table);
    QVERIFY(browser.open());
    QVERIFY(browser.exchange(get("Cookie: ID=" + id + "\r\n")));
    QCOMPARE(lastCookieId(browser), id);
    QCOMPARE(browser.request.session, table.find(id));
    QVERIFY(browser.request.session->returned);
}

void TestSessions::closingTheConnectionStartsTheIdleTime()
{
    SessionTable table;
    table.lifetime = 600;
    Session *session = idleSession(table, "42", 0);
    auto link = std::make_unique<Loopback>(&table);
    QVERIFY(link->open());
    QVERIFY(link->exchange(get("Cookie: ID=42\r\n")));
    QVERIFY(session->active);
    table.expireIdle(Session::now() + 10 * Day);
    QCOMPARE(ids(table), Ids{"42"}); // in use

    const qint64 before = Session::now();
    link.reset(); // the worker goes with its connection
    QVERIFY(!session->active);
    QVERIFY(session->lastTime >= before);
    table.expireIdle(session->lastTime + 599 * Second);
    QCOMPARE(ids(table), Ids{"42"});
    table.expireIdle(session->lastTime + 601 * Second);
    QCOMPARE(ids(table), Ids{});
}

void TestSessions::requestEndMakesTheSessionIdle()
{
    SessionTable table;
    Session *session = idleSession(table, "9", 0);
    Loopback link(&table);
    link.reply = [](Request &r) {
        r.getClientData();
        r.end(); // an exchange that ends abnormally
    };
    QVERIFY(link.open());
    link.send(get("Cookie: ID=9\r\n"));
    QVERIFY(link.waitForAnnounced(1));
    QVERIFY(!session->active);
    QVERIFY(!link.request.session);

    // A kept connection's next request finds the session again through its cookie.
    link.reply = nullptr;
    QVERIFY(link.exchange(get("Cookie: ID=9\r\n")));
    QCOMPARE(link.request.session, session);
    QVERIFY(session->active);
    QCOMPARE(ids(table), Ids{"9"});
}

void TestSessions::abnormalEndAndCloseCountOnce()
{
    // The worker ends an exchange that failed with Request::end() and is then deleted:
    // that is one request leaving, not two.
    SessionTable table;
    Session *session = idleSession(table, "5", 0);
    auto failing = std::make_unique<Loopback>(&table);
    auto open = std::make_unique<Loopback>(&table);
    failing->reply = [](Request &r) {
        r.getClientData();
        r.end();
    };
    QVERIFY(failing->open());
    QVERIFY(open->open());
    QVERIFY(open->exchange(get("Cookie: ID=5\r\n")));
    failing->send(get("Cookie: ID=5\r\n"));
    QVERIFY(failing->waitForAnnounced(1));
    failing.reset();
    QVERIFY(session->active);
    open.reset();
    QVERIFY(!session->active);
}

void TestSessions::sessionSharedByTwoConnectionsLivesWhileOneIsOpen()
{
    // Browsers open several connections with the same cookie; one closing must not let the
    // session expire under the others.
    SessionTable table;
    table.lifetime = 600;
    Session *session = idleSession(table, "42", 0);
    auto first = std::make_unique<Loopback>(&table);
    auto second = std::make_unique<Loopback>(&table);
    QVERIFY(first->open());
    QVERIFY(second->open());
    QVERIFY(first->exchange(get("Cookie: ID=42\r\n")));
    QVERIFY(second->exchange(get("Cookie: ID=42\r\n")));
    QCOMPARE(first->request.session, session);
    QCOMPARE(second->request.session, session);

    first.reset();
    QVERIFY(session->active);
    table.expireIdle(Session::now() + 601 * Second);
    QCOMPARE(ids(table), Ids{"42"});
    QVERIFY(second->exchange(get("Cookie: ID=42\r\n")));
    QCOMPARE(second->request.session, session);

    second.reset();
    QVERIFY(!session->active);
    table.expireIdle(session->lastTime + 601 * Second);
    QCOMPARE(ids(table), Ids{});
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
