// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/entrycell.h"
#include "browser/thumbnail.h"
#include "browser/thumbnails.h"

#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// These three pieces are joined by cell() with the link, the name and the picture to give the
// exact bytes of a cell. imgEnd begins with the quote that closes the src attribute, so it follows
// a bare address. folderImg brings its own closing anchor tag, which is why the folder branch
// there adds none.
const QByteArray cellStart = "<td align=\"center\" width=\"200\">";
const QByteArray imgEnd = "\" vspace=\"8\" align=\"center\" border=\"0\">";
const QByteArray folderImg = "<img src=\"/_i/folder.png\" vspace=\"8\" align=\"center\" border=\"0\"></a>";

// The tests compare this folder's contents before and after a run, so another program writing here
// meanwhile would upset them.
QString thumbnailDir()
{
    return QDir::homePath() + QStringLiteral("/.thumbnails");
}

QStringList thumbnailFiles()
{
    // Hidden files are asked for too, so nothing left behind escapes the count. The list comes
    // sorted by name, which lets two snapshots be compared directly, and a folder that does not
    // exist yet gives an empty list.
    return QDir(thumbnailDir()).entryList(QDir::Files | QDir::Hidden);
}

// A photo-like JPEG of `width` x `height`: noise keeps it well above the thumbnail threshold.
QByteArray noisyJpeg(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed makes the same size give the same pixels on every run, so a failure can be
    // repeated.
    QRandomGenerator noise(7);
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = noise.generate() | 0xff000000;
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return data;
}

// Decodes the JPEG and stores its pixels again as PNG, so the noise is the same as in noisyJpeg()
// apart from what the JPEG step lost.
QByteArray noisyPng(int width, int height)
{
    const QByteArray jpeg = noisyJpeg(width, height);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImage::fromData(jpeg).save(&buffer, "PNG");
    return data;
}

