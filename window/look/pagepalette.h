// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAGEPALETTE_H
#define PAGEPALETTE_H

#include "window/widgets/configpage.h"

#include <QPushButton>

class QSettings;

// Chooses three colours. The page's own palette is the choice being edited and previews it;
// each button shows its colour.
class PagePalette : public ConfigPage
{
    Q_OBJECT
public:
    explicit PagePalette(QWidget *parent);

    // Makes `palette` the choice and paints the three buttons from it.
    void setPalette(const QPalette &palette);
    // Stores the choice in the group of the current style.
    void apply(QSettings *settings);

public slots:
    void setBackground();
    void setText();
    void setButton();
    void setDefault();

private:
    // Asks for a colour starting from `roles`' first one and sets it for all of them.
    void chooseColour(std::initializer_list<QPalette::ColorRole> roles);

    QPushButton backgroundButton;
    QPushButton textButton;
    QPushButton buttonButton;
};

#endif
