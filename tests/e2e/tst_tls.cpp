// SPDX-License-Identifier: GPL-3.0-or-later
#include "servedshare.h"

#include "config/configuration.h"
#include "testsupport.h"

#include <QSslSocket>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <vector>

#include <sys/socket.h>

namespace {

// Encrypts locked.key in initTestCase; a later test also searches the server's output for it.
const QString KeyPassword = QStringLiteral("pw-key-7d1");

}

// SSL mode: HTTPS with the profile's key pair, plain HTTP with a warning when the pair is unusable.
class Tls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void keyPairServesHttps();
    void keyOfEachKindServesHttps_data();
    void keyOfEachKindServesHttps();
    void ticketResumesSessionOnLaterConnections_data();
    void ticketResumesSessionOnLaterConnections();
    void keyExchangeTakesTheCheapGroupsTheClientSpeaks_data();
    void keyExchangeTakesTheCheapGroupsTheClientSpeaks();
    void onlyForwardSecretAeadSuites_data();
    void onlyForwardSecretAeadSuites();
    void keyOfAnotherPairClosesConnections();
    void peersLeavingMidwayLeaveTheServerServing();
    void peersLeavingDuringTheirHandshakeLeaveNothingBehind();
    void manyHandshakesAtOnceAllServe_data();
    void manyHandshakesAtOnceAllServe();
    void bytesThatAreNotTlsCloseTheConnection_data();
    void bytesThatAreNotTlsCloseTheConnection();
    void unusableKeyPairServesPlainHttp_data();
    void unusableKeyPairServesPlainHttp();

private:
    // Switches `profile` to HTTPS with the given key pair.
    static void useKeyPair(Configuration &profile, const QString &key, const QString &certificate);
    // Runs openssl in the key folder; true when it succeeded.
    bool openssl(const QStringList &arguments);

    // Holds the generated keys, certificates and the saved session; the folder is removed together
    // with the test object.
    QTemporaryDir keys;
    // This path and the next are set in initTestCase, which Qt Test runs before the data functions
    // that read them.
    QString keyFile;
    QString certificateFile;
};

