// SPDX-License-Identifier: GPL-3.0-or-later
#include "davshare.h"

#include "config/configuration.h"
#include "server/locktable.h"
#include "server/webserver.h"

#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QThread>
#include <QtTest>

// Write locks as clients use them: request sequences as macOS Finder and Windows Explorer send
// them, and the ways a lock keeps other clients out, each answer checked and the files on disk
// after them.
class TestDavLocks : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sequencesAnswerAsClientsExpect_data();
    void sequencesAnswerAsClientsExpect();
    void locksEndWhenTheServerStops();
    void tableHoldsABoundedNumber();

private:
    DavShare share;
};

namespace {

// One request of a sequence. In headers, paths and bodies "{token}" stands for the Lock-Token
// of the last lock taken in the sequence, "{first}" for the first, and "{url}" for the server's URL.
struct Step
{
    QByteArray method;
    QByteArray path;
    QByteArrayList headers;
    // Null and empty differ: {} sends no body and no Content-Length, while "" sends a body of
    // length 0, as in the PUT that creates an empty file.
    QByteArray body;
    // Code and reason together, compared in full with what follows "HTTP/1.1 ".
    QByteArray status;
    QByteArrayList contains = {}; // texts the answer's head or body holds
    int waitMs = 0;               // waited before the request
};
using Steps = QVector<Step>;

// The same moment as in the PROPPATCH bodies and as the 1359709384 seconds of the X-OC-Mtime
// header, so one value checks all the ways of setting it.
const QDateTime stamp(QDate(2013, 2, 1), QTime(9, 3, 4), Qt::UTC);

// The scope becomes an element name and the owner goes in unescaped, so a caller can pass markup
// such as an href element or plain text.
QByteArray lockInfo(const char *scope, const QByteArray &owner)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:" + QByteArray(scope)
        + "/></D:lockscope><D:locktype><D:write/></D:locktype><D:owner>" + owner + "</D:owner></D:lockinfo>";
}

// What macOS Finder sends: its owner is a link to its maker's page.
const QByteArray finderLock = lockInfo("exclusive", "<D:href>http://www.apple.com/webdav_fs/</D:href>");
// What the Windows WebDAV redirector sends: the owner is the user's account.
const QByteArray explorerLock = "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:lockinfo xmlns:D=\"DAV:\">"
                                "<D:lockscope><D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype>"
                                "<D:owner><D:href>DESKTOP-7\\user</D:href></D:owner></D:lockinfo>";
// Three times and the attributes are set in one request, all in Microsoft's namespace. The last
// modified time is the one found again on disk by the `stamped` check.
const QByteArray explorerTimes =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><D:propertyupdate xmlns:D=\"DAV:\" xmlns:Z=\"urn:schemas-microsoft-com:\">"
    "<D:set><D:prop><Z:Win32CreationTime>Fri, 01 Feb 2013 09:03:04 GMT</Z:Win32CreationTime>"
    "<Z:Win32LastAccessTime>Fri, 01 Feb 2013 09:03:04 GMT</Z:Win32LastAccessTime>"
    "<Z:Win32LastModifiedTime>Fri, 01 Feb 2013 09:03:04 GMT</Z:Win32LastModifiedTime>"
    "<Z:Win32FileAttributes>00000020</Z:Win32FileAttributes></D:prop></D:set></D:propertyupdate>";
// Uses DAV: as the default namespace, without a prefix, and mixes a time with a foreign property
// to set and another to remove, so the server must go by namespace and not by the letter D.
const QByteArray davTime = "<?xml version=\"1.0\"?><propertyupdate xmlns=\"DAV:\" xmlns:x=\"urn:x\"><set><prop>"
                           "<getlastmodified>Fri, 01 Feb 2013 09:03:04 GMT</getlastmodified><x:colour>red</x:colour>"
                           "</prop></set><remove><prop><x:size/></prop></remove></propertyupdate>";
const QByteArray userAgent = "User-Agent: test";
// The placeholder is filled in when a step runs, so this one header serves each sequence with the
// token current at that point.
const QByteArray ifToken = "If: (<{token}>)";

}

// QTest keeps column values in QVariant, which needs the type declared. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Steps)

void TestDavLocks::initTestCase()
{
    Configuration open;
    open.uploadEnabled = 2;
    open.deleteEnabled = 2;
    QVERIFY(share.start(open));
}

