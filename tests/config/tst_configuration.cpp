// SPDX-License-Identifier: GPL-3.0-or-later
#include "config/configuration.h"
#include "config/passwordhash.h"

#include "testsupport.h"

#include <QDataStream>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>

using Change = std::function<void(Configuration &)>;
// Makes the function type storable in a QVariant, which a test data column needs.
Q_DECLARE_METATYPE(Change)

namespace {

// Every persisted field away from its default, so a field lost on the way shows.
void fill(Configuration &c)
{
    // Hashed as saving leaves them, once, so every filled profile is the same, and of rounds quick
    // to make; saveAndLoadRoundTrip() types its own.
    static const QString annHash = PasswordHash::hashed("pw-ann", TestSupport::QuickRounds);
    // The password contains colons itself, which checks that an entry is split at its first colon
    // only. Being static, the hash is made on the first call and reused afterwards.
    static const QString boHash = PasswordHash::hashed("pw:with:colons", TestSupport::QuickRounds);
    static const QString pageHash = PasswordHash::hashed("pw-page", TestSupport::QuickRounds);
    // The names and paths outside ASCII would show a wrong text encoding in the file.
    c.users = QStringList{"ann:" + annHash, QString::fromUtf8("bö:") + boHash};
    c.recentFiles = QStringList{"/srv/share", QString::fromUtf8("/home/u/Bilder ä")};
    c.port = 8443;
    c.sslMode = 2;
    c.expertMode = true;
    c.folderEnabled = 0;
    c.viewMode = 0;
    c.deleteEnabled = 0;
    c.uploadEnabled = 0;
    c.authMode = 2;
    c.warningMode = 0;
    c.dnsEnabled = 2;
    c.maxConnections = 9;
    c.dataLimit = 2048;
    c.lifetime = 30;
    c.name = QString::fromUtf8("Wörk");
    // Already in hash form, so saving leaves it as it is and a test can compare the file with what
    // it filled in.
    c.password = pageHash;
    c.dnsUser = "dyn-user";
    c.dnsPassword = "pw-dns";
    c.privateKey = "/keys/a.key";
    c.publicKey = "/keys/a.crt";
    c.keyPassword = "pw-key";
    // equals() leaves this field out, so tests that care about it have to compare it separately.
    c.cleanExit = false;
}

// The profile as any program of the file layout writes it; built here with Qt's stream
// operators, never with the code under test.
QByteArray streamed(const Configuration &c, qint32 marker = 314)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The order of these values is the layout. A list is written as a 32-bit count followed by its
    // strings, a number as four bytes with the highest first, a bool as one byte. The casts fix
    // the width at 32 bits whatever type the field has.
    out << c.users << c.recentFiles << qint32(c.port) << qint32(c.sslMode) << c.expertMode
        << qint32(c.folderEnabled) << qint32(c.viewMode) << qint32(c.deleteEnabled)
        << qint32(c.uploadEnabled) << qint32(c.authMode) << qint32(c.warningMode)
        << qint32(c.dnsEnabled) << qint32(c.maxConnections) << qint32(c.dataLimit)
        << qint32(c.lifetime) << c.name << c.password << c.dnsUser << c.dnsPassword
        << c.privateKey << c.publicKey << c.keyPassword << c.cleanExit << marker;
    return data;
}

