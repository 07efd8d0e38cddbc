// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"
#include "config/passwordhash.h"

#include <QDir>
#include <QImage>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Runs the headless server command with different options and checks from outside what they
// change. Apart from the password prompt test, a test builds a Share of its own: a temporary
// folder with a home and a small share, so no profile, key or log carries over from one test to
// the next. Profiles and input files are written first, then the process is started, then curl or
// a plain socket talks to it. Results are read from the start banner, the HTTP answers, the files
// left on disk and the exit code. Where the access log is judged, the server is stopped before the
// file is read.
const QString PagePassword = QStringLiteral("pw-page-5a1");

// A folder with a home, a share holding a.txt and sub/, and a tarvolin-serve for them.
class Share
{
public:
    Share()
        : serve(path(QStringLiteral("home")))
    {
        // Makes share/ together with sub/, so it has to run before a.txt is written into share/.
        // The text of a.txt is 14 bytes long with its newline, the number the access log tests
        // expect behind status 200.
        QDir().mkpath(path(QStringLiteral("share/sub")));
        TestSupport::writeFile(path(QStringLiteral("share/a.txt")), "the text of a\n");
    }

    // Only joins the name to the temporary folder; nothing is created. The constructor already
    // uses it to initialise serve, which works because temp exists by then.
    QString path(const QString &relative) const { return temp.filePath(relative); }
    QString profilePath() const { return path(QStringLiteral("home/.tarvolin/Global.conf")); }
    // Writes `text` into a file of the test's folder and returns its path.
    QString file(const QString &name, const QByteArray &text) const
    {
        TestSupport::writeFile(path(name), text);
        return path(name);
    }
    bool start(const QStringList &arguments) { return serve.start(path(QStringLiteral("share")), arguments); }
    QString url(const QString &relative = QStringLiteral("/")) const { return serve.url() + relative; }
    // A null value removes the variable, while an empty but non-null string would set it to empty.
    // processEnvironment() hands out a copy, so the changed copy has to be set back, and a process
    // takes its environment when it is started: call this before start().
    void setEnvironment(const QString &name, const QString &value)
    {
        QProcessEnvironment env = serve.process().processEnvironment();
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, value);
        serve.process().setProcessEnvironment(env);
    }

    // Must stay declared before serve. Members are initialised in this order, and serve is given a
    // path inside temp. Destruction runs the other way round, so serve is gone before the folder
    // is deleted.
    QTemporaryDir temp;
    ServeProcess serve;
};

// The whole first line of the answer, reason phrase included. Callers therefore compare only the
// beginning, such as "HTTP/1.1 201", which is 12 characters.
QByteArray statusOf(const QStringList &arguments)
{
    return fetch(arguments).statusLine;
}

// A file that can't be opened and an empty file both give an empty array. A test that then looks
// for something absent from the text has to check first that the text isn't empty, or a missing
// file would pass.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True when the owner may read the file and no bit is set for group or others: mode 0600 passes,
// 0640 fails because of ReadGroup. The owner's read bit is required too, so a path without any
// permissions doesn't count as well protected.
bool ownerOnly(const QString &path)
{
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
        | QFile::WriteOther | QFile::ExeOther;
    const QFile::Permissions p = QFile::permissions(path);
    return (p & QFile::ReadOwner) && !(p & others);
}

// The printable hash form of `password`, made by the command itself.
QByteArray hashOf(const QString &folder, const QString &password)
{
    // The password goes through a file because the command is run here without a terminal to type
    // on. The file holds it in clear text, so it is removed again, but only after the process has
    // finished reading. No exit code is checked: a failed run shows up as a text without the hash
    // prefix, which the caller has to test for.
    const QString file = folder + QStringLiteral("/hash-input");
    TestSupport::writeFile(file, password.toUtf8() + '\n');
    QProcess serve;
    serve.start(qEnvironmentVariable("TARVOLIN_SERVE"),
                {QStringLiteral("--hash-password"), QStringLiteral("--password-file"), file});
    serve.waitForFinished(20000);
    QFile::remove(file);
    return serve.readAllStandardOutput().trimmed();
}

}

// What each option of the headless command changes, seen from real clients on 127.0.0.1.
class ServeOptionsTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs the private slots in the order declared here. A slot whose name ends in _data
    // is no test itself: it fills the table for the slot of the same name without the ending,
    // which then runs once per row.
    void rightsSeenByClients_data();
    void rightsSeenByClients();
    void listingFollowsTheOptions_data();
    void listingFollowsTheOptions();
    void limitOptionStopsTheServer();
    void passwordPageTakesThePasswordFile();
    void basicUsersComeFromTheFile();
    void tlsWithTheGivenKeyPair();
    void tlsMakesTheUsersKeyPairOnce();
    void saveKeepsTheSettingsForAPlainRestart();
    void saveMakesANamedProfileFromTheGlobalOne();
    void showProfilePrintsNoSecret();
    void listensOnEveryAddressGiven();
    void accessLogHasOneLinePerAnswerAndNoSecret();
    void plainRunPrintsARequestLineUnlessQuiet_data();
    void plainRunPrintsARequestLineUnlessQuiet();
    void combinedLogAddsRefererAndAgentEscaped();
    void accessLogCountsTheBytesThatWentOut();
    void qrCodeDecodesToTheFirstUrl();
    void promptAsksTwiceWithoutEcho();
};

