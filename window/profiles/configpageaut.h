// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGEAUT_H
#define CONFIGPAGEAUT_H

#include "profilepage.h"

class QLineEdit;
class QStackedWidget;
class QTableWidget;

// How visitors authenticate: not at all, with the password page, or with HTTP Basic against
// a table of users.
class ConfigPageAut : public ProfilePage
{
    Q_OBJECT
public:
    ConfigPageAut(Configuration *conf, QWidget *parent);

    // Fills the table from `users`, split at the first colon.
    void getPasswords();
    // Refills `users` from the complete rows of the table.
    void setPasswords();
    // Shows the passwords of the copy again, after they were put into the hash form.
    void showPasswords();

private slots:
    void authModeChanged(int index);
    void passwordChanged(const QString &text);
    void addUser();
    void removeUser();
    void usersEdited();

private:
    QStackedWidget *modeStack;
    QTableWidget *userTable;
    QLineEdit *passwordEdit;
};

#endif
