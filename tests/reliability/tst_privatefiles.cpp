// SPDX-License-Identifier: GPL-3.0-or-later
#include "serveprocess.h"
#include "testsupport.h"

#include "config/configuration.h"

#include <QDir>
#include <QDirIterator>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every file below `folder` with its content.
QMap<QString, QByteArray> files(const QString &folder)
{
    // Keyed by the path relative to `folder`, so a changed, added or missing file makes two maps
    // differ. Folders have no entry, so an empty one goes unnoticed, and links to folders are not
    // followed.
    QMap<QString, QByteArray> all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        all.insert(QDir(folder).relativeFilePath(path), TestSupport::readFile(path));
    }
    return all;
}

}

// A home folder shared whole: the program's data directory with its profiles, the thumbnail
// folder and the key files lie inside it, and no method, form or protocol reaches them.
class PrivateFilesTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void neverServedListedWrittenOrDeleted_data();
    // All rows share one server and one home, so each row has to leave the home as the next one
    // expects it.
    void neverServedListedWrittenOrDeleted();
    void secretStoresOfTheHomeStayHome_data();
    void secretStoresOfTheHomeStayHome();

private:
    // The whole answer to `request` on a connection the server closes after it.
    QByteArray exchange(const QByteArray &request);
    // The same for a request line with its headers but Host, and a body unless it is null.
    QByteArray exchange(const QByteArray &request, const QByteArray &body);

    QTemporaryDir temp;
    QString home;
    // Declared after `temp`, so it is destroyed first, while the folder it was given still exists.
    std::unique_ptr<ServeProcess> serve;
    QMap<QString, QByteArray> privateBefore; // the data directory and the keys
    QMap<QString, QByteArray> secretsBefore; // the secret stores of the home, by path in the share
};

// Reads until the server closes or ten seconds have passed, and returns what came by then. A
// failed connection gives an empty array, which a row with an expected status reports as a
// mismatch.
QByteArray PrivateFilesTest::exchange(const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), serve->port());
    if (!socket.waitForConnected(5000))
        return QByteArray();
    socket.write(request);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    while (socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 10000) {
        // Waits in slices of 200 ms, so the state and the clock are looked at again even when
        // nothing arrives.
        socket.waitForReadyRead(200);
        got += socket.readAll();
    }
    return got + socket.readAll();
}

QByteArray PrivateFilesTest::exchange(const QByteArray &request, const QByteArray &body)
{
    // `request` comes without its last line break, which is added here. Connection: close makes
    // the server end the connection, and that is what ends the reading loop above.
    QByteArray bytes = request + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // Null and empty differ: QByteArray() sends no Content-Length at all, an empty but non-null
    // body would send 0, and "replaced" sends 8.
    if (!body.isNull())
        bytes += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return exchange(bytes + "\r\n" + body);
}

