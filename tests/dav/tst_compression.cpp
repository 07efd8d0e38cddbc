// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"

#include <QtTest>

#include <zlib.h>

// Listing pages, folder indexes and PROPFIND answers of many entries go gzip-encoded to a client
// that takes that coding, and decode to exactly the bytes a client without it gets.
class TestCompression : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void encodedAnswerDecodesToThePlainOne_data();
    void encodedAnswerDecodesToThePlainOne();

private:
    DavShare share;
};

namespace {

// Returns the decoded bytes of one complete gzip stream. Data that is damaged, cut short or
// followed by further bytes gives an empty array, which fails the caller's comparison because the
// plain body was already checked to exceed 1000 bytes.
QByteArray gunzip(const QByteArray &data)
{
    z_stream stream{};
    // 15 is zlib's largest window, and adding 16 makes it accept the gzip wrapper alone, so a body
    // in zlib or raw deflate form is an error here.
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return QByteArray();
    QByteArray out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Z_OK means progress was made and another round is due. A truncated body ends the loop with
    // Z_BUF_ERROR once its input is used up.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, int(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END && stream.avail_in == 0 ? out : QByteArray();
}

}

void TestCompression::initTestCase()
{
    // Forty similar names make the answers long and repetitive, which the checks for more than
    // 1000 bytes and for less than half the size rest on.
    for (int i = 0; i < 40; ++i)
        QVERIFY(share.write(QStringLiteral("entry number %1.txt").arg(i), "x"));
    Configuration all;
    QVERIFY(share.start(all));
}

void TestCompression::encodedAnswerDecodesToThePlainOne_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<QByteArray>("accepted");
    QTest::addColumn<bool>("encoded");

    const QByteArray browser = "User-Agent: Mozilla/5.0";
    const QByteArray lftp = "User-Agent: lftp/4.9.2";
    const QByteArray propfind = "Depth: 1";
    for (const auto &answer : {std::make_pair("listing page", std::make_pair("GET", browser)),
                               std::make_pair("folder index", std::make_pair("GET", lftp)),
                               std::make_pair("PROPFIND", std::make_pair("PROPFIND", propfind))}) {
        const QByteArray name = answer.first;
        const QByteArray method = answer.second.first;
        const QByteArrayList headers{answer.second.second};
        QTest::newRow(name + ", gzip") << method << headers << QByteArray("gzip") << true;
        QTest::newRow(name + ", among others") << method << headers << QByteArray("deflate, gzip;q=0.8, br") << true;
        QTest::newRow(name + ", any") << method << headers << QByteArray("*") << true;
        // A weight of 0 marks a coding as not acceptable, so finding the word gzip in the header
        // is not enough to encode.
        QTest::newRow(name + ", gzip refused") << method << headers << QByteArray("gzip;q=0, deflate") << false;
        QTest::newRow(name + ", another coding") << method << headers << QByteArray("br") << false;
    }
}

void TestCompression::encodedAnswerDecodesToThePlainOne()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArrayList, headers);
    QFETCH(QByteArray, accepted);
    QFETCH(bool, encoded);

    // The baseline names no accepted coding. Both requests share method and headers otherwise, so
    // the coding is the one difference between them.
    const RawAnswer plain = share.request(method, "/", headers);
    QVERIFY(!plain.isEmpty());
    QVERIFY(!plain.head.contains("Content-Encoding"));
    QVERIFY(plain.body.size() > 1000);
    const RawAnswer answer = share.request(method, "/", headers + QByteArrayList{"Accept-Encoding: " + accepted});
    QCOMPARE(answer.statusLine, plain.statusLine);
    // Compared with the flag rather than just verified, so the refusing rows also check that the
    // header is absent.
    QCOMPARE(answer.hasLine("Content-Encoding: gzip"), encoded);
    if (!encoded) {
        QCOMPARE(answer.body, plain.body);
        return;
    }
    QVERIFY(answer.body.size() < plain.body.size() / 2);
    QCOMPARE(gunzip(answer.body), plain.body);
}

QTEST_GUILESS_MAIN(TestCompression)
#include "tst_compression.moc"