void ServeOptionsTest::rightsSeenByClients_data()
{
    QTest::addColumn<bool>("writeProfile"); // a profile that allows everything
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("changesAllowed");

    // Without a profile the command forbids changes, while the written profile allows them. Rows
    // two to four start from one of these states and use options that turn it round, so an option
    // that had no effect would fail its row.
    QTest::newRow("no profile yet") << false << QStringList{} << false;
    QTest::newRow("--read-only over an open profile") << true << QStringList{"--read-only"} << false;
    QTest::newRow("--no-upload --no-delete") << true << QStringList{"--no-upload", "--no-delete"} << false;
    QTest::newRow("no profile yet, --upload --delete") << false << QStringList{"--upload", "--delete"} << true;
}

// Tries the ways a client can change the share: PUT, MKCOL, a form upload, the forms that create
// and delete, and DELETE. The banner says what the server claims; the files on disk afterwards
// show what it really did.
void ServeOptionsTest::rightsSeenByClients()
{
    QFETCH(bool, writeProfile);
    QFETCH(QStringList, arguments);
    QFETCH(bool, changesAllowed);

    Share share;
    Configuration open;
    // The profile has to be on disk before the process starts, since the banner printed at the
    // start already reports the rights that follow from it.
    if (writeProfile)
        QVERIFY(share.serve.writeProfile(open));
    QVERIFY(share.start(arguments));
    const QByteArray banner = share.serve.output();
    QVERIFY2(banner.contains(changesAllowed ? "upload: allowed, delete: allowed" : "upload: forbidden, delete: forbidden"),
             banner.constData());

    const QString upload = share.file(QStringLiteral("upload.txt"), "uploaded\n");
    const QByteArray expected = changesAllowed ? "HTTP/1.1 201" : "HTTP/1.1 403";
    // The empty "Expect:" header keeps curl from announcing the upload with "Expect:
    // 100-continue". Otherwise an interim "100 Continue" could come first, and its line could be
    // taken for the final status.
    QVERIFY(statusOf({QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"), upload, share.url(QStringLiteral("/put.txt"))}).startsWith(expected));
    QVERIFY(statusOf({QStringLiteral("-X"), QStringLiteral("MKCOL"), share.url(QStringLiteral("/made"))}).startsWith(
        changesAllowed ? "HTTP/1.1 201" : "HTTP/1.1 403"));
    // These three answers aren't looked at; the checks on disk below judge them. The upload into
    // sub has to come before the request that deletes sub, or it would have no folder to go to.
    fetch({QStringLiteral("-F"), QStringLiteral("f=@") + upload, share.url(QStringLiteral("/sub"))});
    fetch({QStringLiteral("--data"), QStringLiteral("f=formmade&submit=Create&a=cfd"), share.url()});
    fetch({QStringLiteral("--data"), QStringLiteral("a=del&d=sub"), share.url()});
    const QByteArray deleted = fetch({QStringLiteral("-X"), QStringLiteral("DELETE"), share.url(QStringLiteral("/a.txt"))}).statusLine;

    QCOMPARE(QFile::exists(share.path(QStringLiteral("share/put.txt"))), changesAllowed);
    QCOMPARE(QFileInfo(share.path(QStringLiteral("share/made"))).isDir(), changesAllowed);
    QCOMPARE(QFileInfo(share.path(QStringLiteral("share/formmade"))).isDir(), changesAllowed);
    // With changes allowed, upload.txt may have been put into sub, but it disappears with the
    // folder, so only the absence of sub itself can be checked. With changes forbidden, sub must
    // remain without the file, and a.txt must keep its exact text.
    if (changesAllowed) {
        QVERIFY(!QFile::exists(share.path(QStringLiteral("share/sub"))));
        QVERIFY(!QFile::exists(share.path(QStringLiteral("share/a.txt"))));
    } else {
        QVERIFY(!QFile::exists(share.path(QStringLiteral("share/sub/upload.txt"))));
        QVERIFY(QFileInfo(share.path(QStringLiteral("share/sub"))).isDir());
        QVERIFY2(deleted.startsWith("HTTP/1.1 403"), deleted.constData());
        QCOMPARE(contents(share.path(QStringLiteral("share/a.txt"))), QByteArray("the text of a\n"));
    }
}

void ServeOptionsTest::listingFollowsTheOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("folders");
    QTest::addColumn<bool>("thumbnails");

    // Each option may switch off its own feature only. The other column stays true in its row, so
    // an option that hides too much fails as well.
    QTest::newRow("as the profile says") << QStringList{} << true << true;
    QTest::newRow("--no-folders") << QStringList{"--no-folders"} << false << true;
    QTest::newRow("--no-thumbnails") << QStringList{"--no-thumbnails"} << true << false;
}

void ServeOptionsTest::listingFollowsTheOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, folders);
    QFETCH(bool, thumbnails);

    Share share;
    Configuration open;
    QVERIFY(share.serve.writeProfile(open));
    QVERIFY(share.start(arguments));
    const QByteArray page = fetch({share.url()}).body;
    // The file must be listed in every row. This proves that the page is a real listing, so that a
    // missing folder link below means a hidden folder and not an error page.
    QVERIFY2(page.contains("href=\"/a.txt\""), page.constData());
    // The closing quote is left out on purpose of the match: the link may go on after the name,
    // for instance with a slash.
    QCOMPARE(page.contains("href=\"/sub"), folders);
    QCOMPARE(page.contains("<body background="), thumbnails);
}