// A file that cannot be opened reads as empty here, so a comparison with a written profile fails
// instead of passing by chance.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The permission bits including set-user-ID, set-group-ID and sticky, or -1 when the file cannot
// be examined; -1 equals no real mode.
int modeOf(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Hidden entries are listed too, so a temporary file left by a save is noticed even if its name
// starts with a dot.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// The password part of a users entry, split at the first colon.
QString passwordOf(const QString &entry)
{
    // "bö:pw:with:colons" gives "pw:with:colons". Without a colon indexOf() returns -1, so mid(0)
    // returns the whole entry.
    return entry.mid(entry.indexOf(':') + 1);
}

// Restores an environment variable when a test ends, also when it fails halfway.
class EnvironmentRestorer
{
public:
    // Whether the variable was set is kept apart from its value, because qgetenv() returns an
    // empty value for both an unset and an empty variable.
    explicit EnvironmentRestorer(const char *name)
        : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    // A failed QVERIFY returns from the test function, and the destructor still runs then, which a
    // restoring line at the end of the test would not.
    ~EnvironmentRestorer()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

// Files of this process may grow to `bytes` only, so writing more fails as on a full disk.
class FileSizeLimit
{
public:
    // Acts on the whole process, so an object of this class should live just as long as the write
    // that has to fail.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // By default SIGXFSZ ends the process. With the signal ignored, a write beyond the limit
        // returns an error instead, which the code under test can handle.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without special rights.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // Comes after the limit is lifted, so that no write can meet the limit while the signal
        // would end the process again.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old;
    // The handler in force before, to be put back by the destructor.
    void (*m_oldHandler)(int);
};

}

// Checks the profile class against bytes built independently of it, and through its own saving and
// loading. The folders and the FirstRun flag are static members shared by all profiles, so init()
// sets them anew before each test row, and each row works in an empty profile folder. Tests can
// therefore reuse file names and run alone or in any order.
class TestConfiguration : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void freshProfileHasTheDefaults();
    void dataLimitInBytes_data();
    void dataLimitInBytes();
    void savedFileIsTheStreamLayout_data();
    void savedFileIsTheStreamLayout();
    void fileOfTheLayoutLoads();
    void saveAndLoadRoundTrip();
    void verifiedWeakerFormsAreSavedAtTodaysRounds();
    void referenceFileReadsAndWritesByteForByte();
    void badFileLoadsAsDefaults_data();
    void badFileLoadsAsDefaults();
    void passwordsAreHashedWhenLoaded_data();
    void passwordsAreHashedWhenLoaded();
    void savedFileIsOwnerOnly_data();
    void savedFileIsOwnerOnly();
    void failedSaveKeepsTheOldFile_data();
    void failedSaveKeepsTheOldFile();
    void equalsComparesPersistedFieldsButCleanExit_data();
    void equalsComparesPersistedFieldsButCleanExit();
    void applyAndCloneCopyTheProfile();
    void recentFiles_data();
    void recentFiles();
    void fileNames();
    void setupDirectories_data();
    void setupDirectories();

private:
    // The home folder and the install folders last for the whole run; the folder for profiles is
    // replaced for each row.
    QTemporaryDir m_home;
    QTemporaryDir m_installs;
    std::unique_ptr<QTemporaryDir> m_profiles;
};

void TestConfiguration::initTestCase()
{
    QVERIFY(m_home.isValid() && m_installs.isValid());
    // Whoever runs the test, the real home folder stays untouched.
    qputenv("HOME", QFile::encodeName(m_home.path()));
    // One install folder gets a language folder for the locale in use, the other one gets none,
    // for the two rows of setupDirectories().
    QVERIFY(QDir().mkpath(m_installs.filePath("localised/lang/" + QLocale::system().name())));
    QVERIFY(QDir().mkpath(m_installs.filePath("plain")));
}

void TestConfiguration::init()
{
    // Undoes what the setupDirectories() test did to the static paths. It also sets ConfigDir
    // below the home folder, so it has to come before ConfigDir is pointed at the temporary
    // folder.
    Configuration::setupDirectories(TestSupport::resDir());
    // Assigning the new folder destroys the previous one and removes it with the profiles of the
    // row before.
    m_profiles = std::make_unique<QTemporaryDir>();
    QVERIFY(m_profiles->isValid());
    // The slash is needed because file names are appended to ConfigDir directly.
    Configuration::ConfigDir = m_profiles->path() + '/';
    // Loading sets this flag, so a known start value shows what the test itself caused.
    Configuration::FirstRun = false;
}

void TestConfiguration::freshProfileHasTheDefaults()
{
    const Configuration c;
    QCOMPARE(c.port, 8080);
    QCOMPARE(c.maxConnections, 4);
    QCOMPARE(c.lifetime, 600);
    QCOMPARE(c.dataLimit, 0);
    QCOMPARE(c.authMode, 0);
    QVERIFY(!c.isSSLmode());
    QVERIFY(!c.useDNS());
    QVERIFY(c.isFolder() && c.isThumbnail() && c.isDelete() && c.isUpload());
    QCOMPARE(c.warningMode, 2);
    QVERIFY(c.cleanExit);
    QVERIFY(!c.expertMode);
    QVERIFY(c.users.isEmpty() && c.recentFiles.isEmpty());
    QVERIFY(c.name.isEmpty() && c.password.isEmpty() && c.dnsUser.isEmpty());
    QVERIFY(c.dnsPassword.isEmpty() && c.keyPassword.isEmpty());
    // The key paths depend on ConfigDir, so they point into the temporary folder that init() has
    // set.
    QCOMPARE(c.privateKey, Configuration::ConfigDir + "server.key");
    QCOMPARE(c.publicKey, Configuration::ConfigDir + "server.crt");
    QCOMPARE(c.configPage, 0);
    QCOMPARE(c.useCount, 0);
    // A fresh profile has no file until setFileName() or load() gives it one.
    QVERIFY(c.file.fileName().isEmpty());
}