// A valid PNG of one-bit grey pixels, all zero: a few kilobytes that claim `side` x `side` pixels.
QByteArray claimingPng(int side)
{
    // Builds one PNG chunk: big-endian body length, four-letter type, body, checksum. QDataStream
    // writes big-endian by default, as PNG wants. The length counts the body alone, while the
    // checksum covers type and body.
    const auto chunk = [](const char *type, const QByteArray &body) {
        QByteArray c;
        QDataStream s(&c, QIODevice::WriteOnly);
        s << quint32(body.size());
        const QByteArray typed = QByteArray(type) + body;
        // Raw on purpose: streaming the QByteArray with << would put a length of its own in front
        // of the bytes.
        s.writeRawData(typed.constData(), typed.size());
        // The CRC-32 that PNG prescribes, bit by bit: start from all ones, fold in each byte,
        // invert at the end. A wrong value would let a reader reject the file as damaged before
        // its size mattered.
        quint32 crc = 0xffffffffu;
        for (const char ch : typed) {
            crc ^= uchar(ch);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
        s << (crc ^ 0xffffffffu);
        return c;
    };
    QByteArray header;
    QDataStream h(&header, QIODevice::WriteOnly);
    // Width, height, one bit per sample, colour type 0 (grey), then the standard compression and
    // filter methods and no interlacing.
    h << quint32(side) << quint32(side) << quint8(1) << quint8(0) << quint8(0) << quint8(0) << quint8(0);
    // Each row is one filter byte plus its pixels at eight to the byte, rounded up. For a side of
    // 12000 that is 1 + 1500 = 1501 bytes a row and 18012000 bytes in all, which the zeros let
    // zlib shrink to very little. The product is an int, so a side well beyond 100000 would
    // overflow it.
    const QByteArray rows(side * (1 + (side + 7) / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // qCompress puts a length before the zlib stream
    // Bytes after the end chunk are ignored by readers; they take the file past the thumbnail size.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) + chunk("IEND", {})
        + QByteArray(20000, '\0');
}

// A real JPEG of a few pixels whose frame header declares `width` x `height`: a decoder takes
// memory for what the header declares. The bytes after its end take it past the thumbnail size.
QByteArray declaringJpeg(int width, int height, bool progressive)
{
    QImage image(64, 64, progressive ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(progressive);
    if (!writer.write(image))
        return QByteArray();
    // The frame: marker, length (2 bytes), precision (1), height (2), width (2).
    const int frame = data.indexOf(progressive ? "\xff\xc2" : "\xff\xc0");
    if (frame < 0)
        return QByteArray();
    // Counted from the marker, the height lies at offsets 5 and 6 and the width at 7 and 8, high
    // byte first. 24000 is 0x5DC0, so it is stored as 5D C0. The fields have 16 bits, so 65535 is
    // the largest value that can be declared.
    data[frame + 5] = char(height >> 8);
    data[frame + 6] = char(height);
    data[frame + 7] = char(width >> 8);
    data[frame + 8] = char(width);
    return data + QByteArray(20000, '\0');
}

// The kilobytes of a line of /proc/self/status, such as VmHWM (the peak) or VmRSS.
qint64 statusKb(const QByteArray &key)
{
    // Returns -1 if the file cannot be opened or has no such line. The caller subtracts two of
    // these values without checking for that.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A blank line still holds its newline, so an empty result means the end of the file or a read
    // error.
    for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
        // The colon makes the key match as a whole and not as the start of a longer one. What
        // follows is padding, the number and the unit, so trimming and taking the part before the
        // first space leaves the digits.
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts a new peak of the process's resident memory from what it holds now.
bool restartPeakMemory()
{
    // On Linux, writing 5 here sets VmHWM back to the current resident size. The file closes on
    // return, which flushes the byte before the caller takes its first reading.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The size text for the sizes the cell cases use.
QByteArray expectedSize(int size)
{
    // Written out by hand so that the cell cases do not test addSize() against itself: 19999 and
    // 20000 over 1024 both drop to 19, and 50000 over 1024 to 48. The default is right only up to
    // 1024 bytes, so a new larger size needs its own case.
    switch (size) {
    case 19999:
    case 20000:
        return "19KB";
    case 50000:
        return "48KB";
    default:
        return QByteArray::number(size) + "Byte";
    }
}

QByteArray dateText(const QFileInfo &entry)
{
    // Uses the default locale's short format, so the expected text follows the machine the test
    // runs on.
    return QLocale().toString(entry.lastModified(), QLocale::ShortFormat).toUtf8();
}

// Waits, taking the lock for each look, until `element` is ready; bounded.
bool becomesReady(Thumbnails &manager, const Thumbnail *element)
{
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        {
            // The inner block gives the lock back before the sleep. Held through it, the lock
            // would keep the worker out for nearly the whole wait.
            std::unique_lock<std::mutex> locked(manager.lock);
            if (element->isReady())
                return true;
        }
        QThread::msleep(5);
    }
    return false;
}

}

// One listing entry with its picture: the picture rule, the icon table, the cell, the client
// reference, and the thumbnails that the worker makes.
class HtmlElementTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cell_data();
    void cell();
    void sizeText_data();
    void sizeText();
    void thumbnail_data();
    void thumbnail();
    void declaredSizeBombs_data();
    void declaredSizeBombs();
    void clientReference_data();
    void clientReference();
    void sameEntryIsOneElement();
    void workerTakesLaterPicturesAfterItEnded();
    void clearRemovesTheRunsThumbnails();
    void leastRecentlyUsedGoBeyondTheLimit();

private:
    // Holds the files of all test functions and is removed with the test object.
    QTemporaryDir temp;
    // The current test function's own folder below temp, set by init().
    QString folder;
};

void HtmlElementTest::init()
{
    // Qt Test calls init() before every data row, and the rows of one function share its name. The
    // folder is therefore emptied each time, or a row would see the files of the row before.
    folder = temp.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction());
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
}

void HtmlElementTest::cell_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<QByteArray>("picture"); // the img src, empty for none

    // Pictures under 20000 bytes are their own picture; from 20000 on they wait for a thumbnail.
    QTest::newRow("small jpg") << "photo.JPG" << false << 19999 << QByteArray("/pics/photo.JPG")
                               << QByteArray("/pics/photo.JPG");
    // One byte more than the row above switches the cell from the picture itself to the
    // placeholder.
    QTest::newRow("large jpg") << "photo.JPG" << false << 20000 << QByteArray("/pics/photo.JPG")
                               << QByteArray("/_i/image.png");
    QTest::newRow("small png") << "p.png" << false << 100 << QByteArray("/pics/p.png") << QByteArray("/pics/p.png");
    QTest::newRow("large png") << "P.Png" << false << 50000 << QByteArray("/pics/P.Png") << QByteArray("/_i/image.png");
    // Only jpg and png count as pictures, in either case; jpeg is not among them and has no type
    // icon either.
    QTest::newRow("jpeg is no jpg") << "photo.jpeg" << false << 50000 << QByteArray("/pics/photo.jpeg") << QByteArray();
    QTest::newRow("no extension") << "README" << false << 10 << QByteArray("/pics/README") << QByteArray();
    QTest::newRow("leading dot only") << ".profile" << false << 10 << QByteArray("/pics/.profile") << QByteArray();
    QTest::newRow("unknown extension") << "data.bin" << false << 10 << QByteArray("/pics/data.bin") << QByteArray();
    QTest::newRow("music upper case") << "song.MP3" << false << 10 << QByteArray("/pics/song.MP3")
                                      << QByteArray("/_i/music.png");
    QTest::newRow("last extension counts") << "archive.tar.gz" << false << 10 << QByteArray("/pics/archive.tar.gz")
                                           << QByteArray("/_i/folder_tar.png");
    QTest::newRow("html") << "index.html" << false << 10 << QByteArray("/pics/index.html") << QByteArray("/_i/html.png");
    QTest::newRow("pdf") << "x.pdf" << false << 10 << QByteArray("/pics/x.pdf") << QByteArray("/_i/doc.png");
    QTest::newRow("m4a") << "x.m4a" << false << 10 << QByteArray("/pics/x.m4a") << QByteArray("/_i/media.png");
    QTest::newRow("xls") << "x.xls" << false << 10 << QByteArray("/pics/x.xls") << QByteArray("/_i/sheet.png");
    QTest::newRow("sh") << "run.sh" << false << 10 << QByteArray("/pics/run.sh") << QByteArray("/_i/application.png");
    // The hash must be percent-encoded in the link, where it would otherwise begin a fragment. The
    // shown name keeps it.
    QTest::newRow("txt with hash") << "a#b.txt" << false << 10 << QByteArray("/pics/a%23b.txt") << QByteArray("/_i/txt.png");
    QTest::newRow("markup in name") << "x<&y\".txt" << false << 10 << QByteArray("/pics/x%3C%26y%22.txt")
                                    << QByteArray("/_i/txt.png");
    QTest::newRow("utf-8 name") << QString::fromUtf8("é k.txt") << false << 10 << QByteArray("/pics/%C3%A9%20k.txt")
                                << QByteArray("/_i/txt.png");
    QTest::newRow("utf-8 name, upper-case suffix") << QString::fromUtf8("résumé.PDF") << false << 10
                                                   << QByteArray("/pics/r%C3%A9sum%C3%A9.PDF") << QByteArray("/_i/doc.png");
    // Lower-cased, U+0130 becomes "i" and a combining dot: no "avi".
    QTest::newRow("suffix beyond ASCII") << QString::fromUtf8("clip.AV\u0130") << false << 10
                                         << QByteArray("/pics/clip.AV%C4%B0") << QByteArray();
    QTest::newRow("folder") << "Music" << true << 0 << QByteArray("/pics/Music") << QByteArray();
    // A folder's name is looked up by extension like a file's, so this cell carries two images:
    // the type icon before the name and the folder icon after it.
    QTest::newRow("folder with extension") << "clips.avi" << true << 0 << QByteArray("/pics/clips.avi")
                                           << QByteArray("/_i/media.png");
}

void HtmlElementTest::cell()
{
    QFETCH(QString, name);
    QFETCH(bool, dir);
    QFETCH(int, size);
    QFETCH(QByteArray, link);
    QFETCH(QByteArray, picture);
    const QString path = folder + QLatin1Char('/') + name;
    if (dir)
        QVERIFY(QDir().mkpath(path));
    else
        QVERIFY(TestSupport::writeFile(path, QByteArray(size, 'x')));
    const QFileInfo entry(path);
    // HTML escaping serves the visible name and the checkbox value. The link needs
    // percent-encoding instead, so it comes from the data row.
    const QByteArray escaped = name.toHtmlEscaped().toUtf8();

    for (const bool checkBox : {false, true}) {
        QByteArray expected = cellStart;
        if (checkBox)
            expected += "<input type=\"checkbox\" name=\"" + QByteArray(dir ? "d" : "f") + "\" value=\"" + escaped + "\"> ";
        expected += "<a href=\"" + link + "\">";
        if (!picture.isEmpty())
            expected += "<img src=\"" + picture + imgEnd;
        expected += "<br>" + escaped + "<br>";
        if (dir)
            expected += folderImg;
        else
            expected += "</a>" + expectedSize(size) + "<br>" + dateText(entry);
        expected += "</td>";

        // Made without a Thumbnails manager, so no worker can pick it up and a large picture
        // reliably stays at the placeholder.
        Thumbnail element(entry);
        // The text already there shows that toHTML() appends to the page and does not replace it.
        QByteArray page = "before";
        QString linkBase = QStringLiteral("/pics/");
        element.toHTML(&page, linkBase, checkBox);
        QCOMPARE(page, "before" + expected);
        // Only a large picture has something to wait for; all other entries are ready from the
        // start.
        QCOMPARE(element.isReady(), picture != "/_i/image.png");

        // A listing page writes the cell of an entry that is no picture without an element.
        const EntryCell::Entry seen = EntryCell::entryOf(entry);
        // The two overloads, one for the entry record and one for the bare name, must agree, or
        // the listing would choose the wrong way to write the cell.
        QCOMPARE(Thumbnail::isPicture(seen), Thumbnail::isPicture(name));
        if (Thumbnail::isPicture(name))
            continue;
        QByteArray listed = "before";
        EntryCell::DateTexts dates;
        // Must give the same bytes as the element did, so that a page looks alike whichever way a
        // cell was written.
        Thumbnail::iconCell(&listed, "/pics/", seen, checkBox, &dates);
        QCOMPARE(listed, "before" + expected);
    }
}

void HtmlElementTest::sizeText_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << qint64(0) << QByteArray("0Byte");
    QTest::newRow("1023") << qint64(1023) << QByteArray("1023Byte");
    // A unit is left only when the size is greater than 1024 of it, so the exact powers keep the
    // smaller unit.
    QTest::newRow("1024 is still bytes") << qint64(1024) << QByteArray("1024Byte");
    QTest::newRow("1025") << qint64(1025) << QByteArray("1KB");
    QTest::newRow("fractions dropped") << qint64(2047) << QByteArray("1KB");
    QTest::newRow("1048576 is still KB") << qint64(1048576) << QByteArray("1024KB");
    // 5000000 / 1048576 is about 4.77, and the fraction is dropped.
    QTest::newRow("5000000") << qint64(5000000) << QByteArray("4MB");
    QTest::newRow("1073741824 is still MB") << qint64(1073741824) << QByteArray("1024MB");
    QTest::newRow("1073741825") << qint64(1073741825) << QByteArray("1GB");
    // GB is the largest unit, so the number just grows. The leading qint64 makes the whole product
    // 64 bits wide; 1073741824 * 1024 in int would overflow.
    QTest::newRow("beyond 32 bits") << qint64(5) * 1073741824 * 1024 << QByteArray("5120GB");
}

