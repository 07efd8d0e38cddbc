// SPDX-License-Identifier: GPL-3.0-or-later
#include "browsershare.h"
#include "pagetext.h"

#include "testsupport.h"
#include "config/configuration.h"

#include <QDir>
#include <QtTest>

namespace {

// Drives a running browser share with the requests its HTML forms send, and checks both the answer
// page and what is left on disk. Each test method runs once per row of its `_data` partner, with a
// BrowserShare and Configuration of its own, so no row sees another's files or session. A run
// makes the files, sets the profile's switches, starts the share and sends its form. Where a form
// could change files, the expected state is built from a listing taken before the request, so that
// listing has to come first. The page builders spell out the two form pages in full, while
// messageOf() and tree() reduce an answer and a folder to values that compare exactly.
const QByteArray checkScript =
    "<script type=\"text/javascript\">"
    "function checkVal(val, msg){if(val == ''){alert(msg);return false;}return true;}</script></head>";
const QByteArray backButton = "<input type=\"button\" value=\"Back\" onclick=\"javascript: history.go(-1);\"/>";

// The heading goes into the page as it stands, so a caller passes it already escaped, as in "Send
// file to /&lt;b&gt;&amp;". The check for an empty file field hangs on the button's click here,
// not on the form.
QByteArray uploadPage(bool thumbnails, const QByteArray &heading)
{
    return PageText::head + checkScript + PageText::bodyStart(thumbnails) + "<center><h2>" + heading + "</h2>"
        + "<form method=\"POST\" name=\"up\" enctype=\"multipart/form-data\">"
          "<table border=\"0\" cellspacing=\"5\"><tr><th align=\"right\">File:</th><td align=\"left\">"
          "<input type=\"file\" name=\"f\" size=\"40\"></td></tr></table>"
          "<input type=\"submit\" name=\"submit\" value=\"Send\" "
          "onclick=\"return checkVal(up.f.value, 'No selected file');\">&nbsp;&nbsp;&nbsp;"
        + backButton + "</form></center></body></html>";
}

// Differs from the upload page in two ways that matter: the check for an empty name runs on the
// form's submit, and a hidden field a=cfd names the action. The text field is called "f", which is
// why createFolder() sends the folder name under that key.
QByteArray createPage(bool thumbnails, const QByteArray &heading)
{
    return PageText::head + checkScript + PageText::bodyStart(thumbnails) + "<center><h2>" + heading + "</h2>"
        + "<form method=\"POST\" name=\"cf\" onsubmit=\"return checkVal(cf.f.value, 'No folder name')\">"
          "<table border=\"0\" cellspacing=\"5\"><tr><th align=\"right\">New folder name:</th><td align=\"left\">"
          "<input type=\"text\" name=\"f\" size=\"40\"></td></tr></table>"
          "<input type=\"submit\" name=\"submit\" value=\"Create\">&nbsp;&nbsp;&nbsp;"
          "<input type=\"hidden\" name=\"a\" value=\"cfd\">"
        + backButton + "</form></center></body></html>";
}

// The message of a page: what stands between the tool bar and the entries.
QByteArray messageOf(const Answer &answer)
{
    // The first "</tr></table>" closes the tool bar; the 13 is that text's own length, 5 for
    // "</tr>" and 8 for "</table>", so the message starts right behind it.
    const int start = answer.body.indexOf("</tr></table>") + 13;
    // The entries' table is the one with border 1. When it follows the tool bar directly the
    // length is 0 and the result is an empty QByteArray, which the tests read as "no message".
    return answer.body.mid(start, answer.body.indexOf("<table border=\"1\"") - start);
}

// Every file and folder below `folder`, as relative paths, sorted.
QStringList tree(const QString &folder)
{
    QStringList paths;
    // Hidden entries are asked for so that names such as .hidden take part in the comparison.
    // Without FollowSymlinks the iterator lists a link to a folder but does not walk into it.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Cuts off the folder and the slash behind it, so `folder` must not end in a slash itself:
        // with "/s/share", 8 characters long, "/s/share/old" loses 9 and becomes "old".
        const QString path = it.next().mid(folder.size() + 1);
        // The trailing slash tells a folder from a file of the same name. Expected lists have to
        // write folders the same way, such as "old/new/".
        paths.append(it.fileInfo().isDir() ? path + QLatin1Char('/') : path);
    }
    // QDirIterator promises no order, so two listings of the same folder are comparable only once
    // sorted.
    paths.sort();
    return paths;
}

}