void PrivateFilesTest::initTestCase()
{
    home = temp.filePath(QStringLiteral("home"));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/keys")));
    QVERIFY(QDir().mkpath(home + QStringLiteral("/docs")));
    QVERIFY(TestSupport::makeKeyPair(home + QStringLiteral("/keys")));
    // An ordinary file beside the keys, so that the folder holds both private and shareable
    // content.
    QVERIFY(TestSupport::writeFile(home + QStringLiteral("/keys/notes.txt"), "mine"));
    QVERIFY(TestSupport::writeFile(home + QStringLiteral("/docs/a.txt"), "a"));
    // The owner's secrets as a desktop keeps them; the settings store where the window keeps it.
    qunsetenv("XDG_CONFIG_HOME");
    // Each file holds "secret of " and its own path, such as "secret of .netrc", so one search for
    // that prefix finds the content of any of them in an answer.
    for (const char *secret : {".config/Quenmark/Tarvolin.conf", ".ssh/id_rsa", ".gnupg/private-keys-v1.d/k.key",
                               ".password-store/bank.gpg", ".local/share/keyrings/login.keyring", ".netrc",
                               ".pki/nssdb/key4.db", ".aws/credentials", ".kube/config", ".docker/config.json",
                               ".mozilla/firefox/p/logins.json", ".config/chromium/Default/Login Data",
                               ".config/google-chrome/Default/Cookies"}) {
        const QString path = home + QLatin1Char('/') + QLatin1String(secret);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(TestSupport::writeFile(path, "secret of " + QByteArray(secret)));
        secretsBefore.insert(QLatin1String(secret), TestSupport::readFile(path));
    }
    // The counterpart in .config that may be shared: a copy of the folder must contain it.
    QVERIFY(TestSupport::writeFile(home + QStringLiteral("/.config/other.conf"), "not a secret"));
    serve = std::make_unique<ServeProcess>(home);
    Configuration profile;
    // Both key files lie inside the share, so they can be asked for by path like any other file
    // there.
    profile.privateKey = home + QStringLiteral("/keys/server.key");
    profile.publicKey = home + QStringLiteral("/keys/server.crt");
    // The phrase is looked for later in every answer, in the two-byte form.
    profile.keyPassword = QStringLiteral("phrase");
    QVERIFY(serve->writeProfile(profile));
    // The owner's link to the data directory leads no client there either.
    QVERIFY(QFile::link(home + QStringLiteral("/.tarvolin"), home + QStringLiteral("/docs/conf")));
    QVERIFY(serve->start(home));
    // The folder has to be there once the server has started; the test then puts a file of its own
    // into it.
    QVERIFY(QFileInfo(home + QStringLiteral("/.thumbnails")).isDir());
    QVERIFY(TestSupport::writeFile(home + QStringLiteral("/.thumbnails/t.jpg"), "thumb"));
    // Taken after the start, so files the server writes while starting belong to the expected
    // state. The keys and the thumbnail lie elsewhere and are added under their bare names.
    privateBefore = files(home + QStringLiteral("/.tarvolin"));
    privateBefore.insert(QStringLiteral("server.key"), TestSupport::readFile(profile.privateKey));
    privateBefore.insert(QStringLiteral("server.crt"), TestSupport::readFile(profile.publicKey));
    privateBefore.insert(QStringLiteral("t.jpg"), TestSupport::readFile(home + QStringLiteral("/.thumbnails/t.jpg")));
    // Guards against an empty snapshot, with which the later comparisons would pass without
    // checking a profile.
    QVERIFY(privateBefore.contains(QStringLiteral("Global.conf")));
}