void ServeOptionsTest::limitOptionStopsTheServer()
{
    Share share;
    // 200000 bytes against a limit of 2 KB, so the limit is passed in the middle of this one
    // download.
    QVERIFY(TestSupport::writeFile(share.path(QStringLiteral("share/big.bin")), TestSupport::pattern(200 * 1000)));
    QVERIFY(share.start({QStringLiteral("--limit"), QStringLiteral("2")}));
    QVERIFY(share.serve.output().contains("Traffic limit: 2 KB\n"));
    const CurlResult download = curl({share.url(QStringLiteral("/big.bin"))}, 10000);
    // Only a shortened download is required, not one of exactly 2 KB, as data already on its way
    // may still arrive. Nothing asks the server to stop here: it has to end by itself, with exit
    // code 3 telling this end from a normal stop, which gives 0.
    QVERIFY(download.out.size() < 200 * 1000);
    QProcess &serve = share.serve.process();
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitCode(), 3);
    QVERIFY2(share.serve.output().contains("Max. network traffic limit: 2 KB reached"), share.serve.output().constData());
}

void ServeOptionsTest::passwordPageTakesThePasswordFile()
{
    Share share;
    // Only the first line is the password, and its "\r\n" ending is not part of it. If the "\r"
    // were kept, the login with PagePassword at the end would fail; if the rest of the file
    // counted, the login with "second line" might succeed.
    const QString file = share.file(QStringLiteral("pw"), PagePassword.toUtf8() + "\r\nsecond line\n");
    QVERIFY(share.start({QStringLiteral("--password-file"), file}));
    const QByteArray banner = share.serve.output();
    QVERIFY2(banner.contains("Authentication: password page (a password is set)"), banner.constData());
    QVERIFY(!banner.contains(PagePassword.toUtf8()));

    // Without a login, and after a wrong one, the answer is the unchanged login page. Only the
    // right password brings up the listing with a.txt.
    QCOMPARE(fetch({share.url()}).body, loginPage());
    QCOMPARE(fetch({QStringLiteral("--data"), QStringLiteral("a=log&password=second line"), share.url()}).body, loginPage());
    const RawAnswer in = fetch({QStringLiteral("--data"), QStringLiteral("a=log&password=") + PagePassword, share.url()});
    QVERIFY2(in.body.contains("a.txt"), in.body.constData());
}

void ServeOptionsTest::basicUsersComeFromTheFile()
{
    Share share;
    const QByteArray bobHash = hashOf(share.temp.path(), QStringLiteral("pw-bob-3c"));
    QVERIFY2(bobHash.startsWith("pbkdf2-sha256$"), bobHash.constData());
    // Five lines but three users: the comment and the blank line don't count. A line is split at
    // its first colon, so carol's password is "with:colon". Plain and hashed passwords may stand
    // in the same file.
    const QString users = share.file(QStringLiteral("users"),
                                     "# the team\nalice:pw-alice-7e\n\nbob:" + bobHash + "\ncarol:with:colon\n");
    QVERIFY(share.start({QStringLiteral("--basic-users"), users}));
    QVERIFY2(share.serve.output().contains("Authentication: HTTP Basic, 3 users"), share.serve.output().constData());

    // Empty credentials leave out -u altogether, so curl sends no Authorization header. This
    // differs from sending an empty name and password. The first 12 characters keep the status
    // code and drop the reason phrase.
    const auto status = [&](const QString &credentials) {
        QStringList arguments{share.url(QStringLiteral("/a.txt"))};
        if (!credentials.isEmpty())
            arguments << QStringLiteral("-u") << credentials;
        return statusOf(arguments).left(12);
    };
    QCOMPARE(status(QStringLiteral("alice:pw-alice-7e")), QByteArray("HTTP/1.1 200"));
    QCOMPARE(status(QStringLiteral("bob:pw-bob-3c")), QByteArray("HTTP/1.1 200"));
    QCOMPARE(status(QStringLiteral("carol:with:colon")), QByteArray("HTTP/1.1 200"));
    // The stored hash must not work as a password: whoever reads the users file can't log in with
    // what it says about bob. The next line shows that a password belongs to one name, as bob's is
    // refused for alice.
    QCOMPARE(status(QStringLiteral("bob:") + QString::fromLatin1(bobHash)), QByteArray("HTTP/1.1 401"));
    QCOMPARE(status(QStringLiteral("alice:pw-bob-3c")), QByteArray("HTTP/1.1 401"));
    QCOMPARE(status(QString()), QByteArray("HTTP/1.1 401"));
}

void ServeOptionsTest::tlsWithTheGivenKeyPair()
{
    Share share;
    const QString keys = share.path(QStringLiteral("keys"));
    QVERIFY(QDir().mkpath(keys) && TestSupport::makeKeyPair(keys));
    QVERIFY(share.start({QStringLiteral("--tls-cert"), keys + QStringLiteral("/server.crt"), QStringLiteral("--tls-key"),
                         keys + QStringLiteral("/server.key")}));
    QVERIFY2(share.url().startsWith(QStringLiteral("https://")), share.serve.output().constData());

    const QString port = QString::number(share.serve.port());
    const QString resolve = QStringLiteral("localhost:%1:127.0.0.1").arg(port);
    const QString url = QStringLiteral("https://localhost:%1/a.txt").arg(port);
    const CurlResult checked = curl({QStringLiteral("--cacert"), keys + QStringLiteral("/server.crt"),
                                     QStringLiteral("--resolve"), resolve, url});
    QCOMPARE(checked.exitCode, 0);
    QCOMPARE(checked.out, QByteArray("the text of a\n"));
    // Without the certificate curl cannot check the server: the check above was a real one.
    QCOMPARE(curl({QStringLiteral("--resolve"), resolve, url}).exitCode, 60);
}

