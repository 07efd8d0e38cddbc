// SPDX-License-Identifier: GPL-3.0-or-later
#include "browsershare.h"
#include "pagetext.h"

#include "testsupport.h"
#include "config/configuration.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <utime.h>

#include <memory>

// The profile settings that change a page. The data rows fill them by position, so swapping two
// fields would change the meaning of those rows without any error from the compiler.
struct Switches
{
    bool thumbnails;
    bool deleting;
    bool upload;
    // When false, folders are left out of the listing and only files are shown.
    bool folders;
};
// Lets the struct be the type of a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(Switches)

namespace {

// The small fixture of the whole-page cases: names that need encoding and escaping, folders with
// and without an extension, pictures and type icons.
bool makePageFixture(const QString &share)
{
    // A name ending in a slash makes a folder. Files made without a size have 10 bytes, which
    // wholePage() expects as 10Byte; 1025 bytes are one past the edge to 1KB. The chain stops at
    // the first failure.
    return makeFiles(share, {"Music/Rock/", "clips.avi/", "empty/", "README"})
        && makeFiles(share, {"Music/Rock/a b.txt"}) && makeFiles(share, {"Music/Rock/photo.jpg"}, 100)
        && makeFiles(share, {"a#b.txt"}, 1025) && makeFiles(share, {"song.MP3"}, 2000)
        && makeFiles(share, {"x<&y\".txt"}, 0);
}

// What differs from cell to cell, written out by hand so that encoding is not checked against
// itself. The date is missing because it is taken from the file.
struct Entry
{
    const char *name;
    const char *href;
    const char *picture; // the img src in picture view
    // Empty for a folder, which has no size in its cell.
    const char *size;
};

QByteArray cellsFor(const QString &folder, const QList<Entry> &entries, const Switches &s)
{
    QByteArray cells;
    for (const Entry &e : entries) {
        // Reads the date from disk, so the entry must exist by now. A folder path that ends in a
        // slash gives a double slash here, which does no harm.
        const QFileInfo info(folder + QLatin1Char('/') + QString::fromUtf8(e.name));
        cells += s.thumbnails ? PageText::pictureCell(info, e.href, e.picture, e.size, s.deleting)
                              : PageText::textCell(info, e.href, e.size, s.deleting);
    }
    return cells;
}

// The names of the page's cells in order.
QStringList cellNames(const QByteArray &page)
{
    // Matches both views: the check box, the image and the line break before the name are
    // optional. The captured name is still HTML-escaped, so the callers use names without special
    // characters.
    static const QRegularExpression name(QStringLiteral(
        "<td align=\"center\" width=\"200\">(?:<input[^>]*> )?<a href=\"[^\"]*\">(?:<img[^>]*>)?(?:<br>)?([^<]*)<br>"));
    QStringList names;
    auto it = name.globalMatch(QString::fromUtf8(page));
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names;
}

void setTime(const QString &path, const QDateTime &time)
{
    // Sets access and modification time alike, in whole seconds. That is precise enough for the
    // sorting cases, whose times are at least a minute apart or meant to be equal.
    const utimbuf times{time_t(time.toSecsSinceEpoch()), time_t(time.toSecsSinceEpoch())};
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

// A folder of every kind of entry a page shows: names that need escaping and encoding, hidden
// entries, folders, pictures with and without a thumbnail, sizes at each unit's edge (sparse
// files), and times before the epoch, beyond 2038 and within one second of each other.
bool makeByteFixture(const QString &share)
{
    struct Made
    {
        const char *name;
        qint64 size; // -1: a folder
        qint64 modified; // seconds since the epoch
        long nanoseconds;
    };
    // Nested files may come before their folders, because the loop below creates missing parents
    // itself. A folder that exists already is then no error.
    static const Made made[] = {
        {"Music/Rock/a b.txt", 10, 1700000000, 0},
        {"Music/Rock", -1, 1700000001, 0},
        {"Music", -1, 1700000002, 0},
        {"clips.avi", -1, 1600000000, 0},
        {".config", -1, 1500000000, 0},
        {"\u00fcn\u00ef c\u00f6d\u00e9", -1, 1400000000, 0},
        {".hidden", 5, 1300000000, 0},
        {"README", 0, 0, 0},
        {"before.txt", 3, -1, 500000000},
        {"x<&y\".txt", 1023, -86400 * 400, 0},
        {"a#b?c;d=e&f.txt", 1024, 2147483647, 0},
        {"100% 'quoted'.txt", 1025, 2147483648LL, 0},
        {"song.MP3", 1048576, 4102444800LL, 0},
        {"movie.mp4", 1048577, 1700000000, 999000000},
        {"big.zip", (1LL << 30) + 1, 1700000000, 1000000},
        {"huge.gz", 5LL << 30, 1700000000, 0},
        {"photo.jpg", 100, 1700000059, 0},
        {"Picture.PNG", 30000, 1700000060, 0},
        {"na\u00efve r\u00e9sum\u00e9.pdf", 4096, 1234567890, 0},
        {"tab\tand+plus.sh", 1, 1, 0},
        {"noext", 2047, 1699999999, 0},
        {"archive.tar.gz", 1073741824, 1000000000, 0},
        {"Z.TXT", 33, 1000000000, 0},
        {"\u65e5\u672c.html", 64, 946684800, 0},
    };
    // First pass: only content and sizes. A failed step returns false, which the caller checks
    // before it starts the server.
    for (const Made &m : made) {
        const QString path = share + QLatin1Char('/') + QString::fromUtf8(m.name);
        if (m.size < 0) {
            if (!QDir().mkpath(path))
                return false;
        } else {
            // At most 64 bytes are written and resize() sets the full length. The 5 GB file thus
            // takes hardly any disk space where the file system supports holes, yet reports its
            // size in full.
            QFile file(path);
            if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly)
                || file.write(QByteArray(int(qMin<qint64>(m.size, 64)), 'x')) < 0 || !file.resize(m.size))
                return false;
        }
    }
    // Times last: writing into a folder changes its time.
    for (const Made &m : made) {
        // The nanoseconds count forward from the second, even before the epoch: -1 with 500000000
        // is half a second before 1970, not one and a half.
        const timespec times[2] = {{time_t(m.modified), m.nanoseconds}, {time_t(m.modified), m.nanoseconds}};
        // The call with nanoseconds is needed for the entries that differ within a second. The
        // flag 0 follows links, and the path is encoded as the file system expects.
        if (::utimensat(AT_FDCWD, QFile::encodeName(share + QLatin1Char('/') + QString::fromUtf8(m.name)).constData(),
                        times, 0) != 0)
            return false;
    }
    return true;
}

