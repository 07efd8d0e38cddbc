// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/windowcommandline.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The window program's command line where there is no display: help and version work as
// anywhere, and a start says what it needs and which program serves without one, instead of
// the abort Qt makes of it.
class TestWindowCommandLine : public QObject
{
    Q_OBJECT
private slots:
    void withoutADisplay_data();
    void withoutADisplay();
    void sharedPath_data();
    void sharedPath();
};

void TestWindowCommandLine::withoutADisplay_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("printed"); // the start of the standard output
    QTest::addColumn<QByteArray>("complaint"); // a part of the standard error

    const QByteArray version = QByteArrayLiteral("tarvolin " TARVOLIN_VERSION "\n");
    const QByteArray usage = QByteArrayLiteral("Usage: tarvolin [root] [PATH]\n");
    const QByteArray noDisplay = QByteArrayLiteral("tarvolin: the window needs a display");
    QTest::newRow("--version") << QStringList{"--version"} << 0 << version << QByteArray();
    QTest::newRow("-V") << QStringList{"-V"} << 0 << version << QByteArray();
    QTest::newRow("--help") << QStringList{"--help"} << 0 << usage << QByteArray();
    QTest::newRow("-h after root") << QStringList{"root", "-h"} << 0 << usage << QByteArray();
    QTest::newRow("plain start") << QStringList{} << 1 << QByteArray() << noDisplay;
    QTest::newRow("root mode") << QStringList{"root"} << 1 << QByteArray() << noDisplay;
}

void TestWindowCommandLine::withoutADisplay()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, printed);
    QFETCH(QByteArray, complaint);

    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QLatin1String(display));
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(QStringLiteral(TARVOLIN_WINDOW), arguments);
    QVERIFY(window.waitForFinished(30000));
    const QByteArray out = window.readAllStandardOutput();
    const QByteArray err = window.readAllStandardError();

    QCOMPARE(window.exitStatus(), QProcess::NormalExit);
    QVERIFY2(window.exitCode() == status, err.constData());
    QVERIFY2(out.startsWith(printed) && (printed.isEmpty() || out.endsWith('\n')), out.constData());
    if (printed.isEmpty())
        QVERIFY2(out.isEmpty(), out.constData());
    if (complaint.isEmpty()) {
        QVERIFY2(err.isEmpty(), err.constData());
    } else {
        QVERIFY2(err.startsWith(complaint), err.constData());
        QVERIFY2(err.contains("use tarvolin-serve"), err.constData());
    }
    // The help names the program for a machine without a display, too.
    if (printed.startsWith("Usage"))
        QVERIFY2(out.contains("tarvolin-serve"), out.constData());
    // Nothing of a run was begun: no data directory, no thumbnail folder.
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// What a desktop entry's %F hands over becomes the shared content; "root" stays root mode.
void TestWindowCommandLine::sharedPath_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<QString>("expected");

    const QString here = QDir::currentPath();
    QTest::newRow("none") << QStringList{} << QString();
    QTest::newRow("root alone") << QStringList{"root"} << QString();
    QTest::newRow("a folder") << QStringList{"/home/u/Pictures"} << "/home/u/Pictures";
    QTest::newRow("after root") << QStringList{"root", "/srv/share"} << "/srv/share";
    QTest::newRow("the first of several") << QStringList{"/a/one.txt", "/a/two.txt"} << "/a/one.txt";
    QTest::newRow("relative, from the current folder") << QStringList{"Drop"} << here + "/Drop";
    QTest::newRow("a folder named root after root") << QStringList{"root", "root"} << here + "/root";
}

void TestWindowCommandLine::sharedPath()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QCOMPARE(WindowCommandLine::sharedPath(QStringList{"tarvolin"} + arguments), expected);
}

QTEST_GUILESS_MAIN(TestWindowCommandLine)
#include "tst_windowcommandline.moc"
