// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LOOKANDFEELDIALOG_H
#define LOOKANDFEELDIALOG_H

#include "window/widgets/pageddialog.h"

#include <QPalette>
#include <QSettings>

class PageFont;
class PagePalette;
class PageStyle;
class QListWidgetItem;

// The look-and-feel dialog: style, colours and font size, previewed at once and stored in the
// settings store on Apply. Leaving it undoes a style that was only previewed.
class LookAndFeelDialog : public PagedDialog
{
    Q_OBJECT
public:
    explicit LookAndFeelDialog(QWidget *parent = nullptr);

    // Runs the dialog modally; it is gone when this returns.
    static void edit(QWidget *parent = nullptr);
    // Start-up: records the style Qt chose, then applies the stored style, colours and font
    // size, but only when a style was ever applied here.
    static void restoreLookAndFeel();

public slots:
    void changePage(QListWidgetItem *current, QListWidgetItem *previous);
    void configChanged() override;
    void apply() override;
    // Every way out (Cancel, Escape, the window's close button) ends here.
    void reject() override;

private:
    QSettings settings;
    // The application palette when the dialog opened or was last applied.
    QPalette appliedPalette;
    PagePalette *palettePage;
    PageStyle *stylePage;
    PageFont *fontPage;
};

#endif
