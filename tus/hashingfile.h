// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HASHINGFILE_H
#define HASHINGFILE_H

#include <QCryptographicHash>
#include <QFile>

// A second, unbuffered handle on an open file that hashes what is written through it, so a body
// can be stored as it arrives and still be checked against the checksum its client sent before
// any of it counts; memory stays flat whatever its length.
class HashingFile : public QFile
{
public:
    explicit HashingFile(QCryptographicHash::Algorithm algorithm);

    // Writes into `file` from its position on, through its descriptor, which stays `file`'s.
    bool writeInto(QFile *file);
    // The hash of all written so far.
    QByteArray result() const { return hash.result(); }

protected:
    qint64 writeData(const char *data, qint64 length) override;

private:
    QCryptographicHash hash;
};

#endif
