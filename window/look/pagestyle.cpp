// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagestyle.h"

#include "pagepalette.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>
#include <QVBoxLayout>

QString PageStyle::DefaultStyle;

namespace {

struct StoredColour
{
    const char *key;
    QPalette::ColorRole role;
};

// The keys of a style's group in the settings store, in the order they are read.
constexpr StoredColour StoredColours[] = {
    {"Cbase", QPalette::Base},         {"Cwbase", QPalette::Window},
    {"Ctext", QPalette::Text},         {"Cbtext", QPalette::ButtonText},
    {"Cbutton", QPalette::Button},
};

}

PageStyle::PageStyle(PagePalette *palettePage, QSettings *settings, QWidget *parent)
    : ConfigPage(parent),
      styleName(QApplication::style()->objectName()),
      styles(installedStyles()),
      settings(settings),
      palettePage(palettePage),
      styleCombo(new QComboBox)
{
    styleCombo->addItems(styles);
    styleCombo->setCurrentIndex(styles.indexOf(styleName));
    connect(styleCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &PageStyle::styleChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Style Settings")));
    layout->addWidget(styleCombo);
    layout->addStretch(1);
}

bool PageStyle::isAvailable(const QString &style)
{
    return QStyleFactory::keys().contains(style, Qt::CaseInsensitive);
}

QStringList PageStyle::installedStyles()
{
    // The platform's default first, then the classic styles the window was designed with, those
    // of them that have a plugin here (Qt 6 has none of plastique, cleanlooks, motif and cde).
    QStringList installed{DefaultStyle};
    for (const char *style : {"plastique", "cleanlooks", "windows", "motif", "cde"}) {
        if (isAvailable(QLatin1String(style)))
            installed.append(QLatin1String(style));
    }
    return installed;
}

void PageStyle::styleChanged(int index)
{
    const QString style = styles.value(index);
    QApplication::setStyle(style);
    QPalette palette = QApplication::style()->standardPalette();
    setPalette(&palette, settings, style);
    palettePage->setPalette(palette);
    QApplication::setPalette(palette);
    emit configChanged();
}

void PageStyle::setPalette(QPalette *palette, QSettings *settings, const QString &style)
{
    settings->beginGroup(style);
    for (const StoredColour &stored : StoredColours) {
        const QColor colour = settings->value(QLatin1String(stored.key),
                                              palette->color(QPalette::Current, stored.role))
                                  .value<QColor>();
        // A value that is no colour leaves the role as it was rather than painting it black.
        if (colour.isValid())
            palette->setBrush(stored.role, QBrush(colour));
    }
    settings->endGroup();
}