// A share whose server formats dates in the C locale and in UTC, whatever the machine's settings.
// The test keeps its own: the other cases compare with dates in the test's locale.
std::unique_ptr<BrowserShare> shareInCUtc()
{
    const char *const names[] = {"LC_ALL", "TZ"};
    const char *const values[] = {"C.UTF-8", "UTC"};
    QByteArray kept[2];
    // qgetenv() gives an empty value both for an unset variable and for an empty one, so this
    // remembers which it was.
    bool set[2];
    for (int i = 0; i < 2; ++i) {
        set[i] = qEnvironmentVariableIsSet(names[i]);
        kept[i] = qgetenv(names[i]);
        qputenv(names[i], values[i]);
    }
    // The two variables hold only while this object is constructed. They are put back before the
    // caller runs start(), so the share must take over its environment here.
    auto share = std::make_unique<BrowserShare>();
    for (int i = 0; i < 2; ++i) {
        // A variable that was not set is removed again; setting it to an empty text would be a
        // different state for the locale and the time zone.
        if (set[i])
            qputenv(names[i], kept[i]);
        else
            qunsetenv(names[i]);
    }
    return share;
}

}

// The listing page of a shared folder as browsers receive it: the whole page byte for byte,
// sort order, paging, the page size, the one-shot message, and the requests it dispatches.
class ListingPageTest : public QObject
{
    Q_OBJECT
private slots:
    void wholePage_data();
    void wholePage();
    void pageBytesAsBefore_data();
    void pageBytesAsBefore();
    void largePage_data();
    void largePage();
    void sortOrder_data();
    void sortOrder();
    void nameOrder();
    void paging();
    void pageSize_data();
    void pageSize();
    void messageShowsOnce();
    void requestsBesideTheListing_data();
    void requestsBesideTheListing();
    void thumbnailsComeAfterAccepted();
};

