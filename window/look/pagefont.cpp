// SPDX-License-Identifier: GPL-3.0-or-later
#include "pagefont.h"

#include <QApplication>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// Edits a copy of the application font: the spin box hands each new size to setSize, which changes
// the copy, shows it on the page and emits configChanged.
PageFont::PageFont(QWidget *parent)
    : ConfigPage(parent),
      font(QApplication::font())
{
    auto *sizeSpin = new QSpinBox;
    sizeSpin->setRange(3, 24);
    sizeSpin->setValue(font.pointSize());
    // Connected after setValue, so filling in the starting size does not count as a change.
    connect(sizeSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &PageFont::setSize);

    auto *form = new QFormLayout;
    form->addRow(tr("Size:"), sizeSpin);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Font Settings")));
    layout->addLayout(form);
    layout->addStretch(1);
}

void PageFont::setSize(int size)
{
    font.setPointSize(size);
    setFont(font);
    emit configChanged();
}
