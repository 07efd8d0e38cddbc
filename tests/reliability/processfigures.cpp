// SPDX-License-Identifier: GPL-3.0-or-later
#include "processfigures.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <unistd.h>

ProcessFigures ProcessFigures::of(qint64 pid)
{
    ProcessFigures figures;
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    QDir fds(proc + QStringLiteral("fd"));
    if (fds.exists()) {
        // A thread's event loop wakes on an eventfd of its own: a pool's idle threads keep theirs
        // until they expire, which is the pool's choice and no descriptor lost.
        const QStringList entries = fds.entryList(QDir::Files | QDir::System);
        figures.descriptors = int(std::count_if(entries.cbegin(), entries.cend(), [&](const QString &fd) {
            // Read as it stands: QFileInfo would make the link's text a path below fd/.
            char target[64] = {};
            const QByteArray link = QFile::encodeName(fds.filePath(fd));
            return ::readlink(link.constData(), target, sizeof target - 1) < 0
                || qstrcmp(target, "anon_inode:[eventfd]") != 0;
        }));
    }
    QFile status(proc + QStringLiteral("status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                figures.residentBytes = line.mid(6).simplified().split(' ').value(0).toLongLong() * 1024;
        }
    }
    QFile stat(proc + QStringLiteral("stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        // Fields after the name in parentheses, which may itself hold spaces: utime and stime are 14 and 15.
        const QByteArrayList fields = stat.readAll().split(')').last().simplified().split(' ');
        figures.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
    }
    return figures;
}

ProcessFigures ProcessFigures::settled(qint64 pid, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    ProcessFigures last = of(pid);
    int same = 0;
    while (same < 3 && !deadline.hasExpired()) {
        QThread::msleep(50);
        const ProcessFigures now = of(pid);
        same = now.descriptors == last.descriptors ? same + 1 : 0;
        last = now;
    }
    return last;
}