// The upload page, the create-folder page, and the actions that change the share: create,
// delete and upload, each only as far as the profile allows.
class FormsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
    // table for the slot it is named after. Renaming one of a pair means renaming both.
    void formPages_data();
    void formPages();
    void createFolder_data();
    void createFolder();
    void deleteItems_data();
    void deleteItems();
    void upload_data();
    void upload();
    void profileForbids_data();
    void profileForbids();
    void linksNeverLeadAFormOut_data();
    void linksNeverLeadAFormOut();
};

void FormsTest::formPages_data()
{
    QTest::addColumn<bool>("thumbnails");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("action");
    QTest::addColumn<QByteArray>("page");

    // At the root the heading names no folder; below it, the folder's path follows.
    QTest::newRow("upload at the root") << false << QByteArray("/") << QByteArray("up")
                                        << uploadPage(false, "Send file");
    QTest::newRow("upload in a folder, pictures") << true << QByteArray("/Music") << QByteArray("up")
                                                  << uploadPage(true, "Send file to /Music");
    QTest::newRow("create at the root, pictures") << true << QByteArray("/") << QByteArray("cf")
                                                  << createPage(true, "Create new folder");
    QTest::newRow("create in a folder") << false << QByteArray("/Music") << QByteArray("cf")
                                        << createPage(false, "Create new folder in /Music");
    // "+" in the path shows as a blank; markup in it as text.
    QTest::newRow("create in a+b") << false << QByteArray("/a+b") << QByteArray("cf")
                                   << createPage(false, "Create new folder in /a b");
    // The target decodes to the folder "<b>&", which must reach the heading as text. A page that
    // left it unescaped would differ from the expected bytes.
    QTest::newRow("upload in a folder with markup") << false << QByteArray("/%3Cb%3E&") << QByteArray("up")
                                                    << uploadPage(false, "Send file to /&lt;b&gt;&amp;");
}

void FormsTest::formPages()
{
    QFETCH(bool, thumbnails);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, action);
    QFETCH(QByteArray, page);
    BrowserShare share;
    // Names ending in a slash become folders. These three are the folders the rows ask for, so a
    // new row with another target needs its folder added here.
    QVERIFY(makeFiles(share.share(), {"Music/", "a+b/", "<b>&/"}));
    Configuration profile;
    // The switches after the profile are thumbnails, deleting and upload, in that order. They are
    // plain bools, so swapping two of them would still compile.
    BrowserShare::setSwitches(profile, thumbnails, true, true);
    QVERIFY(share.start(profile));

    // The form pages are fetched by posting their action to the folder they are meant for: a=up
    // for upload, a=cf for creating a folder.
    const Answer answer = share.post(target, "a=" + action);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    QCOMPARE(answer.header("Content-Type"), QByteArray("text/html; charset=UTF-8"));
    QCOMPARE(answer.body, page);
}