void ServeOptionsTest::tlsMakesTheUsersKeyPairOnce()
{
    Share share;
    const QString install = share.path(QStringLiteral("install/"));
    QVERIFY(QDir().mkpath(install));
    // Set before the start, so that the process sees an existing but empty install folder. It must
    // still be empty after the key pair has been made.
    share.setEnvironment(QStringLiteral("TARVOLIN_RESDIR"), install);
    QVERIFY(share.start({QStringLiteral("--tls")}));
    // Per user, in the data directory; never in the install directory another user shares.
    const QString certificate = share.path(QStringLiteral("home/.tarvolin/server.crt"));
    const QString key = share.path(QStringLiteral("home/.tarvolin/server.key"));
    QVERIFY(ownerOnly(key));
    QVERIFY(QDir(install).isEmpty());

    // The new certificate is the only one curl trusts here, so exit code 0 means that the server
    // really uses it and that it is valid for the address in the URL.
    const CurlResult checked = curl({QStringLiteral("--cacert"), certificate, share.url(QStringLiteral("/a.txt"))});
    QVERIFY2(checked.exitCode == 0, checked.err.constData());
    QCOMPARE(checked.out, QByteArray("the text of a\n"));
    // Kept for the second start below: the same bytes must still be in the file then, which shows
    // that the key pair is used again and not replaced.
    const QByteArray made = contents(certificate);

    // An ECDSA P-256 key, the listened address in the certificate, and its fingerprint as the
    // openssl command computes it in the banner.
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-noout"),
                                              QStringLiteral("-text")});
    QVERIFY(openssl.waitForFinished(10000));
    QVERIFY(openssl.readAllStandardOutput().contains("ASN1 OID: prime256v1"));
    openssl.start(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-in"), certificate, QStringLiteral("-noout"),
                                              QStringLiteral("-fingerprint"), QStringLiteral("-sha256"), QStringLiteral("-ext"),
                                              QStringLiteral("subjectAltName")});
    QVERIFY(openssl.waitForFinished(10000));
    const QByteArray described = openssl.readAllStandardOutput();
    QVERIFY2(described.contains("DNS:localhost") && described.contains("IP Address:127.0.0.1"), described.constData());
    // The first '=' in the output stands right before the fingerprint. SHA-256 has 32 bytes,
    // written as 64 hex digits with 31 colons between them, which makes 95 characters.
    const QByteArray fingerprint = described.mid(described.indexOf('=') + 1, 95);
    QVERIFY2(share.serve.output().contains("TLS certificate SHA-256 fingerprint: " + fingerprint + '\n'),
             share.serve.output().constData());
    // The first run has to end before the same ServeProcess is started again.
    QCOMPARE(share.serve.stop(), 0);

    QVERIFY(share.start({QStringLiteral("--tls")}));
    QCOMPARE(contents(certificate), made);
    QCOMPARE(curl({QStringLiteral("--cacert"), certificate, share.url(QStringLiteral("/a.txt"))}).exitCode, 0);
}

void ServeOptionsTest::saveKeepsTheSettingsForAPlainRestart()
{
    Share share;
    // Here the password has no newline behind it. The end of the file ends it just as well, as the
    // match against the stored hash shows.
    const QString file = share.file(QStringLiteral("pw"), PagePassword.toUtf8());
    QVERIFY(share.start({QStringLiteral("--save"), QStringLiteral("--password-file"), file, QStringLiteral("--no-folders"),
                         QStringLiteral("--no-thumbnails"), QStringLiteral("--lifetime"), QStringLiteral("77"),
                         QStringLiteral("--limit"), QStringLiteral("5000"), QStringLiteral("--upload")}));
    QVERIFY2(share.serve.output().contains("saved with the options of this run"), share.serve.output().constData());
    QCOMPARE(share.serve.stop(), 0);

    const QByteArray stored = contents(share.profilePath());
    QVERIFY(!stored.isEmpty());
    // The profile may hold the password neither in clear text nor merely encoded as Base64. The
    // check for an empty file above matters here, since nothing can be found in an unreadable
    // profile either.
    QVERIFY(!stored.contains(PagePassword.toUtf8()));
    QVERIFY(!stored.contains(PagePassword.toUtf8().toBase64()));
    QVERIFY(ownerOnly(share.profilePath()));
    Configuration read;
    QVERIFY(read.load(share.profilePath()));
    // The stored numbers match what the banner below says after the restart: authMode 1 is the
    // password page, 2 for upload means allowed and 0 for delete means forbidden. Only --upload
    // was given and no profile existed, so delete stays at its forbidden state.
    QCOMPARE(read.authMode, 1);
    QVERIFY(PasswordHash::isHashed(read.password));
    QVERIFY(PasswordHash::matches(read.password, PagePassword));
    QCOMPARE(read.folderEnabled, 0);
    QCOMPARE(read.viewMode, 0);
    QCOMPARE(read.lifetime, 77);
    QCOMPARE(read.dataLimit, 5000);
    QCOMPARE(read.uploadEnabled, 2);
    QCOMPARE(read.deleteEnabled, 0);

    // No options this time, so whatever the banner and the pages show now can only come from the
    // saved profile. The login also has to work with the clear password although only its hash was
    // stored.
    QVERIFY(share.start({}));
    const QByteArray banner = share.serve.output();
    QVERIFY2(banner.contains("Authentication: password page (a password is set)"), banner.constData());
    QVERIFY(banner.contains("upload: allowed, delete: forbidden, folders: hidden, thumbnails: hidden"));
    QVERIFY(banner.contains("Traffic limit: 5000 KB"));
    QVERIFY(banner.contains("Profile: " + share.profilePath().toUtf8() + '\n'));
    QCOMPARE(fetch({share.url()}).body, loginPage());
    const RawAnswer in = fetch({QStringLiteral("--data"), QStringLiteral("a=log&password=") + PagePassword, share.url()});
    QVERIFY2(in.body.contains("href=\"/a.txt\"") && !in.body.contains("href=\"/sub"), in.body.constData());
}

