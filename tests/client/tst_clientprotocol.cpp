// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedtree.h"

#include "config/configuration.h"
#include "server/webtext.h"

#include <QtTest>

namespace {

// Every fixture entry carries this time unless a case sets its own.
const QDateTime fixtureTime(QDate(2011, 1, 15), QTime(12, 30), Qt::LocalTime);
// The fixture time as listings write it, in decimal seconds since the epoch. It must follow
// fixtureTime, since the two are initialized in this order.
const QByteArray T = QByteArray::number(fixtureTime.toSecsSinceEpoch());

QDateTime on15th(int hour, int minute, int second)
{
    return QDateTime(QDate(2011, 1, 15), QTime(hour, minute, second), Qt::LocalTime);
}

// One entry of a listing. The preview is empty for a folder and for a file whose preview line is
// empty.
struct Record
{
    QByteArray path;
    QByteArray preview;
};

// The records of a listing answer, read by the grammar: a folder is its path ending with "/"
// and a time, a file its path, size, time and preview line; an empty line ends the listing.
// False when the answer breaks the grammar anywhere.
bool readListing(const QByteArray &answer, QList<Record> *records)
{
    QByteArrayList lines; // without their CR LF
    int from = 0;
    // Each CR LF ends one line and moves from past it. The answer "\r\n" gives one empty line and
    // leaves from at 2, its whole size.
    for (int end; (end = answer.indexOf("\r\n", from)) >= 0; from = end + 2)
        lines.append(answer.mid(from, end - from));
    // Bytes after the last CR LF mean an unfinished line. This also rejects the "(no connection)"
    // text.
    if (from != answer.size())
        return false;
    // The bounds test comes first, so a record cut short fails here and no line past the end is
    // read. Sizes need 64 bits: the fixture has a file of 3221225472 bytes.
    const auto isNumber = [&lines](int at) {
        bool ok = false;
        return at < lines.size() && (lines[at].toLongLong(&ok), ok);
    };
    int i = 0;
    // Only a line where a record would start can end the listing; an empty preview is consumed
    // with its file. With no lines at all, i stays 0 while the last index is -1, so an empty
    // answer is refused.
    while (i < lines.size() && !lines[i].isEmpty()) {
        const QByteArray &path = lines[i];
        if (!path.startsWith('/'))
            return false;
        if (path.endsWith('/')) {
            if (!isNumber(i + 1))
                return false;
            records->append({path, QByteArray()});
            i += 2;
            continue;
        }
        // The preview line may be empty but has to be there, hence a check of its presence alone.
        if (!isNumber(i + 1) || !isNumber(i + 2) || i + 3 >= lines.size())
            return false;
        records->append({path, lines[i + 3]});
        i += 4;
    }
    // The closing empty line is the answer's last line.
    return i == lines.size() - 1;
}

// Keeps the order of the records, so comparing the result with a list checks the sorting as well.
QByteArrayList paths(const QList<Record> &records)
{
    QByteArrayList list;
    for (const Record &r : records)
        list.append(r.path);
    return list;
}

// The encoder decides how many bytes this gives, so the tests measure the result and don't assume
// a size.
QByteArray smallPng()
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// A photo whose noise keeps it far above the size from which pictures get a thumbnail.
QByteArray largeJpeg()
{
    QImage image(640, 480, QImage::Format_RGB32);
    // A fixed seed gives the same pixels on every run.
    quint32 seed = 12345;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Unsigned arithmetic wraps at 32 bits, which is well defined. The shift below drops
            // the low bits, the least random ones of such a generator, and leaves 24 bits, one
            // byte for each colour.
            seed = seed * 1103515245 + 12345;
            image.setPixel(x, y, seed >> 8);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 95);
    return jpeg;
}

}