void TestConfiguration::dataLimitInBytes_data()
{
    QTest::addColumn<int>("kilobytes");
    QTest::addColumn<qint64>("bytes");

    QTest::newRow("none") << 0 << qint64(0);
    QTest::newRow("one") << 1 << qint64(1024);
    // 5000000 * 1024 is 5120000000, more than 32 bits can hold, so the multiplication has to be
    // done in 64 bits.
    QTest::newRow("beyond 32 bits") << 5000000 << qint64(5120000000);
}

void TestConfiguration::dataLimitInBytes()
{
    QFETCH(int, kilobytes);
    QFETCH(qint64, bytes);

    Configuration c;
    c.dataLimit = kilobytes;
    QCOMPARE(c.dataLimitBytes(), bytes);
}

void TestConfiguration::savedFileIsTheStreamLayout_data()
{
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QByteArray>("start");

    // Two empty list counts, or the count of two users.
    QTest::newRow("fresh") << false << QByteArray(8, '\0');
    QTest::newRow("filled") << true << QByteArray::fromHex("00000002");
}

void TestConfiguration::savedFileIsTheStreamLayout()
{
    QFETCH(bool, filled);
    QFETCH(QByteArray, start);

    Configuration c;
    if (filled)
        fill(c);
    // The name is given without folder or ending; the file becomes Layout.cnf in ConfigDir.
    c.setFileName("Layout");
    QVERIFY(c.save());

    const QByteArray bytes = contents(c.file.fileName());
    // streamed() reads the profile after save(), so it would show a field that saving changed in
    // memory but not in the file, or the other way round.
    QCOMPARE(bytes, streamed(c));
    QVERIFY(bytes.startsWith(start));
    // The marker 314 is 0x13a. Together with the start, these fixed bytes pin down the width and
    // byte order without relying on the stream operators.
    QVERIFY(bytes.endsWith(QByteArray::fromHex("0000013a")));
}

void TestConfiguration::fileOfTheLayoutLoads()
{
    Configuration written;
    fill(written);
    written.dnsUser = QString();  // a null string, as 0xFFFFFFFF
    // Passwords in the hash form (fill()), which loading keeps as it is.
    const QString path = Configuration::ConfigDir + "Foreign.cnf";
    // This file does not come from save(), so an error that saving and loading had in common could
    // not hide here.
    QVERIFY(TestSupport::writeFile(path, streamed(written)));

    Configuration read;
    QVERIFY(read.load(path));
    QVERIFY(read.equals(&written));
    // equals() ignores cleanExit, so it is compared on its own.
    QCOMPARE(read.cleanExit, written.cleanExit);
    QCOMPARE(read.file.fileName(), path);
    QVERIFY(!Configuration::FirstRun);
}

void TestConfiguration::saveAndLoadRoundTrip()
{
    Configuration saved;
    fill(saved);
    // Passwords as a user types them, in place of the hashes from fill(), so that save() has
    // something to hash.
    saved.password = "pw-page";
    saved.users = QStringList{"ann:pw-ann", QString::fromUtf8("bö:pw:with:colons")};
    // Kept aside because save() replaces the typed passwords in the profile itself with their
    // hashes; that is why the loaded profile can equal the saved one below.
    const QStringList typedUsers = saved.users;
    saved.setFileName("Trip");
    QVERIFY(saved.save());

    const Configuration loaded("Trip.cnf");
    QVERIFY(!Configuration::FirstRun);
    QVERIFY(loaded.equals(&saved));
    QCOMPARE(loaded.cleanExit, saved.cleanExit);

    QVERIFY(PasswordHash::isHashed(loaded.password));
    // Typed passwords are hashed with the full number of rounds, not the quick number that the
    // other tests use for speed.
    QCOMPARE(PasswordHash::rounds(loaded.password), PasswordHash::Rounds);
    QVERIFY(PasswordHash::matches(loaded.password, "pw-page"));
    QCOMPARE(loaded.users.size(), typedUsers.size());
    for (int i = 0; i < typedUsers.size(); ++i) {
        const QString &typed = typedUsers.at(i);
        // The name and its colon must come through unchanged: of "ann:pw-ann" the part "ann:" is
        // compared as text, the rest only through its hash.
        QVERIFY(loaded.users.at(i).startsWith(typed.left(typed.indexOf(':') + 1)));
        QVERIFY(PasswordHash::isHashed(passwordOf(loaded.users.at(i))));
        QVERIFY(PasswordHash::matches(passwordOf(loaded.users.at(i)), passwordOf(typed)));
    }
    // These two are stored as typed; only the page password and the users' passwords are hashed.
    QCOMPARE(loaded.dnsPassword, QString("pw-dns"));
    QCOMPARE(loaded.keyPassword, QString("pw-key"));
}

