// SPDX-License-Identifier: GPL-3.0-or-later
// Modification times that WebDAV clients set, by PROPPATCH and by a sync client's X-OC-Mtime:
// a time the file system cannot hold is refused instead of being kept as another, and giving
// an existing file another time takes the rights that replacing it takes.
#include "davshare.h"

#include "config/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

constexpr qint64 Stamp = 1359709384; // Fri, 01 Feb 2013 09:03:04 GMT

QByteArray timeUpdate(const QByteArray &date)
{
    return "<?xml version=\"1.0\"?><propertyupdate xmlns=\"DAV:\"><set><prop><getlastmodified>" + date
        + "</getlastmodified></prop></set></propertyupdate>";
}

// Whether the file system of the folder `folder` keeps the time `seconds` as it is given.
bool fileSystemKeeps(const QString &folder, qint64 seconds)
{
    const QByteArray probe = QFile::encodeName(folder + QStringLiteral("/time-probe"));
    QFile file(QFile::decodeName(probe));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.close();
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    struct stat kept{};
    const bool set = ::utimensat(AT_FDCWD, probe.constData(), times, 0) == 0 && ::stat(probe.constData(), &kept) == 0;
    file.remove();
    return set && kept.st_mtim.tv_sec == seconds;
}

qint64 modified(const QString &path)
{
    return QFileInfo(path).lastModified().toSecsSinceEpoch();
}

}

class DavTimes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void timesTheFileSystemCannotHoldAreRefused_data();
    void timesTheFileSystemCannotHoldAreRefused();
    void changingAnExistingFilesTimeNeedsTheRightToReplaceIt();

private:
    DavShare share;
    DavShare uploadOnly;
};

void DavTimes::initTestCase()
{
    Configuration both;
    both.uploadEnabled = 2;
    both.deleteEnabled = 2;
    QVERIFY(share.start(both));
    Configuration upload;
    upload.uploadEnabled = 2;
    upload.deleteEnabled = 0;
    QVERIFY(uploadOnly.start(upload));
}

void DavTimes::timesTheFileSystemCannotHoldAreRefused_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<qint64>("seconds"); // the time asked for
    QTest::addColumn<bool>("anyFileSystem"); // no file system keeps it, whatever the probe says

    QTest::newRow("PROPPATCH, 2013") << QByteArray("PROPPATCH") << QByteArrayList()
                                     << timeUpdate("Fri, 01 Feb 2013 09:03:04 GMT") << Stamp << false;
    QTest::newRow("PROPPATCH, the year 2500") << QByteArray("PROPPATCH") << QByteArrayList()
                                              << timeUpdate("Fri, 01 Jan 2500 00:00:00 GMT") << qint64(16725225600)
                                              << false;
    QTest::newRow("PROPPATCH, the year 1800") << QByteArray("PROPPATCH") << QByteArrayList()
                                              << timeUpdate("Wed, 01 Jan 1800 00:00:00 GMT") << qint64(-5364662400)
                                              << false;
    QTest::newRow("X-OC-Mtime, 2013") << QByteArray("PUT") << QByteArrayList{"X-OC-Mtime: 1359709384"}
                                      << QByteArray("synced") << Stamp << false;
    QTest::newRow("X-OC-Mtime, three million years on")
        << QByteArray("PUT") << QByteArrayList{"X-OC-Mtime: 99999999999999"} << QByteArray("synced")
        << qint64(99999999999999) << false;
    QTest::newRow("X-OC-Mtime, beyond any clock") << QByteArray("PUT") << QByteArrayList{"X-OC-Mtime: 1e20"}
                                                  << QByteArray("synced") << qint64(0) << true;
}

void DavTimes::timesTheFileSystemCannotHoldAreRefused()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, body);
    QFETCH(qint64, seconds);
    QFETCH(bool, anyFileSystem);

    const bool kept = !anyFileSystem && fileSystemKeeps(share.outside(), seconds);
    const bool put = method == "PUT";
    QVERIFY(share.write(QStringLiteral("timed.txt"), "before"));
    const qint64 before = modified(share.local(QStringLiteral("timed.txt")));
    const QByteArray target = put ? "/synced.txt" : "/timed.txt";
    QFile::remove(share.local(QStringLiteral("synced.txt")));

    const RawAnswer a = share.request(method, target, headers, body);
    if (put) {
        QCOMPARE(a.statusLine, kept ? QByteArray("HTTP/1.1 201 Created") : QByteArray("HTTP/1.1 409 Conflict"));
        // A refused upload leaves nothing behind, no file under another time and no part file.
        QCOMPARE(QFile::exists(share.local(QStringLiteral("synced.txt"))), kept);
        QVERIFY(partFilesIn(share.local()).isEmpty());
        if (kept)
            QCOMPARE(modified(share.local(QStringLiteral("synced.txt"))), seconds);
        return;
    }
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    const QByteArray status = kept ? "HTTP/1.1 200 OK" : "HTTP/1.1 409 Conflict";
    QVERIFY2(a.body.contains("<D:status>" + status + "</D:status>"), a.body.constData());
    QCOMPARE(modified(share.local(QStringLiteral("timed.txt"))), kept ? seconds : before);
}

void DavTimes::changingAnExistingFilesTimeNeedsTheRightToReplaceIt()
{
    // A client that may only add files gives its own new file its time, and no other file another.
    QVERIFY(uploadOnly.write(QStringLiteral("theirs.txt"), "theirs"));
    const qint64 before = modified(uploadOnly.local(QStringLiteral("theirs.txt")));
    const RawAnswer patched =
        uploadOnly.request("PROPPATCH", "/theirs.txt", {}, timeUpdate("Fri, 01 Feb 2013 09:03:04 GMT"));
    QCOMPARE(patched.statusLine, QByteArray("HTTP/1.1 207 Multi-Status"));
    QVERIFY2(patched.body.contains("<D:status>HTTP/1.1 403 Forbidden</D:status>"), patched.body.constData());
    QCOMPARE(modified(uploadOnly.local(QStringLiteral("theirs.txt"))), before);

    const RawAnswer synced = uploadOnly.request("PUT", "/mine.txt", {"X-OC-Mtime: 1359709384"}, "mine");
    QCOMPARE(synced.statusLine, QByteArray("HTTP/1.1 201 Created"));
    QCOMPARE(modified(uploadOnly.local(QStringLiteral("mine.txt"))), Stamp);
    // Replacing it, time and all, is a change of an existing file.
    const RawAnswer again = uploadOnly.request("PUT", "/mine.txt", {"X-OC-Mtime: 1359700000"}, "again");
    QVERIFY2(again.statusLine.startsWith("HTTP/1.1 4"), again.statusLine.constData());
    QCOMPARE(modified(uploadOnly.local(QStringLiteral("mine.txt"))), Stamp);
}

QTEST_GUILESS_MAIN(DavTimes)
#include "tst_davtimes.moc"