// The Java client's listing and search protocol, spoken byte for byte to a real server.
class ClientProtocol : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void folderListingIsRecordsEndedByAnEmptyLine();
    void hiddenEntriesAreListedButNotDotEntries();
    void pathAnswers_data();
    void pathAnswers();
    void namePatternMatchesAnywhereInTheName_data();
    void namePatternMatchesAnywhereInTheName();
    void sizeLimitsCompareAs64BitValues_data();
    void sizeLimitsCompareAs64BitValues();
    void dateTestsUseLocalTimeAndUnits_data();
    void dateTestsUseLocalTimeAndUnits();
    void recursiveSearchEntersEveryFolderOnceAndSkipsUnsendableNames();
    void largePictureReferenceTurnsReadyWithItsThumbnail();
    // Stays last, as Qt Test runs the slots in this order: a failure halfway would leave previews
    // off for whatever follows.
    void previewSwitchChangesTheProfileForEveryListing();

private:
    QList<Record> listing(const QByteArray &target);

    // One tree and one server serve all the tests, so a change one of them makes is seen by those
    // after it.
    SharedTree tree;
    // Set in initTestCase(), which runs before the data functions that build expected answers from
    // it.
    qint64 pngSize = 0;
};

// Builds the whole tree before the server starts. A failed QVERIFY here ends the run, so no test
// works on half a tree.
void ClientProtocol::initTestCase()
{
    const QByteArray png = smallPng();
    pngSize = png.size();
    QVERIFY(tree.write(QStringLiteral("a.txt"), "hello"));
    QVERIFY(tree.write(QStringLiteral(".hidden"), "h"));
    QVERIFY(tree.write(QStringLiteral("Music/A.MP3"), QByteArray(500, 'a')));
    QVERIFY(tree.write(QStringLiteral("Music/b.mp3"), QByteArray(2000, 'b')));
    QVERIFY(tree.write(QStringLiteral("Music/cover.png"), png));
    QVERIFY(tree.write(QStringLiteral("Music/song.mp3.bak"), "s"));
    QVERIFY(tree.makeFolder(QStringLiteral("Music/Empty")));
    QVERIFY(tree.write(QStringLiteral("Music/Rock/c.mp3"), QByteArray(1500, 'c')));
    QVERIFY(tree.write(QStringLiteral("Music/Rock/x.txt"), QByteArray(3000, 'x')));
    QVERIFY(tree.write(QStringLiteral("Music/Rock/\u00fc.mp3"), QByteArray(10, 'u')));

    QVERIFY(tree.write(QStringLiteral("big/small.bin"), QByteArray(10, '0')));
    QVERIFY(tree.write(QStringLiteral("big/mid.bin"), QByteArray(1000, '1')));
    QVERIFY(tree.write(QStringLiteral("big/k.bin"), QByteArray(2000, '2')));
    QVERIFY(tree.makeFolder(QStringLiteral("big/sub")));
    QFile huge(tree.path(QStringLiteral("big/huge.bin")));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    // 3 * 2^30 is 3221225472, too large for a signed 32-bit number; the LL suffix keeps the shift
    // itself from overflowing.
    QVERIFY(huge.resize(3LL << 30)); // sparse: no disk space taken
    huge.close();

    // The times sit on both sides of the limits: 11:59:59 and 12:00:00 around the start of an
    // hour, 12:59:59 and 13:00:00 around its end, then the last second of 2010 and the first of
    // February.
    const QList<QPair<QString, QDateTime>> dated = {
        {QStringLiteral("h115959"), on15th(11, 59, 59)}, {QStringLiteral("h120000"), on15th(12, 0, 0)},
        {QStringLiteral("h120530"), on15th(12, 5, 30)},  {QStringLiteral("h123000"), on15th(12, 30, 0)},
        {QStringLiteral("h125959"), on15th(12, 59, 59)}, {QStringLiteral("h130000"), on15th(13, 0, 0)},
        {QStringLiteral("y2010"), QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59), Qt::LocalTime)},
        {QStringLiteral("feb01"), QDateTime(QDate(2011, 2, 1), QTime(0, 0), Qt::LocalTime)},
    };
    for (const auto &d : dated) {
        QVERIFY(tree.write(QStringLiteral("dates/") + d.first, "d"));
        QVERIFY(SharedTree::setTime(tree.path(QStringLiteral("dates/") + d.first), d.second));
    }

    QVERIFY(tree.write(QStringLiteral("odd/f.txt"), "f"));
    QVERIFY(tree.write(QStringLiteral("odd/loop/g.txt"), "g"));
    // The target is relative to the folder holding the link, so "up" in odd/loop leads to odd.
    QVERIFY(QFile::link(QStringLiteral(".."), tree.path(QStringLiteral("odd/loop/up"))));
    QVERIFY(tree.write(QStringLiteral("odd/bad\nname.txt"), "b"));

    QVERIFY(tree.write(QStringLiteral("pictures/photo.jpg"), largeJpeg()));
    // The encoded size depends on the JPEG encoder, so a photo that came out too small is caught
    // here and not later in the thumbnail test.
    QVERIFY(QFileInfo(tree.path(QStringLiteral("pictures/photo.jpg"))).size() > 20000);

    // Has to come after all the writes: creating an entry in Music/Rock would give that folder a
    // new time again.
    for (const QString &relative : {QStringLiteral("a.txt"), QStringLiteral("Music/A.MP3"), QStringLiteral("Music/b.mp3"),
                                    QStringLiteral("Music/cover.png"), QStringLiteral("Music/song.mp3.bak"),
                                    QStringLiteral("Music/Rock/\u00fc.mp3"), QStringLiteral("big/huge.bin"),
                                    QStringLiteral("Music/Rock"), QStringLiteral("Music/Empty")})
        QVERIFY(SharedTree::setTime(tree.path(relative), fixtureTime));

    Configuration profile; // previews and upload on, as a new profile has them
    QVERIFY(tree.start(profile));
}

