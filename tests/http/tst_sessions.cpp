// Sessions: the table's lookups and expiry pass with an injected clock, and the
// session ids browsers receive over real loopback connections.
#include "httpconnection.h"

#include "config/configuration.h"

#include <QNetworkCookie>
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
ClientData *idleSession(ClientManager &table, int id, qint64 lastTime)
{
    auto *session = new ClientData(id);
    session->end();
    session->lastTime = lastTime;
    table.sessions << session;
    return session;
}

// A lookup that, unlike getSession(), leaves the session as it is.
ClientData *find(const ClientManager &table, int id)
{
    for (ClientData *session : table.sessions) {
        if (session->id == id)
            return session;
    }
    return nullptr;
}

QList<int> ids(const ClientManager &table)
{
    QList<int> all;
    for (const ClientData *session : table.sessions)
        all << session->id;
    return all;
}

QByteArray get(const QByteArray &headerLines = QByteArray())
{
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headerLines + "\r\n";
}

// The value of the "Set-Cookie: ID=" line of the last answer received.
QByteArray lastCookieId(const Connection &link)
{
    const QList<Answer> answers = answersIn(link.received);
    if (answers.isEmpty())
        return QByteArray();
    const QByteArray cookie = answers.last().field("Set-Cookie");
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
    void cookieFindsOrCreatesOneSessionPerNumber();
    void freshIdsArePositiveAndFreeInTheTable();

    void twoCookielessBrowsersGetDifferentIds();
    void returnedIdEntersTheTable();
    void returnedIdReplacesTheConnectionsOwnSession();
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

    ClientManager table;
    table.lifetime = lifetime;
    const qint64 ended = 5 * Day;
    idleSession(table, 42, ended);
    table.expireIdle(ended + idle);
    QCOMPARE(ids(table), survives ? QList<int>{42} : QList<int>{});
}

void TestSessions::idlePeriodAcrossMidnightIsADuration()
{
    // Ended at 23:59:00, checked at 00:20:00 the next day: 21 minutes idle.
    ClientManager table;
    table.lifetime = 600;
    const qint64 midnight = 20000 * Day;
    idleSession(table, 1, midnight - 1 * Minute);
    idleSession(table, 2, midnight + 15 * Minute); // 5 minutes idle at the check
    table.expireIdle(midnight + 20 * Minute);
    QCOMPARE(ids(table), QList<int>{2});
}

void TestSessions::checkSessionsUsesTheMonotonicClock()
{
    ClientManager table;
    table.lifetime = 600;
    const qint64 now = ClientData::now();
    idleSession(table, 1, now - 21 * Minute);
    idleSession(table, 2, now - 9 * Minute);
    table.checkSessions();
    QCOMPARE(ids(table), QList<int>{2});

    // end() stamps the clock checkSessions reads.
    ClientData *session = table.sessions.first();
    session->active = true;
    session->end();
    QVERIFY(!session->active);
    QVERIFY(session->lastTime >= now);
    QVERIFY(session->lastTime <= ClientData::now());
}

void TestSessions::activeSessionIsNeverDeleted()
{
    ClientManager table;
    table.lifetime = 1;
    auto *open = new ClientData(7); // active: a connection uses it
    table.sessions << open;
    table.expireIdle(std::numeric_limits<qint64>::max() / 2);
    QCOMPARE(ids(table), QList<int>{7});

    // An idle one that a later request found again is active and stays too.
    idleSession(table, 8, 0);
    QVERIFY(table.getSession(8));
    table.expireIdle(100 * Day);
    QCOMPARE(ids(table), (QList<int>{7, 8}));
}

void TestSessions::expiryKeepsTheOthersInOrder()
{
    ClientManager table;
    table.lifetime = 600;
    const qint64 now = 10 * Day;
    idleSession(table, 1, now - 700 * Second);
    idleSession(table, 2, now - 100 * Second);
    idleSession(table, 3, now - 700 * Second);
    idleSession(table, 4, now - 700 * Second);
    table.sessions << new ClientData(5);
    idleSession(table, 6, now);
    idleSession(table, 7, now - 601 * Second);
    table.expireIdle(now);
    QCOMPARE(ids(table), (QList<int>{2, 5, 6}));
}

