// SPDX-License-Identifier: GPL-3.0-or-later
#include "hashingfile.h"

#include <algorithm>
#include <limits>

HashingFile::HashingFile(QCryptographicHash::Algorithm algorithm)
    : hash(algorithm)
{
}

bool HashingFile::writeInto(QFile *file)
{
    // Unbuffered: each byte is in the file once written, and the handle leaves nothing to write
    // when it goes.
    return file->flush() && open(file->handle(), QIODevice::WriteOnly | QIODevice::Unbuffered, DontCloseHandle);
}

qint64 HashingFile::writeData(const char *data, qint64 length)
{
    const qint64 written = QFile::writeData(data, length);
    // The hash takes at most an int's worth at once.
    for (qint64 done = 0; done < written;) {
        const int piece = int(std::min<qint64>(written - done, std::numeric_limits<int>::max()));
        hash.addData(QByteArray::fromRawData(data + done, piece));
        done += piece;
    }
    return written;
}
