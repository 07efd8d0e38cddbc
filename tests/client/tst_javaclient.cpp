// SPDX-License-Identifier: GPL-3.0-or-later
#include "sharedtree.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QtTest>

namespace {

// The listings print times as seconds since the epoch, so the fixtures get fixed times in whole
// seconds instead of the time of the run. Both are local times, because the search by hour names
// its hour in digits without a zone.
const QDateTime fixtureTime(QDate(2012, 6, 1), QTime(10, 0), Qt::LocalTime);
// Ten past twelve lies inside the hour that starts at 201101151200, while fixtureTime is more than
// a year away, so the search by hour can find the one file that carries this time.
const QDateTime songTime(QDate(2011, 1, 15), QTime(12, 10), Qt::LocalTime);

struct ClientRun
{
    // Stays -1 when the client did not finish in time or crashed. No test expects that value, so
    // such a run fails its check.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The real client, java -jar on the staged archive, on the command line.
ClientRun runClient(const QStringList &arguments, const QString &credentials = QString())
{
    QProcess java;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")); // non-ASCII arguments
    // Credentials set in the shell that runs the tests would otherwise reach the client too, also
    // in the runs that have to go without them.
    env.remove(QStringLiteral("TARVOLIN_AUT"));
    // Without credentials the variable is left unset, which is not the same as setting it to an
    // empty value.
    if (!credentials.isEmpty())
        env.insert(QStringLiteral("TARVOLIN_AUT"), credentials);
    java.setProcessEnvironment(env);
    // No shell is involved: each list element arrives as one argument, so blanks in file names and
    // in "anna:pass word" need no quoting.
    java.start(QStringLiteral(TARVOLIN_JAVA),
               QStringList{QStringLiteral("-jar"), TestSupport::resDir() + QStringLiteral("img/TarvolinClient.jar")}
                   + arguments);
    ClientRun run;
    // This is also false when java could not be started. After a kill the second wait lets the
    // process end before its QProcess is destroyed, and the caller gets -1 with empty output.
    if (!java.waitForFinished(60000)) {
        java.kill();
        java.waitForFinished();
        return run;
    }
    // An exit code means something only after a normal exit, so a crash is reported as -1 as well.
    run.exitCode = java.exitStatus() == QProcess::NormalExit ? java.exitCode() : -1;
    run.out = java.readAllStandardOutput();
    run.err = java.readAllStandardError();
    return run;
}

// One line as the client prints it: kind, size, seconds, path and an empty last field, with tabs
// between them. line('f', 100, fixtureTime, "/music/b.mp3") gives f, 100, the seconds and the
// path; for a folder the size is ignored and a dash stands in its place.
QByteArray line(char kind, qint64 size, const QDateTime &time, const QByteArray &path)
{
    // The sum has to start with a QByteArray operand: kind + '\t' would add two character codes as
    // integers.
    return kind + QByteArray("\t") + (kind == 'd' ? QByteArray("-") : QByteArray::number(size)) + '\t'
           + QByteArray::number(time.toSecsSinceEpoch()) + '\t' + path + "\t\n";
}

// The text for a file that cannot be opened keeps it apart from a file that exists and is empty.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The files below `folder` with their contents, by relative path.
QMap<QString, QByteArray> filesBelow(const QString &folder)
{
    // A QMap is ordered by its keys, so two trees compare equal whatever order the file system
    // returns their entries in.
    QMap<QString, QByteArray> files;
    // Hidden files count, so a leftover dot file shows as a difference. Folders are not entries
    // themselves, so an empty one goes unnoticed in a comparison.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Relative keys make a local folder comparable with its copy below the share, though their
        // roots differ.
        files.insert(QDir(folder).relativeFilePath(path), readFile(path));
    }
    return files;
}

}

// The Java file manager on the command line against a real server: listing, searching,
// transfers and folder management, and the ways a share guards itself.
class JavaClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs the slots in the order of their declaration. The row that lists all of /music
    // needs the tree as initTestCase() left it, so this test has to stay ahead of the transfers,
    // which add /music/album.
    void listsAndSearches_data();
    void listsAndSearches();
    void refusalsEndWithAMessage_data();
    void refusalsEndWithAMessage();
    void transfersFilesAndFoldersBothWays();
    void managesFoldersOnTheServer();
    void passwordPageShareTakesTheBrowsersSession();
    void basicAuthenticationShareTakesTheCredentials();
    void launchDescriptorTokenStandsForTheCredentials();
    void readOnlyShareRefusesChanges();
    void httpsAcceptsAnUntrustedCertificateOnlyWhenTold();