void TestSessions::lifetimeChangeTakesEffectAtTheNextPass()
{
    ClientManager table;
    Configuration profile;
    profile.lifetime = 600;
    table.configurationChanged(&profile);
    QCOMPARE(table.lifetime, 600);

    const qint64 now = 3 * Day;
    idleSession(table, 1, now - 100 * Second);
    idleSession(table, 2, now - 300 * Second);
    idleSession(table, 3, now - 500 * Second);
    table.expireIdle(now);
    QCOMPARE(ids(table), (QList<int>{1, 2, 3}));

    profile.lifetime = 200;
    QCOMPARE(ids(table), (QList<int>{1, 2, 3})); // nothing happens before the profile is applied
    table.configurationChanged(&profile);
    QCOMPARE(ids(table), (QList<int>{1, 2, 3})); // nor before the next pass
    table.expireIdle(now);
    QCOMPARE(ids(table), QList<int>{1});

    // A longer lifetime keeps what the old one would have removed.
    profile.lifetime = 3600;
    table.configurationChanged(&profile);
    table.expireIdle(now + 1000 * Second);
    QCOMPARE(ids(table), QList<int>{1});
}

void TestSessions::checkSessionsKeepsTheTimerRunning()
{
    ClientManager table;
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
    ClientManager table;
    table.lifetime = 600;
    idleSession(table, 1, ClientData::now() - 700 * Second);
    idleSession(table, 2, ClientData::now());
    auto *timer = table.findChild<QTimer *>();
    QVERIFY(timer);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
    QCOMPARE(ids(table), QList<int>{2});
}

void TestSessions::cookieFindsOrCreatesOneSessionPerNumber()
{
    ClientManager table;
    QCOMPARE(table.getClientData(nullptr), nullptr);
    QVERIFY(table.sessions.isEmpty());

    const QNetworkCookie id42("ID", "42");
    ClientData *first = table.getClientData(&id42);
    QVERIFY(first);
    QCOMPARE(first->id, 42);
    QVERIFY(first->active);
    first->end();
    ClientData *again = table.getClientData(&id42);
    QCOMPARE(again, first);
    QVERIFY(again->active);
    QCOMPARE(table.sessions.size(), 1);

    const QNetworkCookie letters("ID", "abc");
    QCOMPARE(table.getClientData(&letters)->id, 0);
    const QNetworkCookie empty("ID", "");
    QCOMPARE(table.getClientData(&empty), table.getSession(0));
    QCOMPARE(ids(table), (QList<int>{42, 0}));
    QCOMPARE(table.getSession(43), nullptr);
}

void TestSessions::freshIdsArePositiveAndFreeInTheTable()
{
    ClientManager table;
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int id = table.freshId();
        QVERIFY(id > 0);
        QVERIFY(!find(table, id));
        table.sessions << new ClientData(id);
        seen << id;
    }
    QCOMPARE(seen.size(), 200); // each fresh id was free, so all differ
}

void TestSessions::twoCookielessBrowsersGetDifferentIds()
{
    ClientManager table;
    Connection first(&table);
    Connection second(&table);
    QVERIFY(first.open());
    QVERIFY(second.open());
    QVERIFY(first.exchange(get()));
    QVERIFY(second.exchange(get()));

    const QByteArray a = lastCookieId(first);
    const QByteArray b = lastCookieId(second);
    QVERIFY(a.toInt() > 0);
    QVERIFY(b.toInt() > 0);
    QVERIFY(a != b);
    QCOMPARE(a.toInt(), first.request.session->id);
    QCOMPARE(b.toInt(), second.request.session->id);
    // Sessions made for one connection are not entered in the table.
    QVERIFY(table.sessions.isEmpty());
}

void TestSessions::returnedIdEntersTheTable()
{
    ClientManager table;
    auto first = std::make_unique<Connection>(&table);
    QVERIFY(first->open());
    QVERIFY(first->exchange(get()));
    const QByteArray id = lastCookieId(*first);
    first.reset();

    Connection next(&table);
    QVERIFY(next.open());
    QVERIFY(next.exchange(get("Cookie: ID=" + id + "\r\n")));
    QCOMPARE(ids(table), QList<int>{id.toInt()});
    QCOMPARE(next.request.session, table.sessions.first());
    QCOMPARE(lastCookieId(next), id);
}