void ServeOptionsTest::saveMakesANamedProfileFromTheGlobalOne()
{
    Share share;
    Configuration global;
    // This value is found again in Guests.cnf below. No option of the run sets it, so it can get
    // there only by way of the global profile.
    global.maxConnections = 9;
    QVERIFY(share.serve.writeProfile(global));
    QVERIFY(share.start({QStringLiteral("--profile"), QStringLiteral("Guests"), QStringLiteral("--save"),
                         QStringLiteral("--no-delete")}));
    QCOMPARE(share.serve.stop(), 0);

    // The global profile's choices hold in the copy (upload stays allowed), with the option's change.
    Configuration made;
    QVERIFY(made.load(share.path(QStringLiteral("home/.tarvolin/Guests.cnf"))));
    QCOMPARE(made.name, QStringLiteral("Guests"));
    QCOMPARE(made.maxConnections, 9);
    QCOMPARE(made.uploadEnabled, 2);
    QCOMPARE(made.deleteEnabled, 0);
    // Saving under another name must leave its source alone: --no-delete is written into Guests
    // only, and the global profile still has 2.
    Configuration kept;
    QVERIFY(kept.load(share.profilePath()));
    QCOMPARE(kept.deleteEnabled, 2);
}

void ServeOptionsTest::showProfilePrintsNoSecret()
{
    Share share;
    Configuration profile;
    // Mode 2 is HTTP Basic, so the password of the page isn't in use. It is stored all the same,
    // and the output has to mention that it exists without showing it.
    profile.authMode = 2;
    profile.password = PagePassword;
    profile.users = QStringList{QStringLiteral("alice:pw-user-4d2"), QStringLiteral("bob:pw-user-8f0")};
    profile.dnsPassword = QStringLiteral("pw-dns-6e5");
    profile.keyPassword = QStringLiteral("pw-key-2b8");
    profile.sslMode = 2;
    QVERIFY(share.serve.writeProfile(profile));
    Configuration work;
    work.port = 4321;
    work.deleteEnabled = 0;
    QVERIFY(share.serve.writeProfile(work, QStringLiteral("Work")));

    // The process is started directly and not with share.serve.start(), because this command
    // prints and exits without serving anything. Using the process of share.serve keeps its
    // environment. readAll() empties the buffer, so the second run returns only its own output.
    QProcess &show = share.serve.process();
    const auto run = [&](const QStringList &arguments) {
        show.start(qEnvironmentVariable("TARVOLIN_SERVE"), QStringList{QStringLiteral("--show-profile")} + arguments);
        show.waitForFinished(20000);
        return show.readAll();
    };
    const QByteArray global = run({});
    QCOMPARE(show.exitCode(), 0);
    QVERIFY2(global.contains("Profile: " + share.profilePath().toUtf8() + '\n'), global.constData());
    for (const char *line : {"Protection: HTTP Basic, 2 users\n", "HTTP Basic users: alice, bob\n",
                             "Password of the password page: one is set\n", "pass phrase: one is set\n",
                             "Dynamic DNS: off, password: one is set\n", "Port: 8080\n"})
        QVERIFY2(global.contains(line), line);
    // Hashes count as secrets too: "pbkdf2" may not appear, so a password that was hashed when the
    // profile was written can't be printed in that form either.
    for (const QByteArray &secret : {PagePassword.toUtf8(), QByteArray("pw-user-4d2"), QByteArray("pw-user-8f0"),
                                    QByteArray("pw-dns-6e5"), QByteArray("pw-key-2b8"), QByteArray("pbkdf2"),
                                    QByteArray("\x01")})
        QVERIFY2(!global.contains(secret), secret.constData());

    // The profile itself forbids only delete; that upload is forbidden as well comes from
    // --read-only. The output must say that this holds for the run only, and the file read back
    // below must still allow upload.
    const QByteArray named = run({QStringLiteral("--read-only"), QStringLiteral("Work")});
    QCOMPARE(show.exitCode(), 0);
    QVERIFY2(named.contains("Port: 4321\n") && named.contains("upload: forbidden, delete: forbidden"), named.constData());
    QVERIFY(named.contains("changed by the options for this run only"));
    QVERIFY(QFile::exists(share.path(QStringLiteral("home/.tarvolin/Work.cnf"))));
    Configuration unchanged;
    QVERIFY(unchanged.load(share.path(QStringLiteral("home/.tarvolin/Work.cnf"))));
    QCOMPARE(unchanged.uploadEnabled, 2);
}