void HtmlElementTest::sizeText()
{
    QFETCH(qint64, size);
    QFETCH(QByteArray, text);
    QByteArray out = "x";
    addSize(&out, size);
    QCOMPARE(out, "x" + text);
}

void HtmlElementTest::thumbnail_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("thumbnail"); // invalid: no thumbnail, the placeholder stays
    QTest::addColumn<QByteArray>("format");

    // A JPEG is fitted into 124 x 124 with its shape kept: 600 * 124 / 800 = 93. In the portrait
    // row the height is the longer side, so the width becomes 300 * 124 / 600 = 62.
    QTest::newRow("landscape jpg") << "photo.jpg" << noisyJpeg(800, 600) << QSize(124, 93) << QByteArray("jpeg");
    QTest::newRow("portrait JPG") << "tall.JPG" << noisyJpeg(300, 600) << QSize(62, 124) << QByteArray("jpeg");
    QTest::newRow("small jpg is enlarged") << "tiny.jpg" << noisyJpeg(100, 100) + QByteArray(20000, '\0') << QSize(124, 124)
                                           << QByteArray("jpeg");
    // A PNG is scaled by its width alone, so the height may pass 124: 400 * 124 / 200 = 248.
    QTest::newRow("png to width 124") << "shot.png" << noisyPng(200, 400) << QSize(124, 248) << QByteArray("png");
    QTest::newRow("broken jpg") << "broken.jpg" << QByteArray(30000, 'j') << QSize() << QByteArray();
    // Cut to exactly the threshold, the file still counts as large. The header survives the cut,
    // so the thumbnail has the full picture's proportions.
    QTest::newRow("truncated jpg") << "cut.jpg" << noisyJpeg(800, 600).left(20000) << QSize(124, 93)
                                   << QByteArray("jpeg");
    QTest::newRow("broken png") << "broken.png" << QByteArray(30000, 'p') << QSize() << QByteArray();
    // Decoded whole, it would take more memory than the device has.
    QTest::newRow("png claiming 12000x12000") << "bomb.png" << claimingPng(12000) << QSize() << QByteArray();
}