void ListingPageTest::wholePage_data()
{
    QTest::addColumn<Switches>("switches");
    QTest::addColumn<QByteArray>("path");
    // The markup of the link one level up, empty where the page must not have one.
    QTest::addColumn<QByteArray>("parent");

    // The values stand for thumbnails, deleting, upload and folders, in that order.
    const Switches all{true, true, true, true};
    const Switches none{false, false, false, true};
    const Switches textDelete{false, true, false, true};
    QTest::newRow("root, pictures, delete, upload") << all << QByteArray("/") << QByteArray();
    QTest::newRow("root, text only") << none << QByteArray("/") << QByteArray();
    QTest::newRow("root, text with delete") << textDelete << QByteArray("/") << QByteArray();
    QTest::newRow("root, folders hidden") << Switches{false, false, true, false} << QByteArray("/") << QByteArray();
    QTest::newRow("two levels down, pictures") << all << QByteArray("/Music/Rock")
                                               << PageText::parentLink("/Music", "/Music/Rock");
    QTest::newRow("two levels down, text") << textDelete << QByteArray("/Music/Rock")
                                           << PageText::parentLink("/Music", "/Music/Rock");
    QTest::newRow("one level down") << none << QByteArray("/Music") << PageText::parentLink("/", "/Music");
    // The same folder as in the row above, asked for with a final slash: the page then has no link
    // to its parent.
    QTest::newRow("trailing slash, no parent link") << none << QByteArray("/Music/") << QByteArray();
    QTest::newRow("empty folder with delete") << all << QByteArray("/empty") << PageText::parentLink("/", "/empty");
}

void ListingPageTest::wholePage()
{
    QFETCH(Switches, switches);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, parent);
    BrowserShare share;
    QVERIFY(makePageFixture(share.share()));
    Configuration profile;
    // The switches go into the profile before start(), which passes that profile to the server.
    BrowserShare::setSwitches(profile, switches.thumbnails, switches.deleting, switches.upload, switches.folders);
    QVERIFY(share.start(profile));

    PageText::Listing expected;
    expected.thumbnails = switches.thumbnails;
    expected.deleteAllowed = switches.deleting;
    expected.uploadAllowed = switches.upload;
    expected.parent = parent;
    QList<Entry> entries;
    QString folder = share.share() + QString::fromUtf8(path);
    // The entries are listed in the order the page must have: folders first, then files, each by
    // character code. Upper case comes before lower, so Music stands before clips.avi and README
    // before a#b.txt.
    if (path == "/") {
        if (switches.folders)
            entries << Entry{"Music", "/Music", "", ""} << Entry{"clips.avi", "/clips.avi", "/_i/media.png", ""}
                    << Entry{"empty", "/empty", "", ""};
        entries << Entry{"README", "/README", "", "10Byte"} << Entry{"a#b.txt", "/a%23b.txt", "/_i/txt.png", "1KB"}
                << Entry{"song.MP3", "/song.MP3", "/_i/music.png", "1KB"}
                << Entry{"x<&y\".txt", "/x%3C%26y%22.txt", "/_i/txt.png", "0Byte"};
    } else if (path == "/Music/Rock") {
        entries << Entry{"a b.txt", "/Music/Rock/a%20b.txt", "/_i/txt.png", "10Byte"}
                << Entry{"photo.jpg", "/Music/Rock/photo.jpg", "/Music/Rock/photo.jpg", "100Byte"};
    } else if (path.startsWith("/Music")) {
        entries << Entry{"Rock", "/Music/Rock", "", ""};
    } else {
        expected.empty = true;
    }
    // One cell per call, since the expected page takes them as a list and has to arrange them in
    // rows.
    for (const Entry &e : qAsConst(entries)) {
        const QByteArray cell = cellsFor(folder, {e}, switches);
        expected.cells.append(cell);
    }

    // A plain get() is enough even with pictures on: photo.jpg has 100 bytes and is its own
    // picture, so no page here waits for a thumbnail.
    const Answer answer = share.get(path);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=UTF-8"));
    QCOMPARE(answer.body, PageText::listing(expected));
}

void ListingPageTest::pageBytesAsBefore_data()
{
    QTest::addColumn<Switches>("switches");
    QTest::addColumn<QByteArrayList>("posts"); // forms posted to the folder first
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QString>("fixture");

    const Switches all{true, true, true, true};
    // A page size of 1000 puts the whole fixture on one page, so each entry's bytes are compared.
    const QByteArray whole = "a=c&cv=1000";
    QTest::newRow("pictures, delete, upload, by name") << all << QByteArrayList{whole} << QByteArray("/")
                                                       << "pictures-by-name.html";
    // The forms are posted in this order, first the page size and then the sorting; both stay in
    // the session for the page that is fetched afterwards.
    QTest::newRow("text, by size") << Switches{false, false, false, true} << QByteArrayList{whole, "a=s"}
                                   << QByteArray("/") << "text-by-size.html";
    QTest::newRow("text with delete, by time") << Switches{false, true, false, true} << QByteArrayList{whole, "a=t"}
                                               << QByteArray("/") << "text-delete-by-time.html";
    // Page numbers start at 0, so p=1 is the second page. With folders hidden the root has well
    // over fourteen files, which fills that page with seven of them.
    QTest::newRow("pictures, folders hidden, second page")
        << Switches{true, false, false, false} << QByteArrayList{"a=c&cv=7"} << QByteArray("/?a=p&p=1")
        << "pictures-second-page.html";
    QTest::newRow("pictures below the root") << all << QByteArrayList{} << QByteArray("/Music/Rock")
                                             << "pictures-below-root.html";
}

