// SPDX-License-Identifier: GPL-3.0-or-later
#include "modal.h"
#include "widgetlookup.h"

#include "window/look/lookandfeeldialog.h"
#include "window/look/pagestyle.h"
#include "app/startup.h"

#include <QColorDialog>
#include <QComboBox>
#include <QLibraryInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleFactory>
#include <QtTest>

#include <algorithm>

namespace {

// Drives the look-and-feel dialog as a user would, then checks the running application's look, the
// stored settings and the look that a second process restores. A test that needs the dialog passes
// a lambda to runDialog, which registers it before the modal call blocks; the lambda finds widgets
// by type or text, closes the dialog itself and leaves what it saw in captured locals for checking
// afterwards. Settings and application look are shared by the tests, so init() resets both before
// each one. main() either runs the tests or, given ShowLook, prints the restored look for the
// parent test to read. The Page values serve both as rows of the dialog's list and as indexes of
// its page stack.
enum Page { StylePage, ColorPage, FontPage };

// Run as the child, the test binary starts as the program does and prints what it restored.
const char ShowLook[] = "--show-look";

// Debian builds the classic styles (plastique, cleanlooks, motif, cde) for Qt 5 only: the tests
// that preview them skip under Qt 6, and fail under Qt 5 when the plugins are missing.
constexpr bool ClassicStyles = QT_VERSION_MAJOR < 6;

// Goes through the list, as a user does, and leaves it to the dialog to switch the stack; setting
// the stack directly would bypass whatever the dialog does on a page change, such as the colour
// page's warning.
void showPage(LookAndFeelDialog *dialog, int page)
{
    dialog->findChild<QListWidget *>()->setCurrentRow(page);
}

// Callers search below this widget rather than below the dialog, so a lookup by type alone, such
// as the first QComboBox, cannot pick up a widget of another page. The wanted page must be shown
// first.
QWidget *currentPage(LookAndFeelDialog *dialog)
{
    return dialog->findChild<QStackedWidget *>()->currentWidget();
}

void chooseStyle(LookAndFeelDialog *dialog, const QString &style)
{
    // The combo box is looked up on the current page, so the style page has to come first. It is
    // still the current page when the function returns.
    showPage(dialog, StylePage);
    auto *styles = currentPage(dialog)->findChild<QComboBox *>();
    // findText() gives -1 for a style that is not listed, which clears the selection instead of
    // choosing anything. A test therefore needs the style to be present.
    styles->setCurrentIndex(styles->findText(style));
}

// The background, text and button colour buttons of the colour page, which carry no text.
QList<QPushButton *> colourButtonsOf(LookAndFeelDialog *dialog)
{
    QList<QPushButton *> colourButtons = currentPage(dialog)->findChildren<QPushButton *>();
    // Drops captioned buttons such as "Set to default". remove_if keeps the order of the rest,
    // which callers rely on: 0 is background, 1 is text, 2 is button.
    colourButtons.erase(std::remove_if(colourButtons.begin(), colourButtons.end(),
                                       [](QPushButton *b) { return !b->text().isEmpty(); }),
                        colourButtons.end());
    return colourButtons;
}

// isVisible() is also false when the window around the button is hidden, so the answer means
// something only while the dialog is open.
bool applyShown(LookAndFeelDialog *dialog)
{
    return withText<QPushButton>(dialog, QStringLiteral("&Apply"))->isVisible();
}

// Picks `colour` in the colour dialog that `pageButton` opens.
void pickColour(QPushButton *pageButton, const QColor &colour)
{
    // The handler is registered before the click, because the click is what opens the chooser that
    // it has to fill in and close.
    onModal<QColorDialog>([colour](QColorDialog *chooser) {
        chooser->setCurrentColor(colour);
        chooser->accept();
    });
    QTest::mouseClick(pageButton, Qt::LeftButton);
}

// Records the text of the next warning box and closes it.
void noteWarning(QString *text)
{
    // Call this before the step that raises the warning. The string is written only when the box
    // appears, so it must live until then.
    onModal<QMessageBox>([text](QMessageBox *box) {
        *text = box->text();
        box->accept();
    });
}

// Runs the dialog modally, as the Settings menu does, with `act` driving it.
void runDialog(std::function<void(LookAndFeelDialog *)> act)
{
    // Registered first because edit() blocks until the dialog closes. `act` has to end by closing
    // it, by a button or by Escape.
    onModal<LookAndFeelDialog>(act);
    LookAndFeelDialog::edit();
}

}