// The target goes out as it is, so it must already be percent-encoded. A broken answer is only
// logged; the records read before the break still go back to the caller, whose comparison decides.
QList<Record> ClientProtocol::listing(const QByteArray &target)
{
    QList<Record> records;
    const QByteArray answer = clientProtocolAnswer(tree.port(), target);
    if (!readListing(answer, &records))
        qWarning() << "not a listing:" << answer;
    return records;
}

// Files take four lines and folders two. The text ends with two empty lines: the first is the
// preview of song.mp3.bak, the second closes the listing.
void ClientProtocol::folderListingIsRecordsEndedByAnEmptyLine()
{
    // Names in case-blind order, folders among the files; a small picture is its own preview.
    const QByteArray expected = "/Music/A.MP3\r\n500\r\n" + T + "\r\n\r\n"
                                "/Music/b.mp3\r\n2000\r\n" + T + "\r\n\r\n"
                                "/Music/cover.png\r\n" + QByteArray::number(pngSize) + "\r\n" + T + "\r\n/Music/cover.png\r\n"
                                "/Music/Empty/\r\n" + T + "\r\n"
                                "/Music/Rock/\r\n" + T + "\r\n"
                                "/Music/song.mp3.bak\r\n1\r\n" + T + "\r\n\r\n"
                                "\r\n";
    QCOMPARE(clientProtocolAnswer(tree.port(), "/Music/"), expected);
}

void ClientProtocol::hiddenEntriesAreListedButNotDotEntries()
{
    // Plain byte order would put /Music/ before /a.txt, so this list also shows the case-blind
    // sorting.
    QCOMPARE(paths(listing("/")), QByteArrayList({"/.hidden", "/a.txt", "/big/", "/dates/", "/Music/", "/odd/", "/pictures/"}));
}

