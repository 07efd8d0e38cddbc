// SPDX-License-Identifier: GPL-3.0-or-later
// The part files of uploads under way, as clients see them (not at all) and as the next start
// of a server on the share finds them: a real tarvolin-serve, real curl.
#include "servedshare.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <linux/capability.h>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// What the server names its part files; other names in the share are the user's.
const QRegularExpression partName(QStringLiteral("^\\.part-tarvolin-[0-9a-f]{16}$"));

bool setModifiedAgo(const QString &path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

// Servers started from now on obey file modes as their owner would, also when the tests run as
// root: without the two capabilities a root process reads and writes any file whatever its mode.
void modesHoldForTheServer()
{
    if (::geteuid() == 0) {
        QCOMPARE(::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0), 0);
        QCOMPARE(::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0), 0);
    }
}

// The part files in `folder`, hidden ones among them.
QStringList partFiles(const QString &folder)
{
    QStringList found = QDir(folder).entryList({QStringLiteral(".part-*")}, QDir::Files | QDir::Hidden);
    return found.filter(partName);
}

// A curl of the test's own sending its body slowly, so the upload runs while the test looks;
// killed by its PID when it goes.
class SlowUpload
{
public:
    explicit SlowUpload(const QStringList &arguments)
    {
        process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-sS"), QStringLiteral("--noproxy"),
                                                          QStringLiteral("*"), QStringLiteral("--limit-rate"),
                                                          QStringLiteral("64k"), QStringLiteral("-H"),
                                                          QStringLiteral("Expect:"), QStringLiteral("-o"),
                                                          QStringLiteral("/dev/null")}
                                                  + arguments);
    }
    ~SlowUpload() { cut(); }

    // The client goes in the middle of its body.
    void cut()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(5000);
    }
    bool isRunning() const { return process.state() == QProcess::Running; }
    // Holds the client: its upload runs on, but nothing comes in.
    void pause() { ::kill(pid_t(process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process.processId()), SIGCONT); }

private:
    QProcess process;
};

// A served folder that takes changes, a file beside it to upload, and one slow upload of it.
struct UploadingShare
{
    ServedShare share{ServedShare::Folder};
    Configuration profile;
    const QString files = share.folder() + QStringLiteral("/share");
    const QString source = share.folder() + QStringLiteral("/source.bin");
    std::unique_ptr<SlowUpload> upload;

    // Clients may upload, delete and see folders.
    bool start()
    {
        profile.uploadEnabled = 2;
        profile.deleteEnabled = 2;
        profile.folderEnabled = 2;
        return TestSupport::writeFile(source, TestSupport::pattern(4 << 20)) && share.start(profile);
    }

    // Starts uploading the file by the form (to the folder "/") or by PUT (to "/put.bin");
    // the path of its part file once it is there, or empty.
    QString startUpload(bool form)
    {
        const QString url = share.url(QString());
        upload = std::make_unique<SlowUpload>(
            form ? QStringList{QStringLiteral("-F"), QStringLiteral("f=@") + source, url + QStringLiteral("/")}
                 : QStringList{QStringLiteral("-T"), source, url + QStringLiteral("/put.bin")});
        if (!QTest::qWaitFor([&] { return partFiles(files).size() == 1; }, 10000))
            return QString();
        return files + QLatin1Char('/') + partFiles(files).constFirst();
    }
};

}

class PartFiles : public QObject
{
    Q_OBJECT
private slots:
    void partFileIsNeverListedNorReached_data();
    void partFileIsNeverListedNorReached();
    void killedServersPartFilesGoAtTheNextStart();
    void anotherServersStartLeavesARunningUpload();
};

void PartFiles::partFileIsNeverListedNorReached_data()
{
    QTest::addColumn<bool>("form");
    QTest::addColumn<QString>("finalName");

    QTest::newRow("form upload") << true << QStringLiteral("source.bin");
    QTest::newRow("PUT") << false << QStringLiteral("put.bin");
}