void HtmlElementTest::thumbnail()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(QSize, thumbnail);
    QFETCH(QByteArray, format);
    // A smaller file would be its own picture and ready at once, and the check for a pending
    // element below would fail.
    QVERIFY(data.size() >= 20000);
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(TestSupport::writeFile(path, data));
    const QFileInfo entry(path);
    const QStringList before = thumbnailFiles();

    Thumbnails manager;
    Thumbnail *element;
    {
        // Listing and checking happen under one lock, so the worker cannot finish in between. The
        // lock must be gone again before becomesReady() takes it.
        std::unique_lock<std::mutex> locked(manager.lock);
        element = manager.toHTML(&entry);
        QVERIFY(!element->isReady());
    }
    QVERIFY(becomesReady(manager, element));

    // Throughout these tests getTempFile() is called without holding manager.lock.
    const QString file = manager.getTempFile(path);
    QByteArray cell;
    {
        std::unique_lock<std::mutex> locked(manager.lock);
        QString linkBase = QStringLiteral("/");
        element->toHTML(&cell, linkBase, false);
    }
    // After a failure there must be no registered file, no leftover in the thumbnail folder, and a
    // cell that still shows the placeholder.
    if (!thumbnail.isValid()) {
        QVERIFY(file.isEmpty());
        QCOMPARE(thumbnailFiles(), before);
        QVERIFY(cell.contains("<img src=\"/_i/image.png" + imgEnd));
        return;
    }
    QVERIFY(file.startsWith(thumbnailDir() + QLatin1Char('/') + name + QLatin1Char('.')));
    // The 1 is the slash and the 7 is the dot plus six more characters that tell apart thumbnails
    // of equal names.
    QCOMPARE(file.size(), thumbnailDir().size() + 1 + name.size() + 7);
    QImageReader reader(file);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), thumbnail);
    // Named by its place in the share: the device's path shows nowhere.
    QVERIFY(cell.contains("<img src=\"/_t/" + QUrl::toPercentEncoding(name, "/") + imgEnd));
    QVERIFY(!cell.contains(folder.toUtf8()));
}