void ClientProtocol::pathAnswers_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("answer");

    // The last CR LF ends the empty preview line; the answer for a single file has no closing line
    // of its own.
    QTest::newRow("a file: size, time, empty preview, no path") << QByteArray("/a.txt") << "5\r\n" + T + "\r\n\r\n";
    QTest::newRow("a small picture: its own path")
        << QByteArray("/Music/cover.png") << QByteArray::number(pngSize) + "\r\n" + T + "\r\n/Music/cover.png\r\n";
    QTest::newRow("a UTF-8 name, percent-encoded")
        << QByteArray("/Music/Rock/%C3%BC.mp3") << "10\r\n" + T + "\r\n\r\n";
    QTest::newRow("a 3 GiB file: its whole size") << QByteArray("/big/huge.bin") << "3221225472\r\n" + T + "\r\n\r\n";
    QTest::newRow("a missing file") << QByteArray("/nope") << QByteArray("\r\n");
    QTest::newRow("a missing folder") << QByteArray("/nope/") << QByteArray("\r\n");
    QTest::newRow("a file asked for as a folder") << QByteArray("/a.txt/") << QByteArray("\r\n");
    // The same bytes as for a missing folder, so a client can't tell the two apart by this answer.
    QTest::newRow("an empty folder") << QByteArray("/Music/Empty/") << QByteArray("\r\n");
}

void ClientProtocol::pathAnswers()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, answer);

    QCOMPARE(clientProtocolAnswer(tree.port(), target), answer);
}

void ClientProtocol::namePatternMatchesAnywhereInTheName_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArrayList>("found");

    // The pattern may match in the middle of a name: "*.mp3" is found in song.mp3.bak although
    // ".bak" follows.
    QTest::newRow("recursive, case-blind: files only, a.mp3.bak too")
        << QByteArray("r=1&p=*.mp3")
        << QByteArrayList{"/Music/A.MP3", "/Music/b.mp3", "/Music/Rock/c.mp3", "/Music/Rock/\xc3\xbc.mp3",
                          "/Music/song.mp3.bak"};
    QTest::newRow("recursive, case-sensitive")
        << QByteArray("r=1&p=*.mp3&s=1")
        << QByteArrayList{"/Music/b.mp3", "/Music/Rock/c.mp3", "/Music/Rock/\xc3\xbc.mp3", "/Music/song.mp3.bak"};
    // Decoded, the pattern is [bc].mp3. It needs a b or c right before ".mp3", which rules out
    // song.mp3.bak with its g.
    QTest::newRow("a set, encoded") << QByteArray("r=1&s=1&p=%5Bbc%5D.mp3")
                                    << QByteArrayList{"/Music/b.mp3", "/Music/Rock/c.mp3"};
    QTest::newRow("one character") << QByteArray("r=1&p=%3F.txt") << QByteArrayList{"/Music/Rock/x.txt"};
    // No file directly in Music has ".txt" in its name, so only the folders remain, which the
    // pattern doesn't filter.
    QTest::newRow("not recursive: folders pass")
        << QByteArray("p=*.txt") << QByteArrayList{"/Music/Empty/", "/Music/Rock/"};
    // Files from Rock appear where the folder would sort, between cover.png and song.mp3.bak.
    QTest::newRow("no pattern, recursive: every file")
        << QByteArray("r=1")
        << QByteArrayList{"/Music/A.MP3", "/Music/b.mp3", "/Music/cover.png", "/Music/Rock/c.mp3",
                          "/Music/Rock/x.txt", "/Music/Rock/\xc3\xbc.mp3", "/Music/song.mp3.bak"};
}

void ClientProtocol::namePatternMatchesAnywhereInTheName()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArrayList, found);

    QCOMPARE(paths(listing("/Music/?" + query)), found);
}

