// SPDX-License-Identifier: GPL-3.0-or-later
// Replays through one fuzzing harness of fuzz/ its seed corpus and every input a fuzzing run
// found (fuzz/regressions/NAME), in the regular sanitized build: a finding stays a test.
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

class FuzzReplay : public QObject
{
    Q_OBJECT
private slots:
    void inputKeepsTheHarnessQuiet_data();
    void inputKeepsTheHarnessQuiet();
};

void FuzzReplay::inputKeepsTheHarnessQuiet_data()
{
    QTest::addColumn<QByteArray>("input");

    for (const char *kind : {"/corpus/", "/regressions/"}) {
        const QDir dir(QStringLiteral(FUZZ_DIR) + QLatin1String(kind) + QStringLiteral(FUZZ_HARNESS));
        for (const QString &name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                QTest::newRow(qPrintable(dir.dirName() + QLatin1Char('/') + name)) << file.readAll();
        }
    }
}

void FuzzReplay::inputKeepsTheHarnessQuiet()
{
    QFETCH(QByteArray, input);

    // A finding aborts inside the harness, with what it found on standard error.
    QCOMPARE(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size())), 0);
}

int main(int argc, char *argv[])
{
    // The harness makes the application object, as it does under the fuzzer.
    LLVMFuzzerInitialize(&argc, &argv);
    FuzzReplay test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fuzzreplay.moc"
