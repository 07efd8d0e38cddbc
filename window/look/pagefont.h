// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAGEFONT_H
#define PAGEFONT_H

#include "window/widgets/configpage.h"

#include <QFont>

// Chooses the application's font size, previewed on the page itself.
class PageFont : public ConfigPage
{
    Q_OBJECT
public:
    explicit PageFont(QWidget *parent);

    // The font being edited.
    QFont font;

public slots:
    void setSize(int size);
};

#endif
