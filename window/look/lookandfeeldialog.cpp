// SPDX-License-Identifier: GPL-3.0-or-later
#include "lookandfeeldialog.h"

#include "pagefont.h"
#include "pagepalette.h"
#include "pagestyle.h"

#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>

namespace {

// Lets the user change style, colours and font, and brings the stored choice back through
// restoreLookAndFeel(). The running application itself shows a previewed style: apply() takes that
// style as the accepted one and stores it, while reject() goes back to the last accepted style and
// palette. restoreLookAndFeel() belongs before the first dialog, since it records the default
// style that changePage() and apply() compare with.
constexpr int ColorPage = 1;
constexpr int FontPage = 2;
const char LastPageKey[] = "lastP";
const char StyleKey[] = "style";
const char FontSizeKey[] = "Fsize";

}

LookAndFeelDialog::LookAndFeelDialog(QWidget *parent)
    : PagedDialog(parent),
      appliedPalette(QApplication::palette()),
      palettePage(new PagePalette(this)),
      stylePage(new PageStyle(palettePage, &settings, this)),
      fontPage(new PageFont(this))
{
    // The order fixes the row numbers, counted from 0: ColorPage is 1 and FontPage is 2.
    addPage(stylePage, tr("Style"), QStringLiteral(":/icons/theme.png"));
    addPage(palettePage, tr("Color"), QStringLiteral(":/icons/colors.png"));
    addPage(fontPage, tr("Font"), QStringLiteral(":/icons/font.png"));

    auto *cancelButton = new QPushButton(tr("&Cancel"));
    connect(cancelButton, &QPushButton::clicked, this, &LookAndFeelDialog::close);
    connect(contentsWidget, &QListWidget::currentItemChanged, this, &LookAndFeelDialog::changePage);
    buildFrame(cancelButton);

    // changePage() is connected by now, so the page shown follows this selection. With nothing
    // stored the font page opens.
    contentsWidget->setCurrentRow(settings.value(QLatin1String(LastPageKey), FontPage).toInt());
    setWindowTitle(tr("Look&Feel Settings"));
    configChanged();
}

void LookAndFeelDialog::edit(QWidget *parent)
{
    (new LookAndFeelDialog(parent))->exec();
}

void LookAndFeelDialog::restoreLookAndFeel()
{
    QSettings settings;
    // Taken before the setStyle() below, else the stored style would pass for the default.
    PageStyle::DefaultStyle = QApplication::style()->objectName();
    const QVariant stored = settings.value(QLatin1String(StyleKey));
    // Without a stored style, a stored font size is not applied either.
    if (!stored.isValid())
        return;
    const QString style = stored.toString();
    // Only styles Qt lists are created: an unknown name leaves the style as it is.
    if (style != PageStyle::DefaultStyle && PageStyle::isAvailable(style))
        QApplication::setStyle(style);
    QPalette palette = QApplication::style()->standardPalette();
    PageStyle::setPalette(&palette, &settings, style);
    QApplication::setPalette(palette);
    QFont font = QApplication::font();
    const int size = settings.value(QLatin1String(FontSizeKey), font.pointSize()).toInt();
    // pointSize() is -1 for a font sized in pixels, and setPointSize() takes only positive values.
    if (size > 0)
        font.setPointSize(size);
    QApplication::setFont(font);
}

void LookAndFeelDialog::changePage(QListWidgetItem *current, QListWidgetItem *previous)
{
    // `current` is null when the list loses its current item; the previous row then stays shown.
    const int row = contentsWidget->row(current ? current : previous);
    pagesWidget->setCurrentIndex(row);
    if (row == ColorPage && QApplication::style()->objectName() == PageStyle::DefaultStyle)
        QMessageBox::warning(this, QString(),
                             QLatin1String("Color settings not working with ")
                                 + PageStyle::DefaultStyle + QLatin1String(" style."));
}

void LookAndFeelDialog::configChanged()
{
    // Of the font only the point size counts, the one part of it that apply() stores.
    const bool applied = QApplication::palette() == palettePage->palette()
                         && QApplication::style()->objectName() == stylePage->styleName
                         && QApplication::font().pointSize() == fontPage->font.pointSize();
    applyButton->setVisible(!applied);
}

void LookAndFeelDialog::apply()
{
    // From here on reject() finds no difference in style and leaves the application as it is.
    stylePage->styleName = QApplication::style()->objectName();
    settings.setValue(QLatin1String(StyleKey), stylePage->styleName);
    QApplication::setPalette(palettePage->palette());
    palettePage->apply(&settings);
    QApplication::setFont(fontPage->font);
    settings.setValue(QLatin1String(FontSizeKey), fontPage->font.pointSize());
    // Colour choices do not take on the default style; they stay stored for the others.
    if (stylePage->styleName == PageStyle::DefaultStyle)
        QApplication::setPalette(QApplication::style()->standardPalette());
    settings.sync();
    // Read after the default style may have put its standard palette back, so that reject()
    // restores what was really in use.
    appliedPalette = QApplication::palette();
    applyButton->hide();
}

void LookAndFeelDialog::reject()
{
    // A previewed style brought its own colours to the whole application: they go with it.
    if (QApplication::style()->objectName() != stylePage->styleName) {
        QApplication::setStyle(stylePage->styleName);
        QApplication::setPalette(appliedPalette);
    }
    // Kept on cancel too; the constructor reads it to reopen the same page.
    settings.setValue(QLatin1String(LastPageKey), contentsWidget->currentRow());
    PagedDialog::reject();
}