// The pages of a varied folder are the bytes browsers received before the page building was
// made faster: the fixtures were written by that earlier build.
void ListingPageTest::pageBytesAsBefore()
{
    QFETCH(Switches, switches);
    QFETCH(QByteArrayList, posts);
    QFETCH(QByteArray, target);
    QFETCH(QString, fixture);
    // The reference files contain dates, so locale and time zone have to be the same on any
    // machine.
    const std::unique_ptr<BrowserShare> pinned = shareInCUtc();
    BrowserShare &share = *pinned;
    QVERIFY(makeByteFixture(share.share()));
    Configuration profile;
    BrowserShare::setSwitches(profile, switches.thumbnails, switches.deleting, switches.upload, switches.folders);
    QVERIFY(share.start(profile));
    for (const QByteArray &form : qAsConst(posts))
        QCOMPARE(share.post("/", form).status.isEmpty(), false);

    // The large PNG is no picture Qt can read: once that is known, the page is complete.
    const Answer answer = share.getWhenReady(target);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    // QFINDTESTDATA searches the places where test data may lie and returns an empty path if there
    // is none. Checking that first tells a missing reference apart from a page that differs.
    const QString reference = QFINDTESTDATA("listing-pages/" + fixture);
    QVERIFY2(!reference.isEmpty(), qPrintable(fixture));
    QCOMPARE(answer.body, TestSupport::readFile(reference));
}

void ListingPageTest::largePage_data()
{
    QTest::addColumn<Switches>("switches");
    QTest::addColumn<QByteArray>("order"); // the sort form's value; the later a name, the newer its file
    QTest::newRow("text with delete") << Switches{false, true, false, true} << QByteArray("n");
    QTest::newRow("pictures") << Switches{true, false, false, true} << QByteArray("n");
    QTest::newRow("text, by time") << Switches{false, false, false, true} << QByteArray("t");
}

// A page of more entries than one thread makes: every cell in its place, none lost or doubled.
void ListingPageTest::largePage()
{
    QFETCH(Switches, switches);
    QFETCH(QByteArray, order);
    BrowserShare share;
    constexpr int files = 1300;
    // A day in the past, so that no file time lies in the future while the test runs.
    const QDateTime newest = QDateTime::currentDateTime().addDays(-1);
    QStringList names;
    for (int i = 0; i < files; ++i) {
        // One file in ten is a picture, so in picture view both kinds of cell are mixed throughout
        // the page.
        const QString suffix = i % 10 == 0 ? QStringLiteral(".jpg") : QStringLiteral(".txt");
        // Four digits with leading zeros make the order of names the order of numbers; without
        // them f10 would come before f2.
        names.append(QStringLiteral("f%1").arg(i, 4, 10, QLatin1Char('0')) + suffix);
        QVERIFY(makeFiles(share.share(), {names.last()}, i % 50));
        // The last file gets the newest time and each earlier one is a minute older, so f0000 lies
        // 1299 minutes back. Whole minutes also keep the order clear where dates are shown without
        // seconds.
        setTime(share.share() + QLatin1Char('/') + names.last(), newest.addSecs(-60 * (files - 1 - i)));
    }
    Configuration profile;
    BrowserShare::setSwitches(profile, switches.thumbnails, switches.deleting, false, true);
    QVERIFY(share.start(profile));

    PageText::Listing expected;
    expected.thumbnails = switches.thumbnails;
    expected.deleteAllowed = switches.deleting;
    // More than the 1300 files, so they all fall on one page. It must match the page size posted
    // at the end.
    expected.itemsPerPage = 2000;
    for (int k = 0; k < files; ++k) {
        // By time the newest comes first, so position 0 is file 1299 and position 1299 is file 0.
        // By name, position and number agree.
        const int i = order == "t" ? files - 1 - k : k;
        const QFileInfo entry(share.share() + QLatin1Char('/') + names.at(i));
        const QByteArray href = "/" + names.at(i).toUtf8();
        const QByteArray size = QByteArray::number(i % 50) + "Byte";
        // Small pictures are shown as they are.
        const QByteArray picture = i % 10 == 0 ? href : QByteArray("/_i/txt.png");
        expected.cells.append(switches.thumbnails ? PageText::pictureCell(entry, href, picture, size, switches.deleting)
                                                  : PageText::textCell(entry, href, size, switches.deleting));
    }
    expected.sortMode = order == "t" ? 1 : 0;
    // The order is posted first and its answer ignored, as that page still has the default length.
    // The next form sets the page size, and its answer shows both settings together.
    share.post("/", "a=" + order);
    QCOMPARE(share.post("/", "a=c&cv=2000").body, PageText::listing(expected));
}

