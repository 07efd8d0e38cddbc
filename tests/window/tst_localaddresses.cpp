// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowfixture.h"

#include "config/configuration.h"
#include "window/entries/listenpanel.h"
#include "window/entries/listenentry.h"
#include "testsupport.h"

#include <QtTest>

// The address list on the interfaces the system reports, in a network namespace holding
// loopback and one veth end with 10.77.0.1/24 (in-namespace.sh).
class LocalAddresses : public QObject
{
    Q_OBJECT
private slots:
    void oneRowForTheBroadcastAddressAndItServes();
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

QTEST_MAIN(LocalAddresses)
#include "tst_localaddresses.moc"