void ServeOptionsTest::listensOnEveryAddressGiven()
{
    // Tries out whether ::1 can be used at all, as a machine without it could only fail this test.
    // The probe is closed again before the server starts.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHostIPv6))
        QSKIP("this machine has no IPv6 loopback");
    probe.close();

    Share share;
    QVERIFY(share.start({QStringLiteral("--address"), QStringLiteral("::1"), QStringLiteral("--address"),
                         QStringLiteral("localhost")}));
    const QString port = QString::number(share.serve.port());
    const QByteArray banner = share.serve.output();
    // 127.0.0.1 (given first), ::1 (given, and again by "localhost"): each once, on one port.
    QCOMPARE(banner.count("http://127.0.0.1:" + port.toUtf8() + "/\n"), 1);
    QCOMPARE(banner.count("http://[::1]:" + port.toUtf8() + "/\n"), 1);
    // Two URLs in the whole banner, so an address that was reached twice, here ::1 by its number
    // and by its name, is neither listened on nor printed a second time.
    QCOMPARE(banner.count("://"), 2);
    // The -g switches off curl's own handling of brackets in a URL. Without it, [::1] would be
    // read as a range pattern and not as an address.
    for (const QString &url : {share.url(QStringLiteral("/a.txt")), QStringLiteral("http://[::1]:%1/a.txt").arg(port),
                               QStringLiteral("http://localhost:%1/a.txt").arg(port)})
        QCOMPARE(curl({QStringLiteral("-g"), url}).out, QByteArray("the text of a\n"));
}

void ServeOptionsTest::accessLogHasOneLinePerAnswerAndNoSecret()
{
    Share share;
    const QString users = share.file(QStringLiteral("users"), "alice:pw-alice-7e\n");
    const QString log = share.path(QStringLiteral("access.log"));
    QVERIFY(share.start({QStringLiteral("--basic-users"), users, QStringLiteral("--upload"), QStringLiteral("--log"), log}));

    const QStringList user{QStringLiteral("-u"), QStringLiteral("alice:pw-alice-7e"), QStringLiteral("-b"),
                           QStringLiteral("ID=cookie-9d")};
    const QString upload = share.file(QStringLiteral("upload.txt"), "uploaded\n");
    QVERIFY(statusOf(user + QStringList{share.url(QStringLiteral("/a.txt?token=query-3e"))}).startsWith("HTTP/1.1 200"));
    QVERIFY(statusOf(user + QStringList{share.url(QStringLiteral("/no%20such\"file"))}).startsWith("HTTP/1.1 404"));
    QVERIFY(statusOf(user + QStringList{QStringLiteral("-H"), QStringLiteral("Expect:"), QStringLiteral("-T"), upload, share.url(QStringLiteral("/put.txt"))})
                .startsWith("HTTP/1.1 201"));
    QVERIFY(statusOf({QStringLiteral("-u"), QStringLiteral("alice:wrong-pw-1f"), share.url()}).startsWith("HTTP/1.1 401"));
    // The server has to be stopped before the log is read, so that the lines of the last answers
    // are in the file.
    QCOMPARE(share.serve.stop(), 0);

    const QList<QByteArray> lines = contents(log).split('\n');
    // Four answers give four lines, and split() adds an empty piece behind the last newline, which
    // makes 5. The check for that empty piece shows that the last line is complete.
    QCOMPARE(lines.size(), 5);
    QVERIFY(lines.last().isEmpty());
    const QString stamp = QStringLiteral("\\[\\d\\d/[A-Z][a-z][a-z]/\\d{4}:\\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\]");
    // arg() replaces only the marker with the lowest number, %1, so %20 and %22 stay in the
    // pattern as they are; a second arg() would overwrite them. The quote in the file name has to
    // appear as %22, since a bare one would end the quoted request early. The query of the first
    // request is gone, and the upload, answered without a body, has "-" as its size.
    const QStringList expected{
        QStringLiteral("127\\.0\\.0\\.1 - - %1 \"GET /a\\.txt HTTP/1\\.1\" 200 14").arg(stamp),
        QStringLiteral("127\\.0\\.0\\.1 - - %1 \"GET /no%20such%22file HTTP/1\\.1\" 404 \\d+").arg(stamp),
        QStringLiteral("127\\.0\\.0\\.1 - - %1 \"PUT /put\\.txt HTTP/1\\.1\" 201 -").arg(stamp),
        QStringLiteral("127\\.0\\.0\\.1 - - %1 \"GET / HTTP/1\\.1\" 401 \\d+").arg(stamp),
    };
    for (int i = 0; i < expected.size(); ++i) {
        const QRegularExpression line(QLatin1Char('^') + expected.at(i) + QLatin1Char('$'));
        QVERIFY2(line.match(QString::fromUtf8(lines.at(i))).hasMatch(), lines.at(i).constData());
    }
    // The server's own output is searched along with the log. The user name must be missing too,
    // which is why the two fields after the address are "-". Looking for a "?" catches any query
    // string, not just the one sent here.
    const QByteArray all = contents(log) + share.serve.output();
    for (const QByteArray &secret : {QByteArray("pw-alice-7e"), QByteArray("wrong-pw-1f"), QByteArray("cookie-9d"),
                                    QByteArray("query-3e"), QByteArray("alice"), QByteArray("YWxpY2U6"),
                                    QByteArray("Authorization"), QByteArray("?")})
        QVERIFY2(!all.contains(secret), secret.constData());
}

void ServeOptionsTest::plainRunPrintsARequestLineUnlessQuiet_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("printed");

    QTest::newRow("plain") << QStringList{} << true;
    QTest::newRow("--quiet") << QStringList{"--quiet"} << false;
    QTest::newRow("-q") << QStringList{"-q"} << false;
    // The "-" sends the log to the output. Asked for in so many words, it wins over -q, which only
    // drops the lines printed by default.
    QTest::newRow("-q with --log -") << QStringList{"-q", "--log", "-"} << true;
}