void FormsTest::createFolder_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("name"); // as the browser sends the form value
    QTest::addColumn<QByteArray>("message");
    // Holds the paths that must be new afterwards, written as tree() writes them, with a slash at
    // the end of a folder.
    QTest::addColumn<QStringList>("created");

    QTest::newRow("blank as +") << QByteArray("/") << QByteArray("My+Photos") << QByteArray("New folder created")
                                << QStringList{"My Photos/"};
    QTest::newRow("plus as %2B") << QByteArray("/") << QByteArray("a%2Bb") << QByteArray("New folder created")
                                 << QStringList{"a+b/"};
    QTest::newRow("utf-8") << QByteArray("/") << QByteArray("%C3%A9t%C3%A9") << QByteArray("New folder created")
                           << QStringList{QString::fromUtf8("été/")};
    // An encoded slash separates levels: "a%2Fb" decodes to "a/b", and as "a" does not exist yet
    // both levels have to be made and listed.
    QTest::newRow("chain") << QByteArray("/") << QByteArray("a%2Fb") << QByteArray("New folder created")
                           << QStringList{"a/", "a/b/"};
    QTest::newRow("in a folder") << QByteArray("/old") << QByteArray("new") << QByteArray("New folder created")
                                 << QStringList{"old/new/"};
    QTest::newRow("exists") << QByteArray("/") << QByteArray("old")
                            << QByteArray("Folder create failed: Folder exists") << QStringList{};
    // A file in the way gives a different message from an existing folder, so the two cases need
    // rows of their own.
    QTest::newRow("a file of that name") << QByteArray("/") << QByteArray("file.txt")
                                         << QByteArray("Create new folder failed") << QStringList{};
    // Dot segments stay inside the share; the share itself is never "created".
    QTest::newRow("climbing out") << QByteArray("/") << QByteArray("..%2F..%2Fescaped")
                                  << QByteArray("New folder created") << QStringList{"escaped/"};
    // Seen from /old, ".." is the share itself. The expected answer is a plain listing with no
    // message at all, not even "Folder exists".
    QTest::newRow("the share itself") << QByteArray("/old") << QByteArray("..") << QByteArray() << QStringList{};
    QTest::newRow("the share by dots") << QByteArray("/") << QByteArray(".") << QByteArray() << QStringList{};
    QTest::newRow("the share by slashes") << QByteArray("/") << QByteArray("%2F%2F") << QByteArray() << QStringList{};
}

void FormsTest::createFolder()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, created);
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"old/", "file.txt"}));
    const QStringList before = tree(share.share());
    Configuration profile;
    BrowserShare::setSwitches(profile, false, true, true);
    QVERIFY(share.start(profile));

    // The name goes into the body as the row gives it. Encoding it here would turn "%2B" into
    // "%252B" and test another name.
    const Answer answer = share.post(target, "f=" + name + "&submit=Create&a=cfd");
    QCOMPARE(answer.status, QByteArray("200 OK"));
    QCOMPARE(messageOf(answer), message);
    // The new paths are appended and then sorted in, to match tree(): "file.txt", "old/" plus
    // "a/", "a/b/" becomes "a/", "a/b/", "file.txt", "old/".
    QStringList expected = before + created;
    expected.sort();
    QCOMPARE(tree(share.share()), expected);
    QVERIFY(tree(share.outside()).isEmpty());
    // Searches from the share's parent folder, which takes in the share as well. In the "climbing
    // out" row the one folder inside gives 1; a second one beside the share would give 2. In the
    // other rows both sides are 0.
    QVERIFY(tree(QFileInfo(share.share()).path()).filter(QStringLiteral("escaped")).size() == created.filter("escaped").size());
    // The answer to the form has used up the message, so the next listing of the same folder must
    // come without one.
    QCOMPARE(messageOf(share.get(target)), QByteArray());
}

