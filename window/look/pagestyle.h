// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAGESTYLE_H
#define PAGESTYLE_H

#include "window/widgets/configpage.h"

#include <QStringList>

class PagePalette;
class QComboBox;
class QPalette;
class QSettings;

// Chooses the application's widget style, previewed at once on the whole application.
class PageStyle : public ConfigPage
{
    Q_OBJECT
public:
    PageStyle(PagePalette *palettePage, QSettings *settings, QWidget *parent);

    // Overwrites five roles of `palette` with the colours stored for `style`.
    static void setPalette(QPalette *palette, QSettings *settings, const QString &style);
    // Whether Qt has a style of that name, asked without creating any style.
    static bool isAvailable(const QString &style);
    // The styles the page offers: the default, then those of the classic ones that Qt has.
    static QStringList installedStyles();

    // The style in force when the dialog opened or was last applied.
    QString styleName;

    // The style Qt chose before any setting was applied (recorded at start-up).
    static QString DefaultStyle;

public slots:
    void styleChanged(int index);

private:
    QStringList styles;
    QSettings *settings;
    PagePalette *palettePage;
    QComboBox *styleCombo;
};

#endif
