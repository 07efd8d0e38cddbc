// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagepalette.h"

#include <QApplication>
#include <QColorDialog>
#include <QFormLayout>
#include <QLabel>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Keeps the colour choice in the page's own palette, so there is no second copy to keep in step.
// The three colour buttons go through chooseColour, which edits a copy of that palette and hands
// it to setPalette; setDefault starts from the current style's standard palette and ends the same
// way. Both then emit configChanged, while a direct call of setPalette does not. The settings
// change when apply writes the colours.
void paintButton(QPushButton &button, const QColor &colour)
{
    QPalette palette = button.palette();
    palette.setBrush(QPalette::Button, QBrush(colour));
    button.setPalette(palette);
}

}

PagePalette::PagePalette(QWidget *parent)
    : ConfigPage(parent)
{
    setPalette(QApplication::palette());
    connect(&backgroundButton, &QPushButton::pressed, this, &PagePalette::setBackground);
    connect(&textButton, &QPushButton::pressed, this, &PagePalette::setText);
    connect(&buttonButton, &QPushButton::pressed, this, &PagePalette::setButton);
    auto *defaultButton = new QPushButton(tr("Set to default"));
    connect(defaultButton, &QPushButton::pressed, this, &PagePalette::setDefault);

    auto *form = new QFormLayout;
    // The buttons are members, so they are destroyed before the page's QWidget base and have left
    // its child list by the time it deletes its children.
    form->addRow(tr("Background"), &backgroundButton);
    form->addRow(tr("Text"), &textButton);
    form->addRow(tr("Button"), &buttonButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Color Settings")));
    layout->addLayout(form);
    layout->addWidget(defaultButton);
    layout->addStretch(1);
}

void PagePalette::setPalette(const QPalette &palette)
{
    // Qualified, because the plain name would call this method again without end.
    ConfigPage::setPalette(palette);
    paintButton(backgroundButton, palette.color(QPalette::Current, QPalette::Base));
    paintButton(textButton, palette.color(QPalette::Current, QPalette::Text));
    paintButton(buttonButton, palette.color(QPalette::Current, QPalette::Button));
}

// The list must hold at least one role, as the first is read without a check.
void PagePalette::chooseColour(std::initializer_list<QPalette::ColorRole> roles)
{
    QPalette chosen = palette();
    const QColor colour = QColorDialog::getColor(chosen.color(QPalette::Current, *roles.begin()),
                                                 this);
    // Cancelling the colour dialog gives an invalid colour; the choice then stays as it was and no
    // change is reported.
    if (!colour.isValid())
        return;
    for (QPalette::ColorRole role : roles)
        chosen.setBrush(role, QBrush(colour));
    setPalette(chosen);
    emit configChanged();
}

void PagePalette::setBackground()
{
    chooseColour({QPalette::Base, QPalette::Window});
}

void PagePalette::setText()
{
    chooseColour({QPalette::Text, QPalette::ButtonText});
}

void PagePalette::setButton()
{
    chooseColour({QPalette::Button});
}

void PagePalette::setDefault()
{
    QPalette standard = QApplication::style()->standardPalette();
    standard.setBrush(QPalette::Base, QBrush(palette().color(QPalette::Current, QPalette::Window)));
    setPalette(standard);
    emit configChanged();
}

void PagePalette::apply(QSettings *settings)
{
    const QPalette chosen = palette();
    // Each style keeps colours of its own: under a style named "fusion" the background goes to
    // fusion/Cbase and fusion/Cwbase.
    settings->beginGroup(QApplication::style()->objectName());
    // Base is stored from Window and ButtonText from Text: the background and text choices
    // keep those pairs equal.
    settings->setValue(QStringLiteral("Cbase"), chosen.color(QPalette::Current, QPalette::Window));
    settings->setValue(QStringLiteral("Ctext"), chosen.color(QPalette::Current, QPalette::Text));
    settings->setValue(QStringLiteral("Cbutton"), chosen.color(QPalette::Current, QPalette::Button));
    settings->setValue(QStringLiteral("Cwbase"), chosen.color(QPalette::Current, QPalette::Window));
    settings->setValue(QStringLiteral("Cbtext"), chosen.color(QPalette::Current, QPalette::Text));
    // Without this, keys the caller uses later would land inside the style's group.
    settings->endGroup();
}
