// SPDX-License-Identifier: GPL-3.0-or-later
// The header block reader and the chunk decoder on their own, fed the bytes a peer could send.
#include "server/chunkeddecoder.h"
#include "server/headerfields.h"

#include <QtTest>

namespace {

// What decoding `coded` in pieces of `piece` bytes gives, reading no more than the decoder allows
// at each step as the channel does; `rest` receives what was never taken.
QByteArray decodeInPieces(const QByteArray &coded, int piece, ChunkedDecoder &decoder, QByteArray *rest)
{
    QByteArray data;
    int at = 0;
    // leastRemaining() is 0 once the body is complete or found malformed, so the loop ends in both
    // cases, even with bytes left.
    while (at < coded.size() && decoder.leastRemaining() > 0) {
        // Taking no more than the decoder still needs for certain keeps the bytes of a following
        // request out of its hands.
        QByteArray bytes = coded.mid(at, int(qMin<qint64>(piece, decoder.leastRemaining())));
        qint64 produced = 0;
        // Decodes in place: the same buffer is input and output. The return value is what was
        // consumed, framing included, while `produced` counts only the data.
        at += int(decoder.decode(bytes.constData(), bytes.size(), bytes.data(), &produced));
        data += bytes.left(int(produced));
    }
    *rest = coded.mid(at);
    return data;
}

}

class TestHeaderFields : public QObject
{
    Q_OBJECT
private slots:
    void blockEndsAtItsBlankLineOrFirstBrokenLineEnd_data();
    void blockEndsAtItsBlankLineOrFirstBrokenLineEnd();
    void fieldsAreFoundInAnySpelling();
    void framingIsDecidedOrRefused_data();
    void framingIsDecidedOrRefused();
    void chunksAreDecodedInPiecesOfAnySize_data();
    void chunksAreDecodedInPiecesOfAnySize();
    void malformedChunksAreNoticed_data();
    void malformedChunksAreNoticed();
};

void TestHeaderFields::blockEndsAtItsBlankLineOrFirstBrokenLineEnd_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("end");

    // 14 characters and their line end make 16, "Host: h" with its own makes 25, and the blank
    // line ends at 27, where the body starts.
    QTest::newRow("whole block and a body") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n\r\nbody") << 27;
    QTest::newRow("blank line still to come") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\n\r") << -1;
    // Not broken yet: the LF that completes the line end may still arrive.
    QTest::newRow("CR at the end") << QByteArray("GET / HTTP/1.1\r") << -1;
    QTest::newRow("only a blank line") << QByteArray("\r\n\r\n") << 4;
    // The LF is at 14, and the end lies just behind it. The block is cut there without waiting for
    // a blank line that might never come.
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: h\r\n\r\n") << 15;
    // One more than for the bare LF: the CR at 14 is known to be bare only by the byte after it,
    // which is included.
    QTest::newRow("bare CR") << QByteArray("GET / HTTP/1.1\rHost: h\r\n\r\n") << 16;
    QTest::newRow("CR before a line end") << QByteArray("GET / HTTP/1.1\r\r\n\r\n") << 16;
    // The CR is at 23 and the x that gives it away at 24, hence 25.
    QTest::newRow("bare CR in a later line") << QByteArray("GET / HTTP/1.1\r\nHost: h\rx\r\n\r\n") << 25;
    QTest::newRow("LF first") << QByteArray("\nGET / HTTP/1.1\r\n\r\n") << 1;
}

void TestHeaderFields::blockEndsAtItsBlankLineOrFirstBrokenLineEnd()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, end);
    QCOMPARE(HeaderFields::blockEnd(bytes.constData(), bytes.size()), end);
}

void TestHeaderFields::fieldsAreFoundInAnySpelling()
{
    const QByteArray block = "PUT /a HTTP/1.1\r\ncontent-LENGTH:5\r\nX-Empty:\r\nDestination: \t http://h/b c \t\r\n"
                             "destination: second\r\n\r\n";
    const HeaderFields h(block.constData(), block.size());
    QVERIFY(!h.refusal());
    QCOMPARE(h.requestLine(), QByteArray("PUT /a HTTP/1.1"));
    QCOMPARE(h.value("destination"), QByteArray("http://h/b c")); // the first, blanks inside kept
    QCOMPARE(h.value("content-length"), QByteArray("5"));
    QVERIFY(h.value("x-empty").isEmpty());
    // Null tells a missing field from one that is there with an empty value.
    QVERIFY(h.value("missing").isNull());
    QCOMPARE(h.contentLength(), qint64(5));
    // The second Destination stays in the list, although value() returns the first.
    QCOMPARE(h.fields().size(), 4);
    // Names are stored in lower case, however the peer wrote them.
    QCOMPARE(h.fields().at(0).name, QByteArray("content-length"));
}

