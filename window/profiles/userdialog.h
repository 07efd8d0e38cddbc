// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef USERDIALOG_H
#define USERDIALOG_H

#include <QDialog>

class QLineEdit;
class QTableWidget;

// Asks for a user name and a password and adds them as a row of a user table.
class UserDialog : public QDialog
{
    Q_OBJECT
public:
    UserDialog(QTableWidget *table, QWidget *parent);

private slots:
    // Adds the row and ends the dialog; with a field left empty the dialog stays open.
    void oK();

private:
    QTableWidget *table;
    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
};

#endif