void Tls::initTestCase()
{
    keyFile = keys.filePath(QStringLiteral("server.key"));
    certificateFile = keys.filePath(QStringLiteral("server.crt"));
    // Has to come before the openssl calls, since one of them reads server.key.
    QVERIFY(TestSupport::makeKeyPair(keys.path()));
    QVERIFY(TestSupport::writeFile(keys.filePath(QStringLiteral("garbage.pem")), "not a PEM file\n"));
    // A valid key that belongs to none of the certificates made here.
    QVERIFY(openssl({QStringLiteral("genrsa"), QStringLiteral("-out"), QStringLiteral("other.key"), QStringLiteral("2048")}));
    // The same key as server.key, only encrypted, so it still matches server.crt once the password
    // opens it.
    QVERIFY(openssl({QStringLiteral("pkey"), QStringLiteral("-in"), QStringLiteral("server.key"), QStringLiteral("-aes256"),
                     QStringLiteral("-passout"), QStringLiteral("pass:") + KeyPassword, QStringLiteral("-out"),
                     QStringLiteral("locked.key")}));
    // Makes an EC key and its self-signed certificate in one step; -nodes leaves the key
    // unencrypted, so it loads without a password.
    QVERIFY(openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                     QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                     QStringLiteral("-keyout"), QStringLiteral("ec.key"), QStringLiteral("-out"), QStringLiteral("ec.crt"),
                     QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost")}));
}

bool Tls::openssl(const QStringList &arguments)
{
    QProcess run;
    run.setWorkingDirectory(keys.path());
    run.start(QStringLiteral("openssl"), arguments);
    // A program that cannot be started, runs past 30 seconds, crashes or returns a non-zero code
    // counts as failure.
    return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

void Tls::useKeyPair(Configuration &profile, const QString &key, const QString &certificate)
{
    // Only fills in the profile, so it must be called before the share is started with it. The
    // publicKey field takes the path of the certificate.
    profile.sslMode = 2;
    profile.privateKey = key;
    profile.publicKey = certificate;
}

void Tls::keyOfAnotherPairClosesConnections()
{
    ServedShare share;
    Configuration secure;
    // Both files parse, but they do not belong together. Unlike a file that cannot be loaded, this
    // does not make the server fall back to plain HTTP: the address stays https and connections
    // fail.
    useKeyPair(secure, keys.filePath(QStringLiteral("other.key")), certificateFile);
    QVERIFY(share.start(secure));
    QVERIFY(share.url().startsWith(QLatin1String("https://")));

    // No handshake can succeed; the client learns it at once instead of waiting for one.
    const CurlResult refused = curl({QStringLiteral("-k"), QStringLiteral("--connect-timeout"), QStringLiteral("5"),
                                     share.url()}, 10000);
    QVERIFY(refused.exitCode != 0);
    QVERIFY2(!refused.err.contains("timeout") && !refused.err.contains("timed out"), refused.err.constData());
    QVERIFY(refused.out.isEmpty());
}

void Tls::peersLeavingMidwayLeaveTheServerServing()
{
    // Large enough that the answer is still being sent when the reader leaves.
    ServedShare share(ServedShare::File, 32 * 1024 * 1024);
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));

    // A peer that leaves in the middle of its first handshake record.
    QTcpSocket hello;
    hello.connectToHost(QHostAddress::LocalHost, share.port());
    QVERIFY(hello.waitForConnected(5000));
    // The record header announces 0x0200 = 512 bytes, but only 6 + 32 = 38 of them follow, so the
    // server is left waiting for the rest. The length 11 is given explicitly because the literal
    // contains zero bytes, at which it would otherwise be cut off.
    hello.write(QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + QByteArray(32, '\x5a'));
    QVERIFY(hello.waitForBytesWritten(5000));
    hello.abort();

    // One that leaves while its answer is being written.
    QSslSocket reader;
    reader.setPeerVerifyMode(QSslSocket::VerifyNone);
    reader.connectToHostEncrypted(QStringLiteral("127.0.0.1"), share.port());
    QVERIFY(reader.waitForEncrypted(10000));
    reader.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Once the first bytes are here the answer has begun, and with 32 MiB to send, leaving now
    // interrupts it.
    QVERIFY(reader.waitForReadyRead(10000));
    reader.abort();

    const RawAnswer a = fetch({QStringLiteral("-k"), share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == share.fileData());
}

void Tls::peersLeavingDuringTheirHandshakeLeaveNothingBehind()
{
    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));
    const QByteArray hello = capturedClientHello();
    QVERIFY(!hello.isEmpty());

    // Each sends a whole first record, whose answer costs the server a signature, and goes before
    // the answer can have been made: some close, some reset the connection.
    for (int peer = 0; peer < 24; ++peer) {
        QTcpSocket leaver;
        leaver.connectToHost(QHostAddress::LocalHost, share.port());
        QVERIFY(leaver.waitForConnected(5000));
        if (peer % 2) {
            const linger reset{1, 0};
            QCOMPARE(::setsockopt(int(leaver.socketDescriptor()), SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
        }
        leaver.write(hello);
        QVERIFY(leaver.waitForBytesWritten(5000));
        leaver.abort();
    }

    const RawAnswer a = fetch({QStringLiteral("-k"), share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == share.fileData());
    // Under the sanitizers a session freed twice, used after it went or never freed fails the exit.
    QCOMPARE(share.process().stop(), 0);
}

void Tls::manyHandshakesAtOnceAllServe_data()
{
    QTest::addColumn<int>("protocol"); // QSsl::SslProtocol

    QTest::newRow("TLS 1.2") << int(QSsl::TlsV1_2);
    QTest::newRow("TLS 1.3") << int(QSsl::TlsV1_3);
}

void Tls::manyHandshakesAtOnceAllServe()
{
    QFETCH(int, protocol);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));

    // All connect and send their first records before any of them is answered, so the server has
    // many handshakes under way at once; each then asks for the file on its session.
    constexpr int Clients = 32;
    std::vector<std::unique_ptr<QSslSocket>> clients;
    for (int i = 0; i < Clients; ++i) {
        auto client = std::make_unique<QSslSocket>();
        client->setPeerVerifyMode(QSslSocket::VerifyNone);
        client->setProtocol(QSsl::SslProtocol(protocol));
        // The request is written as soon as this client's handshake completes, whatever the others
        // are doing. The lambda keeps the raw pointer because the unique_ptr is moved into the
        // vector below; the socket is also the connection's context, so the lambda cannot outlive
        // it.
        QObject::connect(client.get(), &QSslSocket::encrypted, client.get(), [socket = client.get()] {
            socket->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        });
        // Returns without waiting, so all 32 connections are started before the event loop runs
        // and moves any of them forward.
        client->connectToHostEncrypted(QStringLiteral("127.0.0.1"), share.port());
        clients.push_back(std::move(client));
    }
    std::vector<QByteArray> answers(Clients);
    // Polled until every client is disconnected, which the "Connection: close" in each request
    // brings about. The loop does not stop at the first unfinished client, so each pass collects
    // the data of all of them.
    const auto allAnswered = [&] {
        bool done = true;
        for (int i = 0; i < Clients; ++i) {
            answers[size_t(i)] += clients[size_t(i)]->readAll();
            done = done && clients[size_t(i)]->state() == QAbstractSocket::UnconnectedState;
        }
        return done;
    };
    QVERIFY(QTest::qWaitFor(allAnswered, 30000));
    for (int i = 0; i < Clients; ++i) {
        const QByteArray &answer = answers[size_t(i)];
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK"), answer.left(200).constData());
        // The headers come first in the same buffer, so the file is compared with the end of the
        // answer.
        QVERIFY(answer.endsWith(share.fileData()));
    }
    QCOMPARE(share.process().stop(), 0);
}

