// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"

#include "testsupport.h"
#include "app/headless/serveoptions.h"
#include "config/configuration.h"

#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <csignal>
#include <unistd.h>

namespace {

// The exitCode of -1 means that there is no status to judge: the program did not start, was killed
// after the time limit, or crashed. Tests that only need to know that it ran check for a value of
// at least 0.
struct Finished
{
    int exitCode = -1;
    QByteArray output;
};

// Runs tarvolin-serve to its end, with a HOME of its own.
Finished runServe(const QString &home, const QStringList &arguments)
{
    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    serve.setProcessEnvironment(env);
    // Messages may come on standard output or standard error; merged, they are searched as one
    // text.
    serve.setProcessChannelMode(QProcess::MergedChannels);
    serve.start(qEnvironmentVariable("TARVOLIN_SERVE"), arguments);
    Finished f;
    // This is false for a program that could not start as well as for one that runs past 20
    // seconds. The second wait lets a killed process end before its QProcess is destroyed, and the
    // result keeps -1 and an empty output.
    if (!serve.waitForFinished(20000)) {
        serve.kill();
        serve.waitForFinished();
        return f;
    }
    f.output = serve.readAll();
    // QProcess gives a meaningful exit code only after a normal exit. A crash leaves -1, but what
    // was printed before it is kept.
    if (serve.exitStatus() == QProcess::NormalExit)
        f.exitCode = serve.exitCode();
    return f;
}

// A profile whose every secret is a word that must never be printed.
const QByteArray Secrets[] = {"pw-page-9f3", "pw-user-4d2", "user-7c1", "pw-key-2b8", "pw-dns-6e5"};

// The words must be spelled as in Secrets, because the log test searches for those. A new secret
// has to be added in both places, or its appearance in the log goes unnoticed.
void fillSecrets(Configuration &profile, const QString &folder)
{
    // SSL on with keys that are not there: the warning about them is printed too.
    profile.sslMode = 2;
    profile.privateKey = folder + QStringLiteral("/missing.key");
    profile.publicKey = folder + QStringLiteral("/missing.crt");
    profile.password = QStringLiteral("pw-page-9f3");
    // One entry carries two of the words, the user name before the colon and the password after
    // it.
    profile.users = QStringList{QStringLiteral("user-7c1:pw-user-4d2")};
    profile.keyPassword = QStringLiteral("pw-key-2b8");
    profile.dnsUser = QStringLiteral("user-7c1");
    profile.dnsPassword = QStringLiteral("pw-dns-6e5");
}

}

// The headless command: its options, its exit statuses, what it prints and what it never prints.
class ServeCommand : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this slot once before the tests. A slot ending in _data fills the table for
    // the test of the same name, which then runs once for each row.
    void initTestCase();
    void helpAndManualPageShowTheSameOptions();
    void helpIsGroupedWithExamples();
    void shortOptionsAreTheirLongForms_data();
    void shortOptionsAreTheirLongForms();
    void unreadablePathCannotBeServed_data();
    void unreadablePathCannotBeServed();
    void versionIsPrinted();
    void answersWithoutServingLeaveTheHomeAlone_data();
    void answersWithoutServingLeaveTheHomeAlone();
    void refusesToServe_data();
    void refusesToServe();
    void stopSignalEndsWithZero_data();
    void stopSignalEndsWithZero();
    void verboseLogShowsRequestsAndNoSecrets_data();
    void verboseLogShowsRequestsAndNoSecrets();
    void verboseLogEscapesControlCharacters();
    void trafficLimitStopsTheServer();

private:
    // Both the HOME of most runs and the PATH they are given, so its files must exist before the
    // tests that name them.
    QTemporaryDir home;
    QTcpServer taken; // holds a port, so that the server cannot listen there
};

void ServeCommand::initTestCase()
{
    // No port is given, so the system picks a free one; refusesToServe_data asks for its number
    // later.
    QVERIFY(taken.listen(QHostAddress::LocalHost));
    const QString here = home.path() + QLatin1Char('/');
    QVERIFY(TestSupport::writeFile(here + QStringLiteral("empty"), QByteArray()));
    QVERIFY(TestSupport::writeFile(here + QStringLiteral("badusers"), "ann:secret-line-1\n\nsecret-line-2\n"));
    QVERIFY(TestSupport::writeFile(here + QStringLiteral("twiceusers"), "ann:secret-line-1\nann:secret-line-2\n"));
    QVERIFY(TestSupport::writeFile(here + QStringLiteral("nousers"), "# nobody yet\n\n"));
}