void FormsTest::deleteItems_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("form");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("removed");

    // Eight paths vanish although the message says 7: the 4 files directly in album, the subfolder
    // and its 2 files make 7, and album/ is the one left out of the count.
    const QStringList album{"album/", "album/1.jpg", "album/2.jpg", "album/3.jpg", "album/.hidden",
                            "album/sub/", "album/sub/4.jpg", "album/sub/5.jpg"};
    // 4 files, one of them hidden, and a subfolder with 2: the folder itself is not counted.
    QTest::newRow("folder with a subfolder") << QByteArray("/") << QByteArray("a=del&d=album")
                                             << QByteArray("7 file removed. ") << album;
    // The 7 from album and 1 for top.txt. Repeated and mixed d and f fields add up to one count.
    QTest::newRow("a file and a folder") << QByteArray("/") << QByteArray("a=del&d=album&f=top.txt")
                                         << QByteArray("8 file removed. ") << album + QStringList{"top.txt"};
    QTest::newRow("two files") << QByteArray("/") << QByteArray("a=del&f=top.txt&f=a%2Bb.txt")
                               << QByteArray("2 file removed. ") << QStringList{"a+b.txt", "top.txt"};
    // A "+" in a form value is a blank. The folder adds only its p.jpg and the file adds itself,
    // which makes 2 for three vanished paths.
    QTest::newRow("names with blanks") << QByteArray("/") << QByteArray("a=del&d=My+Photos&f=x+y.txt")
                                       << QByteArray("2 file removed. ")
                                       << QStringList{"My Photos/", "My Photos/p.jpg", "x y.txt"};
    // A ticked folder counts its content, not itself.
    QTest::newRow("in a folder") << QByteArray("/album") << QByteArray("a=del&f=1.jpg&d=sub")
                                 << QByteArray("3 file removed. ")
                                 << QStringList{"album/1.jpg", "album/sub/", "album/sub/4.jpg", "album/sub/5.jpg"};
    QTest::newRow("nothing ticked") << QByteArray("/") << QByteArray("a=del") << QByteArray("0 file removed. ")
                                    << QStringList{};
    // A file that is not there is passed over without a failure text, unlike the folder that stays
    // further down.
    QTest::newRow("a missing file") << QByteArray("/") << QByteArray("a=del&f=gone.txt")
                                    << QByteArray("0 file removed. ") << QStringList{};
    // A folder that stays is named by its request path, never by where the share lies.
    QTest::newRow("a folder that stays") << QByteArray("/") << QByteArray("a=del&d=top.txt")
                                         << QByteArray(" delete /top.txt failed,0 file removed. ")
                                         << QStringList{};
    // Dot segments: never anything outside the share, never the share itself.
    QTest::newRow("file outside") << QByteArray("/") << QByteArray("a=del&f=..%2Foutside%2Fkeep.txt")
                                  << QByteArray("0 file removed. ") << QStringList{};
    // Climbs more steps than /album is deep, to show that the surplus ones do not lead out of the
    // share.
    QTest::newRow("folder outside") << QByteArray("/album") << QByteArray("a=del&d=..%2F..%2F..%2Foutside")
                                    << QByteArray("0 file removed. ") << QStringList{};
    QTest::newRow("the share by ..") << QByteArray("/album") << QByteArray("a=del&d=..")
                                     << QByteArray("0 file removed. ") << QStringList{};
    // Four spellings of the share itself in one form: a dot, an empty value, two slashes, and up
    // and dot from the root. Each must be skipped without a failure text.
    QTest::newRow("the share by .") << QByteArray("/") << QByteArray("a=del&d=.&d=&d=%2F%2F&d=..%2F.")
                                    << QByteArray("0 file removed. ") << QStringList{};
    // Dot segments are not refused as such: "/album" and "../top.txt" resolve to /top.txt, which
    // lies in the share and is deleted.
    QTest::newRow("a sibling inside") << QByteArray("/album") << QByteArray("a=del&f=..%2Ftop.txt")
                                      << QByteArray("1 file removed. ") << QStringList{"top.txt"};
}

void FormsTest::deleteItems()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, form);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, removed);
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"album/1.jpg", "album/2.jpg", "album/3.jpg", "album/.hidden", "album/sub/4.jpg",
                                      "album/sub/5.jpg", "top.txt", "a+b.txt", "x y.txt", "My Photos/p.jpg"}));
    // Gives the rows that aim outside something real to hit; without these files a delete that got
    // out would leave no trace.
    QVERIFY(makeFiles(share.outside(), {"keep.txt", "sub/keep.txt"}));
    const QStringList before = tree(share.share());
    const QStringList outsideBefore = tree(share.outside());
    Configuration profile;
    // Upload stays off, which shows that deleting depends on its own switch alone.
    BrowserShare::setSwitches(profile, false, true, false);
    QVERIFY(share.start(profile));

    const Answer answer = share.post(target, form);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    QCOMPARE(messageOf(answer), message);
    QStringList expected = before;
    // Taking paths out of a sorted list leaves it sorted, so no second sort is needed. removeOne()
    // ignores a path it does not find; a misspelt row therefore fails in the comparison below.
    for (const QString &r : qAsConst(removed))
        expected.removeOne(r);
    QCOMPARE(tree(share.share()), expected);
    QCOMPARE(tree(share.outside()), outsideBefore);
    // tree() lists only what lies below a folder, so whether the share's own folder survived needs
    // a check of its own.
    QVERIFY(QFileInfo(share.share()).isDir());
}