void HtmlElementTest::declaredSizeBombs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");

    // Decoded at reduced size, these took a gigabyte (the progressive one keeps every coefficient
    // of the declared size) and a quarter of one (the eighth-size image of 65500 x 65500).
    QTest::newRow("progressive jpg declaring 24000x24000") << "bomb.jpg" << declaringJpeg(24000, 24000, true);
    QTest::newRow("baseline jpg declaring 65500x65500") << "wide.jpg" << declaringJpeg(65500, 65500, false);
    // Over the bound though far from the memory it would take: the bound holds for every picture.
    QTest::newRow("png declaring 8000x8000") << "bomb.png" << claimingPng(8000);
    // The reader goes by the content, so a PNG under a JPEG's name is measured all the same.
    QTest::newRow("png named jpg") << "disguised.jpg" << claimingPng(8000);
}

void HtmlElementTest::declaredSizeBombs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    // The upper bound proves the files are small, so any large growth in memory must come from the
    // size they declare.
    QVERIFY(data.size() >= 20000 && data.size() < 40000);
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(TestSupport::writeFile(path, data));
    const QFileInfo entry(path);

    Thumbnails manager;
    // Comes after the test data and the manager are built, so that their memory does not count as
    // the worker's.
    QVERIFY(restartPeakMemory());
    const qint64 residentKb = statusKb("VmRSS");
    Thumbnail *element;
    {
        std::unique_lock<std::mutex> locked(manager.lock);
        element = manager.toHTML(&entry);
    }
    QVERIFY(becomesReady(manager, element));
    // Waits for the thread to end, so that the peak read next covers all of its work.
    QVERIFY(manager.wait(10000));
    const qint64 growthKb = statusKb("VmHWM") - residentKb;

    // The worker never held more than a small picture's worth, and the placeholder stays.
    QVERIFY2(growthKb < 48 * 1024, qPrintable(QStringLiteral("the worker took %1 kB").arg(growthKb)));
    QVERIFY(manager.getTempFile(path).isEmpty());
}

