// SPDX-License-Identifier: GPL-3.0-or-later
#include "modalboxes.h"
#include "rawhttp.h"
#include "windowfixture.h"

#include "window/main/statusline.h"
#include "config/configuration.h"
#include "server/webserver.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// Builds a stopped entry on 127.0.0.1. The port is set before any start, so this emits no restart,
// and the tests start the entry themselves. The store must outlive the entry, which gives its
// profile use back when it is destroyed.
std::unique_ptr<ListenEntry> entryOn(ProfileStore *store, int port)
{
    auto item = std::make_unique<ListenEntry>(store, new QNetworkAddressEntry(loopbackEntry(QStringLiteral("127.0.0.1"))));
    item->setPort(port);
    return item;
}

// Asks over a fresh connection whether something serves this loopback port. A refused connection
// gives false. Any non-empty reply gives true whatever its status, so this proves a listener and
// says nothing about the content.
bool answers(int port)
{
    RawConnection connection;
    if (!connection.open(quint16(port)))
        return false;
    connection.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    return !connection.answer().isEmpty();
}

}

// One listen entry: its cells, its server's life, its URL, its profile and its line in list.ini.
class ServerItemTest : public QObject
{
    Q_OBJECT
private slots:
    void cellsShowAddressProfileAndAction();
    // Qt Test calls a slot ending in _data first and then runs its namesake once per row, so both
    // names must change together.
    void urlLeavesOutDefaultPort_data();
    void urlLeavesOutDefaultPort();
    void restartOnNewPortEmitsChangedTwice();
    void trafficCellFollowsRealDownloads();
    void listIniRoundTrip();
    void restoreFallsBackToHome_data();
    void restoreFallsBackToHome();
    void editedProfileMovesServerUnlessExpert_data();
    void editedProfileMovesServerUnlessExpert();
    void unreadableProfileRefusesToShare();
    void switchingProfileMovesUseCount();
    void destructionStopsServer();
    void failedStartIsReported();

private:
    // One instance serves the whole class: profiles added or changed in one test are still there
    // in the next. That is why the tests use names of their own and put the global switches back.
    Profiles profiles;
};