// The rows run against one server and one folder that is not emptied between them, so each uses
// file names of its own. A new row must do the same, or leftover files and locks of an earlier one
// change its answers.
void TestDavLocks::sequencesAnswerAsClientsExpect_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QString>("file");      // checked after the sequence
    QTest::addColumn<QByteArray>("content"); // null: the file is gone
    QTest::addColumn<bool>("stamped");       // its modification time is `stamp`

    // An empty file is created first, then locked, then filled under the token. The LOCK without a
    // body refreshes the lock named in its If header instead of taking another, and the token
    // stays the same. The last PUT carries no token and shows that UNLOCK really freed the file.
    QTest::newRow("Finder saves a new file")
        << Steps{{"OPTIONS", "/", {}, {}, "200 OK", {"DAV: 1,2"}},
                 {"PROPFIND", "/notes.txt", {"Depth: 0"}, {}, "404 Not Found"},
                 {"PUT", "/notes.txt", {}, "", "201 Created"},
                 {"LOCK", "/notes.txt", {"Depth: 0", "Timeout: Second-600"}, finderLock, "200 Locked",
                  {"Lock-Token: <opaquelocktoken:", "<D:lockscope><D:exclusive/></D:lockscope>", "<D:depth>0</D:depth>",
                   "<D:timeout>Second-600</D:timeout>", "<D:owner><href xmlns=\"DAV:\">http://www.apple.com/webdav_fs/</href></D:owner>",
                   "<D:locktoken><D:href>{token}</D:href></D:locktoken>", "<D:lockroot><D:href>{url}/notes.txt</D:href>"}},
                 {"PUT", "/notes.txt", {ifToken}, "from the Finder", "201 Created"},
                 {"PROPFIND", "/notes.txt", {"Depth: 0"}, {}, "207 Multi-Status",
                  {"<lockdiscovery><activelock>", "<locktoken><href>{token}</href></locktoken>",
                   "<supportedlock><lockentry><lockscope><exclusive/></lockscope><locktype><write/></locktype></lockentry>"
                   "<lockentry><lockscope><shared/></lockscope>"}},
                 {"LOCK", "/notes.txt", {ifToken, "Timeout: Second-600"}, {}, "200 Locked", {"<D:locktoken><D:href>{token}"}},
                 {"UNLOCK", "/notes.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"PUT", "/notes.txt", {}, "free again", "201 Created"}}
        << "notes.txt" << QByteArray("free again") << false;

    // The LOCK has no Depth header, which means infinity. The PUT names the resource in front of
    // the token list, the other form an If header can take. The times are set after the content
    // because writing would change them, and the second UNLOCK gets 409 because the lock is
    // already gone.
    QTest::newRow("Explorer saves and sets the times")
        << Steps{{"OPTIONS", "/", {userAgent}, {}, "200 OK"},
                 {"PROPFIND", "/", {"Depth: 1"}, {}, "207 Multi-Status", {"<href>{url}/</href>"}},
                 {"PUT", "/report.doc", {}, "", "201 Created"},
                 {"LOCK", "/report.doc", {"Timeout: Second-3600"}, explorerLock, "200 Locked",
                  {"<D:depth>infinity</D:depth>", "<D:owner><href xmlns=\"DAV:\">DESKTOP-7\\user</href></D:owner>"}},
                 {"PUT", "/report.doc", {"If: <{url}/report.doc> (<{token}>)"}, "the report", "201 Created"},
                 {"PROPPATCH", "/report.doc", {ifToken}, explorerTimes, "207 Multi-Status",
                  {"<D:propstat><D:prop><Win32CreationTime xmlns=\"urn:schemas-microsoft-com:\"/></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status></D:propstat>",
                   "<D:prop><Win32LastModifiedTime xmlns=\"urn:schemas-microsoft-com:\"/></D:prop>"
                   "<D:status>HTTP/1.1 200 OK</D:status>"}},
                 {"UNLOCK", "/report.doc", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"UNLOCK", "/report.doc", {"Lock-Token: <{token}>"}, {}, "409 Conflict"}}
        << "report.doc" << QByteArray("the report") << true;

    // Locking a name that does not exist creates an empty file, hence 201 instead of 200, and the
    // file stays after the unlock. A missing parent folder gives 409 and is not created. The last
    // name has 256 bytes, one more than the 255 that Linux file systems commonly allow.
    QTest::newRow("a client locks a name before it writes it")
        << Steps{{"LOCK", "/fresh.txt", {"Depth: 0"}, lockInfo("exclusive", "davfs2"), "201 Created",
                  {"Lock-Token: <opaquelocktoken:", "<D:lockroot><D:href>{url}/fresh.txt</D:href>"}},
                 {"PROPFIND", "/fresh.txt", {"Depth: 0"}, {}, "207 Multi-Status",
                  {"<getcontentlength>0</getcontentlength>", "<locktoken><href>{token}</href></locktoken>"}},
                 {"PUT", "/fresh.txt", {}, "theirs", "423 Locked"},
                 {"PUT", "/fresh.txt", {ifToken}, "written", "201 Created"},
                 {"UNLOCK", "/fresh.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"LOCK", "/left%20empty.txt", {}, lockInfo("shared", ""), "201 Created"},
                 {"UNLOCK", "/left%20empty.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"PROPFIND", "/left%20empty.txt", {"Depth: 0"}, {}, "207 Multi-Status", {"<getcontentlength>0<"}},
                 {"LOCK", "/no%20folder/x.txt", {}, lockInfo("exclusive", ""), "409 Conflict"},
                 {"PROPFIND", "/no%20folder", {"Depth: 0"}, {}, "404 Not Found"},
                 {"LOCK", "/" + QByteArray(256, 'n'), {}, lockInfo("exclusive", ""), "400 Bad Request"}}
        << "fresh.txt" << QByteArray("written") << false;

    const QByteArray form = "Content-Type: application/x-www-form-urlencoded";
    // The form answers 200 whether or not it could delete, so the outcome is read from the page:
    // "0 file removed" while the lock stands and "1 file removed" after the unlock. The requests
    // in between check that the client's User-Agent opens no way round the lock.
    QTest::newRow("the delete form and the Java client leave what a lock guards")
        << Steps{{"PUT", "/guarded.txt", {}, "guarded", "201 Created"},
                 {"LOCK", "/guarded.txt", {}, lockInfo("exclusive", ""), "200 Locked"},
                 {"POST", "/", {form}, "a=del&f=guarded.txt", "200 OK", {" delete /guarded.txt failed: locked,", "0 file removed"}},
                 {"DELETE", "/guarded.txt", {"User-Agent: mc"}, {}, "423 Locked"},
                 {"MOVE", "/guarded.txt", {"User-Agent: mc", "Destination: {url}/away.txt", "Overwrite: F"}, {}, "423 Locked"},
                 {"UNLOCK", "/guarded.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"POST", "/", {form}, "a=del&f=guarded.txt", "200 OK", {"1 file removed"}}}
        << "guarded.txt" << QByteArray() << false;

    // An If header can fail in two ways. The bogus token alone makes the condition false: 412. In
    // the next step the second list, "Not <DAV:no-lock>", is true, so the condition holds, but the
    // right token was not presented: 423. The final COPY is addressed to other.txt, so its If
    // header names kept.txt as the resource the token belongs to.
    QTest::newRow("a lock keeps other clients out")
        << Steps{{"PUT", "/kept.txt", {}, "mine", "201 Created"},
                 {"PUT", "/other.txt", {}, "other", "201 Created"},
                 {"LOCK", "/kept.txt", {"Depth: 0"}, lockInfo("exclusive", "me"), "200 Locked", {"<D:owner>me</D:owner>"}},
                 {"PUT", "/kept.txt", {}, "theirs", "423 Locked"},
                 {"PUT", "/kept.txt", {"If: (<opaquelocktoken:bogus>)"}, "theirs", "412 Precondition Failed"},
                 {"PUT", "/kept.txt", {"If: (<{token}x>) (Not <DAV:no-lock>)"}, "theirs", "423 Locked"},
                 {"PROPPATCH", "/kept.txt", {}, davTime, "423 Locked"},
                 {"DELETE", "/kept.txt", {}, {}, "423 Locked"},
                 {"MOVE", "/kept.txt", {"Destination: {url}/moved.txt"}, {}, "423 Locked"},
                 {"COPY", "/other.txt", {"Destination: {url}/kept.txt"}, {}, "423 Locked"},
                 {"LOCK", "/kept.txt", {}, lockInfo("shared", "them"), "423 Locked"},
                 {"UNLOCK", "/kept.txt", {"Lock-Token: <opaquelocktoken:bogus>"}, {}, "409 Conflict"},
                 {"COPY", "/other.txt", {"Destination: {url}/kept.txt", "If: <{url}/kept.txt> (<{token}>)"}, {}, "204 No Content"},
                 {"UNLOCK", "/kept.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"},
                 {"DELETE", "/other.txt", {}, {}, "200 File deleted"}}
        << "kept.txt" << QByteArray("other") << false;

    // Files and folders below the locked one are refused without the token, whether changed, added
    // or locked themselves. The lock is taken with a trailing slash but its root is reported
    // without one. A lock does not travel with a MOVE: after it, the leaf is written without a
    // token.
    QTest::newRow("a folder's lock of depth infinity guards its tree")
        << Steps{{"MKCOL", "/tree", {}, {}, "201 Created"},
                 {"PUT", "/tree/leaf.txt", {}, "leaf", "201 Created"},
                 {"LOCK", "/tree/", {"Depth: infinity"}, lockInfo("exclusive", ""), "200 Locked",
                  {"<D:lockroot><D:href>{url}/tree</D:href>"}},
                 {"PROPFIND", "/tree/", {"Depth: 1"}, {}, "207 Multi-Status",
                  {"<href>{url}/tree/leaf.txt</href><propstat><prop><getlastmodified>", "<locktoken><href>{token}"}},
                 {"PUT", "/tree/leaf.txt", {}, "changed", "423 Locked"},
                 {"PUT", "/tree/new.txt", {}, "new", "423 Locked"},
                 {"MKCOL", "/tree/sub", {}, {}, "423 Locked"},
                 {"DELETE", "/tree", {}, {}, "423 Locked"},
                 {"LOCK", "/tree/leaf.txt", {"Depth: 0"}, lockInfo("exclusive", ""), "423 Locked"},
                 {"PUT", "/tree/leaf.txt", {ifToken}, "changed", "201 Created"},
                 {"MOVE", "/tree", {"Destination: {url}/moved", ifToken}, {}, "201 Created"},
                 {"PUT", "/moved/leaf.txt", {}, "moved and free", "201 Created"}}
        << "moved/leaf.txt" << QByteArray("moved and free") << false;

    // Changing in.txt is allowed since its content is not the folder's, but adding or removing a
    // name needs the token. The 404 for /flat/new shows that the refused requests created no
    // folder on the way. The closing MKCOL without a token succeeds because deleting the folder
    // ended its lock.
    QTest::newRow("a folder's lock of depth 0 guards its members, not their content")
        << Steps{{"MKCOL", "/flat", {}, {}, "201 Created"},
                 {"PUT", "/flat/in.txt", {}, "in", "201 Created"},
                 {"LOCK", "/flat", {"Depth: 0"}, lockInfo("exclusive", ""), "200 Locked"},
                 {"PUT", "/flat/in.txt", {}, "changed", "201 Created"},
                 {"PUT", "/flat/added.txt", {}, "added", "423 Locked"},
                 {"DELETE", "/flat/in.txt", {}, {}, "423 Locked"},
                 {"PUT", "/flat/new/deeper.txt", {}, "in a new folder", "423 Locked"},
                 {"MKCOL", "/flat/new/deeper", {}, {}, "423 Locked"},
                 {"PROPFIND", "/flat/new", {"Depth: 0"}, {}, "404 Not Found"},
                 {"DELETE", "/flat/in.txt", {ifToken}, {}, "200 File deleted"},
                 {"DELETE", "/flat", {ifToken}, {}, "200 Dir deleted"},
                 {"MKCOL", "/flat", {}, {}, "201 Created"}}
        << "flat/in.txt" << QByteArray() << false;

    // After the two shared locks {first} and {token} name different ones, and the refused third
    // LOCK leaves both as they are. "Not <{first}>" is false while that lock stands: 412. One
    // holder's token is enough to write, even though another shared lock is still there.
    QTest::newRow("shared locks go together, an exclusive one waits")
        << Steps{{"PUT", "/common.txt", {}, "common", "201 Created"},
                 {"LOCK", "/common.txt", {}, lockInfo("shared", "one"), "200 Locked", {"<D:shared/>"}},
                 {"LOCK", "/common.txt", {}, lockInfo("shared", "two"), "200 Locked"},
                 {"LOCK", "/common.txt", {}, lockInfo("exclusive", "three"), "423 Locked"},
                 {"PROPFIND", "/common.txt", {"Depth: 0"}, {}, "207 Multi-Status", {"{first}", "{token}"}},
                 {"PUT", "/common.txt", {}, "by none", "423 Locked"},
                 {"PUT", "/common.txt", {"If: (Not <{first}>)"}, "by none", "412 Precondition Failed"},
                 {"PUT", "/common.txt", {"If: (<{first}>)"}, "by one", "201 Created"},
                 {"UNLOCK", "/common.txt", {"Lock-Token: <{first}>"}, {}, "204 No Content"},
                 {"UNLOCK", "/common.txt", {"Lock-Token: <{token}>"}, {}, "204 No Content"}}
        << "common.txt" << QByteArray("by one") << false;

    // The lock lasts one second. The early PUT shows that it was in force, and the wait of 1500 ms
    // leaves a margin past its end. Its token is then unknown to UNLOCK.
    QTest::newRow("a lock times out")
        << Steps{{"PUT", "/brief.txt", {}, "brief", "201 Created"},
                 {"LOCK", "/brief.txt", {"Timeout: Second-1"}, lockInfo("exclusive", ""), "200 Locked",
                  {"<D:timeout>Second-1</D:timeout>"}},
                 {"PUT", "/brief.txt", {}, "too early", "423 Locked"},
                 {"PUT", "/brief.txt", {}, "later", "201 Created", {}, 1500},
                 {"UNLOCK", "/brief.txt", {"Lock-Token: <{token}>"}, {}, "409 Conflict"}}
        << "brief.txt" << QByteArray("later") << false;

    // The foreign property and the removal of one that was not set are both reported as 200. The
    // file check after the sequence covers synced.txt, whose time came with the upload; for
    // timed.txt the answers are what is checked.
    QTest::newRow("the modification time set by PROPPATCH and by PUT")
        << Steps{{"PUT", "/timed.txt", {}, "timed", "201 Created"},
                 {"PROPPATCH", "/timed.txt", {}, davTime, "207 Multi-Status",
                  {"<D:prop><getlastmodified xmlns=\"DAV:\"/></D:prop><D:status>HTTP/1.1 200 OK</D:status>",
                   "<D:prop><colour xmlns=\"urn:x\"/></D:prop><D:status>HTTP/1.1 200 OK</D:status>",
                   "<D:prop><size xmlns=\"urn:x\"/></D:prop><D:status>HTTP/1.1 200 OK</D:status>"}},
                 {"PROPPATCH", "/missing.txt", {}, davTime, "404 Not Found"},
                 {"PROPPATCH", "/timed.txt", {}, "<not xml", "400 Bad Request"},
                 {"PUT", "/synced.txt", {"X-OC-Mtime: 1359709384"}, "synced", "201 Created", {"X-OC-MTime: accepted"}}}
        << "synced.txt" << QByteArray("synced") << true;
}

void TestDavLocks::sequencesAnswerAsClientsExpect()
{
    QFETCH(Steps, steps);
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, stamped);

    QByteArray first;
    QByteArray token;
    // Captures by reference, so each call sees the token of the latest lock. The text is taken by
    // value because replace() edits it.
    const auto fill = [&](QByteArray text) {
        return text.replace("{token}", token).replace("{first}", first).replace("{url}", share.url(""));
    };
    for (const Step &step : qAsConst(steps)) {
        if (step.waitMs > 0)
            QThread::msleep(step.waitMs);
        QByteArrayList headers;
        for (const QByteArray &h : step.headers)
            headers << fill(h);
        QByteArray body;
        if (!step.body.isNull())
            body = fill(step.body).append(""); // an empty body is sent with its Content-Length
        const RawAnswer a = share.request(step.method, fill(step.path), headers, body);
        const QByteArray what = step.method + ' ' + step.path + ": " + a.statusLine + "\n" + a.head + a.body;
        QVERIFY2(a.statusLine == "HTTP/1.1 " + step.status, what.constData());
        // None of the sequences uses HEAD, so the announced length must equal the bytes received
        // in each answer.
        QVERIFY2(a.hasLine("Content-Length: " + QByteArray::number(a.body.size())), what.constData());
        // "Lock-Token: <" has 13 characters, so the token starts at + 13 and runs up to the next
        // ">". An answer without the header leaves the earlier token in use. This has to come
        // before the texts are checked, since a LOCK answer is searched for the very token it has
        // just issued.
        const int at = a.head.indexOf("Lock-Token: <");
        if (at >= 0) {
            token = a.head.mid(at + 13, a.head.indexOf('>', at) - at - 13);
            if (first.isEmpty())
                first = token;
        }
        // Head and body are searched as one, so a row can name a header and a piece of XML side by
        // side.
        for (const QByteArray &text : step.contains)
            QVERIFY2((a.head + a.body).contains(fill(text)), (fill(text) + " missing in\n" + what).constData());
    }
    const QFileInfo info(share.local(file));
    // Tests for null and not for empty, so a row can also expect a file that exists with no
    // content.
    if (content.isNull()) {
        QVERIFY(!info.exists());
        return;
    }
    QCOMPARE(share.read(file), content);
    if (stamped)
        QCOMPARE(info.lastModified().toUTC(), stamp);
}

// Uses a server inside the test process, since its lock table has to be looked at directly.
void TestDavLocks::locksEndWhenTheServerStops()
{
    Configuration profile;
    auto *loopback = new QNetworkAddressEntry;
    loopback->setIp(QHostAddress::LocalHost);
    WebServer server(loopback, &profile);
    LockTable *table = &server.context().locks();
    // context() must hand out the same table each time; a pointer to a copy would make the check
    // after stop() meaningless.
    QCOMPARE(&server.context().locks(), table);
    QVERIFY(server.start());
    QVERIFY(table->add(QStringLiteral("/a"), true, true, QByteArray(), 60, QHostAddress::LocalHost));
    // Refused because the lock on /a reaches down to /a/b, so the table still holds one entry.
    QVERIFY(!table->add(QStringLiteral("/a/b"), false, false, QByteArray(), 60, QHostAddress::LocalHost));
    QCOMPARE(table->all().size(), 1);
    server.stop();
    // The lock was taken for 60 seconds, so an empty table here comes from stop() and not from a
    // timeout.
    QVERIFY(table->all().isEmpty());
}

void TestDavLocks::tableHoldsABoundedNumber()
{
    LockTable table;
    // Each address its share, until the table is full for all of them.
    const auto address = [](int n) { return QHostAddress(quint32(0x7f000001 + n)); };
    for (int i = 0; i < LockTable::MaxLocks; ++i) {
        // Integer division hands out the locks in blocks: the first MaxLocksPerAddress go to
        // address(0), the next block to address(1), and so on. Each holder reaches its own bound
        // without passing it, so every add succeeds until the table is full.
        const QHostAddress holder = address(i / LockTable::MaxLocksPerAddress);
        QVERIFY(table.add(QStringLiteral("/f%1").arg(i), true, false, QByteArray(), 60, holder));
    }
    // The holders' numbers stay below MaxLocks, so this address has no lock yet. What refuses it
    // is the total and not its own share.
    QVERIFY(table.isFull(address(LockTable::MaxLocks)));
    QVERIFY(!table.add(QStringLiteral("/one more"), true, false, QByteArray(), 60, address(LockTable::MaxLocks)));
    // The first entry is expected to be the first one added, /f0, which address(0) holds. Removal
    // takes both the token and the path.
    QVERIFY(table.remove(table.all().first().token, QStringLiteral("/f0")));
    QVERIFY(!table.isFull(address(LockTable::MaxLocks)));
    // The address whose lock went may take one again; another address of the same bound may not.
    QVERIFY(!table.isFull(address(0)));
    // One place is free in the table, but address(1) still holds its whole share. This tells the
    // bound for each address apart from the bound of the table.
    QVERIFY(table.isFull(address(1)));
    QVERIFY(!table.add(QStringLiteral("/over the bound"), true, false, QByteArray(), 60, address(1)));
}

QTEST_GUILESS_MAIN(TestDavLocks)
#include "tst_davlocks.moc"