void HtmlElementTest::clientReference_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<QByteArray>("reference");

    QTest::newRow("no picture") << "README" << QByteArray("x") << false << QByteArray();
    QTest::newRow("type icon") << "a.txt" << QByteArray("x") << false << QByteArray();
    // The client gets the plain UTF-8 name behind the prefix, not the percent-encoded form that
    // the HTML cell uses.
    QTest::newRow("small picture") << QString::fromUtf8("ä b.jpg") << QByteArray(100, 'x') << false
                                   << QByteArray("/dir/ä b.jpg");
    // While the thumbnail is pending the reference is the bare "/_t/", and once it is made the
    // path follows.
    QTest::newRow("thumbnail to come") << "big.jpg" << noisyJpeg(800, 600) << false << QByteArray("/_t/");
    QTest::newRow("thumbnail made") << "big.jpg" << noisyJpeg(800, 600) << true << QByteArray("/_t/dir/big.jpg");
    QTest::newRow("thumbnail failed") << "bad.jpg" << QByteArray(30000, 'j') << true << QByteArray();
}

void HtmlElementTest::clientReference()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, data);
    QFETCH(bool, wait);
    QFETCH(QByteArray, reference);
    const QString path = folder + QLatin1Char('/') + name;
    QVERIFY(TestSupport::writeFile(path, data));
    const QFileInfo entry(path);

    Thumbnails manager;
    // Held from listing to toMC(), so the "to come" row cannot see a thumbnail finished early.
    // Declared after the manager, it is also released before the manager is destroyed.
    std::unique_lock<std::mutex> locked(manager.lock);
    Thumbnail *element = manager.toHTML(&entry);
    if (wait) {
        // becomesReady() locks the same mutex itself and would deadlock if it were still held
        // here.
        locked.unlock();
        QVERIFY(becomesReady(manager, element));
        locked.lock();
    }
    QByteArray out = "<";
    const QByteArray prefix = "/dir/";
    element->toMC(&out, prefix);
    QCOMPARE(out, "<" + reference);
}

