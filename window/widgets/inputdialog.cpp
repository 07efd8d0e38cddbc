// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputdialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

InputDialog::InputDialog(const char *label, const QString &text, QWidget *parent)
    : InputDialog(tr(label), text, parent)
{
}

InputDialog::InputDialog(const QString &label, const QString &text, QWidget *parent)
    : QDialog(parent),
      edit(new QLineEdit(text))
{
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close,
                                         Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &InputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &InputDialog::close);

    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(label + QLatin1Char(':')));
    row->addWidget(edit);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
}

QString InputDialog::getText() const
{
    return edit->text();
}
