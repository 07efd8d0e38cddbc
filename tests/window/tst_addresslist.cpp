// SPDX-License-Identifier: GPL-3.0-or-later
#include "modalboxes.h"
#include "rawhttp.h"
#include "windowfixture.h"

#include "window/main/statusline.h"
#include "config/configuration.h"
#include "server/webserver.h"
#include "window/entries/listenpanel.h"
#include "window/entries/reachabilityservices.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QNetworkProxy>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

// Drives a ListenPanel in a bare window through its button, table cells, cell menu and profile
// store, and checks rows, status label, saved settings and the requests sent to fake services.
// init() gives each test new profiles, a free port and one fake address. A test then adjusts
// profiles, interfaces and services and calls build(), which makes the panel and applies the
// global profile. Later changes go in through setInterfaces() with a reload, or through
// configChanged() with an edited clone. cleanup() destroys the window before the profiles its
// entries point to.
constexpr auto Broadcast = QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast;

// The answers of the open-port check service, with the markers where the program looks for them.
const QByteArray PortOpen = "{\"status\":\"success\",\"message\":\"Port is open on 203.0.113.7.\"}";
const QByteArray PortClosed = "{\"status\":\"error\",\"message\":\"Port is closed on 203.0.113.7.\"}";
// Carries neither status marker, so the panel is expected to ignore it: the label stays as it was
// and no traffic is counted.
const QByteArray NoStatus = "<html>maintenance</html>";
// 130 blanks and 32 characters of text make 162 bytes, which portCheckAnswers() expects in the
// entry's received total on top of the port check's own answer.
const QByteArray DnsUpdated = QByteArray(130, ' ') + "ann.dyn.example has been updated";

QString center(const QString &text)
{
    return QLatin1String("<center>") + text + QLatin1String("</center>");
}

}

// The table of listen entries over fake interfaces of loopback addresses, with fake
// reachability services on 127.0.0.1.
class AddressListTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void takesUpBroadcastIPv4AddressesOnly();
    void vanishedRowsGo();
    void startButtonStartsAndStopsAll();
    void startButtonWithoutNetworkLooksAgain();
    void unreachablePortCheckKeepsTheUrlAndSaysSo();
    void simpleFormStoresGroupZeroForEveryRow();
    void expertFormBringsBackSavedPorts();
    void newPortMustBeValid_data();
    void newPortMustBeValid();
    void cellMenuChangesPortAndRemoves();
    void statusCellTogglesEntry();
    void portCheckAnswers_data();
    void portCheckAnswers();
    void openShareWithoutPasswordAsksForOne();
    void dnsWithoutPasswordWarnsAndSendsNoUpdate();
    void failedDnsUpdateOpensServicePage();
    void redirectedDnsUpdateGoesNowhereElse();
    void dnsNameReachesEveryEntry();
    void reachabilityOffWithoutServices();
    void onlineStateReloadsAddressesAndChecks();
    void statusLineTotalsAllEntries();
    void profileChangesReachEntries();
    void sharedContentForOneRowOrAll();
    void askForStopAsksOnlyWhenRunning();

private:
    void setInterfaces(const QStringList &ips);
    // The list as the main window sets it up, in the global profile's form.
    void build();
    QTableWidget *table() const;
    QToolButton *startButton() const { return list->findChild<QToolButton *>(); }
    void pressCell(int row, int column);
    void chooseFromCellMenu(int row, const QString &action);
    void useServices(const QString &portCheck, const QString &dns = QString());
    // Applies the global profile with the dynamic-DNS update on, for the account given.
    void applyDnsAccount(const QString &user, const QString &password);

    // Declared before the window: members are destroyed in reverse order, so the panel goes before
    // the profiles its entries point to, even without cleanup().
    std::unique_ptr<Profiles> profiles;
    std::unique_ptr<QWidget> window;
    // Owned by the window. The pointer dangles as soon as the window is replaced, until build()
    // sets it again.
    ListenPanel *list = nullptr;
    QPointer<StatusLine> status; // goes with the window
    // What the panel's address source returns at each lookup. A change here shows in the table
    // only once the panel looks again, by loadLocal(), onlineStateChanged() or a press of the
    // start button while there are no rows.
    QList<LocalInterface> interfaces;
    // The global profile's port for the running test, and so the port of a row unless the test or
    // a saved list gives it another.
    int port = 0;
};