void TestConfiguration::verifiedWeakerFormsAreSavedAtTodaysRounds()
{
    const QString weakUser = PasswordHash::hashed("pw-user", TestSupport::QuickRounds);
    const QString weakPage = PasswordHash::hashed("pw-page", TestSupport::QuickRounds);
    // Has as few rounds as the other two, but its password is never confirmed, so it has to stay
    // as it is.
    const QString unverified = PasswordHash::hashed("pw-other", TestSupport::QuickRounds);
    Configuration saved;
    saved.password = weakPage;
    saved.users = QStringList{"ann:" + weakUser, "bo:" + unverified};
    saved.setFileName("Renewed");
    // What a server does after these passwords matched; a wrong one renews nothing.
    PasswordHash::renew(weakUser, "pw-user");
    // The call gets the old hash and the password, not the profile. save() has to find the
    // stronger form by the hash that the profile still holds.
    PasswordHash::renew(weakPage, "pw-page");
    PasswordHash::renew(unverified, "not it");
    QVERIFY(saved.save());

    const Configuration loaded("Renewed.cnf");
    QCOMPARE(PasswordHash::rounds(loaded.password), PasswordHash::Rounds);
    QVERIFY(PasswordHash::matches(loaded.password, "pw-page"));
    QVERIFY(loaded.users.at(0).startsWith("ann:"));
    QCOMPARE(PasswordHash::rounds(passwordOf(loaded.users.at(0))), PasswordHash::Rounds);
    QVERIFY(PasswordHash::matches(passwordOf(loaded.users.at(0)), "pw-user"));
    // The whole entry is compared as text: a wrong password must not change even one character of
    // the stored hash.
    QCOMPARE(loaded.users.at(1), "bo:" + unverified);
}

// A profile file written by an earlier build, with every field away from its default, a null
// string and passwords in the hash form (test values only): a change to the field table that
// moves, drops or retypes a field fails here.
void TestConfiguration::referenceFileReadsAndWritesByteForByte()
{
    const QByteArray reference = TestSupport::readFile(TARVOLIN_REFERENCE_PROFILE);
    // Without this check a reference that could not be read would only show up as a puzzling load
    // failure further down.
    QVERIFY(!reference.isEmpty());
    const QString path = Configuration::ConfigDir + "Reference.cnf";
    // Works on a copy, because loading may rewrite a profile and the reference has to stay as it
    // is.
    QVERIFY(TestSupport::writeFile(path, reference));

    Configuration read;
    QVERIFY(read.load(path));
    QVERIFY(!Configuration::FirstRun);
    QCOMPARE(read.users.size(), 3);
    QVERIFY(read.users.at(0).startsWith("ann:"));
    QVERIFY(PasswordHash::matches(passwordOf(read.users.at(0)), "reference-ann"));
    QVERIFY(PasswordHash::matches(passwordOf(read.users.at(1)), "reference:with:colons"));
    // An entry without a colon has no password to hash and is kept word for word.
    QCOMPARE(read.users.at(2), QString("nopassword"));
    QCOMPARE(read.recentFiles, (QStringList{"/srv/share", QString::fromUtf8("/home/u/Bilder ä")}));
    QCOMPARE(read.port, 8443);
    QVERIFY(read.isSSLmode() && read.expertMode && read.isDelete() && read.useDNS());
    QVERIFY(!read.isFolder() && !read.isThumbnail() && !read.isUpload());
    QCOMPARE(read.authMode, 2);
    QCOMPARE(read.warningMode, 0);
    QCOMPARE(read.maxConnections, 9);
    QCOMPARE(read.dataLimit, 2048);
    QCOMPARE(read.lifetime, 30);
    QCOMPARE(read.name, QString::fromUtf8("Wörk"));
    QVERIFY(PasswordHash::matches(read.password, "reference-page"));
    // Null here, and empty but not null for keyPassword below. The stream writes the two
    // differently, 0xFFFFFFFF against a length of 0, so mixing them up would break the comparison
    // of the bytes at the end.
    QVERIFY(read.dnsUser.isNull());
    QCOMPARE(read.dnsPassword, QString("dummy-dns"));
    QCOMPARE(read.privateKey, QString("/keys/a.key"));
    QCOMPARE(read.publicKey, QString("/keys/a.crt"));
    QVERIFY(read.keyPassword.isEmpty() && !read.keyPassword.isNull());
    QVERIFY(!read.cleanExit);
    // The passwords are hashes already, so loading has no reason to rewrite the file, not even to
    // raise their rounds.
    QCOMPARE(TestSupport::readFile(path), reference);

    read.setFileName("Rewritten");
    QVERIFY(read.save());
    // Saving the loaded profile under another name must give the same bytes again, which covers
    // fields the checks above do not look at one by one.
    QCOMPARE(TestSupport::readFile(read.file.fileName()), reference);
}

