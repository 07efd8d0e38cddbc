// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindowfixture.h"
#include "windowfixture.h"

#include "window/main/mainwindow.h"
#include "config/configuration.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace MainWindowFixture {

// Brings a run of the main window into a known state and observes it from outside. resetHome()
// goes first, since writeGlobalProfile() saves into the ConfigDir that is set up again there. A
// window must exist before onLoopback() can find its address list. download() and decodeQr() hand
// results to curl and zbarimg, and endRun() comes last.
void resetHome()
{
    QDir(QDir::homePath() + QStringLiteral("/.tarvolin")).removeRecursively();
    QDir(QDir::homePath() + QStringLiteral("/.thumbnails")).removeRecursively();
    Configuration::setupDirectories(TestSupport::resDir());
    Configuration::FirstRun = false;
    Configuration::RootMode = false;
}

void writeGlobalProfile(bool cleanExit, bool expertMode, int port)
{
    Configuration global;
    global.file.setFileName(Configuration::ConfigDir + QStringLiteral("Global.conf"));
    global.cleanExit = cleanExit;
    global.expertMode = expertMode;
    global.port = port ? port : ::freePort();
    global.save();
}

QList<LocalInterface> loopbackInterfaces()
{
    return {{QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanBroadcast,
             {loopbackEntry(QStringLiteral("127.0.0.1"))}}};
}

ListenPanel *onLoopback(MainWindow &window)
{
    auto *list = window.findChild<ListenPanel *>();
    // The source is swapped before loadLocal(), so that the reload already reads loopback and not
    // the machine's interfaces.
    list->setAddressSource(&loopbackInterfaces);
    list->loadLocal();
    return list;
}

QByteArray download(const QString &url, const QStringList &options)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20")}
                                           + options + QStringList{url});
    if (!curl.waitForStarted())
        return {};
    // Outlasts curl's own limit of 20 s, so a stalled transfer ends with curl's exit and not with
    // this wait.
    QTest::qWaitFor([&] { return curl.state() == QProcess::NotRunning; }, 30000);
    return curl.readAllStandardOutput();
}

QString decodeQr(const QImage &picture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!picture.save(path))
        return QString();
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(10000))
        return QString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

void endRun()
{
    // qDeleteAll() leaves the freed pointers in the list, so it is cleared as well.
    qDeleteAll(Configuration::confList);
    Configuration::confList.clear();
}

}