// The option blocks of --help: "-x, --name VALUE" and its text, joined into one line.
QMap<QString, QString> helpOptions(const QByteArray &help)
{
    QMap<QString, QString> options;
    QString current;
    // An option line is indented by exactly two spaces, and at least two more part it from its
    // text. From "  -p, --port PORT  Text" the captures are "port", " PORT" and "Text".
    static const QRegularExpression head(QStringLiteral("^  (?:-[a-zA-Z], )*--([a-z-]+)( [A-Z]+)?(?:\\s{2,}(.*))?$"));
    for (const QString &line : QString::fromUtf8(help).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch()) {
            // The value keeps its leading space, which makes keys such as "port PORT" or plain
            // "tls".
            current = m.captured(1) + m.captured(2);
            // Empty when the text begins on the line below the option. The space that the next
            // line then adds in front is removed by simplified() in the comparison.
            options[current] = m.captured(3);
        } else if (line.startsWith(QLatin1String("      ")) && !current.isEmpty()) {
            // Six spaces or more continue the text of the option last seen.
            options[current] += QLatin1Char(' ') + line.trimmed();
        } else {
            // A blank line, a heading or an example ends the block, so that later indented lines
            // are not added to the last option.
            current.clear();
        }
    }
    return options;
}

// The same from the manual page: ".TP", the option in bold with its value in italics, the text.
QMap<QString, QString> manualOptions(const QByteArray &page)
{
    QMap<QString, QString> options;
    const QStringList lines = QString::fromUtf8(page).split(QLatin1Char('\n'));
    // Matched after plain() has turned "\-" into "-". The line "\fB\-p\fR, \fB\-\-port\fR
    // \fIPORT\fR" thus gives "port" and "PORT", which are joined with a space to the same key as
    // in helpOptions.
    static const QRegularExpression head(
        QStringLiteral("^(?:\\\\fB-[a-zA-Z]\\\\fR, )*\\\\fB--([a-z-]+)\\\\fR(?: \\\\fI([A-Z]+)\\\\fR)?$"));
    // An entry needs two lines after ".TP", the option and its text, so the loop ends early enough
    // to read both.
    for (int i = 0; i + 2 < lines.size(); ++i) {
        if (lines.at(i) != QLatin1String(".TP"))
            continue;
        // The order matters. With "\e" replaced first, an escaped backslash before a hyphen,
        // "\e-", would become "\-" and then lose its backslash.
        const auto plain = [](QString text) { return text.replace(QLatin1String("\\-"), QLatin1String("-")).replace(QLatin1String("\\e"), QLatin1String("\\")); };
        const QRegularExpressionMatch m = head.match(plain(lines.at(i + 1)));
        // Entries of ".TP" that are not options do not match and are passed over. Only one line of
        // text is taken, so the page must keep the whole text of an option on one source line to
        // equal the help.
        if (m.hasMatch())
            options[m.captured(1) + (m.captured(2).isEmpty() ? QString() : QLatin1Char(' ') + m.captured(2))] = plain(lines.at(i + 2));
    }
    return options;
}