void ClientProtocol::sizeLimitsCompareAs64BitValues_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArrayList>("found");

    // %3E is ">" and %3C is "<". The comparison is strict, so mid.bin with exactly 1000 bytes is
    // left out; the folder sub passes whatever the limit.
    QTest::newRow("larger than 1000")
        << QByteArray("s1=1000&s1o=%3E") << QByteArrayList{"/big/huge.bin", "/big/k.bin", "/big/sub/"};
    // Both limits must hold: of the files only k.bin fits, as 1000 < 2000 < 2001.
    QTest::newRow("a range") << QByteArray("s1=1000&s1o=%3E&s2=2001&s2o=%3C")
                             << QByteArrayList{"/big/k.bin", "/big/sub/"};
    QTest::newRow("no operator: equal") << QByteArray("s1=1000") << QByteArrayList{"/big/mid.bin", "/big/sub/"};
    // The limit is 2^31. Cut to a signed 32-bit number, the size of huge.bin would be -1073741824
    // and the file would be missed.
    QTest::newRow("above 2 GiB") << QByteArray("s1=2147483648&s1o=%3E") << QByteArrayList{"/big/huge.bin", "/big/sub/"};
    // The second limit works without the first and also means "equal" when it has no operator.
    QTest::newRow("exactly 3 GiB") << QByteArray("s2=3221225472") << QByteArrayList{"/big/huge.bin", "/big/sub/"};
    QTest::newRow("below 2 GiB")
        << QByteArray("s2=2147483648&s2o=%3C")
        << QByteArrayList{"/big/k.bin", "/big/mid.bin", "/big/small.bin", "/big/sub/"};
    QTest::newRow("a limit that is no number: no test")
        << QByteArray("s1=many&s1o=%3E")
        << QByteArrayList{"/big/huge.bin", "/big/k.bin", "/big/mid.bin", "/big/small.bin", "/big/sub/"};
}

void ClientProtocol::sizeLimitsCompareAs64BitValues()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArrayList, found);

    QCOMPARE(paths(listing("/big/?" + query)), found);
}

void ClientProtocol::dateTestsUseLocalTimeAndUnits_data()
{
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QByteArrayList>("found");

    // With unit 2 everything from 12:00:00 to 12:59:59 matches, while 11:59:59 and 13:00:00 just
    // miss.
    QTest::newRow("the same hour")
        << QByteArray("t=201101151200&to=%3D&tu=2")
        << QByteArrayList{"/dates/h120000", "/dates/h120530", "/dates/h123000", "/dates/h125959"};
    QTest::newRow("the same minute") << QByteArray("t=201101151230&to=%3D&tu=1") << QByteArrayList{"/dates/h123000"};
    QTest::newRow("the same second") << QByteArray("t=201101151200&to=%3D&tu=0") << QByteArrayList{"/dates/h120000"};
    QTest::newRow("no operator: the same second") << QByteArray("t=201101151200") << QByteArrayList{"/dates/h120000"};
    // The day and hour in t don't matter for this unit: all the entries of January match, and
    // y2010 and feb01 fall outside.
    QTest::newRow("the same month")
        << QByteArray("t=201101010000&to=%3D&tu=3")
        << QByteArrayList{"/dates/h115959", "/dates/h120000", "/dates/h120530", "/dates/h123000", "/dates/h125959",
                          "/dates/h130000"};
    QTest::newRow("the same year")
        << QByteArray("t=201101010000&to=%3D&tu=4")
        << QByteArrayList{"/dates/feb01", "/dates/h115959", "/dates/h120000", "/dates/h120530", "/dates/h123000",
                          "/dates/h125959", "/dates/h130000"};
    // An entry at exactly 12:00:00 is not before 12:00, so h120000 is missing.
    QTest::newRow("before") << QByteArray("t=201101151200&to=%3C")
                            << QByteArrayList{"/dates/h115959", "/dates/y2010"};
    // The limit stands for 12:59:00, so h125959 counts as later although it lies in the same
    // minute.
    QTest::newRow("after")
        << QByteArray("t=201101151259&to=%3E") << QByteArrayList{"/dates/feb01", "/dates/h125959", "/dates/h130000"};
    // Eleven digits: after 2011 01 15 and hour 12, the single 5 is the minute, so 12:05 finds the
    // entry of 12:05:30.
    QTest::newRow("one-digit minutes") << QByteArray("t=20110115125&to=%3D&tu=1") << QByteArrayList{"/dates/h120530"};
    // The dashes make the date unreadable, and the operator and unit then have no effect: the
    // whole folder is listed.
    QTest::newRow("no valid date: no test")
        << QByteArray("t=2011-01-15&to=%3D&tu=2")
        << QByteArrayList{"/dates/feb01", "/dates/h115959", "/dates/h120000", "/dates/h120530", "/dates/h123000",
                          "/dates/h125959", "/dates/h130000", "/dates/y2010"};
}