void ServerItemTest::cellsShowAddressProfileAndAction()
{
    // The port must be in the global profile before the entry is built: no setPort() follows, and
    // the entry takes its number from there.
    profiles.global()->port = freePort();
    ListenEntry item(profiles.store(), new QNetworkAddressEntry(loopbackEntry(QStringLiteral("127.0.0.1"))));
    const QString address = QStringLiteral("127.0.0.1:%1").arg(profiles.global()->port);
    QCOMPARE(item.text(), address);
    QCOMPARE(item.sizeHint(), QSize(260, 50));
    QCOMPARE(item.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(item.foreground().color(), QColor(Qt::black));
    QCOMPARE(item.background().color(), QColor(Qt::lightGray));
    QCOMPARE(item.textAlignment(), int(Qt::AlignCenter));
    // Unlike the address cell, these two are enabled but not selectable.
    for (QTableWidgetItem *cell : {item.profileCell(), item.statusCell()}) {
        QCOMPARE(cell->sizeHint(), QSize(180, 50));
        QCOMPARE(cell->flags(), Qt::ItemIsEnabled);
        QCOMPARE(cell->foreground().color(), QColor(Qt::blue));
    }
    QCOMPARE(item.profileCell()->text(), QStringLiteral("Default"));
    // The word is the action on offer, not the state: a stopped entry shows Start, a running one
    // Stop. The number is the traffic so far.
    QCOMPARE(item.statusCell()->text(), QStringLiteral("Start 0KB"));

    QSignalSpy changed(&item, &ListenEntry::changed);
    item.start();
    QVERIFY(item.isRunning());
    // One signal for the start; the stop below adds the second.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(item.statusCell()->text(), QStringLiteral("Stop 0KB"));
    // isRunning() is only the entry's own word, so a real request checks that the port is served.
    QVERIFY(answers(item.port()));
    item.stop();
    QCOMPARE(changed.count(), 2);
    QVERIFY(!item.isRunning());
    QCOMPARE(item.statusCell()->text(), QStringLiteral("Start 0KB"));
}

void ServerItemTest::urlLeavesOutDefaultPort_data()
{
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QString>("url");

    QTest::newRow("http on 80") << 80 << false << "http://127.0.0.1";
    QTest::newRow("http on 8080") << 8080 << false << "http://127.0.0.1:8080";
    QTest::newRow("https on 8080") << 8080 << true << "https://127.0.0.1:8080";
    QTest::newRow("https on 443") << 443 << true << "https://127.0.0.1";
    // The port left out depends on the scheme: 80 belongs to http and 443 to https. This row fails
    // if 80 is dropped without a look at the scheme.
    QTest::newRow("https on 80") << 80 << true << "https://127.0.0.1:80";
}

void ServerItemTest::urlLeavesOutDefaultPort()
{
    QFETCH(int, port);
    QFETCH(bool, ssl);
    QFETCH(QString, url);

    QTemporaryDir keys;
    // The folder is declared before the entry and so is removed after it; the profile holds just
    // the paths of the two files.
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    Configuration *profile = profiles.global();
    profile->sslMode = ssl ? 2 : 0;
    profile->privateKey = keys.filePath(QStringLiteral("server.key"));
    profile->publicKey = keys.filePath(QStringLiteral("server.crt"));
    // The entry is never started: the URL comes from its address, its port and the profile's SSL
    // mode.
    ListenEntry item(profiles.store(), new QNetworkAddressEntry(loopbackEntry(QStringLiteral("127.0.0.1"))));
    item.setPort(port);
    QCOMPARE(item.getUrl(), url);
    // The global profile is shared with the tests that follow, and they speak plain HTTP.
    profile->sslMode = 0;
}

// Moving a running entry to another port is a stop and a start, and each of them emits changed,
// hence two signals. The spy is attached after the first start so that this one is not counted.
void ServerItemTest::restartOnNewPortEmitsChangedTwice()
{
    auto item = entryOn(profiles.store(), freePort());
    item->start();
    QVERIFY(item->isRunning());
    QSignalSpy changed(item.get(), &ListenEntry::changed);

    // Setting the port it already has must not interrupt a running server, so no signal may come.
    item->setPort(item->port());
    QCOMPARE(changed.count(), 0);

    const int next = freePort();
    item->setPort(next);
    QCOMPARE(changed.count(), 2);
    QVERIFY(item->isRunning());
    QCOMPARE(item->text(), QStringLiteral("127.0.0.1:%1").arg(next));
    QVERIFY(answers(next));

    // A stopped entry only shows its new port.
    item->stop();
    // The stop has just emitted changed too; without the clear, the count below would not speak
    // for setPort() alone.
    changed.clear();
    item->setPort(freePort());
    QCOMPARE(changed.count(), 0);
    QVERIFY(!item->isRunning());
}

void ServerItemTest::trafficCellFollowsRealDownloads()
{
    QTemporaryDir shared;
    QVERIFY(TestSupport::writeFile(shared.filePath(QStringLiteral("a.bin")), TestSupport::pattern(5000)));
    auto item = entryOn(profiles.store(), freePort());
    // With true the path is shared as a single file, so a request for / returns its 5000 bytes
    // themselves.
    item->setContent(shared.filePath(QStringLiteral("a.bin")), true);
    item->start();
    for (int i = 0; i < 2; ++i) {
        RawConnection connection;
        QVERIFY(connection.open(quint16(item->port())));
        connection.send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
        QCOMPARE(connection.answer().body.size(), 5000);
    }
    WebServer *server = item->getServer();
    // Two bodies make exactly 10000 bytes. The total must be larger because the response headers
    // are counted as well.
    QVERIFY(server->sentTotal() > 10000);
    // The cell follows the server's report, which comes within one refresh.
    const QString expected = QStringLiteral("Stop %1KB").arg((server->sentTotal() + server->receivedTotal()) / 1000);
    // Sent and received bytes are added first and then divided as integers: 10480 bytes in all
    // would read 10KB. The wait allows two report periods and half a second of slack.
    QTRY_COMPARE_WITH_TIMEOUT(item->statusCell()->text(), expected, 2 * WebServer::TrafficReportMs + 500);

    // 1536 bytes are 1KB: one KB is 1000 bytes here, counted whole.
    auto fresh = entryOn(profiles.store(), freePort());
    fresh->start();
    // The bytes are booked directly, without a connection, so the total is known exactly. Rounding
    // 1536 / 1000 to the nearest would show 2KB.
    fresh->getServer()->addReceived(1536);
    QTRY_COMPARE_WITH_TIMEOUT(fresh->statusCell()->text(), QStringLiteral("Stop 1KB"), 2 * WebServer::TrafficReportMs + 500);
    // The entry keeps the exact byte count; the division is made for the cell only.
    QCOMPARE(fresh->trafficTotal(), qint64(1536));
}

void ServerItemTest::listIniRoundTrip()
{
    Configuration *other = profiles.add(QStringLiteral("Other"));
    QTemporaryDir shared;
    QSettings list(profiles.dir() + QLatin1String("list.ini"), QSettings::NativeFormat);
    {
        auto item = entryOn(profiles.store(), 4711);
        item->useProfile(other);
        item->setContent(shared.path(), false);
        // The row number becomes the group of the keys: row 2 writes 2/port, 2/file and 2/cnf.
        item->save(&list, 2);
    }
    QCOMPARE(list.value(QStringLiteral("2/port")).toInt(), 4711);
    QCOMPARE(list.value(QStringLiteral("2/file")).toString(), QFileInfo(shared.path()).absoluteFilePath());
    QCOMPARE(list.value(QStringLiteral("2/cnf")).toString(), QStringLiteral("Other"));
    // The saving entry ended with its block and gave its use back. Starting from 0, the count of 1
    // further down belongs to the restored entry alone.
    QCOMPARE(other->useCount, 0);

    auto restored = entryOn(profiles.store(), 5000);
    // With 0 as the last argument the stored port wins, so 4711 replaces the 5000 the entry was
    // built with.
    restored->restore(&list, 2, 0);
    QCOMPARE(restored->port(), 4711);
    QCOMPARE(restored->profile(), other);
    QCOMPARE(other->useCount, 1);
    QCOMPARE(restored->profileCell()->text(), QStringLiteral("Other"));
    QCOMPARE(restored->content().absoluteFilePath(), QFileInfo(shared.path()).absoluteFilePath());
    QVERIFY(!restored->isSingleFile());

    // Adding a port keeps the typed one; a profile that is gone leaves the entry on its own.
    auto added = entryOn(profiles.store(), 5001);
    list.setValue(QStringLiteral("2/cnf"), QStringLiteral("Removed"));
    // The list still holds 4711 for this row; the 1 as the last argument is what keeps 5001.
    added->restore(&list, 2, 1);
    QCOMPARE(added->port(), 5001);
    // No profile is called Removed, so the entry stays with the global one that every new entry
    // begins with.
    QCOMPARE(added->profile(), profiles.global());
}

void ServerItemTest::restoreFallsBackToHome_data()
{
    QTest::addColumn<QString>("stored"); // relative to a temporary folder holding the file "one"
    QTest::addColumn<bool>("home");
    QTest::addColumn<bool>("singleFile");

    QTest::newRow("readable file") << "one" << false << true;
    QTest::newRow("missing path") << "gone" << true << false;
    // This file exists but cannot be read, so a mere test for existence would not pass the row.
    QTest::newRow("unreadable file") << "locked" << true << false;
}

void ServerItemTest::restoreFallsBackToHome()
{
    QFETCH(QString, stored);
    QFETCH(bool, home);
    QFETCH(bool, singleFile);

    QTemporaryDir dir;
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("one")), "1"));
    QVERIFY(TestSupport::writeFile(dir.filePath(QStringLiteral("locked")), "2"));
    // Write permission alone takes reading away even from the owner.
    QFile::setPermissions(dir.filePath(QStringLiteral("locked")), QFileDevice::WriteOwner);
    if (stored == QLatin1String("locked") && QFileInfo(dir.filePath(stored)).isReadable())
        QSKIP("root reads every file");
    QSettings list(profiles.dir() + QLatin1String("list.ini"), QSettings::NativeFormat);
    // Only the path is stored for this row. The port needs no value, since restore() is called
    // with 1 and keeps 5000.
    list.setValue(QStringLiteral("0/file"), dir.filePath(stored));

    auto item = entryOn(profiles.store(), 5000);
    item->restore(&list, 0, 1);
    QCOMPARE(item->content().absoluteFilePath(), home ? QDir::homePath() : dir.filePath(stored));
    // The home directory is a folder, so the fallback has to leave single file mode as well.
    QCOMPARE(item->isSingleFile(), singleFile);
}