void ListingPageTest::sortOrder_data()
{
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("order");

    // Folders first; names in case-sensitive order; the newest and the largest first; ties by name.
    QTest::newRow("name") << QByteArray("n") << 0 << QStringList{"B", "a", "D", "c", "e", "f"};
    // D and f have the same time and are ordered by name, then come e and c. Folders follow their
    // own times, and a is a day newer than B.
    QTest::newRow("time") << QByteArray("t") << 1 << QStringList{"a", "B", "D", "f", "e", "c"};
    // c has 300 bytes, e and f have 200 each and are ordered by name, and D has 100. Folders have
    // no size to compare and stay in name order.
    QTest::newRow("size") << QByteArray("s") << 2 << QStringList{"B", "a", "c", "e", "f", "D"};
}

void ListingPageTest::sortOrder()
{
    QFETCH(QByteArray, action);
    QFETCH(int, mode);
    QFETCH(QStringList, order);
    BrowserShare share;
    const QString s = share.share();
    QVERIFY(makeFiles(s, {"B/", "a/"}));
    QVERIFY(makeFiles(s, {"c"}, 300));
    QVERIFY(makeFiles(s, {"D"}, 100));
    QVERIFY(makeFiles(s, {"e", "f"}, 200));
    // All times are counted from ten days ago, so even the latest of them is in the past.
    const QDateTime base = QDateTime::currentDateTime().addDays(-10);
    setTime(s + "/c", base);
    setTime(s + "/e", base.addDays(1));
    setTime(s + "/D", base.addDays(2));
    setTime(s + "/f", base.addDays(2));
    setTime(s + "/B", base);
    setTime(s + "/a", base.addDays(1));
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, false);
    QVERIFY(share.start(profile));

    // The order is chosen once and holds for the session's later pages.
    const Answer chosen = share.post("/", "a=" + action);
    QCOMPARE(cellNames(chosen.body), order);
    const Answer later = share.get("/");
    QCOMPARE(cellNames(later.body), order);
    // The form must also mark the order in use, not only apply it.
    QVERIFY(later.body.contains(PageText::sortForm(mode)));

    // A browser without the cookie starts in name order.
    share.forgetSession();
    // With the cookie gone the server cannot find the earlier session, so the same address now
    // gives the default order.
    const Answer fresh = share.get("/");
    // The extra parentheses keep the commas of the list from being read as separate arguments of
    // the macro.
    QCOMPARE(cellNames(fresh.body), (QStringList{"B", "a", "D", "c", "e", "f"}));
    QVERIFY(fresh.body.contains(PageText::sortForm(0)));
}

// Names in the order of their UTF-16 code units: long ones alike in their first sixteen
// characters, one the start of another, and beyond ASCII, where U+FF01 comes after a character
// outside the basic plane.
void ListingPageTest::nameOrder()
{
    BrowserShare share;
    // U+1F600 is stored as the pair D83D DE00. D83D is less than FF01, so it comes first here,
    // although its code point is the larger. Likewise "abé" follows the long names, because é is
    // greater than c at the third place.
    const QStringList order{"Z",
                            "abc",
                            "abcd",
                            "abcdefghijklmnop",
                            "abcdefghijklmnopq",
                            "abcdefghijklmnoq",
                            QStringLiteral("ab\u00e9"),
                            QStringLiteral("\u00e9"),
                            QStringLiteral("\U0001F600"),
                            QStringLiteral("\uFF01")};
    QStringList made = order;
    // Created in reverse, so a listing that merely kept the order of creation would fail.
    std::reverse(made.begin(), made.end());
    QVERIFY(makeFiles(share.share(), made));
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, false);
    QVERIFY(share.start(profile));
    QCOMPARE(cellNames(share.get("/").body), order);
}