void FormsTest::upload_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("stored"); // empty: nothing new is stored

    QTest::newRow("into the root") << QByteArray("/") << QByteArray("new.bin") << QByteArray("File sent success.")
                                   << "new.bin";
    QTest::newRow("into a folder") << QByteArray("/sub") << QByteArray("new.bin")
                                   << QByteArray("File sent success.") << "sub/new.bin";
    // The upload page posts to its own URL, which may still carry a page link's query.
    QTest::newRow("after a page link") << QByteArray("/sub/?a=p&p=1") << QByteArray("new.bin")
                                       << QByteArray("File sent success.") << "sub/new.bin";
    // Four backslashes in the source are two in the string, so upload() receives
    // C:\\Users\\me\\x.jpg. Only the last part may become the stored name.
    QTest::newRow("a path from the client") << QByteArray("/") << QByteArray("C:\\\\Users\\\\me\\\\x.jpg")
                                            << QByteArray("File sent success.") << "x.jpg";
    QTest::newRow("name taken") << QByteArray("/") << QByteArray("old.bin")
                                << QByteArray("File send failed: File exists") << QString();
    QTest::newRow("no file chosen") << QByteArray("/") << QByteArray("")
                                    << QByteArray("File send failed: Unsupported browser or no file selected.")
                                    << QString();
    // The target is a file, not a folder, so there is nowhere to store the upload. old.bin must
    // come through unchanged, which upload() checks at its end.
    QTest::newRow("into a file") << QByteArray("/old.bin") << QByteArray("new.bin")
                                 << QByteArray("File send failed: Network read error.") << QString();
}

void FormsTest::upload()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, message);
    QFETCH(QString, stored);
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"sub/", "old.bin"}));
    const QStringList before = tree(share.share());
    Configuration profile;
    BrowserShare::setSwitches(profile, false, false, true);
    QVERIFY(share.start(profile));

    const QByteArray data = TestSupport::pattern(300000);
    const Answer answer = share.upload(target, fileName, data);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    QCOMPARE(messageOf(answer), message);
    QStringList expected = before;
    // `stored` is relative to the share, so it serves both as the path to open and as the entry
    // tree() should list. Reading the file back proves the whole content arrived, not just the
    // name.
    if (!stored.isEmpty()) {
        expected.append(stored);
        QFile file(share.share() + QLatin1Char('/') + stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }
    expected.sort();
    QCOMPARE(tree(share.share()), expected);
    QFile old(share.share() + "/old.bin");
    QVERIFY(old.open(QIODevice::ReadOnly));
    // makeFiles() fills a file with ten "x" unless told otherwise. In the "name taken" row this
    // shows that the refused upload did not overwrite the old content.
    QCOMPARE(old.readAll(), QByteArray(10, 'x'));
    // The listing after the upload shows the message once.
    QCOMPARE(messageOf(share.get(target)), QByteArray());
}

void FormsTest::profileForbids_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<QByteArray>("request");

    // Creating a folder falls under the upload switch. Each row turns off just the switch it is
    // about and leaves the other on, so a check of the wrong one would let the request through.
    QTest::newRow("create without upload") << false << true << QByteArray("a=cfd&f=new");
    // "upload" is a mark for the test method, not a form body: it selects share.upload() in place
    // of post().
    QTest::newRow("upload without upload") << false << true << QByteArray("upload");
    QTest::newRow("delete without delete") << true << false << QByteArray("a=del&f=a.txt&d=sub");
}

void FormsTest::profileForbids()
{
    QFETCH(bool, upload);
    QFETCH(bool, deleting);
    QFETCH(QByteArray, request);
    BrowserShare share;
    QVERIFY(makeFiles(share.share(), {"a.txt", "sub/b.txt"}));
    const QStringList before = tree(share.share());
    Configuration profile;
    BrowserShare::setSwitches(profile, false, deleting, upload);
    QVERIFY(share.start(profile));
    PageText::Listing expected;
    expected.deleteAllowed = deleting;
    expected.uploadAllowed = upload;
    // Folders come before files in a listing, and a folder's size is empty. The paths are those
    // from before the request, as nothing may have changed.
    expected.cells = {PageText::textCell(QFileInfo(share.share() + "/sub"), "/sub", "", deleting),
                      PageText::textCell(QFileInfo(share.share() + "/a.txt"), "/a.txt", "10Byte", deleting)};

    const Answer answer = request == "upload" ? share.upload("/", "new.txt", "data") : share.post("/", request);
    QCOMPARE(answer.status, QByteArray("200 OK"));
    // No message is set in `expected`, so a forbidden request has to be answered with the ordinary
    // listing, without a word about the refusal.
    QCOMPARE(answer.body, PageText::listing(expected));
    QCOMPARE(tree(share.share()), before);
    // What was refused leaves its body unread: the connection ends with the answer.
    if (!upload)
        QCOMPARE(answer.header("Connection"), QByteArray("close"));
}

