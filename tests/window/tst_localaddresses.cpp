// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include "config/configuration.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QProcess>
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
#include <QNetworkInformation>
#endif
#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs `ip ARGUMENTS...` in the test's namespace.
bool ip(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("ip"), arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}

// The address list on the interfaces the system reports, in a network namespace holding
// loopback and one veth end with 10.77.0.1/24 (in-namespace.sh).
class LocalAddresses : public QObject
{
    Q_OBJECT
private slots:
    void oneRowForTheBroadcastAddressAndItServes();
    void onlineStateFollowsTheLink();
};

void LocalAddresses::oneRowForTheBroadcastAddressAndItServes()
{
    Profiles profiles;
    profiles.global()->port = 8080;
    QTemporaryDir shared;
    QVERIFY(TestSupport::writeFile(shared.filePath(QStringLiteral("a.bin")), TestSupport::pattern(4000)));
    QWidget window;
    auto *list = new ListenPanel(profiles.store(), &window);
    list->profileEdited(profiles.global());

    // Loopback and the veth end's IPv6 link-local address add no row.
    QCOMPARE(list->getServerCount(), 1);
    ListenEntry *item = list->getServer(0);
    QCOMPARE(item->text(), QStringLiteral("10.77.0.1:8080"));
    QCOMPARE(item->getUrl(), QStringLiteral("http://10.77.0.1:8080"));

    list->setSharedContent(shared.filePath(QStringLiteral("a.bin")), 1);
    item->start();
    QVERIFY(item->isRunning());
    const QByteArray got = getUntilClosed(QHostAddress(QStringLiteral("10.77.0.1")), 8080);
    QVERIFY(got.startsWith("HTTP/1.1 200 OK\r\n"));
    QVERIFY(got.endsWith(TestSupport::pattern(4000)));
}

void LocalAddresses::onlineStateFollowsTheLink()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    if (QNetworkInformation::loadBackendByName(QStringLiteral("networkmanager")))
        QSKIP("NetworkManager answers for the machine's network, not for this namespace's");
#endif
    // The veth end is up with an address.
    OnlineState state(&ListenPanel::systemInterfaces);
    QTRY_VERIFY(state.isOnline());
    QSignalSpy changes(&state, &OnlineState::onlineStateChanged);

    // The kernel's word arrives without anyone asking.
    QVERIFY(ip({"link", "set", "tv0", "down"}));
    QTRY_COMPARE(changes.size(), 1);
    QCOMPARE(changes.at(0).at(0).toBool(), false);
    QVERIFY(!state.isOnline());

    QVERIFY(ip({"link", "set", "tv0", "up"}));
    QTRY_COMPARE(changes.size(), 2);
    QCOMPARE(changes.at(1).at(0).toBool(), true);
    QVERIFY(state.isOnline());
}

QTEST_MAIN(LocalAddresses)
#include "tst_localaddresses.moc"