void AddressListTest::initTestCase()
{
    // A proxy configured on the machine would otherwise get between the tests and their servers on
    // loopback.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // A QSettings made without arguments picks its storage by these two names; init(), cleanup()
    // and useServices() all work on that store.
    QCoreApplication::setOrganizationName(QStringLiteral("Quenmark"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvolin"));
}

void AddressListTest::init()
{
    profiles = std::make_unique<Profiles>();
    port = freePort();
    profiles->global()->port = port;
    // With 0 the panel does not ask before a running server is stopped. The tests of its questions
    // set 2 themselves.
    profiles->global()->warningMode = 0;
    window = std::make_unique<QWidget>();
    status = new StatusLine(window.get());
    setInterfaces({QStringLiteral("127.0.0.2")});
    // Removes service addresses that an interrupted run may have left, so a test without
    // useServices() starts with no reachability check configured.
    QSettings().clear();
}

void AddressListTest::cleanup()
{
    window.reset(); // the list and the singleton with it
    list = nullptr;
    QSettings().clear();
    profiles.reset();
}

// Builds one usable interface with the given addresses and three others that must not give a row.
// With an empty list the usable interface still carries its IPv6 address, so "no network" here
// means no fitting address, not an empty list of interfaces.
void AddressListTest::setInterfaces(const QStringList &ips)
{
    LocalInterface up{Broadcast, {}};
    for (const QString &ip : ips)
        up.entries.append(loopbackEntry(ip));
    // Sits on the usable interface on purpose: its flags are right, so it can be turned down for
    // its address family alone.
    QNetworkAddressEntry ipv6;
    ipv6.setIp(QHostAddress(QStringLiteral("fe80::1")));
    up.entries.append(ipv6);
    QNetworkAddressEntry pointToPoint;
    pointToPoint.setIp(QHostAddress(QStringLiteral("127.0.0.20")));
    interfaces = {up,
                  {QNetworkInterface::IsUp | QNetworkInterface::IsLoopBack, {loopbackEntry(QStringLiteral("127.0.0.1"))}},
                  {QNetworkInterface::CanBroadcast, {loopbackEntry(QStringLiteral("127.0.0.30"))}},
                  {QNetworkInterface::IsUp | QNetworkInterface::IsPointToPoint, {pointToPoint}}};
}

// Profiles, interfaces and service settings should be in place by now, since applying the global
// profile fills the table from them. Changes made afterwards have to be announced to the panel.
void AddressListTest::build()
{
    list = new ListenPanel(profiles->store(), window.get());
    // Null when a test has replaced the window, because the status line of init() went with the
    // old one. The second panel of simpleFormStoresGroupZeroForEveryRow() therefore runs without a
    // status line.
    if (status)
        status->watch(list);
    // Set before the profile is applied, so that the first rows already come from the fake
    // interfaces.
    list->setAddressSource([this] { return interfaces; });
    list->profileEdited(profiles->global());
    // table() picks the form by visibility, and the tests press real cells and buttons, so the
    // window has to be on show.
    window->show();
}

// Finds the form on show by visibility, as the panel can hold a table for the simple form and
// another for the expert form. The result changes with the profile's expertMode, so it is asked
// for anew and not kept over a switch. It is null while nothing is shown.
QTableWidget *AddressListTest::table() const
{
    for (QTableWidget *form : list->findChildren<QTableWidget *>()) {
        if (form->isVisible())
            return form;
    }
    return nullptr;
}

// Sends the events to the viewport, since visualItemRect() gives viewport coordinates and the
// viewport is the widget that takes a table's mouse input. The cell must already hold an item.
void AddressListTest::pressCell(int row, int column)
{
    QTableWidget *form = table();
    const QRect cell = form->visualItemRect(form->item(row, column));
    QTest::mousePress(form->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QTest::mouseRelease(form->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
}

// Opens the menu by a press on the address column and runs the action with the given text. A check
// that fails in here ends this helper only: the calling test goes on to its next line, so callers
// check the effect of the action themselves.
void AddressListTest::chooseFromCellMenu(int row, const QString &action)
{
    pressCell(row, 1);
    QMenu *menu = list->findChild<QMenu *>();
    QVERIFY(menu);
    QTRY_VERIFY(menu->isVisible());
    const QList<QAction *> actions = menu->actions();
    QCOMPARE(actions.size(), 5);
    QCOMPARE(actions[0]->text(), list->getServer(row)->profile()->name + QLatin1String(" Settings"));
    for (QAction *candidate : actions) {
        if (candidate->text() == action) {
            // trigger() runs an action without closing its menu. The popup is hidden first, so
            // that it is not still open over a dialog that the action brings up.
            menu->hide();
            candidate->trigger();
            return;
        }
    }
    QFAIL(qPrintable(QLatin1String("no action ") + action));
}

// Writes into the store that init() and cleanup() clear, so the setting lasts for one test. The
// suffix is what turns the account "ann" into the name ann.dyn.example that labels and Host checks
// expect.
void AddressListTest::useServices(const QString &portCheck, const QString &dns)
{
    QSettings store;
    store.setValue(QLatin1String(ReachabilityServices::PortCheckKey), portCheck);
    store.setValue(QLatin1String(ReachabilityServices::DnsKey), dns);
    store.setValue(QLatin1String(ReachabilityServices::DnsSuffixKey), QStringLiteral(".dyn.example"));
}

void AddressListTest::takesUpBroadcastIPv4AddressesOnly()
{
    build();
    QCOMPARE(list->getServerCount(), 1);
    QCOMPARE(list->getServer(0)->text(), QStringLiteral("127.0.0.2:%1").arg(port));
    QCOMPARE(table()->columnCount(), 1);
    QCOMPARE(table()->horizontalHeaderItem(0)->text(), QStringLiteral("Listen Addresses"));
    // Qt 6 has no cleanlooks style (Debian builds it for Qt 5 only): the table keeps the window's.
    QCOMPARE(table()->style()->objectName(),
             QT_VERSION_MAJOR < 6 ? QStringLiteral("cleanlooks") : QApplication::style()->objectName());
    QCOMPARE(list->getSelectedItem(), list->getServer(0));
    QVERIFY(startButton()->isVisible());
    QVERIFY(startButton()->isEnabled());
}

void AddressListTest::vanishedRowsGo()
{
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4"),
                   QStringLiteral("127.0.0.5")});
    build();
    QCOMPARE(list->getServerCount(), 4);
    list->getServer(1)->start();

    // Two adjacent rows at once, one of them running.
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")});
    // Drops .3 and .4, keeps .2 and .5 and adds .6. Removing two neighbours would expose a loop
    // that skips the row moving up into a removed one's place.
    list->loadLocal();
    QStringList shown;
    for (int row = 0; row < list->getServerCount(); ++row)
        shown << list->getServer(row)->ip().toString();
    QCOMPARE(shown, (QStringList{QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.5"), QStringLiteral("127.0.0.6")}));
    QTcpServer again; // the removed entry's server is gone
    QVERIFY(again.listen(QHostAddress(QStringLiteral("127.0.0.3")), quint16(port)));

    setInterfaces({});
    // Attached after the earlier reload, so it counts only the change to an empty table. That
    // change must be announced exactly once and with a null entry, or listeners would keep a
    // pointer to a removed one.
    QSignalSpy selection(list, &ListenPanel::selectionChanged);
    list->loadLocal();
    QCOMPARE(list->getServerCount(), 0);
    QCOMPARE(selection.count(), 1);
    QCOMPARE(selection.at(0).at(0).value<ListenEntry *>(), nullptr);
    QCOMPARE(list->getStatusLabel()->text(), QStringLiteral("<center><b>Network not found</b></center>"));
}

void AddressListTest::startButtonWithoutNetworkLooksAgain()
{
    setInterfaces({});
    build();
    QCOMPARE(list->getServerCount(), 0);
    QCOMPARE(startButton()->text(), QStringLiteral("Start"));
    // The button stays enabled without any row, because pressing it is how the user makes the
    // panel look for addresses again.
    QVERIFY(startButton()->isEnabled());
    QCOMPARE(list->getStatusLabel()->text(), QStringLiteral("<center><b>Network not found</b></center>"));

    // Still none: it says so again.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(list->getStatusLabel()->text(), QStringLiteral("<center><b>Network not found</b></center>"));

    // The network is back: the same press finds it and starts.
    setInterfaces({QStringLiteral("127.0.0.2")});
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QCOMPARE(list->getServerCount(), 1);
    QVERIFY(list->getServer(0)->isRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Stop"));
}

void AddressListTest::unreachablePortCheckKeepsTheUrlAndSaysSo()
{
    // freePort() only names a port and no service is started on it, so the connection fails and
    // the error path is taken.
    useServices(QStringLiteral("http://127.0.0.1:%1").arg(freePort()));
    build();
    QTest::mouseClick(startButton(), Qt::LeftButton);
    list->loadPublic();
    const QString urls = QStringLiteral("<center>Accessible on local network<br>http://127.0.0.2:%1</center>").arg(port);
    // The words after the colon come from the network error, so only the fixed part is looked for.
    // The next check makes sure that the message was added behind the URLs and did not replace
    // them.
    QTRY_VERIFY2(list->getStatusLabel()->text().contains(QLatin1String("The reachability check failed: ")),
                 qPrintable(list->getStatusLabel()->text()));
    QVERIFY2(list->getStatusLabel()->text().startsWith(urls), qPrintable(list->getStatusLabel()->text()));
}

void AddressListTest::startButtonStartsAndStopsAll()
{
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")});
    build();
    QTest::mouseClick(startButton(), Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QVERIFY(list->getServer(row)->isRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Stop"));
    // A single arg() replaces every %1, so the three URLs get the same port.
    const QString urls = QStringLiteral("<center>Accessible on local network<br>http://127.0.0.2:%1"
                                        "<br>http://127.0.0.3:%1<br>http://127.0.0.4:%1</center>").arg(port);
    // Only the beginning is compared, since a note about reachability may follow the URLs, as
    // reachabilityOffWithoutServices() shows.
    QVERIFY2(list->getStatusLabel()->text().startsWith(urls), qPrintable(list->getStatusLabel()->text()));

    // One running entry is enough for the button to stop them all.
    list->getServer(0)->stop();
    list->getServer(1)->stop();
    QVERIFY(list->getServer(2)->isRunning());
    QTest::mouseClick(startButton(), Qt::LeftButton);
    for (int row = 0; row < 3; ++row)
        QVERIFY(!list->getServer(row)->isRunning());
    QCOMPARE(startButton()->text(), QStringLiteral("Start"));
    QVERIFY(list->getStatusLabel()->text().isEmpty());
}

// The simple form treats its rows as one: what is set through the first row is saved once, in
// group 0, and comes back in all three rows of the next panel.
void AddressListTest::simpleFormStoresGroupZeroForEveryRow()
{
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.4")});
    Configuration *other = profiles->add(QStringLiteral("Other"));
    QTemporaryDir shared;
    build();
    ListenEntry *first = list->getServer(0);
    first->useProfile(other);
    first->setPort(4711);
    list->setSharedContent(shared.path(), 0);
    list->end();

    // Read from the file and not from the panel, to see what end() really wrote. The expert form
    // also stores a row count under "len"; here its absence matters as much as the single group.
    QSettings written(profiles->dir() + QLatin1String("list.ini"), QSettings::NativeFormat);
    QCOMPARE(written.childGroups(), QStringList{QStringLiteral("0")});
    QVERIFY(!written.contains(QStringLiteral("len")));

    // Stands for a restart: the old window goes with its panel, and build() makes a new one over
    // the same profiles and the same list.ini.
    window = std::make_unique<QWidget>();
    build();
    QCOMPARE(list->getServerCount(), 3);
    for (int row = 0; row < 3; ++row) {
        ListenEntry *item = list->getServer(row);
        QCOMPARE(item->port(), 4711);
        QCOMPARE(item->profile(), other);
        QCOMPARE(item->content().absoluteFilePath(), QFileInfo(shared.path()).absoluteFilePath());
    }
    // One use for each of the three new rows. A use that the destroyed panel had not given back
    // would make the count higher.
    QCOMPARE(other->useCount, 3);
}

void AddressListTest::expertFormBringsBackSavedPorts()
{
    const QList<int> ports{freePort(), 4712, 4713};
    {
        // The inner block ends the life of this object, which writes the values to disk before the
        // panel is built and reads them.
        QSettings saved(profiles->dir() + QLatin1String("list.ini"), QSettings::NativeFormat);
        saved.setValue(QStringLiteral("len"), 3);
        for (int row = 0; row < 3; ++row)
            saved.setValue(QStringLiteral("%1/port").arg(row), ports[row]);
        // Only row 1 names a profile. Rows 0 and 2 have no "cnf" entry and must fall back to the
        // global one.
        saved.setValue(QStringLiteral("1/cnf"), QStringLiteral("Other"));
    }
    // Has to exist before build(), which looks up the name saved for row 1.
    Configuration *other = profiles->add(QStringLiteral("Other"));
    profiles->global()->expertMode = true;
    build();
    // Each row comes back with its own profile.
    QCOMPARE(list->getServer(1)->profile(), other);
    QCOMPARE(list->getServer(2)->profile(), profiles->global());
    QCOMPARE(list->getServerCount(), 3);
    QCOMPARE(table()->columnCount(), 3);
    QVERIFY(!startButton()->isVisible());
    for (int row = 0; row < 3; ++row) {
        // Three rows over one address: in the expert form the saved entries decide the number of
        // rows, and each keeps its own port.
        QCOMPARE(list->getServer(row)->ip().toString(), QStringLiteral("127.0.0.2"));
        QCOMPARE(list->getServer(row)->port(), ports[row]);
        QCOMPARE(table()->item(row, 2), list->getServer(row)->statusCell());
    }

    // Saving writes every row and the count.
    list->getServer(2)->setPort(4714);
    list->end();
    QSettings written(profiles->dir() + QLatin1String("list.ini"), QSettings::NativeFormat);
    QCOMPARE(written.value(QStringLiteral("len")).toInt(), 3);
    QCOMPARE(written.value(QStringLiteral("2/port")).toInt(), 4714);
    // No profile name was saved for row 0 before. end() now writes the name of the global profile
    // it fell back to.
    QCOMPARE(written.value(QStringLiteral("0/cnf")).toString(), QStringLiteral("Default"));
}

void AddressListTest::newPortMustBeValid_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("valid");

    QTest::newRow("0") << "0" << false;
    QTest::newRow("70000") << "70000" << false;
    QTest::newRow("abc") << "abc" << false;
    // The text of this row goes unused: for a valid case the test asks freePort() when it runs, as
    // a port fixed here could be taken by then.
    QTest::newRow("free port") << "" << true;
}

void AddressListTest::newPortMustBeValid()
{
    QFETCH(QString, typed);
    QFETCH(bool, valid);

    profiles->global()->expertMode = true;
    build();
    QTemporaryDir shared;
    list->setSharedContent(shared.path(), 0);
    // Row 0 shares a folder and runs, so the checks further down can tell that the added row
    // copies neither: it is stopped and has a content of its own.
    list->getServer(0)->start();
    const QString text = valid ? QString::number(freePort()) : typed;

    ModalBoxes boxes;
    // Queued only where a box is due. An answer without a box would stay in the queue and fail
    // allAnswered().
    if (!valid)
        boxes.answer(QStringLiteral("OK"));
    // Arranged before the menu action, because the dialogs run inside it and chooseFromCellMenu()
    // comes back only after they are closed.
    answerInput(text);
    chooseFromCellMenu(0, QStringLiteral("Add new port"));
    QVERIFY(boxes.allAnswered());
    if (!valid) {
        // ModalBoxes joins title, text and informative text by line breaks. Title and informative
        // text are empty here, which leaves one break on each side of "Invalid port".
        QCOMPARE(boxes.seen(), QStringList{QStringLiteral("\nInvalid port\n")});
        QCOMPARE(list->getServerCount(), 1);
        return;
    }
    QCOMPARE(list->getServerCount(), 2);
    ListenEntry *added = list->getServer(1);
    QCOMPARE(added->port(), text.toInt());
    QCOMPARE(added->ip().toString(), QStringLiteral("127.0.0.2"));
    QVERIFY(!added->isRunning());
    // A row without a group of its own shares the home folder.
    QCOMPARE(added->content().absoluteFilePath(), QDir::homePath());
    // A reload of the local addresses keeps both rows.
    list->loadLocal();
    QCOMPARE(list->getServerCount(), 2);
}

void AddressListTest::cellMenuChangesPortAndRemoves()
{
    profiles->global()->expertMode = true;
    build();
    list->getServer(0)->start();
    // The entry is running when its port changes, so it has to move to the new port and go on
    // running there.
    const int next = freePort();
    answerInput(QString::number(next));
    chooseFromCellMenu(0, QStringLiteral("Change port"));
    QCOMPARE(list->getServer(0)->port(), next);
    QVERIFY(list->getServer(0)->isRunning());

    QSignalSpy selection(list, &ListenPanel::selectionChanged);
    chooseFromCellMenu(0, QStringLiteral("Remove"));
    QCOMPARE(list->getServerCount(), 0);
    QVERIFY(!selection.isEmpty());
    // Removing a row may announce more than one selection. What counts is that the last
    // announcement carries no entry.
    QCOMPARE(selection.constLast().at(0).value<ListenEntry *>(), nullptr);
    QTcpServer again;
    // Listening on the same address and port works only if the removed entry has closed its own
    // socket.
    QVERIFY(again.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(next)));
}

void AddressListTest::statusCellTogglesEntry()
{
    profiles->global()->expertMode = true;
    build();
    ListenEntry *item = list->getServer(0);
    pressCell(0, 2);
    QVERIFY(item->isRunning());
    QCOMPARE(item->statusCell()->text(), QStringLiteral("Stop 0KB"));
    // The press went to column 2, yet the current cell must be in column 1: the status cell acts
    // like a button and does not keep the selection.
    QCOMPARE(table()->currentColumn(), 1);
    pressCell(0, 2);
    QVERIFY(!item->isRunning());
}

// The label names the port only where it differs from the scheme's default: 8080 is shown, 80 is
// not. A closed port is reported in the expert form alone; in the simple form the label stays as
// it was.
void AddressListTest::portCheckAnswers_data()
{
    QTest::addColumn<int>("entryPort");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("expert");
    QTest::addColumn<bool>("dns");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("label"); // empty: whatever was shown before stays

    QTest::newRow("open on 80") << 80 << false << false << false << PortOpen
                                << center(QStringLiteral("Public addresses: 203.0.113.7"));
    QTest::newRow("open on 8080 with a DNS name")
        << 8080 << false << false << true << PortOpen
        << center(QStringLiteral("Public addresses: ann.dyn.example:8080 , 203.0.113.7:8080"));
    QTest::newRow("open on 80 with a DNS name")
        << 80 << false << false << true << PortOpen << center(QStringLiteral("Public addresses: ann.dyn.example , 203.0.113.7"));
    QTest::newRow("closed, expert") << 8080 << false << true << false << PortClosed
                                    << center(QStringLiteral("Server accessible only on local network"));
    QTest::newRow("closed, simple") << 8080 << false << false << false << PortClosed << QString();
    QTest::newRow("no status") << 8080 << false << true << false << NoStatus << QString();
    // A server that speaks TLS only is given with its scheme, its default port 443 left out.
    QTest::newRow("open on 8443 with TLS") << 8443 << true << false << false << PortOpen
                                           << center(QStringLiteral("Public addresses: https://203.0.113.7:8443"));
    QTest::newRow("open on 443 with TLS and a DNS name")
        << 443 << true << false << true << PortOpen
        << center(QStringLiteral("Public addresses: https://ann.dyn.example , https://203.0.113.7"));
}

// Sends the entry's port to the check service, and the DNS account as well where a row asks for
// it, then compares the requests, the counted traffic and the label. One FakeService plays both
// services.
void AddressListTest::portCheckAnswers()
{
    QFETCH(int, entryPort);
    QFETCH(bool, tls);
    QFETCH(bool, expert);
    QFETCH(bool, dns);
    QFETCH(QByteArray, answer);
    QFETCH(QString, label);

    QTemporaryDir keys;
    if (tls) {
        QVERIFY(TestSupport::makeKeyPair(keys.path()));
        profiles->global()->sslMode = 2;
        profiles->global()->privateKey = keys.filePath(QStringLiteral("server.key"));
        profiles->global()->publicKey = keys.filePath(QStringLiteral("server.crt"));
    }
    FakeService service;
    // The keys are pieces of the request targets checked below: "s/check.php" occurs in
    // /tools/open-ports/check.php, and "dynip.cgi" in the DNS update's path.
    service.answer("s/check.php", answer);
    service.answer("dynip.cgi", DnsUpdated);
    useServices(service.baseUrl(), service.baseUrl());
    profiles->global()->expertMode = expert;
    build();
    // The entry is not started in this test, so ports such as 80 and 443 need neither special
    // rights nor to be free.
    list->getServer(0)->setPort(entryPort);
    // A text that the panel does not write itself, so that a label left alone can be told from one
    // set again.
    list->getStatusLabel()->setText(QStringLiteral("before"));
    if (dns) {
        std::unique_ptr<Configuration> edited(profiles->global()->clone());
        edited->dnsEnabled = 2;
        edited->dnsUser = QStringLiteral("ann");
        edited->dnsPassword = QStringLiteral("s&cret");
        // The clone still holds the port chosen in init(). Without this the applied profile would
        // disagree with the port just given to the entry.
        edited->port = entryPort;
        profiles->store()->configChanged(edited.get()); // the DNS settings changed: both requests go out
    } else {
        list->loadPublic();
    }
    const int expected = dns ? 2 : 1;
    QTRY_COMPARE(service.received().size(), expected);
    for (const FakeService::Request &request : service.received())
        QCOMPARE(request.userAgent, QByteArray("Tarvolin_4"));
    // The port check goes out before the DNS update, so it is the first request and the update the
    // last.
    QCOMPARE(service.received().constFirst().target,
             "/tools/open-ports/check.php?portNumber=" + QByteArray::number(entryPort));
    // The "&" in the password has to travel as %26. Unescaped, it would end the parameter, and the
    // service would read the password as "s".
    if (dns)
        QCOMPARE(service.received().constLast().target, QByteArray("/cgi-bin/dynip.cgi?username=ann&password=s%26cret"));

    // The answers count as the entry's traffic, unless ignored.
    const qint64 traffic = answer == NoStatus ? 0 : answer.size() + (dns ? DnsUpdated.size() : 0);
    // The sizes are those of the bodies alone: an open port with a DNS update gives 61 + 162 = 223
    // bytes. Waiting here also makes sure that counted answers have arrived before the label is
    // compared.
    QTRY_COMPARE_WITH_TIMEOUT(list->getServer(0)->getServer()->receivedTotal(), traffic, 3000);
    QTRY_COMPARE(list->getStatusLabel()->text(), label.isEmpty() ? QStringLiteral("before") : label);
}

// Goes through three states of an open share: stopped without a password, which asks; running with
// a DNS update, which does not ask; and with authMode 1, where no question comes up either.
void AddressListTest::openShareWithoutPasswordAsksForOne()
{
    FakeService service;
    service.answer("s/check.php", PortOpen);
    useServices(service.baseUrl(), service.baseUrl());
    profiles->global()->warningMode = 2;
    build();
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("No"));
    list->loadPublic();
    // The question depends on the service's answer, which arrives through the event loop some time
    // after loadPublic() has returned.
    QTRY_VERIFY(boxes.allAnswered());
    QCOMPARE(boxes.seen(), QStringList{QStringLiteral("\nThe shared files are accessible for everyone.\n"
                                                      "Do you want to set password?\n")});
    QTRY_COMPARE(list->getStatusLabel()->text(), center(QStringLiteral("Public addresses: 203.0.113.7:%1").arg(port)));

    // While the entry runs on the open port, only the DNS update goes out, and its answer asks nothing.
    list->getServer(0)->start();
    service.answer("dynip.cgi", DnsUpdated);
    applyDnsAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    QTRY_COMPARE(list->getStatusLabel()->text(),
                 center(QStringLiteral("Public addresses: ann.dyn.example:%1 , 203.0.113.7:%1").arg(port)));
    // One port check from before and one DNS update: the running entry caused no second check.
    QCOMPARE(service.received().size(), 2);

    // With a password page nobody is asked.
    profiles->global()->authMode = 1;
    list->getServer(0)->stop();
    list->loadPublic();
    // The account is still applied, so this loadPublic() sends a port check and a DNS update: 2 +
    // 2 = 4 requests.
    QTRY_COMPARE(service.received().size(), 4);
    QTRY_COMPARE(list->getStatusLabel()->text(),
                 center(QStringLiteral("Public addresses: ann.dyn.example:%1 , 203.0.113.7:%1").arg(port)));
    // Still the one box from the beginning; neither the update nor the second check asked again.
    QCOMPARE(boxes.seen().size(), 1);
}

void AddressListTest::dnsWithoutPasswordWarnsAndSendsNoUpdate()
{
    FakeService service;
    service.answer("s/check.php", PortClosed);
    useServices(service.baseUrl(), service.baseUrl());
    build();
    std::unique_ptr<Configuration> edited(profiles->global()->clone());
    edited->dnsEnabled = 2;
    edited->dnsUser = QStringLiteral("ann");
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("OK"));
    profiles->store()->configChanged(edited.get());
    // Checked without waiting, as the warning is modal and configChanged() returns only after it
    // has been closed.
    QVERIFY(boxes.allAnswered());
    QCOMPARE(boxes.seen(), QStringList{QStringLiteral("\nUser and password required for DNS service.\n")});
    QTRY_COMPARE(service.received().size(), 1);
    // A missing request cannot be waited for, so the test gives a late update 200 ms to show up
    // before it counts again.
    QTest::qWait(200);
    QCOMPARE(service.received().size(), 1);
    QVERIFY(service.received().constFirst().target.contains("check.php"));
}

// Takes the place of the web browser. QDesktopServices calls a handler by the name of its slot
// with the URL as argument, which is why this is a QObject with a slot and not a plain function.
class BrowserDouble : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// Edits a clone, because configChanged() has to see a difference from the stored profile to send
// the update. The clone stays the caller's and is deleted here once the call returns.
void AddressListTest::applyDnsAccount(const QString &user, const QString &password)
{
    std::unique_ptr<Configuration> edited(profiles->global()->clone());
    edited->dnsEnabled = 2;
    edited->dnsUser = user;
    edited->dnsPassword = password;
    profiles->store()->configChanged(edited.get());
}

void AddressListTest::failedDnsUpdateOpensServicePage()
{
    FakeService service;
    service.answer("s/check.php", PortOpen);
    // An answer without the updated name counts as a failed update.
    service.answer("dynip.cgi", "badauth");
    useServices(service.baseUrl(), service.baseUrl());
    BrowserDouble browser;
    // Registered before the account is applied, so that the page goes to the double and no real
    // browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    build();
    applyDnsAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    QTRY_COMPARE(browser.opened.size(), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    // The page opened is the update's own address with the account in its query, so the user sees
    // what the service answers to it.
    QCOMPARE(browser.opened.constFirst().toString(QUrl::FullyEncoded),
             service.baseUrl() + QLatin1String("/cgi-bin/dynip.cgi?username=ann&password=pw"));
    // No DNS name: the label shows the address alone.
    QTRY_COMPARE(list->getStatusLabel()->text(), center(QStringLiteral("Public addresses: 203.0.113.7:%1").arg(port)));
}

void AddressListTest::redirectedDnsUpdateGoesNowhereElse()
{
    // The update's query holds the account: a redirect does not carry it to another host.
    FakeService service;
    // Has no answers of its own: it is there to record a request, should one follow the redirect.
    FakeService elsewhere;
    service.answer("s/check.php", PortOpen);
    service.redirect("dynip.cgi", elsewhere.baseUrl().toLatin1() + "/cgi-bin/dynip.cgi?username=ann&password=pw");
    useServices(service.baseUrl(), service.baseUrl());
    BrowserDouble browser;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    build();
    applyDnsAccount(QStringLiteral("ann"), QStringLiteral("pw"));
    // Not updated: the service's own page is opened, as for any failed update.
    QTRY_COMPARE(browser.opened.size(), 1);
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(browser.opened.constFirst().toString(QUrl::FullyEncoded),
             service.baseUrl() + QLatin1String("/cgi-bin/dynip.cgi?username=ann&password=pw"));
    // Checked after the page was opened, when the update has already been given up, so a request
    // that followed the redirect would have been recorded by now.
    QVERIFY(elsewhere.received().isEmpty());
}

// An entry answers 421 to a Host it does not know. The test follows the DNS name into running,
// restarted and newly added entries and across both forms, with an unrelated host as a
// cross-check.
void AddressListTest::dnsNameReachesEveryEntry()
{
    FakeService service;
    service.answer("s/check.php", PortClosed);
    service.answer("dynip.cgi", DnsUpdated);
    useServices(service.baseUrl(), service.baseUrl());
    QTemporaryDir shared;
    const QString file = shared.filePath(QStringLiteral("a.txt"));
    QVERIFY(TestSupport::writeFile(file, "served"));
    build();
    // How the entry of `row` in the form shown answers a browser that came by `host`.
    const auto statusFor = [this](int row, const QByteArray &host) {
        // Connects to the entry's own address and names the host only in the request. What comes
        // back is cut at the first carriage return, so "HTTP/1.1 200 OK\r\n..." becomes "HTTP/1.1
        // 200 OK".
        const QByteArray answer = getUntilClosed(list->getServer(row)->getServer()->address().ip(), quint16(port), "/",
                                                 host + ':' + QByteArray::number(port));
        return answer.left(answer.indexOf('\r'));
    };
    list->setSharedContent(file, 1);
    list->getServer(0)->start();
    // Before the update the name is as foreign as any other, which shows that the 200 further down
    // is due to the update.
    QCOMPARE(statusFor(0, "ann.dyn.example"), QByteArray("HTTP/1.1 421 Misdirected Request"));

    std::unique_ptr<Configuration> dns(profiles->global()->clone());
    dns->dnsEnabled = 2;
    dns->dnsUser = QStringLiteral("ann");
    dns->dnsPassword = QStringLiteral("pw");
    profiles->store()->configChanged(dns.get());
    // The name becomes known only when the service's answer is in. Each try makes a new connection
    // until the status line fits.
    QTRY_COMPARE(statusFor(0, "ann.dyn.example"), QByteArray("HTTP/1.1 200 OK"));

    // An address that comes up afterwards is served under the name as well, and so is a restart.
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    list->loadLocal();
    QCOMPARE(list->getServerCount(), 2);
    list->setSharedContent(file, 1);
    list->getServer(1)->start();
    QCOMPARE(statusFor(1, "ann.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
    list->getServer(0)->stop();
    list->getServer(0)->start();
    QCOMPARE(statusFor(0, "ann.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
    // The counterpart of the checks before it: entries have learned one name and have not stopped
    // checking the host.
    QCOMPARE(statusFor(0, "evil.example"), QByteArray("HTTP/1.1 421 Misdirected Request"));

    // The other form's entries are made afterwards: they take the name too.
    dns->expertMode = true;
    profiles->store()->configChanged(dns.get());
    QCOMPARE(list->getServerCount(), 2);
    list->setSharedContent(file, 1); // the selected row's
    // Entries made by the switch to the expert form are not running yet, so they need a start
    // before they can answer.
    list->getServer(0)->start();
    QCOMPARE(statusFor(0, "ann.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
    QCOMPARE(statusFor(0, "evil.example"), QByteArray("HTTP/1.1 421 Misdirected Request"));

    // A name updated while one form is shown reaches the entries of the other.
    dns->dnsUser = QStringLiteral("bob");
    profiles->store()->configChanged(dns.get());
    QTRY_COMPARE(statusFor(0, "bob.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
    dns->expertMode = false;
    profiles->store()->configChanged(dns.get());
    // The simple form's entries were stopped when the expert form took over. They come back
    // stopped and have to be started again.
    list->getServer(0)->start();
    QCOMPARE(statusFor(0, "bob.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
    // The new name is added to the earlier one and does not replace it, so both are served.
    QCOMPARE(statusFor(0, "ann.dyn.example"), QByteArray("HTTP/1.1 200 OK"));
}

void AddressListTest::reachabilityOffWithoutServices()
{
    build();
    list->getServer(0)->start();
    list->loadPublic();
    // Read at once, without waiting: with no service configured there is no request whose answer
    // could come later.
    const QString label = list->getStatusLabel()->text();
    QVERIFY2(label.startsWith(QStringLiteral("<center>Accessible on local network<br>http://127.0.0.2:%1</center>").arg(port)),
             qPrintable(label));
    QVERIFY(label.endsWith(center(QStringLiteral("Reachability check not configured"))));
    list->loadPublic();
    QCOMPARE(list->getStatusLabel()->text(), label); // said once
}

void AddressListTest::onlineStateReloadsAddressesAndChecks()
{
    FakeService service;
    service.answer("s/check.php", PortOpen);
    useServices(service.baseUrl());
    profiles->global()->expertMode = true;
    build();
    list->onlineStateChanged(true);
    // Going online sends the port check by itself; nothing here calls loadPublic().
    QTRY_COMPARE(list->getStatusLabel()->text(), center(QStringLiteral("Public addresses: 203.0.113.7:%1").arg(port)));

    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    // Going offline still reloads the local addresses, hence the second row, but takes the public
    // address off the label and sends no request.
    list->onlineStateChanged(false);
    QCOMPARE(list->getServerCount(), 2);
    QVERIFY(!list->getStatusLabel()->text().contains(QLatin1String("Public")));
    QCOMPARE(service.received().size(), 1);
}

void AddressListTest::statusLineTotalsAllEntries()
{
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QTemporaryDir shared;
    QVERIFY(TestSupport::writeFile(shared.filePath(QStringLiteral("a.bin")), TestSupport::pattern(3000)));
    build();
    list->setSharedContent(shared.filePath(QStringLiteral("a.bin")), 1);
    QTest::mouseClick(startButton(), Qt::LeftButton);
    QVERIFY(status->isTimerRunning());

    QVERIFY(getUntilClosed(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port)).endsWith(TestSupport::pattern(3000)));
    QVERIFY(getUntilClosed(QHostAddress(QStringLiteral("127.0.0.3")), quint16(port)).endsWith(TestSupport::pattern(3000)));
    QCOMPARE(status->lastAddress(), QStringLiteral("127.0.0.1"));

    // Stopped entries still count.
    QTest::mouseClick(startButton(), Qt::LeftButton);
    // Taken after the stop, when the totals no longer move, so the expected text can be worked out
    // once.
    const qint64 total = list->getServer(0)->getServer()->sentTotal() + list->getServer(0)->getServer()->receivedTotal()
        + list->getServer(1)->getServer()->sentTotal() + list->getServer(1)->getServer()->receivedTotal();
    // Two downloads of 3000 bytes give 6000 for the bodies alone; requests and headers bring the
    // sum above that.
    QVERIFY(total > 6000);
    // The line is refreshed by a timer, so up to three periods are allowed. The sum is cut to
    // whole thousands: 6700 bytes would show as 6KB.
    QTRY_COMPARE_WITH_TIMEOUT(status->widget()->text(),
                              QStringLiteral("<center>%1KB Last connection: 127.0.0.1</center>").arg(total / 1000),
                              3 * StatusLine::RefreshMs);
    list->update();
    // With every entry stopped there is nothing left to refresh.
    QVERIFY(!status->isTimerRunning());
}

// Applies edited clones through the store and follows each change to where it should arrive: into
// the label, into one profile without touching the other, and into the choice of form.
void AddressListTest::profileChangesReachEntries()
{
    QTemporaryDir keys;
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    build();
    QTest::mouseClick(startButton(), Qt::LeftButton);

    // The global profile's SSL mode: the label shows the new scheme.
    std::unique_ptr<Configuration> secure(profiles->global()->clone());
    secure->sslMode = 2;
    secure->privateKey = keys.filePath(QStringLiteral("server.key"));
    secure->publicKey = keys.filePath(QStringLiteral("server.crt"));
    profiles->store()->configChanged(secure.get());
    // The rows were already running, so the new scheme has to reach the label without another
    // press of the button.
    QVERIFY2(list->getStatusLabel()->text().contains(QStringLiteral("<br>https://127.0.0.3:%1").arg(port)),
             qPrintable(list->getStatusLabel()->text()));
    QVERIFY(profiles->global()->isSSLmode());

    // Another profile reaches only its entries.
    Configuration *other = profiles->add(QStringLiteral("Other"));
    list->getServer(1)->useProfile(other);
    std::unique_ptr<Configuration> edited(other->clone());
    edited->maxConnections = 7;
    profiles->store()->configChanged(edited.get());
    // The edit was made on a clone, so 7 in the stored profile shows that configChanged() carried
    // it over; the global profile keeps its 4.
    QCOMPARE(other->maxConnections, 7);
    QCOMPARE(profiles->global()->maxConnections, 4);

    // Into expert form: the simple form's entries stop, the expert table fills.
    std::unique_ptr<Configuration> expert(profiles->global()->clone());
    expert->expertMode = true;
    // Kept because getServer(0) means the expert form's entry after the switch. The simple form's
    // entries live on while hidden, so the pointer can still be asked.
    ListenEntry *simpleEntry = list->getServer(0);
    profiles->store()->configChanged(expert.get());
    QVERIFY(!simpleEntry->isRunning());
    QCOMPARE(table()->columnCount(), 3);
    QCOMPARE(list->getServerCount(), 2);
    QVERIFY(!startButton()->isVisible());
}

void AddressListTest::sharedContentForOneRowOrAll()
{
    setInterfaces({QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")});
    QTemporaryDir shared;
    profiles->global()->expertMode = true;
    build();
    // In the expert form shared content goes to the selected row only, so the second row is
    // selected and the first must keep the home folder.
    table()->setCurrentCell(1, 1);
    list->setSharedContent(shared.path(), 0);
    QCOMPARE(list->getServer(1)->content().absoluteFilePath(), QFileInfo(shared.path()).absoluteFilePath());
    QCOMPARE(list->getServer(0)->content().absoluteFilePath(), QDir::homePath());

    std::unique_ptr<Configuration> simple(profiles->global()->clone());
    simple->expertMode = false;
    profiles->store()->configChanged(simple.get());
    const QString file = shared.filePath(QStringLiteral("f"));
    QVERIFY(TestSupport::writeFile(file, "x"));
    // The second argument is 1 for a single file and 0 for a folder. In the simple form no row is
    // selected first, as the content goes to all of them.
    list->setSharedContent(file, 1);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(list->getServer(row)->content().absoluteFilePath(), file);
        QVERIFY(list->getServer(row)->isSingleFile());
    }
}

void AddressListTest::askForStopAsksOnlyWhenRunning()
{
    build();
    ModalBoxes boxes;
    // Nothing is running, so the answer is yes without a box. No reply is queued, and a box would
    // leave the test waiting.
    QVERIFY(list->askForStop("Do you want to exit?"));
    list->getServer(0)->start();
    QVERIFY(list->askForStop("Do you want to exit?")); // warnings off
    QCOMPARE(boxes.seen().size(), 0);

    profiles->global()->warningMode = 2;
    // Queued before the call, since askForStop() comes back only after its box has been answered.
    boxes.answer(QStringLiteral("No"));
    QVERIFY(!list->askForStop("Do you want to exit?"));
    // The first reply has been used up, so the queue is empty and this one starts the polling for
    // boxes again.
    boxes.answer(QStringLiteral("Yes"));
    QVERIFY(list->askForStop("Do you want to stop?"));
    QCOMPARE(boxes.seen(), (QStringList{QStringLiteral("\nThe server is running.\nDo you want to exit?\n"),
                                        QStringLiteral("\nThe server is running.\nDo you want to stop?\n")}));
}

QTEST_MAIN(AddressListTest)
#include "tst_addresslist.moc"