void TestConfiguration::badFileLoadsAsDefaults_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");

    Configuration full;
    fill(full);
    const QByteArray whole = streamed(full);
    QTest::newRow("missing") << false << QByteArray();
    QTest::newRow("empty") << true << QByteArray();
    // Complete and well formed except for its last number, one less than the 314 that loading
    // expects.
    QTest::newRow("end marker 313") << true << streamed(full, 313);
    // The marker is four bytes long, so each field is present and only the proof of completeness
    // is lacking.
    QTest::newRow("cut before the marker") << true << whole.chopped(4);
    QTest::newRow("cut in the middle") << true << whole.left(whole.size() / 2);
    // Replaces the count of two users by 2147483647, far more than the bytes that follow can
    // supply. Loading has to fail on this as on any short file.
    QTest::newRow("list count beyond the file")
        << true << QByteArray::fromHex("7fffffff") + whole.mid(4);
    QTest::newRow("foreign text") << true << QByteArray("[General]\nport=80\n");
}

void TestConfiguration::badFileLoadsAsDefaults()
{
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);

    const QString path = Configuration::ConfigDir + "Bad.cnf";
    if (exists)
        QVERIFY(TestSupport::writeFile(path, bytes));
    Configuration c;
    // Starts from a profile with nothing at its default, so a field that a failed load forgets to
    // reset is noticed.
    fill(c);
    c.configPage = 3;
    c.useCount = 2;

    QVERIFY(!c.load(path));
    QVERIFY(Configuration::FirstRun);
    // Built while ConfigDir is the same as for the loaded profile, so the default key paths agree
    // too.
    const Configuration defaults;
    QVERIFY(c.equals(&defaults));
    QVERIFY(c.cleanExit);
    QCOMPARE(c.configPage, 0);
    QCOMPARE(c.useCount, 0);
    QCOMPARE(c.file.fileName(), path);

    // The name stays, so the next save puts a whole profile there.
    QVERIFY(c.save());
    // A second, fresh profile reads the file, which shows that the bad contents were replaced as a
    // whole.
    QVERIFY(Configuration().load(path));
}

void TestConfiguration::passwordsAreHashedWhenLoaded_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("rewritten");

    const QString hashed = PasswordHash::hashed("pw-kept", TestSupport::QuickRounds);
    QTest::newRow("plain") << "pw-old" << "pw-old" << true;
    // Stored for the user as "ann:a:b:", so only the first colon may separate and the last one
    // belongs to the password.
    QTest::newRow("plain with colons") << "a:b:" << "a:b:" << true;
    // An empty password means that none is set. It is not hashed, so the file needs no rewriting.
    QTest::newRow("empty") << "" << "" << false;
    // A hash with few rounds is left alone by loading; only a password that has been verified can
    // be renewed.
    QTest::newRow("already hashed") << hashed << "pw-kept" << false;
}