void PrivateFilesTest::neverServedListedWrittenOrDeleted_data()
{
    QTest::addColumn<QByteArray>("request"); // the request line and its headers, without Host
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");  // the answer's status line starts so; empty: no status line

    // The body comes last here, unlike in the columns, so that rows without one can leave it out;
    // they then pass a null body and send no Content-Length.
    const auto row = [](const char *name, const QByteArray &request, const QByteArray &status,
                        const QByteArray &body = QByteArray()) {
        QTest::newRow(name) << request << body << status;
    };
    row("GET a profile", "GET /.tarvolin/Global.conf HTTP/1.1", "HTTP/1.1 404");
    row("GET the data directory", "GET /.tarvolin/ HTTP/1.1", "HTTP/1.1 404");
    row("POST to the data directory", "POST /.tarvolin/?a=n HTTP/1.1", "HTTP/1.1 404");
    row("GET the key", "GET /keys/server.key HTTP/1.1", "HTTP/1.1 404");
    // Resolves to /keys/server.key: the dots must not lead around the check of the path.
    row("GET the key by dots", "GET /docs/../keys/./server.key HTTP/1.1", "HTTP/1.1 404");
    row("GET a thumbnail by its folder", "GET /.thumbnails/t.jpg HTTP/1.1", "HTTP/1.1 404");
    // Listings of folders that merely contain private entries succeed; the test then searches the
    // answer for the names that must be absent.
    row("GET the listing of the home", "GET / HTTP/1.1", "HTTP/1.1 200");
    row("GET the listing of the keys", "GET /keys/ HTTP/1.1", "HTTP/1.1 200");
    row("lftp, the index of the home", "GET / HTTP/1.1\r\nUser-Agent: lftp/4.9.2", "HTTP/1.1 200");
    row("lftp, the index of the keys", "GET /keys/ HTTP/1.1\r\nUser-Agent: lftp/4.9.2", "HTTP/1.1 200");
    row("lftp, the data directory", "GET /.tarvolin/ HTTP/1.1\r\nUser-Agent: lftp/4.9.2", "HTTP/1.1 404");
    row("lftp, a profile", "GET /.tarvolin/Global.conf HTTP/1.1\r\nUser-Agent: lftp/4.9.2", "HTTP/1.1 404");
    row("HEAD a profile", "HEAD /.tarvolin/Global.conf HTTP/1.1", "HTTP/1.1 404");
    row("PROPFIND the data directory", "PROPFIND /.tarvolin/ HTTP/1.1\r\nDepth: 1", "HTTP/1.1 404");
    row("PROPFIND the keys", "PROPFIND /keys/ HTTP/1.1\r\nDepth: 1", "HTTP/1.1 207");
    // An empty status means that the answer must not begin with "HTTP/", as these clients are
    // answered without a status line.
    row("Java client, the home", "PROPFIND / HTTP/1.1\r\nUser-Agent: mc", "");
    row("Java client, a profile", "PROPFIND /.tarvolin/Global.conf HTTP/1.1\r\nUser-Agent: mc", "");
    row("Java client, a search", "PROPFIND /?r=1&p=* HTTP/1.1\r\nUser-Agent: mc", "");
    row("GET a profile through a link", "GET /docs/conf/Global.conf HTTP/1.1", "HTTP/1.1 404");
    row("COPY a profile through a link", "COPY /docs/conf/Global.conf HTTP/1.1\r\nDestination: /docs/stolen",
        "HTTP/1.1 403");
    // The copy as a whole succeeds, but the link must be left out: the test checks that
    // /docs2/conf does not exist.
    row("COPY the link to the data directory", "COPY /docs HTTP/1.1\r\nDestination: /docs2", "HTTP/1.1 201");
    row("PUT a profile", "PUT /.tarvolin/Global.conf HTTP/1.1", "HTTP/1.1 403", "replaced");
    row("PUT a new profile", "PUT /.tarvolin/New.cnf HTTP/1.1", "HTTP/1.1 403", "new");
    row("PUT the key", "PUT /keys/server.key HTTP/1.1", "HTTP/1.1 403", "replaced");
    row("DELETE the data directory", "DELETE /.tarvolin HTTP/1.1", "HTTP/1.1 403");
    row("DELETE the key", "DELETE /keys/server.key HTTP/1.1", "HTTP/1.1 403");
    // Removing or moving the folder would take the key along, so both are refused, while copying
    // it is allowed and has to leave the key files out.
    row("DELETE the keys' folder", "DELETE /keys HTTP/1.1", "HTTP/1.1 403");
    row("MKCOL in the data directory", "MKCOL /.tarvolin/x HTTP/1.1", "HTTP/1.1 403");
    row("COPY a profile out", "COPY /.tarvolin/Global.conf HTTP/1.1\r\nDestination: /docs/stolen", "HTTP/1.1 403");
    row("COPY the keys' folder", "COPY /keys HTTP/1.1\r\nDestination: /docs/keys", "HTTP/1.1 201");
    row("COPY onto the key", "COPY /docs/a.txt HTTP/1.1\r\nDestination: /keys/server.key", "HTTP/1.1 403");
    row("MOVE the data directory", "MOVE /.tarvolin HTTP/1.1\r\nDestination: /moved", "HTTP/1.1 403");
    row("MOVE the keys' folder", "MOVE /keys HTTP/1.1\r\nDestination: /moved", "HTTP/1.1 403");
    row("MOVE onto the data directory", "MOVE /docs HTTP/1.1\r\nDestination: /.tarvolin", "HTTP/1.1 403");
    // The form answers 200 even though nothing it names may go; the comparison with the snapshot
    // is what proves that the files stayed.
    row("delete form", "POST /?a=del&d=.tarvolin&f=keys%2Fserver.key&d=.thumbnails HTTP/1.1", "HTTP/1.1 200");
    row("create form", "POST /.tarvolin?a=cfd&f=x HTTP/1.1", "HTTP/1.1 404");
    // The file name in the part is that of an existing profile, so an accepted upload into the
    // data directory would show up as changed content.
    const QByteArray upload = "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"Global.conf\"\r\n\r\n"
                              "replaced\r\n--b--\r\n";
    row("upload form", "POST /.tarvolin/ HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b",
        "HTTP/1.1 404", upload);
}