void ServeCommand::helpAndManualPageShowTheSameOptions()
{
    const Finished f = runServe(home.path(), {QStringLiteral("--help")});
    QCOMPARE(f.exitCode, 0);
    QFile page(QStringLiteral(TARVOLIN_MANPAGE));
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QMap<QString, QString> help = helpOptions(f.output);
    const QMap<QString, QString> manual = manualOptions(page.readAll());

    // Two empty maps would compare equal below. These names prove that the help was really parsed.
    for (const char *option : {"profile NAME", "address ADDRESS", "port PORT", "read-only", "password-file FILE",
                               "basic-users FILE", "tls", "tls-cert FILE", "tls-key FILE", "lifetime SECONDS",
                               "limit KB", "grace SECONDS", "log FILE", "quiet", "qr", "save", "show-profile", "verbose",
                               "version", "help"})
        QVERIFY2(help.contains(QString::fromLatin1(option)), option);
    QVERIFY2(help.value(QStringLiteral("port PORT")).contains(QStringLiteral("Default: the profile's port, 8080")),
             qPrintable(help.value(QStringLiteral("port PORT"))));
    // QMap sorts its keys, so the two may list the options in a different order, but an option
    // found in only one of them fails here.
    QCOMPARE(manual.keys(), help.keys());
    // The help wraps its text and the page does not; simplified() reduces each run of white space
    // to one space before comparing.
    for (auto it = help.cbegin(); it != help.cend(); ++it)
        QCOMPARE(manual.value(it.key()).simplified(), it.value().simplified());
}

// The options in the sections people look for, examples to copy, and the program named as people
// type it, not by its path.
void ServeCommand::helpIsGroupedWithExamples()
{
    const Finished f = runServe(home.path(), {QStringLiteral("--help")});
    QCOMPARE(f.exitCode, 0);
    QVERIFY2(f.output.startsWith("Usage: tarvolin-serve [OPTION]... PATH\n"), f.output.constData());
    QVERIFY(!f.output.contains(qgetenv("TARVOLIN_SERVE")));
    int at = 0;
    for (const char *section : {"\nNetwork:\n", "\nAccess:\n", "\nTLS:\n", "\nLogging:\n", "\nProfile:\n",
                                "\nExamples:\n", "\nExit status:\n"}) {
        // Each search starts at the section before, which fixes the order of the sections. A
        // missing one gives -1 and fails the same check.
        const int found = f.output.indexOf(section, at);
        QVERIFY2(found > at, section);
        at = found;
    }
    QVERIFY(f.output.contains("\n  tarvolin-serve ~/Public\n"));
    // Lines must fit a terminal of 80 columns. The size is in bytes, so a character outside ASCII
    // counts more than once.
    for (const QByteArray &line : f.output.split('\n'))
        QVERIFY2(line.size() <= 79, line.constData());

    // Each option of the table is in one section, once.
    QStringList grouped;
    for (const ServeOptions::Group &group : ServeOptions::groups())
        grouped += group.options;
    for (const ServeOptions::Option &option : ServeOptions::table())
        QVERIFY2(grouped.count(option.name) == 1, qPrintable(option.name));
    // The loop above finds options that are in no group or in two. A name that stands in a group
    // but not in the table passes it and shows only in this count.
    QCOMPARE(grouped.size(), ServeOptions::table().size());
}

// Every row must end without serving, or runServe would wait for its time limit. The rows
// therefore ask for the profile, the help or the version, or carry a value that is refused.
void ServeCommand::shortOptionsAreTheirLongForms_data()
{
    QTest::addColumn<QStringList>("shortForm");
    QTest::addColumn<QStringList>("longForm");

    const QString here = home.path();
    const QString profile = QStringLiteral("--show-profile");
    QTest::newRow("-p") << QStringList{"-p", "4321", profile} << QStringList{"--port", "4321", profile};
    QTest::newRow("-u") << QStringList{"-u", profile} << QStringList{"--upload", profile};
    QTest::newRow("-d") << QStringList{"-d", profile} << QStringList{"--delete", profile};
    QTest::newRow("-ud together") << QStringList{"-ud", profile} << QStringList{"--upload", "--delete", profile};
    // An address out of range stops the run with an error. The outputs must be equal, so that
    // error has to read the same whichever form was typed.
    QTest::newRow("-b") << QStringList{"-b", "10.0.0.300", here} << QStringList{"--address", "10.0.0.300", here};
    QTest::newRow("-a") << QStringList{"-a", "::g", here} << QStringList{"--address", "::g", here};
    QTest::newRow("-q") << QStringList{"-q", "-p", "x", here} << QStringList{"--quiet", "--port", "x", here};
    QTest::newRow("-h") << QStringList{"-h"} << QStringList{"--help"};
    QTest::newRow("-V") << QStringList{"-V"} << QStringList{"--version"};
}