void Tls::bytesThatAreNotTlsCloseTheConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("answer"); // in the clear; empty: at most an alert

    // Somebody who typed http:// learns why nothing works, in words; nothing of the share.
    const QByteArray plainRefusal = "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
                                    "Content-Length: 45\r\nConnection: close\r\n\r\n"
                                    "This port speaks HTTPS: use an https:// URL.\n";
    QTest::newRow("plain HTTP request") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n") << plainRefusal;
    QTest::newRow("plain HTTP request line alone") << QByteArray("PROPFIND /") << plainRefusal;
    QTest::newRow("handshake record of garbage")
        << QByteArray("\x16\x03\x01\x00\x20", 5) + QByteArray(32, '\x7f') << QByteArray();
}

void Tls::bytesThatAreNotTlsCloseTheConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, answer);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));

    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, share.port());
    QVERIFY(peer.waitForConnected(5000));
    peer.write(bytes);
    QByteArray received;
    const auto closed = [&] {
        received += peer.readAll();
        return peer.state() == QAbstractSocket::UnconnectedState;
    };
    QVERIFY(QTest::qWaitFor(closed, 10000));
    received += peer.readAll();
    if (answer.isEmpty()) {
        QVERIFY2(!received.contains("HTTP/"), received.constData());
        QVERIFY(received.isEmpty() || received.startsWith('\x15'));
    } else {
        QCOMPARE(received, answer);
    }

    // curl, sent to the wrong scheme, shows the refusal; the right one gets the file.
    const RawAnswer plain = fetch({QStringLiteral("http://127.0.0.1:%1/").arg(share.port())});
    QCOMPARE(plain.statusLine, QByteArray("HTTP/1.1 400 Bad Request"));
    QVERIFY(plain.body.contains("HTTPS"));
    QVERIFY(fetch({QStringLiteral("-k"), share.url()}).body == share.fileData());
    QCOMPARE(share.process().stop(), 0);
}

void Tls::keyPairServesHttps()
{
    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));
    QVERIFY(share.url().startsWith(QLatin1String("https://127.0.0.1:")));

    const RawAnswer a = fetch({QStringLiteral("-k"), share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == share.fileData());

    // A client speaking plain HTTP to the TLS port is told so in the clear, and the server goes on.
    QString plain = share.url();
    plain.replace(QLatin1String("https:"), QLatin1String("http:"));
    const CurlResult wrong = curl({plain}, 10000);
    QCOMPARE(wrong.exitCode, 0);
    QCOMPARE(wrong.out, QByteArray("This port speaks HTTPS: use an https:// URL.\n"));
    QVERIFY(fetch({QStringLiteral("-k"), share.url()}).body == share.fileData());
}

void Tls::keyOfEachKindServesHttps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("password");

    QTest::newRow("EC key") << "ec.key" << "ec.crt" << QString();
    // server.crt fits here because locked.key is server.key in encrypted form.
    QTest::newRow("RSA key encrypted with its password") << "locked.key" << "server.crt" << KeyPassword;
}

