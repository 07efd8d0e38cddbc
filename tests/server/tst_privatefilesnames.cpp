// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/privatefiles.h"

#include "config/configuration.h"

#include <QTemporaryDir>
#include <QtTest>

// A server keeps the private files it resolved while they are named the same, and resolves them
// again once a path they come from is named otherwise.
class PrivateFilesNamesTest : public QObject
{
    Q_OBJECT
private slots:
    void resolvedAgainWhenANameChanges();
};

void PrivateFilesNamesTest::resolvedAgainWhenANameChanges()
{
    QTemporaryDir first;
    QTemporaryDir second;
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", first.path().toLocal8Bit());
    Configuration profile;
    profile.privateKey = first.filePath(QStringLiteral("server.key"));
    const PrivateFiles files(&profile);
    QVERIFY(files.isNamedBy(&profile));
    QVERIFY(files.covers(first.filePath(QStringLiteral(".thumbnails/t.jpg"))));

    // The thumbnails follow the home folder.
    qputenv("HOME", second.path().toLocal8Bit());
    QVERIFY(!files.isNamedBy(&profile));
    QVERIFY(PrivateFiles(&profile).covers(second.filePath(QStringLiteral(".thumbnails/t.jpg"))));
    qputenv("HOME", first.path().toLocal8Bit());
    QVERIFY(files.isNamedBy(&profile));

    profile.privateKey = second.filePath(QStringLiteral("server.key"));
    QVERIFY(!files.isNamedBy(&profile));
    qputenv("HOME", home);
}

QTEST_GUILESS_MAIN(PrivateFilesNamesTest)
#include "tst_privatefilesnames.moc"