void TestHeaderFields::framingIsDecidedOrRefused_data()
{
    QTest::addColumn<QByteArray>("fields");
    QTest::addColumn<QByteArray>("refusal"); // null: sound
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("chunked");

    // A null array, equal to what a null refusal() turns into when the test compares them.
    const QByteArray sound;
    const QByteArray bad("400 Bad Request");
    QTest::newRow("no body") << QByteArray("Host: h\r\n") << sound << qint64(0) << false;
    QTest::newRow("length") << QByteArray("Content-Length: 42\r\n") << sound << qint64(42) << false;
    // The largest value a qint64 holds; the row with one more, ending in 808, has to be refused
    // and must not wrap around to a negative length.
    QTest::newRow("largest length") << QByteArray("Content-Length: 9223372036854775807\r\n") << sound
                                    << qint64(9223372036854775807) << false;
    // Repeating the same number, in another field or in a list, is accepted; only differing values
    // leave the length in doubt.
    QTest::newRow("same length twice") << QByteArray("Content-Length: 7\r\ncontent-length: 7, 7\r\n") << sound
                                       << qint64(7) << false;
    QTest::newRow("chunked") << QByteArray("Transfer-Encoding: Chunked\r\n") << sound << qint64(0) << true;
    QTest::newRow("differing lengths") << QByteArray("Content-Length: 7\r\nContent-Length: 8\r\n") << bad << qint64(0)
                                       << false;
    QTest::newRow("length beyond 64 bits") << QByteArray("Content-Length: 9223372036854775808\r\n") << bad << qint64(0)
                                           << false;
    QTest::newRow("empty length") << QByteArray("Content-Length:\r\n") << bad << qint64(0) << false;
    QTest::newRow("negative length") << QByteArray("Content-Length: -1\r\n") << bad << qint64(0) << false;
    // Two answers to where the body ends: neither is used, so the length stays 0 and chunked
    // false.
    QTest::newRow("length and chunks") << QByteArray("Content-Length: 7\r\nTransfer-Encoding: chunked\r\n") << bad
                                       << qint64(0) << false;
    QTest::newRow("chunked not last") << QByteArray("Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n") << bad
                                      << qint64(0) << false;
    // Well formed, as chunked comes last, but gzip is not supported: hence 501 and not 400.
    QTest::newRow("other coding before chunked") << QByteArray("Transfer-Encoding: gzip, chunked\r\n")
                                                 << QByteArray("501 Not Implemented") << qint64(0) << false;
    QTest::newRow("folded line") << QByteArray("X: a\r\n\tb\r\n") << bad << qint64(0) << false;
    QTest::newRow("no colon") << QByteArray("Host h\r\n") << bad << qint64(0) << false;
    QTest::newRow("empty name") << QByteArray(": h\r\n") << bad << qint64(0) << false;
    QTest::newRow("blank in the name") << QByteArray("Content-Length : 5\r\n") << bad << qint64(0) << false;
    // The size is given because the array would otherwise end at the NUL: X, colon, blank, a, NUL,
    // b, CR and LF are 8 bytes.
    QTest::newRow("NUL in a value") << QByteArray("X: a\0b\r\n", 8) << bad << qint64(0) << false;
    QTest::newRow("bare LF") << QByteArray("X: a\nContent-Length: 5\r\n") << bad << qint64(0) << false;
}

void TestHeaderFields::framingIsDecidedOrRefused()
{
    QFETCH(QByteArray, fields);
    QFETCH(QByteArray, refusal);
    QFETCH(qint64, length);
    QFETCH(bool, chunked);

    const QByteArray block = "POST / HTTP/1.1\r\n" + fields + "\r\n";
    const HeaderFields h(block.constData(), block.size());
    QCOMPARE(QByteArray(h.refusal()), refusal);
    QCOMPARE(h.contentLength(), length);
    QCOMPARE(h.isChunked(), chunked);
    // The request line is available for a refused block too.
    QCOMPARE(h.requestLine(), QByteArray("POST / HTTP/1.1"));
}