void ServeCommand::shortOptionsAreTheirLongForms()
{
    QFETCH(QStringList, shortForm);
    QFETCH(QStringList, longForm);

    const Finished byLetter = runServe(home.path(), shortForm);
    const Finished byName = runServe(home.path(), longForm);
    // Two runs that both failed to start would be equal too, with -1 and no output.
    QVERIFY(byName.exitCode >= 0);
    QCOMPARE(byLetter.exitCode, byName.exitCode);
    QCOMPARE(byLetter.output, byName.output);
}

void ServeCommand::unreadablePathCannotBeServed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("folder");

    QTest::newRow("folder") << "locked" << true;
    QTest::newRow("file") << "locked.txt" << false;
}

// Served, an unreadable folder would look empty and a file fail each time: the help promises 2.
// Root reads everything, so as root the server runs as nobody.
void ServeCommand::unreadablePathCannotBeServed()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);

    QTemporaryDir place;
    // A temporary folder is open to its owner only. The user nobody must be able to pass through
    // it, and it is also the HOME of the run.
    QVERIFY(QFile::setPermissions(place.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                    | QFileDevice::ReadOther | QFileDevice::WriteOther
                                                    | QFileDevice::ExeOther));
    const QString path = place.filePath(name);
    QVERIFY(folder ? QDir().mkdir(path) : TestSupport::writeFile(path, "inside\n"));
    // No permission bits are left, not even for the owner, so a run that is not root is refused as
    // well.
    QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));

    QProcess serve;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), place.path());
    serve.setProcessEnvironment(env);
    serve.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system choose a free port. A busy one would also end with status 2 and hide
    // what is tested here.
    const QStringList arguments{QStringLiteral("--address"), QStringLiteral("127.0.0.1"), QStringLiteral("--port"),
                                QStringLiteral("0"), path};
    // The numeric user and group 65534 are nobody's. Root's supplementary groups are dropped too,
    // as they could still grant access.
    if (::geteuid() == 0)
        serve.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                           QStringLiteral("--clear-groups"),
                                                           qEnvironmentVariable("TARVOLIN_SERVE")}
                                                   + arguments);
    else
        serve.start(qEnvironmentVariable("TARVOLIN_SERVE"), arguments);
    QVERIFY(serve.waitForFinished(20000));
    const QByteArray out = serve.readAll();
    QCOMPARE(serve.exitCode(), 2);
    QVERIFY2(out.contains("tarvolin-serve: " + path.toUtf8() + " cannot be read."), out.constData());
    // No address is announced for a path that is refused.
    QVERIFY(!out.contains("http://"));
}

// The whole output is compared, so the number here has to change with the program's version.
void ServeCommand::versionIsPrinted()
{
    const Finished f = runServe(home.path(), {QStringLiteral("--version")});
    QCOMPARE(f.exitCode, 0);
    QCOMPARE(f.output, QByteArray("tarvolin-serve 2.4.0\n"));
}

void ServeCommand::answersWithoutServingLeaveTheHomeAlone_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("version") << QStringList{QStringLiteral("--version")};
    QTest::newRow("bad option") << QStringList{QStringLiteral("--no-such-option")};
}