// Run by hand, a server shows what it answers, one line in the common log format each.
void ServeOptionsTest::plainRunPrintsARequestLineUnlessQuiet()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, printed);

    Share share;
    QVERIFY(share.start(arguments));
    QCOMPARE(curl({share.url(QStringLiteral("/a.txt"))}).out, QByteArray("the text of a\n"));
    QCOMPARE(share.serve.stop(), 0);
    // The output also holds the banner, so MultilineOption is needed to let ^ and $ match at the
    // ends of each single line.
    const QRegularExpression line(QStringLiteral("^127\\.0\\.0\\.1 - - \\[\\d\\d/[A-Z][a-z][a-z]/\\d{4}:\\d\\d:\\d\\d:\\d\\d "
                                                 "[+-]\\d{4}\\] \"GET /a\\.txt HTTP/1\\.1\" 200 14$"),
                                  QRegularExpression::MultilineOption);
    const QString output = QString::fromUtf8(share.serve.output());
    QCOMPARE(line.match(output).hasMatch(), printed);
    // Counts the request lines in any form. This catches a line printed twice, and with --quiet
    // also one in a format that the pattern above would not match.
    QCOMPARE(output.count(QStringLiteral("\"GET ")), printed ? 1 : 0);
}

void ServeOptionsTest::combinedLogAddsRefererAndAgentEscaped()
{
    Share share;
    const QString log = share.path(QStringLiteral("access.log"));
    QVERIFY(share.start({QStringLiteral("--log"), log, QStringLiteral("--log-format"), QStringLiteral("combined")}));
    QVERIFY(statusOf({QStringLiteral("-e"), QStringLiteral("http://elsewhere/page"), QStringLiteral("-A"),
                      QStringLiteral("agent \"quoted\" \\ \x01"), share.url(QStringLiteral("/a.txt"))})
                .startsWith("HTTP/1.1 200"));
    // An empty -A together with an empty "User-Agent:" header makes curl send no agent at all, and
    // no referer is given. Both fields must then be "-".
    QVERIFY(statusOf({QStringLiteral("-A"), QString(), QStringLiteral("-H"), QStringLiteral("User-Agent:"),
                      share.url(QStringLiteral("/a.txt"))})
                .startsWith("HTTP/1.1 200"));
    QCOMPARE(share.serve.stop(), 0);
    const QList<QByteArray> lines = contents(log).split('\n');
    QCOMPARE(lines.size(), 3);
    // The quotes, the backslash and the control byte sent by the client arrive in the log as \x22,
    // \x5C and \x01, four plain characters each. Written unchanged, a quote would end the field
    // early and let a client make up fields of its own.
    QVERIFY2(lines.at(0).endsWith(
                 "\"GET /a.txt HTTP/1.1\" 200 14 \"http://elsewhere/page\" \"agent \\x22quoted\\x22 \\x5C \\x01\""),
             lines.at(0).constData());
    QVERIFY2(lines.at(1).endsWith("\"GET /a.txt HTTP/1.1\" 200 14 \"-\" \"-\""), lines.at(1).constData());
}

