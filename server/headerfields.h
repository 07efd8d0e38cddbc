// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HEADERFIELDS_H
#define HEADERFIELDS_H

#include <QByteArray>
#include <QVector>

// The header block of one request, read once: its request line, its fields with their names in
// lower case and their values freed of the optional blanks around them (RFC 9110, section 5),
// and how its body is framed (RFC 9112, section 6.3). A block whose framing cannot be trusted
// names the refusal to answer; the connection cannot carry another request after it.
class HeaderFields
{
public:
    struct Field
    {
        QByteArray name; // lower case
        QByteArray value;
    };

    // The largest request line and header block read whole; a longer one is refused, as
    // trusted servers refuse them, and never served cut.
    enum { MaxRequestLine = 8 * 1024, MaxBlock = 64 * 1024 };

    // Where the header block at the start of `data` ends: just after its blank line, or after the
    // first broken line end, which already decides the answer. -1 while neither has arrived;
    // `lineStart` then tells where the last line, still incomplete, starts, and a later call
    // with more bytes goes on from there instead of looking at the whole lines again.
    static int blockEnd(const char *data, int size, int *lineStart = nullptr);
    // The refusal of a block that has no end within `size` bytes: the bytes that arrived before
    // the peer stopped sending, or all a header may have.
    static HeaderFields cutShort(const char *data, int size);

    HeaderFields() = default;
    // Reads the lines of the `blockSize` bytes at `block` that end with CR LF; a last line cut
    // off without one is not seen. The bytes are only read while the fields are made.
    HeaderFields(const char *block, int blockSize);

    const QByteArray &requestLine() const { return line; }
    const QVector<Field> &fields() const { return all; }
    // The value of the first field named `lowerName`; null when there is none.
    QByteArray value(const char *lowerName) const;

    // The status to answer instead of serving the request; null when the block is sound.
    const char *refusal() const { return refusalStatus; }
    // The body's length by its Content-Length field; 0 without one or when chunked.
    qint64 contentLength() const { return length; }
    bool isChunked() const { return chunked; }

private:
    // One field line of `size` bytes at `text`, without its CR LF.
    void parseLine(const char *text, int size);
    void decideFraming();
    void refuse(const char *status);

    QByteArray line;
    QVector<Field> all;
    const char *refusalStatus = nullptr;
    qint64 length = 0;
    bool chunked = false;
};

#endif