// No thumbnail folder, no profile folder: a run that serves nothing makes nothing.
void ServeCommand::answersWithoutServingLeaveTheHomeAlone()
{
    QFETCH(QStringList, arguments);

    // The shared home already holds the files of initTestCase; only a new folder can show that
    // nothing was made.
    const QTemporaryDir fresh;
    QVERIFY(fresh.isValid());
    QVERIFY(runServe(fresh.path(), arguments).exitCode >= 0);
    // Hidden entries count, because the profile folder, .tarvolin, begins with a dot.
    QCOMPARE(QDir(fresh.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Status 1 stands for a command line that is wrong in itself, status 2 for one that is well formed
// but names a file, profile or port that cannot be used.
void ServeCommand::refusesToServe_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    const QString port = QString::number(taken.serverPort());
    const QString here = home.path();
    const auto file = [&](const char *name) { return here + QLatin1Char('/') + QLatin1String(name); };
    // Puts PATH after the options. Rows that need none, two, or another position are written out
    // in full.
    const auto row = [&](const char *tag, const QStringList &options, int exitCode, const QString &message) {
        QTest::newRow(tag) << options + QStringList{here} << exitCode << message.toUtf8();
    };
    QTest::newRow("no PATH") << QStringList{} << 1 << QByteArray("give exactly one folder or file");
    QTest::newRow("two PATHs") << QStringList{here, here} << 1 << QByteArray("give exactly one folder or file");
    QTest::newRow("PATH missing") << QStringList{file("missing")} << 2 << (file("missing") + " does not exist").toUtf8();
    QTest::newRow("--show-profile with two names") << QStringList{"--show-profile", "a", "b"} << 1
                                                   << QByteArray("--show-profile takes at most one profile NAME.");
    row("unknown option", {"--nosuch"}, 1, "Unknown option 'nosuch'.");
    // The message is cut after the colon, where the reason for the failure follows.
    row("port taken", {"--address", "127.0.0.1", "--port", port}, 2, "cannot listen on 127.0.0.1:" + port + ": ");
    // One more than the highest port, so the limit itself is tested.
    row("port too large", {"--port", "65536"}, 1, "--port 65536: not a whole number from 0 to 65535.");
    row("port negative", {"--port", "-1"}, 1, "--port -1: not a whole number from 0 to 65535.");
    row("port not a number", {"--port", "80x"}, 1, "--port 80x: not a whole number");
    row("port twice", {"--port", "1", "--port", "2"}, 1, "--port is given more than once.");
    // The option comes last here. Before PATH, it would take PATH as its value.
    QTest::newRow("port without value") << QStringList{here, "--port"} << 1 << QByteArray("Missing value after '--port'.");
    row("address not an IP", {"--address", "example.org"}, 1,
        "--address example.org: not an IPv4 or IPv6 address, nor \"localhost\".");
    row("address out of range", {"--address", "127.0.0.256"}, 1, "--address 127.0.0.256: not an IPv4 or IPv6");
    row("profile missing", {"--profile", "nosuch"}, 2, "the profile " + here + "/.tarvolin/nosuch.cnf does not exist.");
    // The upper bound is 365 days of 86400 seconds.
    row("lifetime zero", {"--lifetime", "0"}, 1, "--lifetime 0: not a whole number from 1 to 31536000.");
    row("lifetime fraction", {"--lifetime", "1.5"}, 1, "--lifetime 1.5: not a whole number");
    row("limit negative", {"--limit", "-1"}, 1, "--limit -1: not a whole number from 0 to 1000000000.");
    row("limit too large", {"--limit", "1000000001"}, 1, "--limit 1000000001: not a whole number");
    row("grace negative", {"--grace", "-1"}, 1, "--grace -1: not a whole number from 0 to 86400.");
    row("grace no number", {"--grace", "soon"}, 1, "--grace soon: not a whole number");
    row("password file missing", {"--password-file", file("missing")}, 2,
        "--password-file " + file("missing") + ": cannot read the file");
    row("password file empty", {"--password-file", file("empty")}, 2,
        "--password-file " + file("empty") + ": the first line holds no password.");
    // The program is started with pipes by runServe, so it has no terminal as its input.
    row("password page without a terminal", {"--password-page"}, 1,
        "--password-page: no terminal to ask the password on; give it with --password-file FILE.");
    row("users file missing", {"--basic-users", file("missing")}, 2,
        "--basic-users " + file("missing") + ": cannot read the file");
    row("users file with a line without colon", {"--basic-users", file("badusers")}, 2,
        "--basic-users " + file("badusers") + ": line 3 is not user:password.");
    // The name counts as a duplicate although the two passwords differ.
    row("users file naming a user twice", {"--basic-users", file("twiceusers")}, 2,
        "--basic-users " + file("twiceusers") + ": line 2 names the user ann again.");
    row("users file without users", {"--basic-users", file("nousers")}, 2,
        "--basic-users " + file("nousers") + ": the file names no user.");
    row("certificate without key", {"--tls-cert", file("empty")}, 1, "--tls-cert and --tls-key go together.");
    row("certificate missing", {"--tls-cert", file("missing"), "--tls-key", file("empty")}, 2,
        "--tls-cert " + file("missing") + ": cannot read the file.");
    // An empty file can be read, so it gets past the check of the row above and fails only as a
    // key pair.
    row("certificate not a certificate", {"--tls-cert", file("empty"), "--tls-key", file("empty")}, 2,
        "--tls-cert: the key pair " + file("empty") + " / " + file("empty") + " cannot be used for TLS.");
    row("--tls and --tls-cert", {"--tls", "--tls-cert", file("empty"), "--tls-key", file("empty")}, 1,
        "--tls and --tls-cert exclude each other.");
    row("--read-only and --upload", {"--read-only", "--upload"}, 1, "--read-only and --upload exclude each other.");
    row("--read-only and --delete", {"--read-only", "--delete"}, 1, "--read-only and --delete exclude each other.");
    row("--upload and --no-upload", {"--upload", "--no-upload"}, 1, "--upload and --no-upload exclude each other.");
    row("--delete and --no-delete", {"--no-delete", "--delete"}, 1, "--delete and --no-delete exclude each other.");
    // The users file is faulty too and alone would give status 2. Status 1 shows that the conflict
    // between options is reported first.
    row("password page and users", {"--password-page", "--basic-users", file("badusers")}, 1,
        "--password-page and --basic-users exclude each other.");
    // The folder of the log file must exist already; the program does not make it.
    row("log in a missing folder", {"--log", file("missing/access.log")}, 2,
        "--log " + file("missing/access.log") + ": cannot write the file");
}

void ServeCommand::refusesToServe()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);

    const Finished f = runServe(home.path(), arguments);
    QCOMPARE(f.exitCode, exitCode);
    // Only a part is compared, since some rows give just the beginning of a message.
    QVERIFY2(f.output.contains("tarvolin-serve: " + message), f.output.constData());
    QVERIFY(!f.output.contains("http://"));
    // A faulty users file is reported by line number and never by content.
    QVERIFY(!f.output.contains("secret-line"));
}