void PartFiles::partFileIsNeverListedNorReached()
{
    QFETCH(bool, form);
    QFETCH(QString, finalName);

    UploadingShare f;
    QVERIFY(f.start());
    const QString &files = f.files;

    const QString partPath = f.startUpload(form);
    QVERIFY(!partPath.isEmpty());
    const QByteArray part = QFileInfo(partPath).fileName().toUtf8();
    // Others never see the half-written file under its real name either.
    QVERIFY(!QFileInfo::exists(files + QLatin1Char('/') + finalName));

    // Every listing: the real one shows, the part file does not.
    const QString root = f.share.url();
    const struct
    {
        const char *name;
        QByteArray answer;
    } listings[] = {
        {"listing page", fetch({root}).body},
        {"PROPFIND", fetch({QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-H"), QStringLiteral("Depth: 1"), root}).body},
        {"Java client listing", curl({QStringLiteral("--http0.9"), QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-A"), QStringLiteral("mc"), QStringLiteral("-H"), QStringLiteral("Connection: close"), root}).out},
        {"Java client search", curl({QStringLiteral("--http0.9"), QStringLiteral("-X"), QStringLiteral("PROPFIND"), QStringLiteral("-A"), QStringLiteral("mc"), QStringLiteral("-H"), QStringLiteral("Connection: close"), root + QStringLiteral("?r=1")}).out},
        {"folder index", fetch({QStringLiteral("-A"), QStringLiteral("lftp/4.9.2"), root}).body},
    };
    for (const auto &listing : listings) {
        QVERIFY2(listing.answer.contains("shared.bin"), listing.name);
        QVERIFY2(!listing.answer.contains(part), listing.name);
    }

    // Reached by its name, it answers as a name that does not exist.
    const auto statusOf = [&](const QStringList &arguments, const QByteArray &name) {
        return fetch(arguments + QStringList{f.share.url(QLatin1Char('/') + QString::fromUtf8(name))}).statusLine;
    };
    const QString destination = QStringLiteral("Destination: ") + f.share.url(QStringLiteral("/moved.bin"));
    const struct
    {
        const char *name;
        QStringList arguments;
    } methods[] = {
        {"GET", {}},
        {"HEAD", {QStringLiteral("-I")}},
        {"MOVE", {QStringLiteral("-X"), QStringLiteral("MOVE"), QStringLiteral("-H"), destination}},
        {"COPY", {QStringLiteral("-X"), QStringLiteral("COPY"), QStringLiteral("-H"), destination}},
        {"DELETE", {QStringLiteral("-X"), QStringLiteral("DELETE")}},
        {"PROPPATCH", {QStringLiteral("-X"), QStringLiteral("PROPPATCH"), QStringLiteral("--data"),
                       QStringLiteral("<?xml version=\"1.0\"?><D:propertyupdate xmlns:D=\"DAV:\"><D:set><D:prop>"
                                      "<D:getlastmodified>Mon, 01 Jan 2024 00:00:00 GMT</D:getlastmodified>"
                                      "</D:prop></D:set></D:propertyupdate>")}},
    };
    for (const auto &method : methods) {
        const QByteArray missing = statusOf(method.arguments, "absent.bin");
        QVERIFY2(!missing.isEmpty(), method.name);
        const QByteArray got = statusOf(method.arguments, part);
        QVERIFY2(got == missing, (method.name + QByteArray(": ") + got + " where a missing name gets " + missing).constData());
    }
    // A LOCK of a missing name makes it, which no client may do with a name of that form:
    // refused alike whether a part file has it or not.
    const QStringList lock{QStringLiteral("-X"), QStringLiteral("LOCK"), QStringLiteral("--data"),
                           QStringLiteral("<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:exclusive/>"
                                          "</D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>")};
    const QByteArray unused = ".part-tarvolin-0123456789abcdef";
    QVERIFY(part != unused);
    QCOMPARE(statusOf(lock, part), QByteArray("HTTP/1.1 403 Forbidden"));
    QCOMPARE(statusOf(lock, unused), QByteArray("HTTP/1.1 403 Forbidden"));
    QVERIFY(!QFileInfo::exists(files + QLatin1Char('/') + QString::fromUtf8(unused)));
    QVERIFY(!QFileInfo::exists(files + QStringLiteral("/moved.bin")));

    // Nothing of that reached the upload, which goes on; cut in the middle, it leaves nothing.
    QVERIFY(f.upload->isRunning());
    QVERIFY(QFileInfo::exists(files + QLatin1Char('/') + QString::fromUtf8(part)));
    f.upload->cut();
    QTRY_VERIFY_WITH_TIMEOUT(partFiles(files).isEmpty(), 10000);
    QVERIFY(!QFileInfo::exists(files + QLatin1Char('/') + finalName));
}

void PartFiles::killedServersPartFilesGoAtTheNextStart()
{
    UploadingShare f;
    QVERIFY(f.start());
    const QString &files = f.files;
    // Names like the server's that are not of its making, and one of its making left deep down.
    const QStringList usersFiles = {
        QStringLiteral(".part-1234abcd"), QStringLiteral(".part-tarvolin-0123456789ABCDEF"),
        QStringLiteral(".part-tarvolin-0123456789abcde"), QStringLiteral(".part-tarvolin-0123456789abcdef0"),
        QStringLiteral("a.part-tarvolin-0123456789abcdef"), QStringLiteral("sub/.part-tarvolin-0123456789abcdeg"),
    };
    QVERIFY(QDir().mkpath(files + QStringLiteral("/sub/deeper")));
    for (const QString &name : usersFiles)
        QVERIFY(TestSupport::writeFile(files + QLatin1Char('/') + name, "the user's"));
    const QString leftDeep = files + QStringLiteral("/sub/deeper/.part-tarvolin-00000000deadbeef");
    QVERIFY(TestSupport::writeFile(leftDeep, "left behind"));
    // One that had taken a write-only file's permissions when its writer was killed.
    const QString leftWriteOnly = files + QStringLiteral("/.part-tarvolin-000000000000c0de");
    QVERIFY(TestSupport::writeFile(leftWriteOnly, "left behind"));
    QVERIFY(QFile::setPermissions(leftWriteOnly, QFileDevice::WriteOwner));
    modesHoldForTheServer();

    const QString part = f.startUpload(false);
    QVERIFY(!part.isEmpty());
    QVERIFY(::kill(pid_t(f.share.process().process().processId()), SIGKILL) == 0);
    QVERIFY(f.share.process().process().waitForFinished(10000));
    f.upload->cut();
    QVERIFY(QFileInfo::exists(part)); // nothing took it away

    QVERIFY(f.share.start(f.profile));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(part) && !QFileInfo::exists(leftDeep) && !QFileInfo::exists(leftWriteOnly),
                             10000);
    for (const QString &name : usersFiles)
        QVERIFY2(TestSupport::readFile(files + QLatin1Char('/') + name) == "the user's", qPrintable(name));
    QVERIFY(!QFileInfo::exists(files + QStringLiteral("/put.bin")));
}

void PartFiles::anotherServersStartLeavesARunningUpload()
{
    UploadingShare f;
    QVERIFY(f.start());
    const QString &files = f.files;
    const QString running = f.startUpload(false);
    QVERIFY(!running.isEmpty());
    // A stalled upload's part file is as old as one left behind: only its writer tells them apart.
    f.upload->pause();
    QTest::qWait(300); // what was under way has been written
    QVERIFY(setModifiedAgo(running, 60));
    // One left behind: its going shows that the second server has swept.
    const QString left = files + QStringLiteral("/.part-tarvolin-00000000deadbeef");
    QVERIFY(TestSupport::writeFile(left, "left behind"));
    QVERIFY(setModifiedAgo(left, 60));

    QTemporaryDir otherHome;
    ServeProcess other(otherHome.path());
    QVERIFY(other.writeProfile(f.profile));
    QVERIFY(other.start(files));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(left), 10000);
    QVERIFY(QFileInfo::exists(running));
    f.upload->resume();
    QTest::qWait(500);
    QVERIFY(f.upload->isRunning());
    QVERIFY(QFileInfo::exists(running));
}

QTEST_GUILESS_MAIN(PartFiles)
#include "tst_partfiles.moc"
