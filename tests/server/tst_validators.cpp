// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/validators.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <sys/stat.h>
#include <fcntl.h>

// A client keeps a copy as long as the entity tag and the date say it is the one served: a tag
// must change with every change of the file, and every date form a client sends must be read.
class ValidatorsTest : public QObject
{
    Q_OBJECT
private slots:
    void datesReadInEveryForm_data();
    void datesReadInEveryForm();
    void dateWrittenAsFixdate_data();
    void dateWrittenAsFixdate();
    void tagFollowsEveryChange_data();
    void tagFollowsEveryChange();
    void tagOfLinkIsItsTarget();
    void tagWrittenAsEver_data();
    void tagWrittenAsEver();

private:
    // Shared by the tests of this class, so each of them uses file names of its own.
    QTemporaryDir m_dir;
};

void ValidatorsTest::datesReadInEveryForm_data()
{
    QTest::addColumn<QByteArray>("text");
    // Zero cannot stand for a failure, as it is the valid date of the epoch row.
    QTest::addColumn<qint64>("seconds"); // -1: not a date
    QTest::newRow("IMF-fixdate") << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT") << qint64(784111777);
    // The same second as the row above, with the two-digit year 94 read as 1994.
    QTest::newRow("RFC 850") << QByteArray("Sunday, 06-Nov-94 08:49:37 GMT") << qint64(784111777);
    // This form fills a one-digit day with a space, hence the two spaces. The next row is ten
    // days, or 864000 seconds, later and has just one.
    QTest::newRow("asctime") << QByteArray("Sun Nov  6 08:49:37 1994") << qint64(784111777);
    QTest::newRow("asctime two-digit day") << QByteArray("Wed Nov 16 08:49:37 1994") << qint64(784975777);
    QTest::newRow("epoch") << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT") << qint64(0);
    // Beyond 2147483647, the largest value of a signed 32-bit count of seconds.
    QTest::newRow("after 2038") << QByteArray("Wed, 01 Jan 2048 00:00:00 GMT") << qint64(2461449600);
    QTest::newRow("empty") << QByteArray() << qint64(-1);
    // Unlike the asctime form, this one needs two digits for the day.
    QTest::newRow("one-digit day") << QByteArray("Sun, 6 Nov 1994 08:49:37 GMT") << qint64(-1);
    QTest::newRow("other zone") << QByteArray("Sun, 06 Nov 1994 08:49:37 UTC") << qint64(-1);
    QTest::newRow("no such month") << QByteArray("Sun, 06 Nox 1994 08:49:37 GMT") << qint64(-1);
    QTest::newRow("hour 24") << QByteArray("Sun, 06 Nov 1994 24:49:37 GMT") << qint64(-1);
    QTest::newRow("trailing text") << QByteArray("Sun Nov  6 08:49:37 1994 x") << qint64(-1);
    // HTTP's If-Range header carries either a tag or a date, so a tag must not be read as a date.
    QTest::newRow("an entity tag") << QByteArray("\"1-2-3-4\"") << qint64(-1);
}

void ValidatorsTest::datesReadInEveryForm()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, seconds);
    const std::optional<qint64> read = Validators::parseHttpDate(text);
    // Checked apart from the value: seconds of 0 expects a date, -1 expects none.
    QCOMPARE(read.has_value(), seconds >= 0);
    if (read)
        QCOMPARE(*read, seconds);
}

void ValidatorsTest::dateWrittenAsFixdate_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("epoch") << qint64(0) << QByteArray("Thu, 01 Jan 1970 00:00:00 GMT");
    QTest::newRow("one-digit day") << qint64(784111777) << QByteArray("Sun, 06 Nov 1994 08:49:37 GMT");
    // One second more, 1704067200, would be the first of January 2024.
    QTest::newRow("last second of a year") << qint64(1704067199) << QByteArray("Sun, 31 Dec 2023 23:59:59 GMT");
    QTest::newRow("after 2038") << qint64(2461449600) << QByteArray("Wed, 01 Jan 2048 00:00:00 GMT");
}

void ValidatorsTest::dateWrittenAsFixdate()
{
    QFETCH(qint64, seconds);
    QFETCH(QByteArray, text);
    QCOMPARE(Validators::httpDate(seconds), text);
    // Reads the text back to the same second. A failed parse turns into -1, which no row expects.
    QCOMPARE(Validators::parseHttpDate(text).value_or(-1), seconds);
}

void ValidatorsTest::tagFollowsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("sameTag");
    QTest::newRow("nothing") << "nothing" << true;
    // Writing in place keeps the inode, and size and time are the same as well, so the tag stays:
    // it is made from the file's metadata, not its content.
    QTest::newRow("same content written again, time kept") << "rewrite" << true;
    QTest::newRow("one nanosecond later") << "touch" << false;
    QTest::newRow("one byte longer, time kept") << "append" << false;
    // Size and time match the old file; only the inode tells the two apart.
    QTest::newRow("replaced by a copy with the same time") << "replace" << false;
}

