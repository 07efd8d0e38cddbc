// SPDX-License-Identifier: GPL-3.0-or-later
#include "userdialog.h"

#include "usertabledelegates.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

UserDialog::UserDialog(QTableWidget *table, QWidget *parent)
    : QDialog(parent),
      table(table),
      userEdit(new QLineEdit),
      passwordEdit(new QLineEdit)
{
    UserNameDelegate::refuseColons(userEdit);
    passwordEdit->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    auto *userLabel = new QLabel(QLatin1Char('&') + tr("User") + QLatin1Char(':'));
    userLabel->setBuddy(userEdit);
    form->addRow(userLabel, userEdit);
    auto *passwordLabel = new QLabel(QLatin1Char('&') + tr("Password") + QLatin1Char(':'));
    passwordLabel->setBuddy(passwordEdit);
    form->addRow(passwordLabel, passwordEdit);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
                                         Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &UserDialog::oK);
    connect(buttons, &QDialogButtonBox::rejected, this, &UserDialog::close);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void UserDialog::oK()
{
    if (userEdit->text().isEmpty() || passwordEdit->text().isEmpty())
        return;
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(userEdit->text()));
    table->setItem(row, 1, new QTableWidgetItem(passwordEdit->text()));
    accept();
}
