// SPDX-License-Identifier: GPL-3.0-or-later
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <fcntl.h>
#include <unistd.h>

namespace TestSupport {

QString resDir()
{
    return qEnvironmentVariable("TARVOLIN_RESDIR");
}

QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    // i * 7 alone repeats after 256 bytes. The second term breaks that: byte 251 is 1757 + 1 =
    // 1758, which gives 222 and not 221.
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char((i * 7 + i / 251) & 0xff);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool makeEmptyFiles(const QString &folder, const QByteArray &stem, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray base = QFile::encodeName(folder) + '/' + stem;
    for (int i = 0; i < count; ++i) {
        // An existing file is opened and keeps its content, as O_TRUNC is not given.
        const int fd = ::open((base + QByteArray::number(i)).constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

bool makeKeyPair(const QString &dir)
{
    QProcess openssl;
    // The key and certificate are named without a path, so they land in this directory.
    openssl.setWorkingDirectory(dir);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), QStringLiteral("server.key"),
                   QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    // The exit status comes first because the exit code means nothing after a crash.
    return openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The command name may hold spaces and parentheses; the fields after its last ")" do not.
    const QByteArrayList fields = stat.readAll().split(')').last().simplified().split(' ');
    // The list starts at the third field of the file, so indexes 11 and 12 are fields 14 and 15,
    // user and system time in clock ticks.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

int openDescriptors(qint64 pid)
{
    // Sockets and pipes show up as links that lead to no file; the System filter makes QDir list
    // them.
    return QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::Files | QDir::System).size();
}

}