void ListingPageTest::paging()
{
    BrowserShare share;
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
    QVERIFY(makeFiles(share.share(), names));
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, false);
    QVERIFY(share.start(profile));

    // 25 entries at 24 a page: a bold 1 and a link to the second page.
    const Answer first = share.get("/");
    // Links count pages from 0 while the text counts from 1, so the link shown as 2 asks for p=1.
    // The current page is bold and not a link.
    QVERIFY(first.body.endsWith(PageText::bottomBar(24, "<td>Pages: <b>1</b> <a href=\"?a=p&p=1\">2</a> </td>")));
    QCOMPARE(cellNames(first.body), names.mid(0, 24));
    // 24 cells at three to a row make eight rows, and the bars above and below add one each.
    QCOMPARE(first.body.count("<tr>"), 2 + 8); // the two bars and eight full rows

    // The second page: one row of one cell.
    const Answer second = share.get("/?a=p&p=1");
    QCOMPARE(cellNames(second.body), QStringList{"f24"});
    // A short last row is closed right after its only cell, with no empty cells to fill it up.
    QVERIFY(second.body.contains("<table border=\"1\" frame=\"border\"><tr>" + PageText::textCell(QFileInfo(share.share() + "/f24"), "/f24", "10Byte", false) + "</tr></table>"));
    QVERIFY(second.body.endsWith(PageText::bottomBar(24, PageText::pageLinks(2, 1))));
    // No page is named in this request, so the answer shows that the number was stored by the one
    // before.
    QCOMPARE(cellNames(share.get("/").body), QStringList{"f24"}); // the page is the session's

    // Other queries of a GET change nothing.
    for (const QByteArray &query : {QByteArray("?a=up"), QByteArray("?p=0"), QByteArray("?a=n"), QByteArray("?a=c&cv=3")})
        QCOMPARE(share.get("/" + query).body, second.body);

    // A negative page shows the first page.
    QCOMPARE(cellNames(share.get("/?a=p&p=-3").body), names.mid(0, 24));

    // A stored page that lies beyond the end of the list, after files went: page 0, and stored so.
    QCOMPARE(cellNames(share.get("/?a=p&p=1").body), QStringList{"f24"});
    // Takes away f10 to f24 and leaves ten files, which fit on one page. The stored page 1 no
    // longer exists then.
    for (int i = 10; i < 25; ++i)
        QVERIFY(QFile::remove(share.share() + QLatin1Char('/') + names.at(i)));
    const Answer shrunk = share.get("/");
    QCOMPARE(cellNames(shrunk.body), names.mid(0, 10));
    // With a single page there are no page links at all.
    QVERIFY(!shrunk.body.contains("Pages: "));
    QVERIFY(makeFiles(share.share(), names.mid(10)));
    // If only the display had been corrected and page 1 were still stored, f24 would be shown now
    // that the files are back.
    QCOMPARE(cellNames(share.get("/").body), names.mid(0, 24));

    // A page index far beyond the list.
    QCOMPARE(cellNames(share.get("/?a=p&p=99").body), names.mid(0, 24));
}

void ListingPageTest::pageSize_data()
{
    QTest::addColumn<QByteArray>("cv");
    QTest::addColumn<int>("size");
    QTest::newRow("ten") << QByteArray("10") << 10;
    QTest::newRow("one") << QByteArray("1") << 1;
    // Values that are no positive number keep the page size that was set before.
    QTest::newRow("zero") << QByteArray("0") << 7;
    QTest::newRow("negative") << QByteArray("-4") << 7;
    QTest::newRow("text") << QByteArray("many") << 7;
    QTest::newRow("empty") << QByteArray("") << 7;
    // Too large for an int, so the conversion fails and the value is treated like text that is no
    // number.
    QTest::newRow("beyond int") << QByteArray("99999999999") << 7;
}