void ValidatorsTest::tagFollowsEveryChange()
{
    QFETCH(QString, change);
    QFETCH(bool, sameTag);
    // The row name makes the path unique, so no row meets a file left by another.
    const QString path = m_dir.filePath(QStringLiteral("file-%1").arg(QTest::currentDataTag()));
    const QByteArray native = QFile::encodeName(path);
    const auto write = [](const QString &where, const QByteArray &bytes) {
        QFile file(where);
        // Truncating keeps an existing file and its inode, which the rewrite and append rows
        // depend on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    };
    const auto setTime = [](const QByteArray &where, long nanoseconds) {
        // The first entry is the access time, the second the modification time; only the latter
        // varies. The touch row needs a file system that stores single nanoseconds, or 500 and 501
        // would be the same.
        const timespec times[2] = {{1600000000, 0}, {1600000000, nanoseconds}};
        QCOMPARE(::utimensat(AT_FDCWD, where.constData(), times, 0), 0);
    };
    write(path, "content");
    setTime(native, 500);
    const QByteArray before = Validators::entityTag(QFileInfo(path));
    // The quotes are part of the tag as HTTP writes it.
    QVERIFY(before.startsWith('"') && before.endsWith('"') && before.size() > 8);

    if (change == QLatin1String("rewrite")) {
        write(path, "content");
        setTime(native, 500);
    } else if (change == QLatin1String("touch")) {
        setTime(native, 501);
    } else if (change == QLatin1String("append")) {
        write(path, "content!");
        setTime(native, 500);
    } else if (change == QLatin1String("replace")) {
        const QString copy = path + QStringLiteral(".new");
        // The copy is written while the old file still exists, so the two cannot share an inode.
        // Removing the old file first could let its number be used again.
        write(copy, "content");
        setTime(QFile::encodeName(copy), 500);
        QCOMPARE(::rename(QFile::encodeName(copy).constData(), native.constData()), 0);
    }
    struct stat status {};
    QCOMPARE(::stat(native.constData(), &status), 0);
    // Both overloads must agree. The QFileInfo is built anew because an existing one may hold on
    // to what it read before the change.
    QCOMPARE(Validators::entityTag(status), Validators::entityTag(QFileInfo(path)));
    QCOMPARE(Validators::entityTag(QFileInfo(path)) == before, sameTag);
}

void ValidatorsTest::tagOfLinkIsItsTarget()
{
    const QString target = m_dir.filePath(QStringLiteral("target"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString link = m_dir.filePath(QStringLiteral("link"));
    QVERIFY(QFile::link(target, link));
    QCOMPARE(Validators::entityTag(QFileInfo(link)), Validators::entityTag(QFileInfo(target)));
    // A missing file has no tag at all, not one made of zeros.
    QVERIFY(Validators::entityTag(QFileInfo(m_dir.filePath(QStringLiteral("missing")))).isEmpty());
}

// Clients keep the tags they were given: their text never changes for the same file.
void ValidatorsTest::tagWrittenAsEver_data()
{
    QTest::addColumn<quint64>("device");
    QTest::addColumn<quint64>("inode");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint64>("nanoseconds");
    QTest::addColumn<QByteArray>("tag");
    // Four hexadecimal numbers without leading zeros: device, inode, size, and the modification
    // time in nanoseconds.
    QTest::newRow("all zero") << quint64(0) << quint64(0) << qint64(0) << qint64(0) << qint64(0)
                              << QByteArray("\"0-0-0-0\"");
    QTest::newRow("a file of today") << quint64(0xfe00) << quint64(0xa7e8da) << qint64(10) << qint64(1798983519)
                                     << qint64(123456789) << QByteArray("\"fe00-a7e8da-a-18f745faae22c315\"");
    // The size is 5368709120 bytes, 140000000 in hexadecimal, and one second is 1000000000
    // nanoseconds, 3b9aca00.
    QTest::newRow("5 GiB") << quint64(0x803) << quint64(12) << qint64(5) * 1024 * 1024 * 1024 << qint64(1)
                           << qint64(0) << QByteArray("\"803-c-140000000-3b9aca00\"");
    // Before 1970 as the 64 bits of its two's complement, not with a minus sign.
    QTest::newRow("before 1970") << quint64(0xfe00) << quint64(0xa7e8b7) << qint64(10) << qint64(-34603200)
                                 << qint64(0) << QByteArray("\"fe00-a7e8b7-a-ff851092abe88000\"");
    // The time is 9223372035999999999 nanoseconds, still within a signed 64-bit number; one second
    // more would exceed its limit of 9223372036854775807.
    QTest::newRow("largest numbers") << ~quint64(0) << ~quint64(0) << std::numeric_limits<qint64>::max()
                                     << qint64(9223372035) << qint64(999999999)
                                     << QByteArray("\"ffffffffffffffff-ffffffffffffffff-7fffffffffffffff-"
                                                   "7fffffffcd0d27ff\"");
}

void ValidatorsTest::tagWrittenAsEver()
{
    QFETCH(quint64, device);
    QFETCH(quint64, inode);
    QFETCH(qint64, size);
    QFETCH(qint64, seconds);
    QFETCH(qint64, nanoseconds);
    QFETCH(QByteArray, tag);
    // Filled by hand, as no real file could be given these device and inode numbers. The fields
    // not set below stay zero.
    struct stat status {};
    status.st_dev = dev_t(device);
    status.st_ino = ino_t(inode);
    status.st_size = off_t(size);
    status.st_mtim.tv_sec = time_t(seconds);
    status.st_mtim.tv_nsec = long(nanoseconds);
    QCOMPARE(Validators::entityTag(status), tag);
}

QTEST_GUILESS_MAIN(ValidatorsTest)
#include "tst_validators.moc"