void FormsTest::linksNeverLeadAFormOut_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("form");     // "upload NAME" sends a file of that name
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QStringList>("removed"); // entries of the share that go: only links

    // "todir" links to a folder outside the share holding x.txt and sub/y.txt, "tofile" to a file.
    QTest::newRow("upload into a linked folder") << QByteArray("/todir/") << QByteArray("upload new.bin")
                                                 << QByteArray("File send failed: Network read error.")
                                                 << QStringList();
    // The link's own name counts as taken, so the upload must not write through it into the file
    // it points to.
    QTest::newRow("upload onto a link") << QByteArray("/") << QByteArray("upload tofile")
                                        << QByteArray("File send failed: File exists") << QStringList();
    QTest::newRow("create through a link") << QByteArray("/") << QByteArray("a=cfd&f=todir%2Fnew")
                                           << QByteArray("Create new folder failed") << QStringList();
    QTest::newRow("create in a linked folder") << QByteArray("/todir") << QByteArray("a=cfd&f=new")
                                               << QByteArray("Create new folder failed") << QStringList();
    // The path itself stays inside the share, but one of its steps is a link. The file behind it
    // is treated like a missing one: 0 removed and no failure text.
    QTest::newRow("delete a file through a link") << QByteArray("/") << QByteArray("a=del&f=todir%2Fx.txt")
                                                  << QByteArray("0 file removed. ") << QStringList();
    QTest::newRow("delete a folder through a link") << QByteArray("/") << QByteArray("a=del&d=todir%2Fsub")
                                                    << QByteArray(" delete /todir/sub failed,0 file removed. ")
                                                    << QStringList();
    // Only the link goes, not the folder it points to. The count is 0 because a ticked folder does
    // not count itself, while the link to a file in the next row counts as 1.
    QTest::newRow("delete the linked folder") << QByteArray("/") << QByteArray("a=del&d=todir")
                                              << QByteArray("0 file removed. ") << QStringList{"todir"};
    QTest::newRow("delete the link to a file") << QByteArray("/") << QByteArray("a=del&f=tofile")
                                               << QByteArray("1 file removed. ") << QStringList{"tofile"};
}

void FormsTest::linksNeverLeadAFormOut()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, form);
    QFETCH(QByteArray, message);
    QFETCH(QStringList, removed);
    BrowserShare share;
    QVERIFY(makeFiles(share.outside(), {"folder/x.txt", "folder/sub/y.txt", "target.txt"}));
    // No makeFiles() call fills the share in this test, so its folder is made here; the links
    // below need it to exist.
    QVERIFY(QDir().mkpath(share.share()));
    // QFile::link() takes the existing target first and the name of the new link second.
    QVERIFY(QFile::link(share.outside() + "/folder", share.share() + "/todir"));
    QVERIFY(QFile::link(share.outside() + "/target.txt", share.share() + "/tofile"));
    const QStringList outsideBefore = tree(share.outside());
    // Not tree(), because that would write "todir/" for a link to a folder, while the rows name it
    // "todir". QDir::System keeps a link listed even if its target is gone, so a deleted target
    // cannot pass for a deleted link.
    QStringList expected = QDir(share.share()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &r : qAsConst(removed))
        expected.removeOne(r);
    Configuration profile;
    BrowserShare::setSwitches(profile, false, true, true);
    QVERIFY(share.start(profile));

    // "upload " is 7 characters long, so mid(7) leaves the file name: "upload new.bin" gives
    // "new.bin". Any other value is posted as a form body.
    const Answer answer = form.startsWith("upload ") ? share.upload(target, form.mid(7), "data")
                                                     : share.post(target, form);
    QCOMPARE(messageOf(answer), message);
    QCOMPARE(QDir(share.share()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), expected);
    QCOMPARE(tree(share.outside()), outsideBefore);
}

// The tests need an event loop but no display, which the guiless main provides. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(FormsTest)
#include "tst_forms.moc"