void ServeOptionsTest::accessLogCountsTheBytesThatWentOut()
{
    Share share;
    // 64 MiB, far more than the socket buffers between server and client are expected to hold, so
    // the server can't have handed over the whole file when the client breaks off.
    constexpr int Size = 64 * 1024 * 1024;
    QVERIFY(TestSupport::writeFile(share.path(QStringLiteral("share/big.bin")), QByteArray(Size, 'b')));
    const QString log = share.path(QStringLiteral("access.log"));
    QVERIFY(share.start({QStringLiteral("--log"), log}));

    // A download the client breaks off after its first megabyte.
    QTcpSocket client;
    // With a limited buffer, Qt stops reading from the socket until the test has taken data out.
    // The server is then slowed down by the connection and can't push the whole file through while
    // the test waits.
    client.setReadBufferSize(256 * 1024);
    client.connectToHost(QHostAddress::LocalHost, quint16(QUrl(share.url()).port()));
    QVERIFY(client.waitForConnected(5000));
    client.write("GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    qint64 received = 0;
    // The condition itself does the reading: each call adds what has arrived since the last one,
    // until 1 MiB is reached. qWaitFor() runs the event loop in between, without which no new data
    // would come in.
    QVERIFY(QTest::qWaitFor([&] { return (received += client.readAll().size()) >= 1024 * 1024; }, 10000));
    client.abort();
    // Then a whole one.
    QVERIFY(statusOf({share.url(QStringLiteral("/a.txt"))}).startsWith("HTTP/1.1 200"));
    QCOMPARE(share.serve.stop(), 0);

    const QList<QByteArray> lines = contents(log).split('\n');
    QCOMPARE(lines.size(), 3);
    const QList<QByteArray> cut = lines.at(0).split(' ');
    QVERIFY2(lines.at(0).contains("\"GET /big.bin HTTP/1.1\" 200 "), lines.at(0).constData());
    // The size is the last field of the line, behind the last space.
    const qint64 logged = cut.last().toLongLong();
    // What the client took, and at most what the system and the server's queue held beyond it.
    QVERIFY2(logged >= received - 1024 && logged < Size / 2, lines.at(0).constData());
    QVERIFY2(lines.at(1).endsWith("\"GET /a.txt HTTP/1.1\" 200 14"), lines.at(1).constData());
}

void ServeOptionsTest::qrCodeDecodesToTheFirstUrl()
{
    Share share;
    QVERIFY(share.start({QStringLiteral("--qr")}));
    // The code may still be on its way when start() returns, so this waits until the output ends
    // with a full block and a newline, the end of the last row.
    QTRY_VERIFY(share.serve.output().endsWith(QStringLiteral("\u2588\n").toUtf8()));

    // Every character is two modules high; a module becomes a pixel, light where the terminal
    // shows light, and the picture is scaled up for the reader.
    QStringList rows;
    // The banner lines contain no full block, so this picks out the rows of the code. The first
    // row then gives the width of the picture, and the rows are taken to be equally long.
    for (const QString &line : QString::fromUtf8(share.serve.output()).split(QLatin1Char('\n'))) {
        if (line.contains(QChar(0x2588)))
            rows.append(line);
    }
    QVERIFY(rows.size() > 10);
    QImage modules(rows.first().size(), rows.size() * 2, QImage::Format_Grayscale8);
    modules.fill(Qt::black);
    // Text row y fills the picture rows 2y and 2y+1, so row 3 gives 6 and 7. A full block makes
    // both white, an upper half block only the first, a lower half block only the second. Any
    // other character leaves both at the black filled in before.
    for (int y = 0; y < rows.size(); ++y) {
        for (int x = 0; x < rows.at(y).size(); ++x) {
            const QChar c = rows.at(y).at(x);
            if (c == QChar(0x2588) || c == QChar(0x2580))
                modules.setPixelColor(x, y * 2, Qt::white);
            if (c == QChar(0x2588) || c == QChar(0x2584))
                modules.setPixelColor(x, y * 2 + 1, Qt::white);
        }
    }
    // Six pixels per module, so 30 columns become 180 pixels. FastTransformation repeats pixels
    // without blending, which keeps the edges sharp and the picture purely black and white.
    const QImage picture = modules.scaled(modules.size() * 6, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    const QString png = share.path(QStringLiteral("qr.png"));
    QVERIFY(picture.save(png));

    QProcess zbar;
    // With --raw only the decoded text is printed, without the kind of code in front, so it can be
    // compared directly with the URL.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
    QVERIFY2(zbar.waitForFinished(20000), "zbarimg (Debian zbar-tools) did not run");
    QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), share.url());
}

// Runs the command in a pseudo-terminal by way of a small Python script. It waits for each prompt
// before it types, because a terminal would echo anything typed before echo is off. The 99
// newlines are a text that isn't expected to come: waiting for them reads on until the command
// closes the terminal or 20 seconds are over. At the end the script prints all it saw and passes
// on the command's exit code.
void ServeOptionsTest::promptAsksTwiceWithoutEcho()
{
    // A terminal of the test's own: the program sees a real one, with echo on until it turns it off.
    static const char *driver = R"(
import os, pty, sys, time
pid, fd = pty.fork()
if pid == 0:
    os.execv(sys.argv[1], [sys.argv[1], '--hash-password'])
seen = b''
def until(text):
    global seen
    end = time.time() + 20
    while text not in seen and time.time() < end:
        try:
            seen += os.read(fd, 1024)
        except OSError:
            break
until(b'Password: ')
os.write(fd, sys.argv[2].encode() + b'\n')
until(b'again: ')
os.write(fd, sys.argv[3].encode() + b'\n')
until(b'\n' * 99)
status = os.waitpid(pid, 0)[1]
sys.stdout.buffer.write(seen)
sys.exit(os.waitstatus_to_exitcode(status))
)";
    // Returns what the terminal showed, prompts and messages included, and sets exitCode to that
    // of the command, handed through by the script.
    const auto run = [&](const QString &first, const QString &second, int *exitCode) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(driver),
                                                 qEnvironmentVariable("TARVOLIN_SERVE"), first, second});
        python.waitForFinished(30000);
        *exitCode = python.exitCode();
        return python.readAllStandardOutput();
    };
    int exitCode = -1;
    const QByteArray typed = run(QStringLiteral("pw-typed-8b"), QStringLiteral("pw-typed-8b"), &exitCode);
    QCOMPARE(exitCode, 0);
    // The terminal would have shown the password if echo had been on, so its absence from the
    // whole text proves that echo was off for both entries.
    QVERIFY2(!typed.contains("pw-typed-8b"), typed.constData());
    // The hash is cut out of the other terminal text: \S+ stops at the line ending. It is then
    // turned from its printable form into the stored one, which matches() needs, and has to fit
    // the typed password.
    const QRegularExpressionMatch hash = QRegularExpression(QStringLiteral("(pbkdf2-sha256\\$\\S+)")).match(QString::fromUtf8(typed));
    QVERIFY2(hash.hasMatch(), typed.constData());
    QVERIFY(PasswordHash::matches(PasswordHash::fromPrintable(hash.captured(1)), QStringLiteral("pw-typed-8b")));

    // Two different entries must end in exit code 1 with a message, so a typing error can't turn
    // into a hash.
    const QByteArray differing = run(QStringLiteral("pw-one-1"), QStringLiteral("pw-two-2"), &exitCode);
    QCOMPARE(exitCode, 1);
    QVERIFY2(differing.contains("--hash-password: the two passwords differ."), differing.constData());
}

// Starts the tests without a graphical application, so no display is needed; QImage works without
// one. The include that follows is required because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(ServeOptionsTest)
#include "tst_serveoptions.moc"
