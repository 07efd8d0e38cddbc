// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CHUNKEDDECODER_H
#define CHUNKEDDECODER_H

#include <QtGlobal>

// Undoes the chunked transfer coding of a request body as its bytes arrive, in pieces of any
// size (RFC 9112, section 7.1): chunk sizes in hexadecimal with optional extensions, the data,
// the last chunk and the trailer lines, every line ended by CR LF. Anything else is malformed.
class ChunkedDecoder
{
public:
    // Takes bytes of `in` until the body ends or turns out malformed; the data goes to `out`,
    // which may be `in` itself or lie before it (the data never outgrows the bytes it came in).
    // Returns the number of bytes taken; `produced` receives the number of data bytes.
    qint64 decode(const char *in, qint64 size, char *out, qint64 *produced);

    bool isDone() const { return state == Done; }
    bool isMalformed() const { return state == Malformed; }
    // At least this many bytes are still part of the body: reading no more than that never takes
    // bytes of the request after it. 0 once the body ended or turned out malformed.
    qint64 leastRemaining() const;

private:
    enum State { Size, Extension, SizeEnd, Data, DataCr, DataLf, Trailer, TrailerLine, TrailerEnd, LastEnd, Done, Malformed };

    void takeSizeDigit(char c);

    State state = Size;
    int digits = 0;
    qint64 chunkLeft = 0;
};

#endif