void HtmlElementTest::sameEntryIsOneElement()
{
    const QString path = folder + QStringLiteral("/photo.jpg");
    QVERIFY(TestSupport::writeFile(path, noisyJpeg(640, 480)));
    // The link lies inside the folder it points to, which gives the photo a second path.
    QVERIFY(QFile::link(folder, folder + QStringLiteral("/via")));
    const QStringList before = thumbnailFiles();

    Thumbnails manager;
    Thumbnail *first;
    {
        std::unique_lock<std::mutex> locked(manager.lock);
        // This QFileInfo is gone after the block while the element lives on, so the manager must
        // not keep the pointer it is given.
        const QFileInfo entry(path);
        first = manager.toHTML(&entry);
    }
    QVERIFY(becomesReady(manager, first));
    const QString thumbnail = manager.getTempFile(path);
    QVERIFY(!thumbnail.isEmpty());

    // Listed again, through the same path and through a link to its folder: no new work.
    for (const QString &again : {path, folder + QStringLiteral("/via/photo.jpg"), folder + QStringLiteral("/./photo.jpg")}) {
        std::unique_lock<std::mutex> locked(manager.lock);
        const QFileInfo entry(again);
        // The same pointer shows that paths are compared after links and "." are resolved.
        QCOMPARE(manager.toHTML(&entry), first);
        QVERIFY(first->isReady());
    }
    QCOMPARE(manager.getTempFile(folder + QStringLiteral("/via/photo.jpg")), thumbnail);
    QCOMPARE(thumbnailFiles().size(), before.size() + 1);

    // The cell shows what the latest listing saw.
    QVERIFY(TestSupport::writeFile(path, QByteArray(5000000, 'x')));
    std::unique_lock<std::mutex> locked(manager.lock);
    const QFileInfo changed(path);
    QByteArray cell;
    QString linkBase = QStringLiteral("/");
    manager.toHTML(&changed)->toHTML(&cell, linkBase, false);
    QVERIFY2(cell.contains("</a>4MB<br>"), cell.constData());
}

void HtmlElementTest::workerTakesLaterPicturesAfterItEnded()
{
    Thumbnails manager;
    const QByteArray jpeg = noisyJpeg(400, 300);
    QVERIFY(manager.getTempFile(folder + QStringLiteral("/p0.jpg")).isEmpty());
    // Batches added while the worker runs, as it ends and after it has ended: all are made,
    // in the order of their listing.
    for (int batch = 0; batch < 3; ++batch) {
        QList<Thumbnail *> elements;
        for (int i = 0; i < 6; ++i) {
            const QString path = folder + QStringLiteral("/p%1_%2.jpg").arg(batch).arg(i);
            QVERIFY(TestSupport::writeFile(path, jpeg));
            // Locked for each picture and not for the batch, so the worker can start, run or run
            // dry between two listings.
            std::unique_lock<std::mutex> locked(manager.lock);
            const QFileInfo entry(path);
            elements.append(manager.toHTML(&entry));
        }
        for (const Thumbnail *element : qAsConst(elements))
            QVERIFY(becomesReady(manager, element));
        // Once the thread has ended, the next batch can only be made if listing starts it again.
        QVERIFY(manager.wait(10000));
    }
    // Three batches of six. The filter takes every name with a "p" in it, ".jpg" included, so the
    // count needs a folder without thumbnails from elsewhere.
    QCOMPARE(thumbnailFiles().filter(QStringLiteral("p")).size(), 18);
    QVERIFY(manager.getTempFile(folder + QStringLiteral("/never-listed.jpg")).isEmpty());
}