void TestHeaderFields::chunksAreDecodedInPiecesOfAnySize_data()
{
    QTest::addColumn<QByteArray>("coded");
    QTest::addColumn<QByteArray>("data");

    QTest::newRow("empty body") << QByteArray("0\r\n\r\n") << QByteArray();
    QTest::newRow("two chunks") << QByteArray("5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n") << QByteArray("hello world");
    // Sizes are hexadecimal: 0A announces the ten digits. The extension is skipped, and any number
    // of zeros makes the last chunk.
    QTest::newRow("extensions, capitals and zeros") << QByteArray("0A;a=1;b=\"x\"\r\n0123456789\r\n000\r\n\r\n")
                                                    << QByteArray("0123456789");
    // Trailer lines belong to the body and are consumed, but they do not show up in the data.
    QTest::newRow("trailer lines") << QByteArray("3\r\nabc\r\n0\r\nX-A: 1\r\nX-B: 2\r\n\r\n") << QByteArray("abc");
    // The 7 bytes are 0, CR, LF, CR, LF, G and E: inside a chunk only the count says where it
    // ends.
    QTest::newRow("data that looks like framing") << QByteArray("7\r\n0\r\n\r\nGE\r\n0\r\n\r\n")
                                                  << QByteArray("0\r\n\r\nGE");
}

void TestHeaderFields::chunksAreDecodedInPiecesOfAnySize()
{
    QFETCH(QByteArray, coded);
    QFETCH(QByteArray, data);

    // Whatever the pieces, the data comes out whole and the request after it stays untouched.
    const QByteArray next("GET /next HTTP/1.1\r\n\r\n");
    // From single bytes, which split each size and line end, up to everything at once. A new
    // decoder is needed each time, since it keeps its state between calls.
    for (int piece = 1; piece <= coded.size() + next.size(); ++piece) {
        ChunkedDecoder decoder;
        QByteArray rest;
        QCOMPARE(decodeInPieces(coded + next, piece, decoder, &rest), data);
        QVERIFY(decoder.isDone());
        QCOMPARE(rest, next);
    }
}

void TestHeaderFields::malformedChunksAreNoticed_data()
{
    QTest::addColumn<QByteArray>("coded");

    QTest::newRow("no size") << QByteArray("\r\nhello\r\n0\r\n\r\n");
    QTest::newRow("size that is no number") << QByteArray("x\r\n");
    // Number parsers commonly accept a sign, but a chunk size consists of digits only.
    QTest::newRow("sign") << QByteArray("+5\r\nhello\r\n");
    // A 1 and fifteen zeros in hexadecimal are 2 to the power of 60.
    QTest::newRow("size beyond 56 bits") << QByteArray("1000000000000000\r\n");
    // After "hel" a line end is due, but the next byte is another l.
    QTest::newRow("data longer than its size") << QByteArray("3\r\nhello\r\n");
    QTest::newRow("bare LF after the size") << QByteArray("5\nhello\r\n");
    QTest::newRow("bare CR after the data") << QByteArray("5\r\nhello\rx");
    QTest::newRow("bare LF in the trailer") << QByteArray("0\r\nX: 1\n\r\n");
    QTest::newRow("LF in an extension") << QByteArray("5;a\nb\r\nhello\r\n0\r\n\r\n");
}

void TestHeaderFields::malformedChunksAreNoticed()
{
    QFETCH(QByteArray, coded);

    ChunkedDecoder decoder;
    // A copy for decode() to write into. Unlike in decodeInPieces(), the whole input is handed
    // over at once, so the decoder itself has to stop at the error.
    QByteArray bytes = coded;
    qint64 produced = 0;
    decoder.decode(bytes.constData(), bytes.size(), bytes.data(), &produced);
    QVERIFY(decoder.isMalformed());
    QVERIFY(!decoder.isDone());
    // Asking for nothing more is what ends a reading loop such as the one in decodeInPieces().
    QCOMPARE(decoder.leastRemaining(), qint64(0));
}

QTEST_GUILESS_MAIN(TestHeaderFields)
#include "tst_headerfields.moc"