void ServerItemTest::editedProfileMovesServerUnlessExpert_data()
{
    QTest::addColumn<bool>("expert");
    QTest::addColumn<bool>("running");
    QTest::newRow("simple, running") << false << true;
    QTest::newRow("expert, running") << true << true;
    QTest::newRow("simple, stopped") << false << false;
    // Every expert row has a port of its own; Apply must not make them all the same.
    QTest::newRow("expert, stopped") << true << false;
}

void ServerItemTest::editedProfileMovesServerUnlessExpert()
{
    QFETCH(bool, expert);
    QFETCH(bool, running);

    // Each row needs a profile name of its own because the store outlives the rows: expert false
    // and running true give Edited01.
    Configuration *profile = profiles.add(QStringLiteral("Edited%1%2").arg(int(expert)).arg(int(running)));
    // Expert mode is read from the global profile, not from the edited one, and is switched off
    // again at the end for the later tests.
    profiles.global()->expertMode = expert;
    auto item = entryOn(profiles.store(), freePort());
    item->useProfile(profile);
    if (running)
        item->start();
    const int before = item->port();

    // The edit is made on a copy, so the profile in use keeps its old values until apply() carries
    // them over.
    std::unique_ptr<Configuration> edited(profile->clone());
    edited->port = freePort();
    edited->maxConnections = 9;
    // The order matters: apply() first puts the new values into the profile and writes them, then
    // profileEdited() lets the entry act on them.
    profiles.store()->apply(profile, edited.get());
    item->profileEdited(profile);
    // In simple mode the entry follows the profile's new port; in expert mode it keeps its own.
    // Either way a stopped entry must not be started by the edit.
    QCOMPARE(item->port(), expert ? before : edited->port);
    QCOMPARE(item->isRunning(), running);
    if (running)
        QVERIFY(answers(item->port()));
    // The entry's own profile took the values and was written.
    QCOMPARE(profile->maxConnections, 9);
    // A second object read from the file shows that the values reached the disk and not just the
    // profile in memory.
    Configuration reread(profile->name + QLatin1String(".cnf"));
    QCOMPARE(reread.maxConnections, 9);
    profiles.global()->expertMode = false;
}