void Tls::keyOfEachKindServesHttps()
{
    QFETCH(QString, key);
    QFETCH(QString, certificate);
    QFETCH(QString, password);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keys.filePath(key), keys.filePath(certificate));
    secure.keyPassword = password;
    QVERIFY(share.start(secure));
    QVERIFY(share.url().startsWith(QLatin1String("https://")));
    // Whatever the server prints while loading the key, the password must not be part of it.
    QVERIFY(!share.output().contains(KeyPassword.toLatin1()));
    QVERIFY(fetch({QStringLiteral("-k"), share.url()}).body == share.fileData());
}

void Tls::ticketResumesSessionOnLaterConnections_data()
{
    QTest::addColumn<QString>("version"); // of openssl s_client

    QTest::newRow("TLS 1.2") << "-tls1_2";
    QTest::newRow("TLS 1.3") << "-tls1_3";
}

void Tls::ticketResumesSessionOnLaterConnections()
{
    QFETCH(QString, version);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));

    // One request on a connection of its own, closed by the server after the answer, so that the
    // tickets sent after the handshake have arrived when the session is written.
    const QString session = keys.filePath(QStringLiteral("session.pem"));
    // Runs one s_client connection and returns its output, or nothing when no 200 answer came.
    // With -sess_out the session is written to session.pem, with -sess_in it is read from there,
    // so the -sess_out run has to come first.
    const auto connection = [&](const QString &sessionOption) {
        QProcess client;
        // -ign_eof keeps s_client running after its input is closed below; otherwise it could quit
        // before the answer and the tickets arrive.
        client.start(QStringLiteral("openssl"),
                     {QStringLiteral("s_client"), QStringLiteral("-connect"),
                      QStringLiteral("127.0.0.1:%1").arg(share.port()), version, QStringLiteral("-ign_eof"),
                      sessionOption, session});
        client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        client.closeWriteChannel();
        // A client that hangs is killed; what it printed is still read, and without a 200 answer
        // the caller's check fails.
        if (!client.waitForFinished(20000))
            client.kill();
        const QByteArray out = client.readAllStandardOutput();
        return out.contains("HTTP/1.1 200 OK") ? out : QByteArray();
    };

    const QByteArray first = connection(QStringLiteral("-sess_out"));
    // s_client reports a full handshake as "New, " and a resumed one as "Reused, ".
    QVERIFY2(first.contains("\nNew, "), first.constData());
    // Tickets are sealed with the keys of the server's one context, so every later connection
    // opens them, not only the next.
    for (int later = 0; later < 2; ++later) {
        // Both rounds offer the session saved by the first connection, since -sess_in only reads
        // the file.
        const QByteArray resumed = connection(QStringLiteral("-sess_in"));
        QVERIFY2(resumed.contains("\nReused, "), resumed.constData());
    }
}

void Tls::keyExchangeTakesTheCheapGroupsTheClientSpeaks_data()
{
    QTest::addColumn<QString>("version"); // of openssl s_client
    QTest::addColumn<QString>("groups");  // the client's, in its order
    QTest::addColumn<QByteArray>("key");  // the key exchange s_client reports

    // A client that lists P-384 first (as a system's configuration may) still speaks X25519 or
    // P-256, each a small part of P-384's cost; one that speaks neither is served all the same.
    QTest::newRow("TLS 1.3, P-384 first") << "-tls1_3" << "P-384:P-521:P-256:X25519" << QByteArray("X25519");
    QTest::newRow("TLS 1.2, P-384 first") << "-tls1_2" << "P-384:P-521:P-256:X25519" << QByteArray("X25519");
    QTest::newRow("TLS 1.3, P-384 before P-256") << "-tls1_3" << "P-384:P-256" << QByteArray("ECDH, prime256v1");
    QTest::newRow("TLS 1.3, P-384 alone") << "-tls1_3" << "P-384" << QByteArray("ECDH, secp384r1");
}

void Tls::keyExchangeTakesTheCheapGroupsTheClientSpeaks()
{
    QFETCH(QString, version);
    QFETCH(QString, groups);
    QFETCH(QByteArray, key);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keys.filePath(QStringLiteral("ec.key")), keys.filePath(QStringLiteral("ec.crt")));
    QVERIFY(share.start(secure));
    QProcess client;
    client.start(QStringLiteral("openssl"),
                 {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(share.port()),
                  version, QStringLiteral("-groups"), groups, QStringLiteral("-ign_eof")});
    client.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    client.closeWriteChannel();
    if (!client.waitForFinished(20000))
        client.kill();
    const QByteArray out = client.readAllStandardOutput();
    QVERIFY2(out.contains("HTTP/1.1 200 OK"), out.constData());
    QVERIFY2(out.contains("Server Temp Key: " + key + ", "), out.constData());
}