void ServeCommand::stopSignalEndsWithZero_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void ServeCommand::stopSignalEndsWithZero()
{
    QFETCH(int, signal);

    ServedShare share;
    Configuration open;
    QVERIFY(share.start(open));
    RawConnection idle; // an open connection does not hold the stop up
    QVERIFY(idle.open(share.port()));
    QProcess &serve = share.process().process();
    ::kill(pid_t(serve.processId()), signal);
    QVERIFY(serve.waitForFinished(10000));
    // A process that dies of the signal is reported as CrashExit. NormalExit shows that the
    // program caught it and ended by itself.
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 0);
}

void ServeCommand::verboseLogShowsRequestsAndNoSecrets_data()
{
    QTest::addColumn<int>("authMode");

    QTest::newRow("open") << 0;
    QTest::newRow("password page") << 1;
    QTest::newRow("HTTP Basic") << 2;
}

// All secrets are set in each mode, including those the mode does not use. Requests then carry
// them in the query, the body, the login header and a cookie.
void ServeCommand::verboseLogShowsRequestsAndNoSecrets()
{
    QFETCH(int, authMode);

    ServedShare share;
    Configuration profile;
    profile.authMode = authMode;
    fillSecrets(profile, share.folder());
    QVERIFY(share.start(profile, {QStringLiteral("--verbose")}));

    const QString basic = QStringLiteral("user-7c1:pw-user-4d2");
    // The replies only have to be non-empty, which shows that the server answered; what they say
    // depends on the mode.
    QVERIFY(!fetch({QStringLiteral("-u"), basic, share.url(QStringLiteral("/?a=log&password=pw-page-9f3"))}).isEmpty());
    // With --data, curl sends a POST, so the password travels in the body.
    QVERIFY(!fetch({QStringLiteral("-u"), basic, QStringLiteral("--data"), QStringLiteral("a=log&password=pw-page-9f3"),
                    share.url()}).isEmpty());
    // No login is sent this time. The path is expected in the log decoded, as "/a b", and without
    // its query.
    QVERIFY(!fetch({QStringLiteral("-b"), QStringLiteral("ID=77"), share.url(QStringLiteral("/a%20b?x=pw-page-9f3"))})
                 .isEmpty());
    // The log is read after the server has ended, when nothing more can be added to it.
    QCOMPARE(share.process().stop(), 0);

    const QByteArray out = share.output();
    // Proves that the warning about the missing keys is part of the text searched below.
    QVERIFY(out.contains("TLS is OFF"));
    // The line breaks on both sides demand whole lines, with nothing after the path.
    for (const char *line : {"\n127.0.0.1 GET /\n", "\n127.0.0.1 POST /\n", "\n127.0.0.1 GET /a b\n"})
        QVERIFY2(out.contains(line), out.constData());
    for (const QByteArray &secret : Secrets)
        QVERIFY2(!out.contains(secret), secret.constData());
    // Base64 hides the login from a search for the plain words, so it is looked for in that form
    // as well. The bare "?" means that no line of the output, whatever its purpose, may contain a
    // question mark.
    for (const QByteArray &trace : {basic.toUtf8().toBase64(), QByteArray("Authorization"), QByteArray("a=log"),
                                    QByteArray("?"), QByteArray("ID=77")})
        QVERIFY2(!out.contains(trace), trace.constData());
}

