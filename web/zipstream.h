// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef ZIPSTREAM_H
#define ZIPSTREAM_H

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <zlib.h>

#include <memory>

// A zip archive (PKWARE's APPNOTE 6.3) made piece by piece as its reader takes it, with nothing
// kept but the central directory: each member's sizes and CRC follow its data in a data
// descriptor, so no member is read twice and no archive is stored. Names are UTF-8 (flag bit
// 11); a member, an offset or a count beyond what 32 or 16 bits hold gets its ZIP64 fields.
// Members of types that are compressed already are stored, the others deflated fast.
//
// zlib's deflate with this writer of the container rather than a general archive library: the
// archive is pulled, a slice at a time, when the connection has room for it, and a library
// that pushes its output into a callback would have to be held up inside that callback or have
// its output queued without bound.
class ZipStream
{
public:
    struct Member
    {
        QByteArray name; // UTF-8, "/" between folders, a folder's ending with "/"
        QString local;   // the file to read; empty for a folder
        qint64 size = 0; // what is read of the file at most: its size when it was listed
        qint64 modified = 0; // seconds since 1970
        quint32 mode = 0;    // the Unix permission bits
    };

    explicit ZipStream(QVector<Member> members);
    ~ZipStream();

    // Appends the archive's next bytes to `out`, about `budget` of them (a slice of a member
    // may run over a little); false once the archive is complete and nothing was appended.
    bool next(QByteArray *out, qint64 budget);

    // Whether the name ends with the suffix of a type that deflating would not make smaller.
    static bool isCompressed(const QByteArray &name);

private:
    struct Written
    {
        quint64 offset;
        quint64 compressed;
        quint64 size;
        quint32 crc;
        quint16 method;
        quint16 time;
        quint16 date;
        bool large; // written with ZIP64 sizes in its local header and descriptor
        int member;
    };
    enum class Step { Header, Data, Directory, End, Done };

    void startMember(QByteArray *out);
    // One slice of the current member's data; finishes the member at the file's end.
    void continueMember(QByteArray *out, qint64 budget);
    void finishMember(QByteArray *out);
    void deflateInto(QByteArray *out, const char *data, int size, int flush);
    void writeDirectory(QByteArray *out);
    void writeEnd(QByteArray *out);
    // Appends `bytes` to `out` and counts them into the position.
    void put(QByteArray *out, const QByteArray &bytes);

    const QVector<Member> members;
    QVector<Written> written;
    Step step = Step::Header;
    int current = 0;
    quint64 position = 0; // bytes of the archive made so far
    QFile file;
    qint64 left = 0; // bytes of the current file still to read
    Written member = {};
    std::unique_ptr<z_stream> deflater;
    quint64 directoryStart = 0;
    quint64 directorySize = 0;
};

#endif