private:
    // Puts the address of the share in front of a command, as the URL= argument the client takes
    // it from.
    QStringList at(const SharedTree &share, const QStringList &command) const;
    // Starts `share` behind Basic authentication for the single user "anna:pass word".
    static bool startForBasicUser(SharedTree &share);

    // Started once in initTestCase() and used by the tests that need no login or other special
    // profile. What one test writes here, the later ones see.
    SharedTree open;
    // The client's side of the transfers, shared by the tests like the open share, so names in it
    // must not clash between them.
    QTemporaryDir local;
};

void JavaClient::initTestCase()
{
    // A failure in initTestCase() makes Qt Test skip the test functions, so a missing archive
    // shows up once, here, and not as a failure of each command.
    QVERIFY(QFileInfo::exists(TestSupport::resDir() + QStringLiteral("img/TarvolinClient.jar")));
    // The sizes sit on and around the bounds of the size search from 100 to 3000: a.mp3 and b.mp3
    // lie exactly on them, d.mp3 with 99 and c.mp3 with 5000 bytes just outside or well beyond.
    QVERIFY(open.write(QStringLiteral("music/a.mp3"), QByteArray(3000, 'a')));
    QVERIFY(open.write(QStringLiteral("music/b.mp3"), QByteArray(100, 'b')));
    QVERIFY(open.write(QStringLiteral("music/notes.txt"), "n"));
    QVERIFY(open.write(QStringLiteral("music/sub/c.mp3"), QByteArray(5000, 'c')));
    QVERIFY(open.write(QStringLiteral("music/sub/d.mp3"), QByteArray(99, 'd')));
    QVERIFY(open.write(QStringLiteral("docs/report.txt"), "report, first version"));
    QVERIFY(open.write(QStringLiteral("docs/deep/plan.txt"), "plan"));
    // The times are set after all files are written, because creating a file in music/sub changes
    // the time of that folder, and the folder's time is part of the expected listing.
    for (const QString &relative : {QStringLiteral("music/a.mp3"), QStringLiteral("music/b.mp3"),
                                    QStringLiteral("music/notes.txt"), QStringLiteral("music/sub/d.mp3"),
                                    QStringLiteral("music/sub")})
        QVERIFY(SharedTree::setTime(open.path(relative), fixtureTime));
    QVERIFY(SharedTree::setTime(open.path(QStringLiteral("music/sub/c.mp3")), songTime));
    Configuration profile;
    profile.viewMode = 0; // no preview references: the lines stay predictable
    QVERIFY(open.start(profile));
}

QStringList JavaClient::at(const SharedTree &share, const QStringList &command) const
{
    return QStringList{QStringLiteral("URL=") + share.url()} + command;
}

void JavaClient::listsAndSearches_data()
{
    // The values streamed into a row below must follow the columns in number, order and type.
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QByteArray>("printed");

    const QByteArray a = line('f', 3000, fixtureTime, "/music/a.mp3");
    const QByteArray b = line('f', 100, fixtureTime, "/music/b.mp3");
    const QByteArray c = line('f', 5000, songTime, "/music/sub/c.mp3");
    const QByteArray notes = line('f', 1, fixtureTime, "/music/notes.txt");
    // Folders are printed with a slash at the end of the path. The size given here is not used.
    const QByteArray sub = line('d', 0, fixtureTime, "/music/sub/");

    // The order is part of the check: the files by name first, then the folder.
    QTest::newRow("a folder") << QStringList{"--list", "/music"} << a + b + notes + sub;
    // Both bounds belong to the range. Of the four songs 3000 and 100 remain, 5000 and 99 drop
    // out, and notes.txt already fails the pattern.
    QTest::newRow("sizes, bounds included")
        << QStringList{"--search", "/music", "*.mp3", "--recursive", "--min-size", "100", "--max-size", "3000"} << a + b;
    // Finding nothing is a success: listsAndSearches() expects exit code 0 here too, with no
    // output.
    QTest::newRow("case-sensitive, nothing found")
        << QStringList{"--search", "/music/", "*.MP3", "--case", "--recursive"} << QByteArray();
    // With an empty pattern the time alone decides. 12:10 falls into the hour from 12:00, and the
    // folder sub, which has fixtureTime, stays out.
    QTest::newRow("modified in that hour")
        << QStringList{"--search", "/music", "", "--recursive", "--at", "201101151200", "hour"} << c;
    QTest::newRow("one file") << QStringList{"--info", "/music/b.mp3"} << b;
}