void HtmlElementTest::clearRemovesTheRunsThumbnails()
{
    const QStringList before = thumbnailFiles();
    Thumbnails manager;
    const QByteArray jpeg = noisyJpeg(800, 600);
    QList<QString> paths;
    for (int i = 0; i < 10; ++i) {
        paths.append(folder + QStringLiteral("/c%1.jpg").arg(i));
        QVERIFY(TestSupport::writeFile(paths.last(), jpeg));
        std::unique_lock<std::mutex> locked(manager.lock);
        const QFileInfo entry(paths.last());
        manager.toHTML(&entry);
    }
    // Cleared while the worker is busy: it stops after its current picture, nothing stays behind.
    QThread::msleep(20);
    // Called without the lock. Elements from before this call must not be used afterwards, so the
    // test lists the picture again to get a fresh one.
    manager.clear();
    QVERIFY(!manager.isRunning());
    QCOMPARE(thumbnailFiles(), before);
    for (const QString &path : qAsConst(paths))
        QVERIFY(manager.getTempFile(path).isEmpty());

    // The registry works again after clear().
    Thumbnail *element;
    {
        std::unique_lock<std::mutex> locked(manager.lock);
        const QFileInfo entry(paths.first());
        element = manager.toHTML(&entry);
    }
    QVERIFY(becomesReady(manager, element));
    QVERIFY(!manager.getTempFile(paths.first()).isEmpty());
}

void HtmlElementTest::leastRecentlyUsedGoBeyondTheLimit()
{
    // Small pictures are ready at once; a large one takes its thumbnail along when it goes.
    const QStringList before = thumbnailFiles();
    // The second argument is the limit: at most three elements stay registered.
    Thumbnails manager(nullptr, 3);
    // Lists a file and returns a QPointer, which turns null when the element is deleted. That lets
    // the test watch removals without touching freed memory.
    const auto look = [&](const QString &name) {
        const std::lock_guard<std::mutex> locked(manager.lock);
        const QFileInfo entry(folder + QLatin1Char('/') + name);
        return QPointer<Thumbnail>(manager.toHTML(&entry));
    };
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/large.jpg"), noisyJpeg(640, 480)));
    for (const char *name : {"a.jpg", "b.png", "c.jpg"})
        QVERIFY(TestSupport::writeFile(folder + QLatin1Char('/') + QLatin1String(name), QByteArray(100, 'x')));

    const QPointer<Thumbnail> large = look(QStringLiteral("large.jpg"));
    QVERIFY(becomesReady(manager, large));
    QVERIFY(!manager.getTempFile(folder + QStringLiteral("/large.jpg")).isEmpty());
    QCOMPARE(thumbnailFiles().size(), before.size() + 1);
    const QPointer<Thumbnail> a = look(QStringLiteral("a.jpg"));
    const QPointer<Thumbnail> b = look(QStringLiteral("b.png"));
    // The order, oldest first, goes from large, a, b to a, b, large.
    QCOMPARE(look(QStringLiteral("large.jpg")), large); // used again: a is now the oldest

    const QPointer<Thumbnail> c = look(QStringLiteral("c.jpg"));
    // No event loop runs in this test, so the element must be deleted directly; a deferred
    // deletion would still leave the pointer set here.
    QVERIFY(!a);
    QVERIFY(large && b && c);
    // Now b, c, large. Listing a pushes out b, listing b pushes out c, and large is then the
    // oldest, so listing c removes it.
    QCOMPARE(look(QStringLiteral("large.jpg")), large);
    look(QStringLiteral("a.jpg"));
    QVERIFY(!b);
    look(QStringLiteral("b.png"));
    QVERIFY(!c);
    look(QStringLiteral("c.jpg"));
    QVERIFY(!large);
    QVERIFY(manager.getTempFile(folder + QStringLiteral("/large.jpg")).isEmpty());
    // The thumbnail file has to go together with its element, or the folder would grow despite the
    // limit.
    QCOMPARE(thumbnailFiles(), before);
}

// Runs with a QCoreApplication, so no display is needed; QImage works without one. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(HtmlElementTest)
#include "tst_thumbnails.moc"