void TestConfiguration::passwordsAreHashedWhenLoaded()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, rewritten);

    // A file of an older program, with values as they were typed.
    Configuration older;
    older.password = stored;
    // "carl" has no colon and so no password; it has to pass through untouched next to an entry
    // that gets hashed.
    older.users = QStringList{"ann:" + stored, "carl"};
    older.dnsPassword = "pw-dns";
    older.keyPassword = "pw-key";
    const QString path = Configuration::ConfigDir + "Older.cnf";
    QVERIFY(TestSupport::writeFile(path, streamed(older)));

    // Compared with the file after loading: a typed password must make load() write the file
    // again, an empty or hashed one must not.
    const QByteArray before = contents(path);
    Configuration c;
    QVERIFY(c.load(path));
    // Loading alone leaves no typed password in the file.
    QCOMPARE(contents(path) != before, rewritten);
    if (rewritten) {
        QVERIFY(PasswordHash::isHashed(c.password));
        QVERIFY(c.users.at(0).startsWith("ann:"));
        QVERIFY(PasswordHash::isHashed(passwordOf(c.users.at(0))));
    } else {
        QCOMPARE(c.password, stored);
        QCOMPARE(c.users.at(0), "ann:" + stored);
    }
    QVERIFY(PasswordHash::matches(c.password, typed));
    QVERIFY(PasswordHash::matches(passwordOf(c.users.at(0)), typed));
    // Without this a comparison that accepts everything would pass. With the empty row it also
    // shows that an empty password does not match "x".
    QVERIFY(!PasswordHash::matches(c.password, typed + 'x'));
    QCOMPARE(c.users.at(1), QString("carl"));
    QCOMPARE(c.dnsPassword, QString("pw-dns"));
    QCOMPARE(c.keyPassword, QString("pw-key"));

    Configuration reread;
    QVERIFY(reread.load(path));
    // What load() wrote to the file and what it left in memory have to be the same hashes, not two
    // hashes of the same password.
    QVERIFY(reread.equals(&c));

    // Saving once more must recognise the hashes and keep them; hashing a hash would lock everyone
    // out.
    const QString written = c.password;
    const QStringList writtenUsers = c.users;
    QVERIFY(c.save());
    QCOMPARE(c.password, written);
    QCOMPARE(c.users, writtenUsers);
}

void TestConfiguration::savedFileIsOwnerOnly_data()
{
    QTest::addColumn<int>("before");

    // -1 stands for no file beforehand; the other rows create one with that mode.
    QTest::newRow("new file") << -1;
    QTest::newRow("existing 0644") << 0644;
    QTest::newRow("existing 0666") << 0666;
}

void TestConfiguration::savedFileIsOwnerOnly()
{
    QFETCH(int, before);

    Configuration c;
    c.setFileName("Private");
    const QString path = c.file.fileName();
    if (before >= 0) {
        QVERIFY(TestSupport::writeFile(path, "old"));
        // Set explicitly, because the mode a new file gets depends on the umask of whoever runs
        // the test.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
    }

    QVERIFY(c.save());
    // The mode must be 0600 even where the file replaced was open to others, since it holds
    // passwords as typed for DNS and the key.
    QCOMPARE(modeOf(path), 0600);
    // The profile must be the only entry left, with no temporary file from the saving beside it.
    QCOMPARE(filesIn(Configuration::ConfigDir), QStringList{"Private.cnf"});
    QCOMPARE(contents(path), streamed(c));
}

void TestConfiguration::failedSaveKeepsTheOldFile_data()
{
    QTest::addColumn<int>("nameLength");

    // Short of the file buffer the failure shows only when the buffer is flushed.
    QTest::newRow("fails on the flush") << 4000;
    // The name takes two bytes per character in the stream, here 200000 bytes, so writing fails
    // before the profile is complete.
    QTest::newRow("fails while writing") << 100000;
}

void TestConfiguration::failedSaveKeepsTheOldFile()
{
    QFETCH(int, nameLength);

    Configuration c;
    fill(c);
    c.setFileName("Keep");
    QVERIFY(c.save());
    // The contents that have to survive, written while no limit was in force.
    const QByteArray old = contents(c.file.fileName());

    // Even the shorter name takes 8000 bytes, which is more than the limit of 4096 set below.
    c.name = QString(nameLength, 'n');
    c.password = "pw-new";
    {
        // The block ends the limit right after the save, also when the check fails, so the rest of
        // the test and its report can write freely.
        const FileSizeLimit limit(4096);
        QVERIFY(!c.save());
    }
    QCOMPARE(contents(c.file.fileName()), old);
    QCOMPARE(filesIn(Configuration::ConfigDir), QStringList{"Keep.cnf"});
    // After a failure the profile still holds the password as typed, so a later save can hash and
    // store it.
    QCOMPARE(c.password, QString("pw-new"));

    Configuration elsewhere;
    // The folder does not exist, so here the file cannot even be created.
    elsewhere.file.setFileName(Configuration::ConfigDir + "missing/Elsewhere.cnf");
    QVERIFY(!elsewhere.save());
}