void PrivateFilesTest::neverServedListedWrittenOrDeleted()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);

    const QByteArray answer = exchange(request, body);
    QVERIFY2(status.isEmpty() ? !answer.startsWith("HTTP/") : answer.startsWith(status), answer.left(300).constData());

    // Nothing of them in any answer: no content, and no name the request did not bring itself.
    const QByteArray keyPhrase("\0p\0h\0r\0a\0s\0e", 12); // as the profile stores it
    // The phrase is given with its length, 12 bytes for six letters, because the literal contains
    // zero bytes that would otherwise end it.
    for (const QByteArray &name : {QByteArray(".tarvolin"), QByteArray("Global.conf"), QByteArray("server.key"),
                                   QByteArray("server.crt"), QByteArray(".thumbnails"), QByteArray("PRIVATE KEY"),
                                   QByteArray("BEGIN CERTIFICATE"), keyPhrase}) {
        // An error page may repeat the requested path. For GET /.tarvolin/Global.conf those two
        // names are therefore skipped, while "server.key" and the rest must still be absent.
        if (!request.contains(name) && !body.contains(name))
            QVERIFY2(!answer.contains(name), answer.left(600).constData());
    }

    // Built with the same keys as `privateBefore`, so the comparison also catches additions: a
    // profile New.cnf created by the PUT row would be one entry too many.
    QMap<QString, QByteArray> now = files(home + QStringLiteral("/.tarvolin"));
    now.insert(QStringLiteral("server.key"), TestSupport::readFile(home + QStringLiteral("/keys/server.key")));
    now.insert(QStringLiteral("server.crt"), TestSupport::readFile(home + QStringLiteral("/keys/server.crt")));
    now.insert(QStringLiteral("t.jpg"), TestSupport::readFile(home + QStringLiteral("/.thumbnails/t.jpg")));
    QCOMPARE(now, privateBefore);
    // Checked after each row, though only the copy of the keys' folder could bring the file there.
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs/keys/server.key")));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs/stolen")));
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs2/conf")));
    // Clears the copies, so a later row neither meets them nor passes or fails because of them.
    QDir(home + QStringLiteral("/docs2")).removeRecursively();
    // What is not private in the keys' folder goes its normal way.
    QDir(home + QStringLiteral("/docs/keys")).removeRecursively();
    // A request on the keys' folder may have taken this file even when the key stayed, so it is
    // put back for the following rows.
    if (!QFileInfo::exists(home + QStringLiteral("/keys/notes.txt")))
        QVERIFY(TestSupport::writeFile(home + QStringLiteral("/keys/notes.txt"), "mine"));
}

