// SPDX-License-Identifier: GPL-3.0-or-later
#include "headerfields.h"

#include "status.h"

#include <QByteArrayList>

#include <cstring>
#include <limits>

namespace {

// The characters of a token, which a field name is made of (RFC 9110, section 5.6.2).
constexpr bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    for (const char other : "!#$%&'*+-.^_`|~") {
        if (c == other && c != '\0')
            return true;
    }
    return false;
}

// isTokenChar() of every byte, looked up once per byte of a field name.
struct TokenTable
{
    bool of[256] = {};
    constexpr TokenTable()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = isTokenChar(char(c));
    }
};
constexpr TokenTable tokenChars;

// A request line as RFC 9112, section 3 has it: a method token, one space, a target of
// visible characters, one space and the protocol version.
bool isRequestLine(const QByteArray &line)
{
    const int size = line.size();
    int at = 0;
    while (at < size && tokenChars.of[uchar(line[at])])
        ++at;
    if (at == 0 || at == size || line[at] != ' ')
        return false;
    const int target = ++at;
    while (at < size && uchar(line[at]) > ' ' && uchar(line[at]) != 0x7f)
        ++at;
    if (at == target || size - at != 9 || line[at] != ' ')
        return false;
    const char *version = line.constData() + at + 1;
    return std::memcmp(version, "HTTP/", 5) == 0 && version[5] >= '0' && version[5] <= '9' && version[6] == '.'
        && version[7] >= '0' && version[7] <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The `size` bytes at `text` without the spaces and tabs around them (the optional white space of
// RFC 9110, 5.6.3), as a copy of their own.
QByteArray withoutBlanks(const char *text, int size)
{
    int from = 0;
    int to = size;
    while (from < to && isBlank(text[from]))
        ++from;
    while (to > from && isBlank(text[to - 1]))
        --to;
    return QByteArray(text + from, to - from);
}

// The elements of a comma-separated list, each freed of its blanks; empty elements are left out.
QByteArrayList listElements(const QByteArray &list)
{
    QByteArrayList elements;
    for (const QByteArray &piece : list.split(',')) {
        const QByteArray element = withoutBlanks(piece.constData(), piece.size());
        if (!element.isEmpty())
            elements << element;
    }
    return elements;
}

// The field name of `size` bytes at `text` in lower case. The names requests carry most share one
// copy made once; any other name gets a copy of its own.
QByteArray lowerName(const char *text, int size)
{
    static const QByteArray common[] = {
        "host", "user-agent", "accept", "accept-encoding", "accept-language", "connection", "cookie",
        "range", "referer", "origin", "authorization", "content-length", "content-type", "cache-control",
        "pragma", "upgrade-insecure-requests", "if-modified-since", "if-none-match", "depth", "destination",
        "overwrite", "transfer-encoding", "dnt", "te"};
    for (const QByteArray &name : common) {
        if (name.size() == size && qstrnicmp(text, name.constData(), uint(size)) == 0)
            return name;
    }
    return QByteArray(text, size).toLower();
}

// A Content-Length value: digits only, within 64 bits; -1 otherwise.
qint64 lengthValue(const QByteArray &text)
{
    if (text.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        const int digit = c - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return -1;
        value = value * 10 + digit;
    }
    return value;
}

}

int HeaderFields::blockEnd(const char *data, int size, int *lineStart)
{
    // Line by line: each is looked for its LF and for a CR before the one that ends it.
    int from = lineStart ? *lineStart : 0;
    while (from < size) {
        const void *lfAt = std::memchr(data + from, '\n', size_t(size - from));
        const int lf = lfAt ? int(static_cast<const char *>(lfAt) - data) : size;
        if (const void *crAt = std::memchr(data + from, '\r', size_t(lf - from))) {
            const int cr = int(static_cast<const char *>(crAt) - data);
            if (cr + 1 < lf)
                return cr + 2; // a bare CR, with the byte that shows it
        }
        if (!lfAt)
            break;
        if (lf == 0 || data[lf - 1] != '\r')
            return lf + 1; // a bare LF
        if (lf >= 3 && data[lf - 2] == '\n' && data[lf - 3] == '\r')
            return lf + 1; // the blank line
        from = lf + 1;
    }
    if (lineStart)
        *lineStart = from;
    return -1;
}

HeaderFields HeaderFields::cutShort(const char *data, int size)
{
    HeaderFields cut(data, size);
    if (cut.refusalStatus)
        return cut;
    const void *lf = std::memchr(data, '\n', size_t(size));
    const int lineSize = lf ? int(static_cast<const char *>(lf) - data) - 1 : size;
    if (lineSize > MaxRequestLine)
        cut.refuse(Status::UriTooLong);
    else if (size >= MaxBlock)
        cut.refuse(Status::HeaderFieldsTooLarge);
    else
        cut.refuse(Status::BadRequest);
    return cut;
}

HeaderFields::HeaderFields(const char *block, int blockSize)
{
    int from = 0;
    bool first = true;
    while (from < blockSize) {
        const void *lfAt = std::memchr(block + from, '\n', size_t(blockSize - from));
        const int lf = lfAt ? int(static_cast<const char *>(lfAt) - block) : -1;
        // The line is looked at where it lies in the block; only what is kept of it is copied.
        const char *text = block + from;
        const int size = (lf < 0 ? blockSize : lf) - from;
        // A line ends with CR LF and holds no other CR; the last one may be cut off (no LF yet).
        const void *crAt = std::memchr(text, '\r', size_t(size));
        const int cr = crAt ? int(static_cast<const char *>(crAt) - text) : -1;
        const bool lastCut = lf < 0;
        // An empty line before the LF is a bare LF, not the CR LF of a blank line.
        const bool broken = lastCut ? (cr >= 0 && cr + 1 < size) : (size == 0 || cr != size - 1);
        if (first && !lastCut)
            line = QByteArray(text, cr < 0 ? size : cr); // known even when broken, so the refusal can be answered
        if (broken) {
            refuse(Status::BadRequest);
            return;
        }
        if (lastCut)
            break;
        from = lf + 1;
        const int contentSize = size - 1;
        if (first) {
            first = false;
            if (line.size() > MaxRequestLine) {
                refuse(Status::UriTooLong);
                return;
            }
            if (!isRequestLine(line)) {
                refuse(Status::BadRequest);
                return;
            }
            // A fragment stays with the client: no request target holds one (RFC 9112, section
            // 3.2), and read as one "/a/#b" would name the folder "/a/".
            if (line.contains('#')) {
                refuse(Status::BadRequest);
                return;
            }
        } else if (contentSize == 0) {
            break; // the blank line
        } else {
            parseLine(text, contentSize);
            if (refusalStatus)
                return;
        }
    }
    decideFraming();
}

void HeaderFields::parseLine(const char *text, int size)
{
    // A line starting with a blank continues the one before (obs-fold), which a request may not do.
    const void *colonAt = std::memchr(text, ':', size_t(size));
    const int colon = colonAt ? int(static_cast<const char *>(colonAt) - text) : -1;
    if (isBlank(text[0]) || colon <= 0 || std::memchr(text, '\0', size_t(size))) {
        refuse(Status::BadRequest);
        return;
    }
    for (int i = 0; i < colon; ++i) {
        if (!tokenChars.of[uchar(text[i])]) {
            refuse(Status::BadRequest); // also a blank between the name and its colon
            return;
        }
    }
    all.append({lowerName(text, colon), withoutBlanks(text + colon + 1, size - colon - 1)});
}

void HeaderFields::decideFraming()
{
    // The body's end must be where every peer on the way sees it: one length, or chunks alone.
    bool hasLength = false;
    QByteArrayList codings;
    for (const Field &field : qAsConst(all)) {
        if (field.name == "content-length") {
            const QByteArrayList values = listElements(field.value);
            if (values.isEmpty()) {
                refuse(Status::BadRequest);
                return;
            }
            for (const QByteArray &text : values) {
                const qint64 value = lengthValue(text);
                if (value < 0 || (hasLength && value != length)) {
                    refuse(Status::BadRequest);
                    return;
                }
                length = value;
                hasLength = true;
            }
        } else if (field.name == "transfer-encoding") {
            codings += listElements(field.value.toLower());
        }
    }
    if (codings.isEmpty())
        return;
    length = 0;
    if (hasLength || codings.last() != "chunked" || codings.count("chunked") > 1) {
        refuse(Status::BadRequest);
        return;
    }
    if (codings.size() > 1) {
        refuse(Status::NotImplemented); // a coding of the chunks that this server cannot undo
        return;
    }
    chunked = true;
}

void HeaderFields::refuse(const char *status)
{
    refusalStatus = status;
    length = 0;
    chunked = false;
}

QByteArray HeaderFields::value(const char *lowerName) const
{
    for (const Field &field : all) {
        if (field.name == lowerName)
            return field.value;
    }
    return QByteArray();
}