void JavaClient::listsAndSearches()
{
    QFETCH(QStringList, command);
    QFETCH(QByteArray, printed);

    const ClientRun run = runClient(at(open, command));
    // The exit code is checked ahead of the output, so that a failing run reports what the client
    // wrote to its error stream.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(run.out, printed);
}

// Exit code 1 stands for a request that could not be carried out, 2 for a command line the client
// does not accept.
void JavaClient::refusalsEndWithAMessage_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    QTest::newRow("list a missing folder") << QStringList{"--list", "/nothing"} << 1 << QByteArray("no folder");
    QTest::newRow("list a file") << QStringList{"--list", "/music/a.mp3"} << 1 << QByteArray("no folder");
    QTest::newRow("get a missing file") << QStringList{"--get", "/nothing", local.filePath("x")} << 1
                                        << QByteArray("does not exist");
    QTest::newRow("delete a missing file") << QStringList{"--delete", "/nothing"} << 1 << QByteArray("does not exist");
    // 412 is the HTTP status for a failed precondition, here that the target name is still free.
    QTest::newRow("move onto an existing name")
        << QStringList{"--move", "/music/a.mp3", "/music/b.mp3"} << 1 << QByteArray("412");
    QTest::newRow("copy onto a file without --overwrite")
        << QStringList{"--copy", "/music/a.mp3", "/music/b.mp3"} << 1 << QByteArray("412");
    QTest::newRow("a relative path") << QStringList{"--list", "music"} << 2 << QByteArray("starts with /");
    // --get takes a path on the server and a local target; only the first is given.
    QTest::newRow("a command without its value") << QStringList{"--get", "/music/a.mp3"} << 2 << QByteArray("needs 2");
}

void JavaClient::refusalsEndWithAMessage()
{
    QFETCH(QStringList, command);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    const ClientRun run = runClient(at(open, command));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    // The message belongs on the error stream alone, so a script reading the output never takes it
    // for a listing.
    QVERIFY(run.out.isEmpty());
    // b.mp3 is the target of the refused move and copy, so it must still hold its own 100 bytes.
    QCOMPARE(open.read(QStringLiteral("music/b.mp3")), QByteArray(100, 'b'));
    // A refused download must not leave an empty target file behind either.
    QVERIFY(!QFileInfo::exists(local.filePath(QStringLiteral("x"))));
}