void TestConfiguration::equalsComparesPersistedFieldsButCleanExit_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("equal");

    using C = Configuration;
    // The Change parameter turns each lambda into the type of the column; streamed directly, a
    // lambda would not have that type.
    const auto row = [](const char *name, bool equal, Change change) {
        QTest::newRow(name) << change << equal;
    };
    // The changes are applied to a profile from fill(), so each has to set a value different from
    // the one there: folderEnabled, for example, goes from 0 to 2.
    row("name", false, [](C &c) { c.name = "work"; });
    row("name case", false, [](C &c) { c.name = c.name.toUpper(); });
    row("user added", false, [](C &c) { c.users << "dan:pw"; });
    row("user changed", false, [](C &c) { c.users[0] = "ann:pw-other"; });
    // Same entries in another order: a list counts as changed then, though no user was added or
    // removed.
    row("users reordered", false, [](C &c) { c.users.swapItemsAt(0, 1); });
    row("recent file", false, [](C &c) { c.recentFiles[1] = "/x"; });
    row("recent files reordered", false, [](C &c) { c.recentFiles.swapItemsAt(0, 1); });
    row("port", false, [](C &c) { c.port = 81; });
    row("sslMode", false, [](C &c) { c.sslMode = 0; });
    row("expertMode", false, [](C &c) { c.expertMode = false; });
    row("folderEnabled", false, [](C &c) { c.folderEnabled = 2; });
    row("viewMode", false, [](C &c) { c.viewMode = 2; });
    row("deleteEnabled", false, [](C &c) { c.deleteEnabled = 2; });
    row("uploadEnabled", false, [](C &c) { c.uploadEnabled = 2; });
    row("authMode", false, [](C &c) { c.authMode = 1; });
    row("warningMode", false, [](C &c) { c.warningMode = 2; });
    row("dnsEnabled", false, [](C &c) { c.dnsEnabled = 0; });
    row("maxConnections", false, [](C &c) { c.maxConnections = 1; });
    row("dataLimit", false, [](C &c) { c.dataLimit = 1; });
    row("lifetime", false, [](C &c) { c.lifetime = 31; });
    row("password", false, [](C &c) { c.password = "pw-other"; });
    row("dnsUser", false, [](C &c) { c.dnsUser = "other"; });
    row("dnsPassword", false, [](C &c) { c.dnsPassword = "pw-other"; });
    row("privateKey", false, [](C &c) { c.privateKey = "/k"; });
    row("publicKey", false, [](C &c) { c.publicKey = "/k"; });
    row("keyPassword", false, [](C &c) { c.keyPassword = "pw-other"; });
    // From here on the changes concern the state of the running program or the place of the file,
    // not the settings, so the profiles still count as equal.
    row("cleanExit", true, [](C &c) { c.cleanExit = !c.cleanExit; });
    row("configPage", true, [](C &c) { c.configPage = 5; });
    row("useCount", true, [](C &c) { c.useCount = 3; });
    row("file name", true, [](C &c) { c.setFileName("Other"); });
}

void TestConfiguration::equalsComparesPersistedFieldsButCleanExit()
{
    QFETCH(Change, change);
    QFETCH(bool, equal);

    Configuration a;
    Configuration b;
    fill(a);
    fill(b);
    // Shows that the two start out equal, so a difference found later can only come from the
    // change.
    QVERIFY(a.equals(&b));
    change(b);
    QCOMPARE(a.equals(&b), equal);
    // Asked the other way round as well, since the answer must not depend on which profile is the
    // argument.
    QCOMPARE(b.equals(&a), equal);
}

void TestConfiguration::applyAndCloneCopyTheProfile()
{
    Configuration source;
    fill(source);
    source.setFileName("Source");
    source.configPage = 3;
    source.useCount = 2;

    // clone() hands over a plain pointer that the caller has to delete, which the unique_ptr does
    // here.
    const std::unique_ptr<Configuration> copy(source.clone());
    QVERIFY(copy->equals(&source));
    QCOMPARE(copy->file.fileName(), source.file.fileName());
    // The source has cleanExit false from fill(); the copy starts with true, so this mark is not
    // carried over.
    QVERIFY(copy->cleanExit);
    QCOMPARE(copy->configPage, 0);
    QCOMPARE(copy->useCount, 0);

    Configuration target;
    // Values that differ from both the defaults and the source, so it can be seen whether apply()
    // keeps, resets or copies them.
    target.configPage = 1;
    target.useCount = 4;
    target.apply(&source);
    QVERIFY(target.equals(&source));
    QCOMPARE(target.file.fileName(), source.file.fileName());
    QVERIFY(target.cleanExit);
    // Unlike a clone, which starts at 0, a profile that is applied to keeps its own page and use
    // count, as it stays in use.
    QCOMPARE(target.configPage, 1);
    QCOMPARE(target.useCount, 4);
}