void Tls::onlyForwardSecretAeadSuites_data()
{
    QTest::addColumn<QString>("ciphers"); // what the client offers, TLS 1.2 at most
    QTest::addColumn<bool>("accepted");

    QTest::newRow("static RSA, CBC") << "AES128-SHA" << false;
    // An AEAD suite, but without forward secrecy, so it is refused; the next row is the reverse
    // case, forward secret but with CBC. A suite needs both properties to be accepted.
    QTest::newRow("static RSA, GCM") << "AES256-GCM-SHA384" << false;
    QTest::newRow("ECDHE, CBC") << "ECDHE-RSA-AES128-SHA256" << false;
    QTest::newRow("ECDHE, GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ChaCha20") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
    QTest::newRow("DHE, GCM") << "DHE-RSA-AES128-GCM-SHA256" << true;
}

void Tls::onlyForwardSecretAeadSuites()
{
    QFETCH(QString, ciphers);
    QFETCH(bool, accepted);
    // Some systems build their TLS library without a suite (finite-field DHE, say): then no
    // client here can offer it and the server cannot pick it either.
    if (accepted && !openssl({QStringLiteral("ciphers"), ciphers}))
        QSKIP("This system's TLS library has no such suite");

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, keyFile, certificateFile);
    QVERIFY(share.start(secure));

    const CurlResult tls12 = curl({QStringLiteral("-k"), QStringLiteral("--tls-max"), QStringLiteral("1.2"),
                                   QStringLiteral("--ciphers"), ciphers, share.url()}, 10000);
    QCOMPARE(tls12.exitCode == 0, accepted);
    QCOMPARE(tls12.out == share.fileData(), accepted);

    // Nothing older than TLS 1.2, whatever the system's library would allow.
    const CurlResult tls11 = curl({QStringLiteral("-k"), QStringLiteral("--tlsv1.1"), QStringLiteral("--tls-max"),
                                   QStringLiteral("1.1"), QStringLiteral("--ciphers"), ciphers + QStringLiteral(":@SECLEVEL=0"),
                                   share.url()}, 10000);
    QVERIFY(tls11.exitCode != 0);
}

void Tls::unusableKeyPairServesPlainHttp_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("certificate");
    QTest::addColumn<QString>("password");

    // No step creates this file, so the path points to nothing.
    const QString missing = keys.filePath(QStringLiteral("missing.pem"));
    const QString garbage = keys.filePath(QStringLiteral("garbage.pem"));
    const QString locked = keys.filePath(QStringLiteral("locked.key"));
    QTest::newRow("no key file") << missing << certificateFile << QString();
    QTest::newRow("no certificate file") << keyFile << missing << QString();
    QTest::newRow("key does not parse") << garbage << certificateFile << QString();
    QTest::newRow("certificate does not parse") << keyFile << garbage << QString();
    // Both files exist and are readable here, but each holds the wrong kind of content for its
    // role.
    QTest::newRow("key and certificate swapped") << certificateFile << keyFile << QString();
    QTest::newRow("encrypted key, no password") << locked << certificateFile << QString();
    // The password differs from the one locked.key was encrypted with, so the key stays closed
    // although the file itself is intact.
    QTest::newRow("encrypted key, wrong password") << locked << certificateFile << QStringLiteral("pw-wrong");
}

void Tls::unusableKeyPairServesPlainHttp()
{
    QFETCH(QString, key);
    QFETCH(QString, certificate);
    QFETCH(QString, password);

    ServedShare share;
    Configuration secure;
    useKeyPair(secure, key, certificate);
    secure.keyPassword = password;
    // The start must succeed even though the pair cannot be used; the fallback shows in the http
    // address and in the warning.
    QVERIFY(share.start(secure));
    QVERIFY(share.url().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY2(share.output().contains("TLS is OFF, the server speaks plain HTTP"), share.output().constData());

    // No -k is needed here, as no certificate is involved; the file must arrive complete over
    // plain HTTP.
    const RawAnswer a = fetch({share.url()});
    QCOMPARE(a.statusLine, QByteArray("HTTP/1.1 200 OK"));
    QVERIFY(a.body == share.fileData());
}

QTEST_GUILESS_MAIN(Tls)
#include "tst_tls.moc"