// Qt Test calls the private slots: initTestCase() once, init() before each test and each data row,
// and the _data slot to supply the rows for the test of the same name.
class GUIconfigTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void openingShowsThePageLastLeft();
    void cancelRestoresThePreviousStyle();
    void applyStoresTheChoiceForTheNextStart();
    void colourPageWarnsUnderTheDefaultStyle();
    void setToDefaultKeepsTheBackground();
    void defaultStyleKeepsItsPaletteButStoresColours();
    void listsTheStylesOfThisSystem();
    void storedColoursOverlayThePalette_data();
    void storedColoursOverlayThePalette();

private:
    // A default-constructed QSettings takes the application's identity at construction, so the
    // test object must be created after main() has set it.
    QSettings settings;
    QFont originalFont;
};

void GUIconfigTest::initTestCase()
{
    // main() has by now restored the look from an emptied store, so this is the font in use when
    // nothing is stored.
    originalFont = QApplication::font();
    qInfo() << "styles of this system:" << QStyleFactory::keys();
}

void GUIconfigTest::init()
{
    settings.clear();
    settings.sync();
    QApplication::setFont(originalFont);
    // The style is set before the palette, since the next line asks the style now in use for its
    // standard palette.
    QApplication::setStyle(PageStyle::DefaultStyle);
    QApplication::setPalette(QApplication::style()->standardPalette());
}