void ServeCommand::verboseLogEscapesControlCharacters()
{
    ServedShare share;
    Configuration open;
    QVERIFY(share.start(open, {QStringLiteral("--verbose")}));
    // Decoded, %0D%0A would begin a new line that looks like a request of its own, and %1B%5B2J is
    // the sequence that clears a terminal.
    QVERIFY(!fetch({share.url(QStringLiteral("/a%0D%0A127.0.0.1%20GET%20/forged%1B%5B2J"))}).isEmpty());
    QCOMPARE(share.process().stop(), 0);

    const QByteArray out = share.output();
    // Control characters stay percent-encoded, while the harmless %20 and %5B appear as a space
    // and "[". The request remains one line.
    QVERIFY2(out.contains("\n127.0.0.1 GET /a%0D%0A127.0.0.1 GET /forged%1B[2J\n"), out.constData());
    QVERIFY(!out.contains("\n127.0.0.1 GET /forged"));
    QVERIFY(!out.contains('\x1b'));
}

void ServeCommand::trafficLimitStopsTheServer()
{
    // A file far larger than the limit, so that the limit is crossed during a single download.
    ServedShare share(ServedShare::File, 100 * 1000);
    Configuration limited;
    limited.dataLimit = 1; // KB
    QVERIFY(share.start(limited));
    QVERIFY(share.output().contains("Traffic limit: 1 KB\n"));

    const CurlResult download = curl({share.url()}, 10000);
    // Seen from the client, the transfer was cut short.
    QVERIFY(download.out.size() < share.fileData().size());
    QProcess &serve = share.process().process();
    // Nothing asks the server to stop; reaching the limit must end it, with a status of its own,
    // 3.
    QVERIFY(serve.waitForFinished(10000));
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QCOMPARE(serve.exitCode(), 3);

    // The four lines must follow each other directly. The captures are the port, the KB sent and
    // the KB received.
    static const QRegularExpression message(QStringLiteral(
        "\nMax\\. network traffic limit: 1 KB reached\n"
        "Server stopped on 127\\.0\\.0\\.1:(\\d+)\\.\n"
        "Sent bytes: (\\d+) KB\n"
        "Received bytes: (\\d+) KB\n"));
    const QRegularExpressionMatch m = message.match(QString::fromUtf8(share.output()));
    QVERIFY2(m.hasMatch(), share.output().constData());
    QCOMPARE(m.captured(1).toUInt(), uint(share.port()));
    // The limit stops the transfer soon after it is crossed: the file does not go out whole.
    const int sentKB = m.captured(2).toInt();
    QVERIFY2(sentKB >= 1 && sentKB < 100, qPrintable(m.captured(2)));
    // The request is small, so the whole KB received come to 0.
    QVERIFY(m.captured(3).toInt() < 1);
}

// Runs with a QCoreApplication, so no display is needed. The class is declared in a source file,
// which is why its moc output is included at the end.
QTEST_GUILESS_MAIN(ServeCommand)
#include "tst_servecommand.moc"