void ListingPageTest::pageSize()
{
    QFETCH(QByteArray, cv);
    QFETCH(int, size);
    BrowserShare share;
    QStringList names;
    for (int i = 0; i < 25; ++i)
        names.append(QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
    QVERIFY(makeFiles(share.share(), names));
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, false);
    QVERIFY(share.start(profile));

    // Sets a size other than the default of 24, so that keeping the old value can be told from
    // falling back to the default.
    QCOMPARE(cellNames(share.post("/", "a=c&cv=7").body).size(), 7);
    const Answer answer = share.post("/", "a=c&cv=" + cv);
    // Rounds up: a size of 10 gives 34 / 10 = 3 pages, a size of 7 gives 31 / 7 = 4, and a size of
    // 1 gives 25.
    const int pages = (25 + size - 1) / size;
    QCOMPARE(cellNames(answer.body), names.mid(0, size));
    QVERIFY(answer.body.endsWith(PageText::bottomBar(size, PageText::pageLinks(pages, 0))));
    // Rows of three, the last one holding what is left.
    QCOMPARE(answer.body.count("<tr>"), 2 + (size + 2) / 3);
    // A later request without the form still has the size, so it is kept in the session.
    QCOMPARE(cellNames(share.get("/").body).size(), size);
}

void ListingPageTest::messageShowsOnce()
{
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"a.txt"}));
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, false);
    QVERIFY(share.start(profile));
    const QFileInfo entry(share.share() + "/a.txt");
    PageText::Listing expected;
    expected.cells = {PageText::textCell(entry, "/a.txt", "10Byte", false)};

    // The posted value decodes to x<b>&" and must come back escaped. Put into the page as it is,
    // it would be taken as markup.
    expected.message = "Unknown request x&lt;b&gt;&amp;&quot;";
    QCOMPARE(share.post("/", "a=x%3Cb%3E%26%22").body, PageText::listing(expected));
    expected.message.clear();
    // The same page without the message, so the first answer has used it up.
    QCOMPARE(share.get("/").body, PageText::listing(expected));
    // The login form's value is no unknown request.
    QCOMPARE(share.post("/", "a=log&password=x").body, PageText::listing(expected));
}

void ListingPageTest::requestsBesideTheListing_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("status");
    // The prefix tells where the expected bytes are: "share:" for a file of the share, "img:" for
    // one of the program's own images.
    QTest::addColumn<QString>("file"); // the file whose bytes come back; empty for none

    QTest::newRow("download") << QByteArray("/a%23b.txt") << QByteArray("200 OK") << "share:a#b.txt";
    QTest::newRow("page image") << QByteArray("/_i/folder.png") << QByteArray("200 OK") << "img:folder.png";
    QTest::newRow("background") << QByteArray("/_i/sand-light.jpg") << QByteArray("200 OK") << "img:sand-light.jpg";
    QTest::newRow("site icon") << QByteArray("/favicon.ico") << QByteArray("200 OK") << "img:device.ico";
    QTest::newRow("missing") << QByteArray("/nothing.txt") << QByteArray("404 Not Found") << QString();
    // Dot segments never leave the image folder or the share.
    QTest::newRow("dots under /_i/") << QByteArray("/_i/../../outside/secret.txt") << QByteArray("404 Not Found")
                                     << QString();
    QTest::newRow("encoded dots under /_i/") << QByteArray("/_i/%2e%2e/%2E%2E/%2e%2e/outside/secret.txt")
                                             << QByteArray("404 Not Found") << QString();
    // The dots are resolved before the path is matched, so this is no longer a request for a page
    // image but for a file that lies in the share.
    QTest::newRow("dots to the share") << QByteArray("/_i/../a%23b.txt") << QByteArray("200 OK") << "share:a#b.txt";
    QTest::newRow("dots below the share") << QByteArray("/../../outside/secret.txt") << QByteArray("404 Not Found")
                                          << QString();
    // "/_t/" only names thumbnails of listed pictures.
    QTest::newRow("/_t/ of a file never listed") << QByteArray("/_t/OUTSIDE/secret.txt")
                                                 << QByteArray("404 Not Found") << QString();
    QTest::newRow("/_t/ with dots") << QByteArray("/_t/../../outside/secret.txt") << QByteArray("404 Not Found")
                                    << QString();
    QTest::newRow("/_t/ alone") << QByteArray("/_t/") << QByteArray("404 Not Found") << QString();
}