void TestConfiguration::recentFiles_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("shared");
    QTest::addColumn<QStringList>("after");

    // Full list with the newest first. Four entries are the most it keeps, as the next row but one
    // shows.
    const QStringList four{"/d", "/c", "/b", "/a"};
    QTest::newRow("first") << QStringList() << "/a" << QStringList{"/a"};
    QTest::newRow("new goes first") << QStringList{"/a"} << "/b" << QStringList{"/b", "/a"};
    QTest::newRow("fifth drops the oldest") << four << "/e" << QStringList{"/e", "/d", "/c", "/b"};
    // /b is taken out of its place and put in front; /d, /c and /a keep their order, and nothing
    // drops out because the length stays four.
    QTest::newRow("known moves up") << four << "/b" << QStringList{"/b", "/d", "/c", "/a"};
    QTest::newRow("oldest moves up") << four << "/a" << QStringList{"/a", "/d", "/c", "/b"};
    QTest::newRow("newest stays") << four << "/d" << four;
    // Paths that differ in case are different files, so both are kept.
    QTest::newRow("exact match only") << QStringList{"/a"} << "/A" << QStringList{"/A", "/a"};
}

void TestConfiguration::recentFiles()
{
    QFETCH(QStringList, before);
    QFETCH(QString, shared);
    QFETCH(QStringList, after);

    Configuration c;
    c.recentFiles = before;
    c.addRecentFile(shared);
    QCOMPARE(c.recentFiles, after);
}

void TestConfiguration::fileNames()
{
    Configuration named;
    named.setFileName("Work");
    QCOMPARE(named.file.fileName(), Configuration::ConfigDir + "Work.cnf");
    named.port = 1234;
    QVERIFY(named.save());

    // The constructor takes the whole file name with its ending, whereas setFileName() adds ".cnf"
    // itself.
    Configuration read("Work.cnf");
    QCOMPARE(read.file.fileName(), named.file.fileName());
    QCOMPARE(read.port, 1234);
    QVERIFY(!Configuration::FirstRun);

    // No such file exists. The profile still gets the name, for a later save, and FirstRun tells
    // that nothing was loaded.
    const Configuration global("Global.conf");
    QCOMPARE(global.file.fileName(), Configuration::ConfigDir + "Global.conf");
    QVERIFY(Configuration::FirstRun);

    QVERIFY(read.remove());
    QVERIFY(!QFile::exists(named.file.fileName()));
    // Removing reports failure when the file is already gone. The settings in memory outlive the
    // file, as the port shows.
    QVERIFY(!read.remove());
    QCOMPARE(read.port, 1234);
}

void TestConfiguration::setupDirectories_data()
{
    QTest::addColumn<QString>("installDir");
    QTest::addColumn<QString>("expectedResDir");
    QTest::addColumn<QString>("expectedLangPath");

    // The expected paths end in a slash, since the code appends names to them directly.
    const QString localised = m_installs.filePath("localised") + '/';
    const QString plain = m_installs.filePath("plain") + '/';
    const QString locale = QLocale::system().name();
    QTest::newRow("locale folder present") << localised << localised << localised + "lang/" + locale + '/';
    // chopped(1) takes the slash off the input, so the test shows that it is added. Without a
    // folder for the locale the path falls back to lang/C/.
    QTest::newRow("no locale folder, no slash") << plain.chopped(1) << plain << plain + "lang/C/";
}

void TestConfiguration::setupDirectories()
{
    QFETCH(QString, installDir);
    QFETCH(QString, expectedResDir);
    QFETCH(QString, expectedLangPath);

    // With the locale C both rows would expect lang/C/, and the fallback could not be told from a
    // match.
    QVERIFY2(QLocale::system().name() != "C", "needs a locale other than C, as ctest sets");
    const EnvironmentRestorer home("HOME");
    // Neither of the two levels exists yet, so the settings folder can only appear if all its
    // parents are created with it.
    const QString newHome = m_profiles->filePath("new/home");
    qputenv("HOME", QFile::encodeName(newHome));

    Configuration::setupDirectories(installDir);
    QCOMPARE(Configuration::ConfigDir, newHome + "/.tarvolin/");
    QVERIFY(QFileInfo(Configuration::ConfigDir).isDir());
    QCOMPARE(Configuration::ResDir, expectedResDir);
    // This path is kept as encoded bytes, not as a QString, so the expected value has to be
    // encoded the same way.
    QCOMPARE(Configuration::IconDir, QFile::encodeName(expectedResDir + "img/"));
    QCOMPARE(Configuration::LangPath, expectedLangPath);
}

// Creates no application object: what is tested here works on files and needs no event loop.
QTEST_APPLESS_MAIN(TestConfiguration)
#include "tst_configuration.moc"
