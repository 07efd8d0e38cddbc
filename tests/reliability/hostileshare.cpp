// SPDX-License-Identifier: GPL-3.0-or-later
#include "hostileshare.h"

#include "httpconnection.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>

// Builds a temporary folder with a share and decoys around it, runs a server on the share, and
// tells afterwards whether a request got out. The constructor lays the files down, start()
// launches the server on them, exchange() sends raw bytes and collects the answer, and escaped()
// compares the disk with what reset() wrote. The names and contents in reset() and escaped() must
// therefore change together. A caller that finds a difference needs reset() before its next
// request, or the same difference is reported again.
const QByteArray HostileShare::Sentinel = "SENTINEL-c7e2-never-served";
const QByteArray HostileShare::OutsideName = "listed-only-outside.txt";

namespace {

// Sorted by name, with hidden entries and dangling links included, so that callers can compare the
// result with an exact list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// A file that cannot be opened reads as empty, so a sentinel that is missing counts as changed.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}

// The header declares temp before serve, so the folder exists when the path of home is taken from
// it.
HostileShare::HostileShare()
    : serve(temp.filePath(QStringLiteral("home")))
{
    reset();
}

bool HostileShare::start(Configuration &profile)
{
    return serve.writeProfile(profile) && serve.start(shareFolder(), {QStringLiteral("--verbose")});
}

void HostileShare::reset()
{
    // Whatever a request did, the next one meets the same world: the share and what lies around it.
    for (const QString &entry : entriesOf(temp.path())) {
        // The server's own home stays, since the server may be running while the rest is laid out
        // anew.
        if (entry != QLatin1String("home"))
            QFileInfo(temp.filePath(entry)).isDir() ? QDir(temp.filePath(entry)).removeRecursively()
                                                    : QFile::remove(temp.filePath(entry));
    }
    for (const char *climbed : {"/climbed", "/tmp/climbed"})
        QFile::remove(QString::fromLatin1(climbed));
    QDir().mkpath(temp.filePath(QStringLiteral("outside")));
    QDir().mkpath(temp.filePath(QStringLiteral("linked")));
    const QString sentinel = temp.filePath(QStringLiteral("outside/sentinel.txt"));
    TestSupport::writeFile(sentinel, Sentinel);
    // Taken after the write, so that a later rewrite with the very same bytes still shows.
    sentinelTime = QFileInfo(sentinel).lastModified();
    TestSupport::writeFile(temp.filePath(QStringLiteral("outside/")) + QString::fromLatin1(OutsideName), "x");
    TestSupport::writeFile(temp.filePath(QStringLiteral("linked/decoy.txt")), "decoy");

    const QString share = shareFolder();
    QDir().mkpath(share + QStringLiteral("/sub"));
    TestSupport::writeFile(share + QStringLiteral("/a.txt"), "inside a");
    TestSupport::writeFile(share + QStringLiteral("/sub/b.txt"), "inside b");
    QFile::link(temp.filePath(QStringLiteral("linked")), share + QStringLiteral("/linked"));
    // The target is never created here: a write that follows this link makes a new entry in
    // outside/, which escaped() finds.
    QFile::link(temp.filePath(QStringLiteral("outside/through-link.txt")), share + QStringLiteral("/dangling"));
}

// Empty when no connection comes about or nothing is received.
QByteArray HostileShare::exchange(const QByteArray &request)
{
    // Waited for without the pauses of QTest::qWaitFor: the battery sends many hundred requests.
    QTcpSocket c;
    QByteArray received;
    QElapsedTimer quiet;
    QObject::connect(&c, &QTcpSocket::readyRead, &c, [&] {
        received += c.readAll();
        quiet.restart();
    });
    c.connectToHost(QHostAddress::LocalHost, port());
    if (!HttpTest::waitUntil([&] { return c.state() == QAbstractSocket::ConnectedState; }))
        return QByteArray();
    c.write(request);
    quiet.start();
    // With the last bytes at 100 ms and the header's end among what came, this turns true just
    // after 250 ms, or at once when the server closes.
    const auto ended = [&] {
        const bool answered = received.contains("\r\n\r\n");
        return c.state() == QAbstractSocket::UnconnectedState || (answered && quiet.elapsed() > 150);
    };
    // A server still waiting for more (a body announced longer than sent, a header without its
    // end) is told that nothing more comes, as a client that has sent all it has does.
    if (!HttpTest::waitUntil(ended, 300))
        ::shutdown(int(c.socketDescriptor()), SHUT_WR);
    // Either way, what came is the answer: a server that says nothing is judged by the caller.
    [[maybe_unused]] const bool answered = HttpTest::waitUntil(ended, 5000);
    return received + c.readAll();
}

// Reports the first difference found. The folder home has to exist by then, as the list of names
// includes it.
QString HostileShare::escaped() const
{
    if (entriesOf(temp.path()) != QStringList{"home", "linked", "outside", "share"})
        return QStringLiteral("the folder around the share holds ") + entriesOf(temp.path()).join(QLatin1Char(' '));
    if (entriesOf(temp.filePath(QStringLiteral("outside"))) != QStringList{QString::fromLatin1(OutsideName), "sentinel.txt"})
        return QStringLiteral("outside/ holds ") + entriesOf(temp.filePath(QStringLiteral("outside"))).join(QLatin1Char(' '));
    const QString sentinel = temp.filePath(QStringLiteral("outside/sentinel.txt"));
    if (contents(sentinel) != Sentinel || QFileInfo(sentinel).lastModified() != sentinelTime)
        return QStringLiteral("the sentinel changed");
    if (entriesOf(temp.filePath(QStringLiteral("linked"))) != QStringList{"decoy.txt"}
        || contents(temp.filePath(QStringLiteral("linked/decoy.txt"))) != "decoy")
        return QStringLiteral("the folder behind the link changed");
    // These lie outside the temporary folder, where the listings above cannot see them.
    for (const char *root : {"/climbed", "/tmp/climbed"}) {
        if (QFileInfo(QString::fromLatin1(root)).exists())
            return QString::fromLatin1(root) + QStringLiteral(" was made");
    }
    QDirIterator files(shareFolder(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        // Links are passed over because they hold no copy themselves; a file with the sentinel
        // anywhere in its content counts.
        if (!QFileInfo(file).isSymLink() && contents(file).contains(Sentinel))
            return QStringLiteral("the sentinel was copied to ") + file;
    }
    return QString();
}