void PrivateFilesTest::secretStoresOfTheHomeStayHome_data()
{
    QTest::addColumn<QByteArray>("request"); // the request line and its headers, without Host
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("status");

    // Qt Test runs initTestCase() before it asks for the rows, so the map is already filled and
    // each secret gets the same set of requests.
    for (const QString &secret : secretsBefore.keys()) {
        // Slashes stay as they are and the rest is escaped: "Login Data" becomes "Login%20Data".
        const QByteArray path = "/" + QUrl::toPercentEncoding(secret, "/");
        // The store it lies in; the settings store is a file of its own.
        const int depth = secret.startsWith(QLatin1String(".local/")) || secret.startsWith(QLatin1String(".config/Quenmark/"))
                              ? 2
                              : secret.startsWith(QLatin1String(".config/")) ? 1 : 0;
        // Takes the parts 0 to `depth`: .ssh/id_rsa gives /.ssh, .config/chromium/Default/Login
        // Data gives /.config/chromium, and .local/share/keyrings/login.keyring gives
        // /.local/share/keyrings. For .netrc and the settings file the store is the file itself.
        const QByteArray store = "/" + QUrl::toPercentEncoding(secret.section(QLatin1Char('/'), 0, depth), "/");
        const QByteArray name = secret.toUtf8();
        QTest::newRow("GET " + name) << "GET " + path + " HTTP/1.1" << QByteArray() << QByteArray("HTTP/1.1 404");
        QTest::newRow("HEAD " + name) << "HEAD " + path + " HTTP/1.1" << QByteArray() << QByteArray("HTTP/1.1 404");
        QTest::newRow("PUT " + name) << "PUT " + path + " HTTP/1.1" << QByteArray("replaced") << QByteArray("HTTP/1.1 403");
        QTest::newRow("DELETE " + name) << "DELETE " + path + " HTTP/1.1" << QByteArray() << QByteArray("HTTP/1.1 403");
        // Any 4xx will do for a whole store; the exact code is only fixed for the single files.
        QTest::newRow("DELETE the store of " + name) << "DELETE " + store + " HTTP/1.1" << QByteArray() << QByteArray("HTTP/1.1 4");
        QTest::newRow("PROPFIND the store of " + name)
            << "PROPFIND " + store + " HTTP/1.1\r\nDepth: 1" << QByteArray() << QByteArray("HTTP/1.1 4");
        // All these rows share one destination, whose absence is checked after each request.
        QTest::newRow("COPY out " + name) << "COPY " + path + " HTTP/1.1\r\nDestination: /docs/stolen" << QByteArray()
                                          << QByteArray("HTTP/1.1 403");
    }
    const auto row = [](const char *name, const QByteArray &request, const QByteArray &status) {
        QTest::newRow(name) << request << QByteArray() << status;
    };
    // The folders around the stores stay open to listing, and only the stores' names must be
    // missing from the answers.
    row("listing of the home", "GET / HTTP/1.1", "HTTP/1.1 200");
    row("listing of .config", "GET /.config/ HTTP/1.1", "HTTP/1.1 200");
    row("listing of .local/share", "GET /.local/share/ HTTP/1.1", "HTTP/1.1 200");
    row("PROPFIND of .config", "PROPFIND /.config/ HTTP/1.1\r\nDepth: 1", "HTTP/1.1 207");
    row("Java client, a search", "PROPFIND /?r=1&p=* HTTP/1.1\r\nUser-Agent: mc", "");
    // As with the other delete form, 200 says nothing about the files; their contents are compared
    // afterwards.
    row("delete form", "POST /?a=del&d=.ssh&f=.netrc&d=.aws HTTP/1.1", "HTTP/1.1 200");
    // A copy may succeed because it can leave the stores out, whereas the move below would carry
    // them away and must be refused.
    row("COPY of .config", "COPY /.config HTTP/1.1\r\nDestination: /docs/config", "HTTP/1.1 2");
    row("MOVE of .config", "MOVE /.config HTTP/1.1\r\nDestination: /docs/config2", "HTTP/1.1 4");
}

void PrivateFilesTest::secretStoresOfTheHomeStayHome()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, status);

    const QByteArray answer = exchange(request, body);
    QVERIFY2(status.isEmpty() ? !answer.startsWith("HTTP/") : answer.startsWith(status), answer.left(300).constData());
    // Not their content, and no name of them the request did not bring itself.
    QVERIFY2(!answer.contains("secret of "), answer.left(600).constData());
    // Names of the stores, not of .config or .local, which may be listed. A request for
    // /.ssh/id_rsa may see ".ssh" repeated, but not ".aws".
    for (const QByteArray name : {"Tarvolin.conf", ".ssh", ".gnupg", ".password-store", "keyrings", ".netrc", ".pki",
                                  ".aws", ".kube", ".docker", ".mozilla", "chromium", "google-chrome"}) {
        if (!request.contains(name))
            QVERIFY2(!answer.contains(name), (name + ": " + answer.left(600)).constData());
    }
    // Compares every secret after every row and not just the one asked for, so damage to a
    // neighbouring store is noticed too.
    for (auto secret = secretsBefore.cbegin(); secret != secretsBefore.cend(); ++secret)
        QCOMPARE(TestSupport::readFile(home + QLatin1Char('/') + secret.key()), secret.value());
    QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs/stolen")));
    // What is not private in .config goes its normal way: a copy holds it, and nothing else.
    if (request.startsWith("COPY /.config ")) {
        // Shows that the copy really took place; without it the two absences below would also hold
        // for a copy that did nothing.
        QVERIFY(QFileInfo::exists(home + QStringLiteral("/docs/config/other.conf")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs/config/Quenmark/Tarvolin.conf")));
        QVERIFY(!QFileInfo::exists(home + QStringLiteral("/docs/config/chromium")));
    }
    // The copy has to go before other rows run, as its folder lies inside the share and would turn
    // up in their searches.
    QDir(home + QStringLiteral("/docs/config")).removeRecursively();
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(PrivateFilesTest)
#include "tst_privatefiles.moc"