void JavaClient::transfersFilesAndFoldersBothWays()
{
    // 3145745 bytes, an odd number, so the last block is a partial one for any block size that is
    // a power of two.
    const QByteArray big = TestSupport::pattern(3 * 1024 * 1024 + 17);
    const QString name = QStringLiteral("\u00dcbung \u00fc+1.bin"); // non-ASCII, a blank and a plus sign
    QVERIFY(TestSupport::writeFile(local.filePath(name), big));
    QVERIFY(TestSupport::writeFile(local.filePath(QStringLiteral("report.txt")), "report, second version"));
    QDir().mkpath(local.filePath(QStringLiteral("album/disc 2")));
    QVERIFY(TestSupport::writeFile(local.filePath(QStringLiteral("album/one.mp3")), "1"));
    QVERIFY(TestSupport::writeFile(local.filePath(QStringLiteral("album/disc 2/two.mp3")), "22"));

    // A target that ends in a slash names the folder to put the file into; the file keeps its own
    // name there.
    ClientRun run = runClient(at(open, {"--put", local.filePath(name), "/docs/"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(open.read(QStringLiteral("docs/") + name) == big);

    // A full path as target replaces the file already there. Unlike --copy, --put needs no
    // --overwrite for that.
    run = runClient(at(open, {"--put", local.filePath(QStringLiteral("report.txt")), "/docs/report.txt"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(open.read(QStringLiteral("docs/report.txt")), QByteArray("report, second version"));

    // The target is the new folder itself: the contents arrive in /music/album, not in an album
    // folder below it.
    run = runClient(at(open, {"--put", local.filePath(QStringLiteral("album")), "/music/album"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(filesBelow(open.path(QStringLiteral("music/album"))), filesBelow(local.filePath(QStringLiteral("album"))));

    run = runClient(at(open, {"--get", QStringLiteral("/docs/") + name, local.filePath(QStringLiteral("back.bin"))}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(readFile(local.filePath(QStringLiteral("back.bin"))) == big);

    // /docs now holds the big file, the replaced report and the deep folder, so names, contents
    // and nesting are all compared on the way back.
    run = runClient(at(open, {"--get", "/docs", local.filePath(QStringLiteral("docs copy"))}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(filesBelow(local.filePath(QStringLiteral("docs copy"))), filesBelow(open.path(QStringLiteral("docs"))));
    QVERIFY(!QFileInfo::exists(local.filePath(QStringLiteral("docs copy/report.txt.part"))));
}

void JavaClient::managesFoldersOnTheServer()
{
    QVERIFY(open.write(QStringLiteral("work/draft.txt"), "draft"));
    QVERIFY(open.write(QStringLiteral("work/old/draft.txt"), "older draft"));
    // Taken before the commands run, because the third one overwrites work/old/draft.txt. The copy
    // is made earlier, so the moved folder must still hold "older draft".
    const QMap<QString, QByteArray> work = filesBelow(open.path(QStringLiteral("work")));

    // The commands build on each other: the first makes three levels at once, the second fills the
    // innermost, the fourth moves that copy away, and the last deletes /made/a together with the
    // folder b left in it.
    for (const QStringList &command : {QStringList{"--mkdir", "/made/a/b"}, QStringList{"--copy", "/work", "/made/a/b/work"},
                                       QStringList{"--copy", "/work/draft.txt", "/work/old/draft.txt", "--overwrite"},
                                       QStringList{"--move", "/made/a/b/work", "/made/moved"},
                                       QStringList{"--delete", "/made/a"}}) {
        const ClientRun run = runClient(at(open, command));
        QVERIFY2(run.exitCode == 0, (command.join(' ') + ": " + run.err).toUtf8().constData());
    }
    QCOMPARE(filesBelow(open.path(QStringLiteral("made/moved"))), work);
    QCOMPARE(open.read(QStringLiteral("work/old/draft.txt")), QByteArray("draft"));
    QVERIFY(!QFileInfo::exists(open.path(QStringLiteral("made/a"))));
}

bool JavaClient::startForBasicUser(SharedTree &share)
{
    Configuration profile;
    // Mode 2 checks the users list, whose entries are name and password joined by a colon. Mode 1,
    // used for the password page, goes with the single password of the profile.
    profile.authMode = 2;
    profile.users = QStringList{QStringLiteral("anna:pass word")};
    return share.start(profile);
}

void JavaClient::passwordPageShareTakesTheBrowsersSession()
{
    SharedTree guarded;
    QVERIFY(guarded.write(QStringLiteral("secret.txt"), "s"));
    Configuration profile;
    profile.authMode = 1;
    profile.password = QStringLiteral("open sesame");
    QVERIFY(guarded.start(profile));

    // Without a session the client cannot log in by itself; it ends with a message that says so.
    ClientRun run = runClient(at(guarded, {"--list", "/"}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("asks for its password"), run.err.constData());

    // The browser logs in; its session number is what the launch page hands the client.
    const CurlResult login = curl({QStringLiteral("-D"), QStringLiteral("-"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                   QStringLiteral("--data"), QStringLiteral("a=log&password=open+sesame"), guarded.url()});
    QCOMPARE(login.exitCode, 0);
    // curl wrote the headers to its output and the page to /dev/null, so only headers are
    // searched. In the form data the plus sign stands for the blank in "open sesame".
    const QRegularExpressionMatch cookie = QRegularExpression(QStringLiteral("Set-Cookie: ID=(\\d+)"))
                                               .match(QString::fromLatin1(login.out));
    QVERIFY2(cookie.hasMatch(), login.out.constData());
    const QString session = QStringLiteral("Cookie=") + cookie.captured(1);

    run = runClient(at(guarded, {session, "--list", "/"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("\t/secret.txt\t"));
    // The session must be good for changes as well as for reading.
    run = runClient(at(guarded, {session, "--mkdir", "/made"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QFileInfo(guarded.path(QStringLiteral("made"))).isDir());
}

void JavaClient::basicAuthenticationShareTakesTheCredentials()
{
    SharedTree guarded;
    QVERIFY(guarded.write(QStringLiteral("secret.txt"), "s"));
    QVERIFY(startForBasicUser(guarded));

    ClientRun run = runClient(at(guarded, {"Aut=anna:pass word", "--list", "/"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("\t/secret.txt\t"));

    // The same credentials through the environment, with no Aut= argument on the command line.
    run = runClient(at(guarded, {"--list", "/"}), QStringLiteral("anna:pass word"));
    QVERIFY2(run.exitCode == 0, run.err.constData());

    run = runClient(at(guarded, {"Aut=anna:guess", "--list", "/"}));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("401"), run.err.constData());
    // The rejected password must not be repeated in the message, which may end up in a log.
    QVERIFY(!run.err.contains("guess"));
}

void JavaClient::launchDescriptorTokenStandsForTheCredentials()
{
    SharedTree guarded;
    QVERIFY(guarded.write(QStringLiteral("secret.txt"), "s"));
    QVERIFY(startForBasicUser(guarded));

    // The browser of a Basic user opens the launch descriptor; the client starts with its arguments.
    const CurlResult page = curl({QStringLiteral("-u"), QStringLiteral("anna:pass word"), QStringLiteral("--data"),
                                  QStringLiteral("a=upfm"), guarded.url()});
    QCOMPARE(page.exitCode, 0);
    // The descriptor carries a token in place of the password, so the password must not appear
    // anywhere in it.
    QVERIFY(!page.out.contains("pass word"));
    // Filled in the order of the loop below: 0 is the URL, 1 the cookie, 2 the token. The last two
    // runs pick their arguments by these positions.
    QStringList start;
    for (const char *name : {"URL", "Cookie", "Token"}) {
        const QRegularExpressionMatch argument =
            QRegularExpression(QStringLiteral("<argument>(%1=[^<]+)</argument>").arg(QLatin1String(name))).match(QString::fromUtf8(page.out));
        QVERIFY2(argument.hasMatch(), page.out.constData());
        start << argument.captured(1);
    }

    ClientRun run = runClient(start + QStringList{QStringLiteral("--list"), QStringLiteral("/")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("\t/secret.txt\t"));
    run = runClient(start + QStringList{QStringLiteral("--mkdir"), QStringLiteral("/made")});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(QFileInfo(guarded.path(QStringLiteral("made"))).isDir());

    // The token is worth nothing without its session, nor another token with it.
    run = runClient({start.at(0), start.at(2), QStringLiteral("--list"), QStringLiteral("/")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("401"), run.err.constData());
    run = runClient({start.at(0), start.at(1), QStringLiteral("Token=0123456789abcdef0123456789abcdef"),
                     QStringLiteral("--list"), QStringLiteral("/")});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("401"), run.err.constData());
}

void JavaClient::readOnlyShareRefusesChanges()
{
    SharedTree readOnly;
    QVERIFY(readOnly.write(QStringLiteral("keep.txt"), "k"));
    Configuration profile;
    // The tree is served for reading only: with both settings at 0 the upload, the deletion and
    // the change of the previews setting are each answered with 403.
    profile.uploadEnabled = 0;
    profile.deleteEnabled = 0;
    QVERIFY(readOnly.start(profile));
    // Larger than the server reads to keep a connection: it closes while the body is still coming.
    QVERIFY(TestSupport::writeFile(local.filePath(QStringLiteral("new.bin")), TestSupport::pattern(8 << 20)));

    for (const QStringList &command : {QStringList{"--put", local.filePath(QStringLiteral("new.bin")), "/keep.txt"},
                                       QStringList{"--delete", "/keep.txt"}, QStringList{"--previews", "off"}}) {
        const ClientRun run = runClient(at(readOnly, command));
        QCOMPARE(run.exitCode, 1);
        // For the upload this also shows that the client still reads the answer when the
        // connection closes before the whole file is sent.
        QVERIFY2(run.err.contains("403"), run.err.constData());
    }
    QCOMPARE(readOnly.read(QStringLiteral("keep.txt")), QByteArray("k"));
}

void JavaClient::httpsAcceptsAnUntrustedCertificateOnlyWhenTold()
{
    // Declared ahead of the share, so the key files are destroyed after it.
    QTemporaryDir keys;
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    SharedTree secure;
    QVERIFY(secure.write(QStringLiteral("file.txt"), "f"));
    Configuration profile;
    profile.sslMode = 2;
    profile.privateKey = keys.filePath(QStringLiteral("server.key"));
    profile.publicKey = keys.filePath(QStringLiteral("server.crt"));
    QVERIFY(secure.start(profile));
    // Makes sure that the refusal below comes from a connection that really uses TLS.
    QVERIFY(secure.url().startsWith(QLatin1String("https:")));

    ClientRun run = runClient(at(secure, {"--list", "/"}));
    QCOMPARE(run.exitCode, 1);
    // The message has to name both the fingerprint's hash and the option, so that a user can
    // compare the certificate and then decide to accept it.
    QVERIFY2(run.err.contains("SHA-256") && run.err.contains("--insecure"), run.err.constData());

    run = runClient(at(secure, {"--insecure", "--list", "/"}));
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY(run.out.contains("\t/file.txt\t"));
}

// The tests run processes but show no window, so a QCoreApplication is enough and no display is
// needed.
QTEST_GUILESS_MAIN(JavaClient)
#include "tst_javaclient.moc"