void ListingPageTest::requestsBesideTheListing()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, status);
    QFETCH(QString, file);
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"a#b.txt"}, 1500));
    // A recognisable text in a file that must not be reachable. Any answer that contains it shows
    // that a request got out of the share.
    QVERIFY(TestSupport::writeFile(share.outside() + "/secret.txt", "confidential content"));
    Configuration profile;
    BrowserShare::setSwitches(profile, true, true, true);
    QVERIFY(share.start(profile));

    // Slashes stay as they are, so the path has the same form as a real thumbnail link. Targets
    // without the word are left unchanged.
    target.replace("OUTSIDE", QUrl::toPercentEncoding(share.outside(), "/"));
    const Answer answer = share.get(target);
    QCOMPARE(answer.status, status);
    // Checked before the early return, so it covers the rows that expect an error page as well.
    QVERIFY(!answer.body.contains("confidential content"));
    if (file.isEmpty())
        return;
    // Cuts off the prefix, four characters for "img:" and six for "share:", and puts the matching
    // directory in front.
    const QString path = file.startsWith(QLatin1String("img:"))
        ? TestSupport::resDir() + QStringLiteral("img/") + file.mid(4)
        : share.share() + QLatin1Char('/') + file.mid(6);
    QFile expected(path);
    QVERIFY(expected.open(QIODevice::ReadOnly));
    QCOMPARE(answer.body, expected.readAll());
}

void ListingPageTest::thumbnailsComeAfterAccepted()
{
    BrowserShare share;
    const QString s = share.share();
    // A JPEG of 19999 bytes is shown as itself; from 20000 bytes on it gets a thumbnail.
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(QColor(30, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(photo.save(&buffer, "JPG"));
    QVERIFY(jpeg.size() < 19999);
    QVERIFY(makeFiles(s, {"small/", "large/", "broken/"}));
    QVERIFY(TestSupport::writeFile(s + "/small/photo.jpg", jpeg + QByteArray(19999 - jpeg.size(), '\0')));
    QVERIFY(TestSupport::writeFile(s + "/large/photo.jpg", jpeg + QByteArray(20000 - jpeg.size(), '\0')));
    QVERIFY(TestSupport::writeFile(s + "/broken/photo.jpg", QByteArray(30000, 'x')));
    Configuration profile;
    BrowserShare::setSwitches(profile, true, false, false);
    QVERIFY(share.start(profile));

    const auto onlyCell = [](const Answer &a) {
        const int start = a.body.indexOf("<td align=\"center\"");
        return a.body.mid(start, a.body.indexOf("</td>", start) + 5 - start);
    };
    const auto cell = [&](const char *folder, const QByteArray &picture) {
        const QFileInfo entry(s + "/" + folder + "/photo.jpg");
        return PageText::pictureCell(entry, "/" + QByteArray(folder) + "/photo.jpg", picture, "19KB", false);
    };

    const Answer small = share.get("/small");
    QCOMPARE(small.status, QByteArray("200 OK"));
    QCOMPARE(onlyCell(small), cell("small", "/small/photo.jpg"));
    QVERIFY(!small.body.contains(PageText::refresh));

    const Answer pending = share.get("/large");
    QCOMPARE(pending.status, QByteArray("202 Accepted"));
    QVERIFY(pending.body.startsWith("<html><head>" + PageText::refresh + "<title>Tarvolin</title></head>"));
    QCOMPARE(onlyCell(pending), cell("large", "/_i/image.png"));

    const Answer done = share.getWhenReady("/large");
    QCOMPARE(done.status, QByteArray("200 OK"));
    QVERIFY(!done.body.contains(PageText::refresh));
    const QByteArray thumbnailLink = "/_t/large/photo.jpg";
    QCOMPARE(onlyCell(done), cell("large", thumbnailLink));
    const Answer thumbnail = share.get(thumbnailLink);
    QCOMPARE(thumbnail.status, QByteArray("200 OK"));
    QCOMPARE(QImage::fromData(thumbnail.body).size(), QSize(124, 93));
    QCOMPARE(QDir(share.home() + "/.thumbnails").entryList(QDir::Files).size(), 1);

    // A picture that cannot be decoded ends with the placeholder on a page that is complete.
    const Answer failed = share.getWhenReady("/broken");
    QCOMPARE(failed.status, QByteArray("200 OK"));
    const QFileInfo broken(s + "/broken/photo.jpg");
    QCOMPARE(onlyCell(failed), PageText::pictureCell(broken, "/broken/photo.jpg", "/_i/image.png", "29KB", false));
    QCOMPARE(share.get("/_t/broken/photo.jpg").status, QByteArray("404 Not Found"));
    // The device's path of a picture with a thumbnail names nothing below the share.
    QCOMPARE(share.get("/_t" + QUrl::toPercentEncoding(s + "/large/photo.jpg", "/")).status, QByteArray("404 Not Found"));
    QCOMPARE(share.get("/broken").status, QByteArray("200 OK"));

    // The run's thumbnails go with the program.
    QCOMPARE(share.stop(), 0);
    QCOMPARE(QDir(share.home() + "/.thumbnails").entryList(QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(ListingPageTest)
#include "tst_listingpage.moc"
