// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/main/termsdialog.h"
#include "config/configuration.h"
#include "modalboxes.h"
#include "testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

// The terms box of a first run: only "I accept" lets the run go on.
class TestTermsDialog : public QObject
{
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a row that accepted the terms does not leave
    // FirstRun false for the next.
    void init();
    void answerDecidesTheRun_data();
    void answerDecidesTheRun();
    void missingPageIsNamedInTheBox();
};

void TestTermsDialog::init()
{
    Configuration::setupDirectories(TestSupport::resDir());
    Configuration::FirstRun = true;
}

void TestTermsDialog::answerDecidesTheRun_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("firstRunAfter");
    QTest::newRow("I accept") << QStringLiteral("I accept") << false;
    // FirstRun stays true after a refusal: the terms still count as not accepted.
    QTest::newRow("I do not") << QStringLiteral("I do not") << true;
}

void TestTermsDialog::answerDecidesTheRun()
{
    QFETCH(QString, button);
    QFETCH(bool, firstRunAfter);
    ModalBoxes boxes;
    boxes.answer(button);
    // The constructor does all the work: it shows the box, waits for the button and sets FirstRun
    // before the temporary is destroyed. The answer must therefore be arranged beforehand.
    TermsDialog();
    QVERIFY(boxes.allAnswered());
    QCOMPARE(Configuration::FirstRun, firstRunAfter);
    const QString shown = boxes.seen().value(0);
    QVERIFY2(shown.startsWith(QStringLiteral("Terms and conditions\n-----------------------------\n")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("<h3>Terms of use</h3>")), qPrintable(shown));
}

void TestTermsDialog::missingPageIsNamedInTheBox()
{
    QTemporaryDir install;
    // The folder is empty, so help/terms.html below this path cannot be found.
    Configuration::LangPath = install.path() + QStringLiteral("/lang/C/");
    ModalBoxes boxes;
    boxes.answer(QStringLiteral("I accept"));
    TermsDialog();
    // Accepting counts even when the page is missing; the box then shows the path in its place.
    QVERIFY(!Configuration::FirstRun);
    QVERIFY2(boxes.seen().value(0).endsWith(QStringLiteral("\nCan't read file: ") + install.path()
                                            + QStringLiteral("/lang/C/help/terms.html")),
             qPrintable(boxes.seen().value(0)));
}

QTEST_MAIN(TestTermsDialog)
#include "tst_termsdialog.moc"