void TestSessions::returnedIdReplacesTheConnectionsOwnSession()
{
    // A browser keeps the connection of its first, cookie-less request, and meanwhile stores
    // state in its session through another connection: the first connection must see it too.
    ClientManager table;
    Connection first(&table);
    QVERIFY(first.open());
    QVERIFY(first.exchange(get()));
    const QByteArray id = lastCookieId(first);

    Connection other(&table);
    QVERIFY(other.open());
    QVERIFY(other.exchange(get("Cookie: ID=" + id + "\r\n")));
    other.request.session->sortMode = 2;

    QVERIFY(first.exchange(get("Cookie: ID=" + id + "\r\n")));
    QCOMPARE(first.request.session, other.request.session);
    QCOMPARE(first.request.session->sortMode, 2);
    QCOMPARE(lastCookieId(first), id);
}

void TestSessions::closingTheConnectionStartsTheIdleTime()
{
    ClientManager table;
    table.lifetime = 600;
    auto link = std::make_unique<Connection>(&table);
    QVERIFY(link->open());
    QVERIFY(link->exchange(get("Cookie: ID=42\r\n")));
    ClientData *session = find(table, 42);
    QVERIFY(session);
    QVERIFY(session->active);
    table.expireIdle(ClientData::now() + 10 * Day);
    QCOMPARE(ids(table), QList<int>{42}); // in use

    const qint64 before = ClientData::now();
    link.reset(); // the worker goes with its connection
    QVERIFY(!session->active);
    QVERIFY(session->lastTime >= before);
    table.expireIdle(session->lastTime + 599 * Second);
    QCOMPARE(ids(table), QList<int>{42});
    table.expireIdle(session->lastTime + 601 * Second);
    QCOMPARE(ids(table), QList<int>{});
}

void TestSessions::requestEndMakesTheSessionIdle()
{
    ClientManager table;
    Connection link(&table);
    link.reply = [](HTTP_Request &r) { r.end(); }; // an exchange that ends abnormally
    QVERIFY(link.open());
    link.send(get("Cookie: ID=9\r\n"));
    QVERIFY(link.waitForAnnounced(1));
    QCOMPARE(ids(table), QList<int>{9});
    ClientData *session = table.sessions.first();
    QVERIFY(!session->active);
    QVERIFY(!link.request.session);

    // A kept connection's next request finds the session again through its cookie.
    link.reply = nullptr;
    QVERIFY(link.exchange(get("Cookie: ID=9\r\n")));
    QCOMPARE(link.request.session, session);
    QVERIFY(session->active);
    QCOMPARE(ids(table), QList<int>{9});
}

void TestSessions::abnormalEndAndCloseCountOnce()
{
    // The worker ends an exchange that failed with HTTP_Request::end() and is then deleted:
    // that is one connection leaving, not two.
    ClientManager table;
    auto failing = std::make_unique<Connection>(&table);
    auto open = std::make_unique<Connection>(&table);
    failing->reply = [](HTTP_Request &r) { r.end(); };
    QVERIFY(failing->open());
    QVERIFY(open->open());
    QVERIFY(open->exchange(get("Cookie: ID=5\r\n")));
    failing->send(get("Cookie: ID=5\r\n"));
    QVERIFY(failing->waitForAnnounced(1));
    failing.reset();
    ClientData *session = find(table, 5);
    QVERIFY(session);
    QVERIFY(session->active);
    open.reset();
    QVERIFY(!session->active);
}

void TestSessions::sessionSharedByTwoConnectionsLivesWhileOneIsOpen()
{
    // Browsers open several connections with the same cookie; one closing must not let the
    // session expire under the others.
    ClientManager table;
    table.lifetime = 600;
    auto first = std::make_unique<Connection>(&table);
    auto second = std::make_unique<Connection>(&table);
    QVERIFY(first->open());
    QVERIFY(second->open());
    QVERIFY(first->exchange(get("Cookie: ID=42\r\n")));
    QVERIFY(second->exchange(get("Cookie: ID=42\r\n")));
    QCOMPARE(ids(table), QList<int>{42});
    ClientData *session = table.sessions.first();
    QCOMPARE(first->request.session, session);
    QCOMPARE(second->request.session, session);

    first.reset();
    QVERIFY(session->active);
    table.expireIdle(ClientData::now() + 601 * Second);
    QCOMPARE(ids(table), QList<int>{42});
    QCOMPARE(second->request.session, session);
    QVERIFY(second->exchange(get("Cookie: ID=42\r\n")));

    second.reset();
    QVERIFY(!session->active);
    table.expireIdle(session->lastTime + 601 * Second);
    QCOMPARE(ids(table), QList<int>{});
}

QTEST_GUILESS_MAIN(TestSessions)
#include "tst_sessions.moc"