void ClientProtocol::dateTestsUseLocalTimeAndUnits()
{
    QFETCH(QByteArray, query);
    QFETCH(QByteArrayList, found);

    QCOMPARE(paths(listing("/dates/?" + query)), found);
}

void ClientProtocol::recursiveSearchEntersEveryFolderOnceAndSkipsUnsendableNames()
{
    // "up" leads back to odd/; a line break in a name would forge records of its own.
    QCOMPARE(paths(listing("/odd/")), QByteArrayList({"/odd/f.txt", "/odd/loop/"}));
    // Following the link would add paths such as /odd/loop/up/f.txt. The exact list shows each
    // file once and no folders.
    QCOMPARE(paths(listing("/odd/?r=1")), QByteArrayList({"/odd/f.txt", "/odd/loop/g.txt"}));
}

void ClientProtocol::largePictureReferenceTurnsReadyWithItsThumbnail()
{
    // Named by its place in the share, as the listing names it.
    const QByteArray ready = "/_t/pictures/photo.jpg";

    // No earlier test lists this folder, so the first answer still has the bare "/_t/", the
    // reference of a thumbnail not yet ready.
    QList<Record> records = listing("/pictures/");
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].preview, QByteArray("/_t/"));

    QDeadlineTimer deadline(30000);
    // Asks again every 100 ms for up to 30 seconds. value(0) gives an empty record when a listing
    // comes back empty, where [0] would read out of range.
    while (records.value(0).preview != ready && !deadline.hasExpired()) {
        QTest::qWait(100);
        records = listing("/pictures/");
    }
    QCOMPARE(records.value(0).preview, ready);
    // A request for the photo alone must name the same thumbnail, as the last line of its answer.
    QVERIFY(clientProtocolAnswer(tree.port(), "/pictures/photo.jpg").endsWith("\r\n" + ready + "\r\n"));

    const CurlResult thumbnail = curl({tree.url() + QStringLiteral("_t/pictures/photo.jpg")});
    QCOMPARE(thumbnail.exitCode, 0);
    const QImage image = QImage::fromData(thumbnail.out, "JPG");
    QVERIFY(!image.isNull());
    // The longer side is what is limited, so the check holds for upright and wide pictures alike.
    QVERIFY(qMax(image.width(), image.height()) <= 124);
}

void ClientProtocol::previewSwitchChangesTheProfileForEveryListing()
{
    // The switch is answered with nothing at all, not even the closing empty line; a failed
    // connection would give a text and not pass.
    QCOMPARE(clientProtocolAnswer(tree.port(), "/?i=0"), QByteArray());
    QVERIFY(clientProtocolAnswer(tree.port(), "/Music/cover.png").endsWith("\r\n\r\n"));
    // The web page must lose the picture too, which shows that the setting reaches beyond this
    // protocol.
    QVERIFY(!curl({tree.url() + QStringLiteral("Music/")}).out.contains("src=\"/Music/cover.png\""));

    // Switching back proves the change works both ways and leaves the server as the other tests
    // expect it.
    QCOMPARE(clientProtocolAnswer(tree.port(), "/?i=1"), QByteArray());
    QVERIFY(clientProtocolAnswer(tree.port(), "/Music/cover.png").endsWith("\r\n/Music/cover.png\r\n"));
    QVERIFY(curl({tree.url() + QStringLiteral("Music/")}).out.contains("src=\"/Music/cover.png\""));
}

// An application without a GUI is enough: QImage draws and encodes without a display.
QTEST_GUILESS_MAIN(ClientProtocol)
#include "tst_clientprotocol.moc"
