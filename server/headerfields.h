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

    // Where the header block at the start of `data` ends: just after its blank line, or after the
    // first broken line end, which already decides the answer. -1 while neither has arrived.
    static int blockEnd(const char *data, int size);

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
