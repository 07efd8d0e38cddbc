#include "testsupport.h"

#include <QFile>

namespace TestSupport {

QString resDir()
{
    return qEnvironmentVariable("TARVOLIN_RESDIR");
}

QByteArray pattern(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[int(i)] = char((i * 7 + i / 251) & 0xff);
    return data;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}