void ServerItemTest::unreadableProfileRefusesToShare()
{
    QWidget window;
    auto *status = new StatusLine(&window);
    QVERIFY(TestSupport::writeFile(profiles.dir() + QStringLiteral("Torn.cnf"), "not a profile"));
    auto *torn = new Configuration(QStringLiteral("Torn.cnf"));
    torn->name = QStringLiteral("Torn");
    Configuration::confList.append(torn);
    Configuration::FirstRun = false;
    // The constructor tried to read the file and set this mark, which makes start() refuse below.
    QVERIFY(torn->unreadable);
    auto item = entryOn(profiles.store(), freePort());
    connect(item.get(), &ListenEntry::failed, status, &StatusLine::msg);
    item->useProfile(torn);

    ModalBoxes boxes;
    // The answer has to be arranged before start(): the failure is reported within that call, and
    // its modal box holds the call until a button is pressed.
    boxes.answer(QStringLiteral("OK"));
    item->start();
    QVERIFY(boxes.allAnswered());
    // value(0) gives an empty string if no box came up, so the check fails with a message instead
    // of reading past the list.
    QVERIFY2(boxes.seen().value(0).startsWith(QLatin1String("\nUnable to start the server\nThe profile Torn could not be read.")),
             qPrintable(boxes.seen().value(0)));
    QVERIFY(!item->isRunning());
    QVERIFY(!answers(item->port()));

    // Settings chosen and applied: it shares again.
    std::unique_ptr<Configuration> chosen(torn->clone());
    chosen->authMode = 1;
    chosen->password = QStringLiteral("secret");
    // Applying chosen settings clears the unreadable mark; until then the entry will not serve
    // with settings nobody confirmed.
    profiles.store()->apply(torn, chosen.get());
    item->profileEdited(torn);
    QVERIFY(!torn->unreadable);
    item->start();
    QVERIFY(item->isRunning());
    item.reset();
    delete status;
}

