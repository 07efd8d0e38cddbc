// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/entries/onlinestate.h"

#include <QtTest>

// What the interface list counts as being on a network (the system's own list, and the change
// notices, are tried in tst_localaddresses' namespace).
class OnlineStateTest : public QObject
{
    Q_OBJECT
private slots:
    void onlineTakesARunningInterfaceWithAnAddress_data();
    void onlineTakesARunningInterfaceWithAnAddress();
};

void OnlineStateTest::onlineTakesARunningInterfaceWithAnAddress_data()
{
    using Flags = QNetworkInterface::InterfaceFlags;
    // The column type has to match exactly what each row streams in and what QFETCH names later,
    // so the alias keeps the flag set type the same throughout the table.
    QTest::addColumn<Flags>("flags");
    QTest::addColumn<bool>("address");
    QTest::addColumn<bool>("online");

    const Flags running = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
    QTest::newRow("running, with an address") << running << true << true;
    QTest::newRow("broadcast too") << (running | QNetworkInterface::CanBroadcast) << true << true;
    QTest::newRow("no address") << running << false << false;
    // A lone enumerator is not yet a flag set, so it is wrapped to match the column type; the
    // combined values in the other rows already are one.
    QTest::newRow("up without a carrier") << Flags(QNetworkInterface::IsUp) << true << false;
    QTest::newRow("down") << Flags() << true << false;
    QTest::newRow("loopback") << (running | QNetworkInterface::IsLoopBack) << true << false;
}

void OnlineStateTest::onlineTakesARunningInterfaceWithAnAddress()
{
    QFETCH(QNetworkInterface::InterfaceFlags, flags);
    QFETCH(bool, address);
    QFETCH(bool, online);

    QNetworkAddressEntry entry;
    entry.setIp(QHostAddress(QStringLiteral("192.0.2.10")));
    // The address itself is the same in every row; only its presence varies.
    const LocalInterface tried{flags, address ? QList<QNetworkAddressEntry>{entry} : QList<QNetworkAddressEntry>()};
    const LocalInterface loopback{QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::IsLoopBack, {entry}};
    // The loopback entry is up, running and has an address, yet must not count. An expected true
    // can therefore come only from the tried interface.
    QCOMPARE(OnlineState::anyOnline({loopback, tried}), online);
    // With no interfaces at all the answer is offline.
    QVERIFY(!OnlineState::anyOnline({}));
}

QTEST_MAIN(OnlineStateTest)
#include "tst_onlinestate.moc"