void GUIconfigTest::openingShowsThePageLastLeft()
{
    // -1 is no page index, so the comparison fails if the handler never runs.
    int first = -1;
    runDialog([&](LookAndFeelDialog *dialog) {
        first = dialog->findChild<QStackedWidget *>()->currentIndex();
        showPage(dialog, StylePage);
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    // With an empty store the dialog opens on the font page. The run above then leaves it on the
    // style page, which the second run must open on although the first was cancelled.
    QCOMPARE(first, int(FontPage));

    int second = -1;
    runDialog([&](LookAndFeelDialog *dialog) {
        second = dialog->findChild<QStackedWidget *>()->currentIndex();
        QTest::keyClick(dialog, Qt::Key_Escape); // any way out remembers the page
    });
    QCOMPARE(second, int(StylePage));
    QCOMPARE(settings.value(QStringLiteral("lastP")).toInt(), int(StylePage));
}

// Steps from the default style to motif, back to the default and on to cleanlooks, so Apply should
// show, then hide, and Cancel has a live preview to undo.
void GUIconfigTest::cancelRestoresThePreviousStyle()
{
    if (!ClassicStyles)
        QSKIP("previews the motif and cleanlooks styles, which Qt 6 has no build of");
    const QPalette before = QApplication::palette();
    QString previewed;
    bool applyWhilePreviewing = false;
    runDialog([&](LookAndFeelDialog *dialog) {
        chooseStyle(dialog, QStringLiteral("motif"));
        // Read inside the handler, while the preview is in force; Cancel puts the old style back.
        // Styles made by QStyleFactory carry their lower-case key as object name.
        previewed = QApplication::style()->objectName();
        applyWhilePreviewing = applyShown(dialog);
        chooseStyle(dialog, PageStyle::DefaultStyle);
        QVERIFY(!applyShown(dialog)); // back where it started: nothing to apply
        chooseStyle(dialog, QStringLiteral("cleanlooks"));
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    QCOMPARE(previewed, QStringLiteral("motif"));
    QVERIFY(applyWhilePreviewing);
    QCOMPARE(QApplication::style()->objectName(), PageStyle::DefaultStyle);
    QCOMPARE(QApplication::palette(), before); // the previewed style's colours went with it
    QVERIFY(!settings.contains(QStringLiteral("style")));
}

void GUIconfigTest::applyStoresTheChoiceForTheNextStart()
{
    if (!ClassicStyles)
        QSKIP("applies the plastique style, which Qt 6 has no build of");
    const QColor text(0x12, 0x34, 0x56);
    const QColor background(0xfe, 0xdc, 0xba);
    // Starts as true so that the later check passes only if the handler really saw the button
    // hidden.
    bool applyAfterApply = true;
    runDialog([&](LookAndFeelDialog *dialog) {
        chooseStyle(dialog, QStringLiteral("plastique"));
        showPage(dialog, ColorPage);
        const QList<QPushButton *> colourButtons = colourButtonsOf(dialog);
        QPushButton *backgroundButton = colourButtons.value(0);
        QPushButton *textButton = colourButtons.value(1);
        pickColour(textButton, text);
        pickColour(backgroundButton, background);
        // The page's button shows the picked colour as its own button colour.
        QCOMPARE(textButton->palette().color(QPalette::Button), text);
        showPage(dialog, FontPage);
        auto *size = currentPage(dialog)->findChild<QSpinBox *>();
        QCOMPARE(size->minimum(), 3);
        QCOMPARE(size->maximum(), 24);
        // Selects the old number so that the typed digits replace it instead of being inserted
        // into it. 14 lies within the 3 to 24 range checked above.
        size->selectAll();
        QTest::keyClicks(size, QStringLiteral("14"));
        QVERIFY(applyShown(dialog));
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Apply")), Qt::LeftButton);
        // Read before Cancel: once the dialog is closed the button is invisible anyway and the
        // check would prove nothing.
        applyAfterApply = applyShown(dialog);
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    QVERIFY(!applyAfterApply);
    QCOMPARE(QApplication::style()->objectName(), QStringLiteral("plastique")); // applied stays
    QCOMPARE(QApplication::font().pointSize(), 14);

    // Brings this object and the permanent storage into step before the values are checked and
    // another process reads them.
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("style")).toString(), QStringLiteral("plastique"));
    QCOMPARE(settings.value(QStringLiteral("Fsize")).toInt(), 14);
    // Colours are kept in a group named after the style. One picked colour fills two keys: text
    // goes to Ctext and Cbtext, background to Cbase and Cwbase.
    settings.beginGroup(QStringLiteral("plastique"));
    QCOMPARE(settings.value(QStringLiteral("Ctext")).value<QColor>(), text);
    QCOMPARE(settings.value(QStringLiteral("Cbtext")).value<QColor>(), text);
    QCOMPARE(settings.value(QStringLiteral("Cbase")).value<QColor>(), background);
    QCOMPARE(settings.value(QStringLiteral("Cwbase")).value<QColor>(), background);
    // The settings object is a member, so a group left open would prefix the keys that later tests
    // use.
    settings.endGroup();

    // A new start of the program finds the same look.
    QProcess next;
    next.start(QCoreApplication::applicationFilePath(), {QLatin1String(ShowLook)});
    QVERIFY(next.waitForFinished(30000));
    QCOMPARE(next.exitCode(), 0);
    const QStringList shown = QString::fromUtf8(next.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The child should print plastique, 14, #123456, #123456 and #fedcba. mid() cuts off the empty
    // string that split() yields after the last newline.
    QCOMPARE(shown.mid(0, 5), (QStringList{"plastique", "14", text.name(), text.name(), background.name()}));
}

void GUIconfigTest::colourPageWarnsUnderTheDefaultStyle()
{
    QString warning;
    runDialog([&](LookAndFeelDialog *dialog) {
        // Must precede showPage(), because switching to the colour page is what brings up the
        // warning.
        noteWarning(&warning);
        showPage(dialog, ColorPage);
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    QCOMPARE(warning, QLatin1String("Color settings not working with ") + PageStyle::DefaultStyle
                          + QLatin1String(" style."));
}

void GUIconfigTest::setToDefaultKeepsTheBackground()
{
    if (!ClassicStyles)
        QSKIP("colours the cleanlooks style, which Qt 6 has no build of");
    const QColor background(0x30, 0x40, 0x50);
    QPalette shown;
    QPalette standard;
    runDialog([&](LookAndFeelDialog *dialog) {
        chooseStyle(dialog, QStringLiteral("cleanlooks"));
        showPage(dialog, ColorPage);
        pickColour(colourButtonsOf(dialog).value(0), background);
        pickColour(colourButtonsOf(dialog).value(1), QColor(Qt::yellow));
        QTest::mouseClick(withText<QPushButton>(currentPage(dialog), QStringLiteral("Set to default")), Qt::LeftButton);
        // Both palettes are copied before Cancel, which puts the default style back;
        // standardPalette() would then describe that style instead of cleanlooks.
        shown = currentPage(dialog)->palette();
        standard = QApplication::style()->standardPalette();
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    QCOMPARE(shown.color(QPalette::Text), standard.color(QPalette::Text));
    QCOMPARE(shown.color(QPalette::Window), standard.color(QPalette::Window));
    // Picked background #304050 survives the reset, while the yellow text gives way to the style's
    // standard colour.
    QCOMPARE(shown.color(QPalette::Base), background);
}

void GUIconfigTest::defaultStyleKeepsItsPaletteButStoresColours()
{
    const QColor colour(0x20, 0x80, 0x20);
    runDialog([&](LookAndFeelDialog *dialog) {
        QString warning;
        // The text is not checked here; the handler is needed to close the box so that the steps
        // after it can go on.
        noteWarning(&warning);
        showPage(dialog, ColorPage);
        pickColour(colourButtonsOf(dialog).value(2), colour);
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Apply")), Qt::LeftButton);
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    // The applied button colour is absent from the running palette, yet the checks below find it
    // stored under the default style's group.
    QCOMPARE(QApplication::palette(), QApplication::style()->standardPalette());
    settings.sync();
    settings.beginGroup(PageStyle::DefaultStyle);
    QCOMPARE(settings.value(QStringLiteral("Cbutton")).value<QColor>(), colour);
    settings.endGroup();
}

void GUIconfigTest::listsTheStylesOfThisSystem()
{
    // Qt's own styles are always there; the classic ones only with their plugins (Qt 5), which
    // the run without style plugins leaves out.
    const bool plugins = ClassicStyles && !qEnvironmentVariableIsSet("TEST_WITHOUT_STYLE_PLUGINS");
    // The lists are compared element by element, so the order of the combo box entries counts too.
    const QStringList expected = plugins ? QStringList{PageStyle::DefaultStyle, "plastique", "cleanlooks", "windows", "motif", "cde"}
                                         : QStringList{PageStyle::DefaultStyle, "windows"};
    QStringList listed;
    QString shownStyle;
    runDialog([&](LookAndFeelDialog *dialog) {
        showPage(dialog, StylePage);
        const auto *styles = currentPage(dialog)->findChild<QComboBox *>();
        for (int row = 0; row < styles->count(); ++row)
            listed.append(styles->itemText(row));
        shownStyle = styles->currentText();
        QTest::mouseClick(withText<QPushButton>(dialog, QStringLiteral("&Cancel")), Qt::LeftButton);
    });
    QCOMPARE(listed, expected);
    QCOMPARE(shownStyle, PageStyle::DefaultStyle);
    QCOMPARE(QApplication::style()->objectName(), PageStyle::DefaultStyle);
}

void GUIconfigTest::storedColoursOverlayThePalette_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QColor>("expected"); // invalid: the palette's own colour stays

    // The rows cover a stored QColor, a string that converts to one (red is #ff0000) and a string
    // that does not, which must leave the palette alone.
    QTest::newRow("colour") << QVariant(QColor(0x11, 0x22, 0x33)) << QColor(0x11, 0x22, 0x33);
    QTest::newRow("colour name") << QVariant(QStringLiteral("red")) << QColor(Qt::red);
    QTest::newRow("no colour") << QVariant(QStringLiteral("not a colour")) << QColor();
}

void GUIconfigTest::storedColoursOverlayThePalette()
{
    QFETCH(QVariant, stored);
    QFETCH(QColor, expected);

    // The slash puts the key Ctext in the group motif. Motif serves only as a group name here, so
    // the test needs no style plugin and is not skipped under Qt 6.
    settings.setValue(QStringLiteral("motif/Ctext"), stored);
    QPalette palette = QApplication::style()->standardPalette();
    const QPalette before = palette;
    PageStyle::setPalette(&palette, &settings, QStringLiteral("motif"));
    // A palette holds separate colours per group, so text set for active widgets alone would fail
    // for the other two.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(palette.color(group, QPalette::Text),
                 expected.isValid() ? expected : before.color(group, QPalette::Text));
    // Keys not stored keep the palette's colours.
    QCOMPARE(palette.color(QPalette::Button), before.color(QPalette::Button));
    QCOMPARE(palette.color(QPalette::Base), before.color(QPalette::Base));
}

int main(int argc, char *argv[])
{
    // A system without the style plugins (only Qt's own styles), for the missing-style case.
    if (qEnvironmentVariableIsSet("TEST_WITHOUT_STYLE_PLUGINS")) {
        // With the library paths emptied below, Qt would not find its platform plugin either, so
        // that directory is named separately. Both steps come before QApplication, whose
        // constructor loads the plugin.
        qputenv("QT_QPA_PLATFORM_PLUGIN_PATH",
                QFile::encodeName(QLibraryInfo::location(QLibraryInfo::PluginsPath) + "/platforms"));
        QCoreApplication::setLibraryPaths({});
    }
    QApplication app(argc, argv);
    Startup::setIdentity();
    // Handled before the store is cleared, since the child has to read what its parent test has
    // just applied. Other arguments go on to Qt Test.
    if (argc == 2 && qstrcmp(argv[1], ShowLook) == 0) {
        LookAndFeelDialog::restoreLookAndFeel();
        const QPalette palette = QApplication::palette();
        // The order of these five lines is what applyStoresTheChoiceForTheNextStart() compares:
        // style, font size, text, button text, base.
        QTextStream(stdout) << QApplication::style()->objectName() << '\n'
                            << QApplication::font().pointSize() << '\n'
                            << palette.color(QPalette::Text).name() << '\n'
                            << palette.color(QPalette::ButtonText).name() << '\n'
                            << palette.color(QPalette::Base).name() << '\n';
        return 0;
    }
    // This test's own settings store: nothing of an earlier run may count.
    QSettings().clear();
    // Runs on the emptied store, so the tests start from the look the program has with nothing
    // saved.
    LookAndFeelDialog::restoreLookAndFeel();
    GUIconfigTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_guiconfig.moc"