void ServerItemTest::switchingProfileMovesUseCount()
{
    Configuration *a = profiles.add(QStringLiteral("A"));
    Configuration *b = profiles.add(QStringLiteral("B"));
    // Taken as a baseline, so the test does not depend on what else uses the global profile.
    const int globalUse = profiles.global()->useCount;
    {
        auto item = entryOn(profiles.store(), 5000);
        QCOMPARE(profiles.global()->useCount, globalUse + 1);
        item->useProfile(a);
        // Going straight from one profile to the next must release the first: A returns to 0 while
        // B rises to 1.
        item->useProfile(b);
        QCOMPARE(profiles.global()->useCount, globalUse);
        QCOMPARE(a->useCount, 0);
        QCOMPARE(b->useCount, 1);
        // Choosing a profile changes the use counts but leaves the entry's port alone.
        QCOMPARE(item->port(), 5000);
    }
    QCOMPARE(b->useCount, 0);
}

void ServerItemTest::destructionStopsServer()
{
    auto item = entryOn(profiles.store(), freePort());
    // Kept in a variable because the entry is gone when the port is tried again.
    const int port = item->port();
    item->start();
    QSignalSpy changed(item.get(), &ListenEntry::changed);
    item.reset();
    // The spy came after the start, so this one signal is the stop made by the destructor.
    QCOMPARE(changed.count(), 1);
    QTcpServer again;
    // Listening fails while another server holds the port, so success shows that it was released.
    QVERIFY(again.listen(QHostAddress::LocalHost, quint16(port)));
}

void ServerItemTest::failedStartIsReported()
{
    QWidget window;
    auto *status = new StatusLine(&window);
    QTcpServer taken;
    // Without a port number the system picks a free one. The server holds it to the end of the
    // test, so the entry's start is bound to fail.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    auto item = entryOn(profiles.store(), taken.serverPort());
    connect(item.get(), &ListenEntry::failed, status, &StatusLine::msg);
    QSignalSpy changed(item.get(), &ListenEntry::changed);
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    item->start();
    QVERIFY(boxes.allAnswered());
    const QString shown = boxes.seen().constFirst();
    QVERIFY2(shown.startsWith(QLatin1String("\nUnable to start the server\n")), qPrintable(shown));
    QVERIFY(shown.contains(QStringLiteral("\n127.0.0.1:%1").arg(taken.serverPort())));
    QVERIFY(!item->isRunning());
    // changed tells of a real start or stop; a failed start emits failed instead.
    QCOMPARE(changed.count(), 0);
    QCOMPARE(item->statusCell()->text(), QStringLiteral("Start 0KB"));
    item.reset();
    delete status;
}

// The Q_OBJECT class is defined in this source file, so its moc output must be included after it
// or the program will not link.
QTEST_MAIN(ServerItemTest)
#include "tst_serveritem.moc"
