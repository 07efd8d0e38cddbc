// SPDX-License-Identifier: GPL-3.0-or-later
#include "chunkeddecoder.h"

#include <algorithm>
#include <cstring>

namespace {

// The shortest end a body can have from the start of a chunk-size line: "0" CR LF CR LF.
constexpr qint64 ShortestEnd = 5;

// Far beyond any upload; keeps every sum with it exact.
constexpr qint64 LargestChunk = qint64(1) << 56;

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}

void ChunkedDecoder::takeSizeDigit(char c)
{
    const int value = hexValue(c);
    if (c == '\r') {
        state = digits > 0 ? SizeEnd : Malformed;
    } else if (value >= 0 && state == Size) {
        // "1a" gives 1, then 1 * 16 + 10 = 26. The limit is tested after each digit, so the
        // product stays below 2^61 and cannot overflow.
        chunkLeft = chunkLeft * 16 + value;
        ++digits;
        if (chunkLeft > LargestChunk)
            state = Malformed;
    } else if (digits > 0 && (c == ';' || c == ' ' || c == '\t')) {
        // Digits no longer count from here on: "1 2" is a chunk of 1 byte, with the 2 read as part
        // of the extension.
        state = Extension; // extensions (and the blanks before them) carry nothing for us
    } else if (state == Extension && c != '\n' && c != '\0') {
        // part of an extension
    } else {
        state = Malformed;
    }
}

qint64 ChunkedDecoder::decode(const char *in, qint64 size, char *out, qint64 *produced)
{
    *produced = 0;
    qint64 at = 0;
    while (at < size && state != Done && state != Malformed) {
        if (state == Data) {
            const qint64 n = std::min(chunkLeft, size - at);
            // memmove, because `out` may overlap the input when decoding in place.
            std::memmove(out + *produced, in + at, size_t(n));
            *produced += n;
            at += n;
            chunkLeft -= n;
            if (chunkLeft == 0)
                state = DataCr;
            continue;
        }
        const char c = in[at++];
        switch (state) {
        case Size:
        case Extension:
            takeSizeDigit(c);
            break;
        case SizeEnd:
            // Data is entered only with bytes to come; size 0 is the last chunk and leads to the
            // trailer.
            state = c != '\n' ? Malformed : chunkLeft > 0 ? Data : Trailer;
            break;
        case DataCr:
            state = c == '\r' ? DataLf : Malformed;
            break;
        case DataLf:
            state = c == '\n' ? Size : Malformed;
            // A new size line needs a digit of its own; `chunkLeft` is already 0 here.
            digits = 0;
            break;
        case Trailer:
            state = c == '\r' ? LastEnd : c == '\n' ? Malformed : TrailerLine;
            break;
        case TrailerLine:
            state = c == '\r' ? TrailerEnd : c == '\n' ? Malformed : TrailerLine;
            break;
        case TrailerEnd:
            state = c == '\n' ? Trailer : Malformed;
            break;
        case LastEnd:
            state = c == '\n' ? Done : Malformed;
            break;
        default:
            break;
        }
    }
    return at;
}

qint64 ChunkedDecoder::leastRemaining() const
{
    // CR LF after the size line, the data, CR LF after it, then the shortest end.
    const qint64 afterSize = chunkLeft + 2 + ShortestEnd;
    switch (state) {
    case Size:
        if (digits == 0)
            return ShortestEnd;
        [[fallthrough]];
    case Extension:
        // For a size of 5, `afterSize` is 5 + 2 + 5 = 12, and the CR LF of the size line makes 14.
        // For size 0 only CR LF CR LF is left.
        return chunkLeft > 0 ? 2 + afterSize : 4;
    case SizeEnd:
        return chunkLeft > 0 ? 1 + afterSize : 3;
    case Data:
        return afterSize;
    case DataCr:
        return 2 + ShortestEnd;
    case DataLf:
        return 1 + ShortestEnd;
    case Trailer:
        return 2;
    case TrailerLine:
        return 4;
    case TrailerEnd:
        return 3;
    case LastEnd:
        return 1;
    case Done:
    case Malformed:
        break;
    }
    return 0;
}
