// SPDX-License-Identifier: GPL-3.0-or-later
#include "compression.h"

#include <QByteArrayList>

#include <zlib.h>

namespace Compression {

// Picks gzip out of an Accept-Encoding list, and compresses a whole byte array in memory with one
// deflate call. Neither function keeps state between calls.
bool acceptsGzip(const QByteArray &accepted)
{
    bool any = false;
    for (const QByteArray &element : accepted.toLower().split(',')) {
        const QByteArrayList parts = element.split(';');
        const QByteArray coding = parts.first().trimmed();
        if (coding != "gzip" && coding != "x-gzip" && coding != "*")
            continue;
        bool refused = false;
        for (int i = 1; i < parts.size(); ++i) {
            const QByteArray parameter = parts.at(i).trimmed();
            if (parameter.startsWith("q=")) {
                bool ok = false;
                // A weight that is no number refuses just as 0 does: "q=0.5" accepts, "q=0" and
                // "q=x" refuse.
                refused = parameter.mid(2).toDouble(&ok) <= 0 || !ok;
            }
        }
        if (coding != "*")
            return !refused; // a coding named decides over "*"
        // Only remembered, since gzip may still follow in the list: "*, gzip;q=0" ends in false.
        any = !refused;
    }
    return any;
}

QByteArray gzip(const QByteArray &data)
{
    z_stream stream{};
    // 15 bits of window, and 16 more for the gzip wrapper instead of zlib's.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return QByteArray();
    QByteArray out;
    // Room for the worst case, so that the single deflate call below can finish the stream.
    out.resize(int(deflateBound(&stream, uLong(data.size()))));
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong written = stream.total_out;
    deflateEnd(&stream);
    // Empty input still gives a gzip header and trailer, so an empty result stands for failure
    // alone.
    if (result != Z_STREAM_END)
        return QByteArray();
    out.truncate(int(written));
    return out;
}

}
