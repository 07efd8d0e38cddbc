// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpageaut.h"

#include "window/widgets/helptopiclabel.h"
#include "config/configuration.h"
#include "userdialog.h"
#include "usertabledelegates.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Edits the authentication part of the configuration it is given: a mode, one password, and a list
// of users kept as "name:password" strings. Widget changes run through the slots, which store the
// value in conf and then emit configChanged. The user table is a view of conf->users: getPasswords
// fills it and setPasswords rebuilds the list from it. Filling happens with signals blocked, so
// that showing stored values does not count as an edit.
ConfigPageAut::ConfigPageAut(Configuration *conf, QWidget *parent)
    : ProfilePage(conf, parent)
{
    auto *modeCombo = new QComboBox;
    // The item order is the meaning of authMode and must match the page order of modeStack: 0
    // none, 1 password, 2 users.
    modeCombo->addItems({tr("None"), tr("Password only"), tr("Basic HTTP")});
    modeCombo->setCurrentIndex(conf->authMode);
    modeStack = new QStackedWidget;

    // An empty page for mode 0; without it the other two would sit one index too low.
    modeStack->addWidget(new QWidget);

    auto *passwordPage = new QWidget;
    auto *passwordLayout = new QHBoxLayout(passwordPage);
    passwordLayout->addWidget(new QLabel(tr("Password") + QLatin1Char(':')));
    passwordEdit = new QLineEdit;
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordLayout->addWidget(passwordEdit);
    modeStack->addWidget(passwordPage);

    auto *usersPage = new QWidget;
    auto *usersLayout = new QVBoxLayout(usersPage);
    userTable = new QTableWidget(0, 2);
    userTable->setHorizontalHeaderLabels({tr("User"), tr("Password")});
    userTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    userTable->verticalHeader()->hide();
    userTable->setMaximumHeight(100);
    userTable->setItemDelegateForColumn(0, new UserNameDelegate(userTable));
    userTable->setItemDelegateForColumn(1, new PasswordDelegate(userTable));
    usersLayout->addWidget(userTable);
    auto *buttonsLayout = new QHBoxLayout;
    auto *addButton = new QPushButton(tr("Add user"));
    auto *removeButton = new QPushButton(tr("Remove user"));
    buttonsLayout->addWidget(addButton);
    buttonsLayout->addWidget(removeButton);
    usersLayout->addLayout(buttonsLayout);
    modeStack->addWidget(usersPage);

    modeStack->setCurrentIndex(conf->authMode);
    // Fills the fields before the handlers below are connected.
    showPasswords();

    connect(modeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ConfigPageAut::authModeChanged);
    connect(passwordEdit, &QLineEdit::textChanged, this, &ConfigPageAut::passwordChanged);
    connect(userTable, &QTableWidget::itemChanged, this, &ConfigPageAut::usersEdited);
    connect(addButton, &QPushButton::pressed, this, &ConfigPageAut::addUser);
    connect(removeButton, &QPushButton::pressed, this, &ConfigPageAut::removeUser);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(helpLink(tr("Authentication Settings"), QStringLiteral("auth")));
    layout->addWidget(modeCombo);
    layout->addWidget(modeStack);
    layout->addStretch(1);
}

void ConfigPageAut::getPasswords()
{
    // setItem emits itemChanged, which would run usersEdited and so clear conf->users while the
    // loop below is still reading it.
    const QSignalBlocker blocker(userTable);
    userTable->setRowCount(0);
    for (const QString &entry : qAsConst(conf->users)) {
        // Only the first colon separates: "ann:x:y" gives the user "ann" and the password "x:y".
        // An entry without a colon puts its whole text in both cells.
        const int colon = entry.indexOf(QLatin1Char(':'));
        const int row = userTable->rowCount();
        userTable->insertRow(row);
        userTable->setItem(row, 0, new QTableWidgetItem(colon < 0 ? entry : entry.left(colon)));
        userTable->setItem(row, 1, new QTableWidgetItem(colon < 0 ? entry : entry.mid(colon + 1)));
    }
}

void ConfigPageAut::setPasswords()
{
    conf->users.clear();
    for (int row = 0; row < userTable->rowCount(); ++row) {
        const QTableWidgetItem *user = userTable->item(row, 0);
        const QTableWidgetItem *password = userTable->item(row, 1);
        // A row being built cell by cell may still lack an item; it is left out until both exist.
        if (user && password)
            conf->users.append(user->text() + QLatin1Char(':') + password->text());
    }
}

void ConfigPageAut::showPasswords()
{
    // Without the blocker, passwordChanged would store the displayed text as a new password and
    // report an edit. The table has its own blocker in getPasswords.
    const QSignalBlocker blocker(passwordEdit);
    PasswordDelegate::showPassword(passwordEdit, conf->password);
    getPasswords();
}

void ConfigPageAut::authModeChanged(int index)
{
    // Switching the mode leaves the password and the users in conf, so switching back finds them
    // again.
    modeStack->setCurrentIndex(index);
    conf->authMode = index;
    emit configChanged();
}

void ConfigPageAut::passwordChanged(const QString &text)
{
    conf->password = text;
    emit configChanged();
}

void ConfigPageAut::addUser()
{
    // Nothing is stored here: cells the dialog sets in the table reach conf through itemChanged
    // and usersEdited.
    UserDialog dialog(userTable, this);
    dialog.exec();
}

void ConfigPageAut::removeUser()
{
    // With no current row the index is -1 and removeRow does nothing. Removing a row does not emit
    // itemChanged, so the list is rebuilt explicitly afterwards.
    userTable->removeRow(userTable->currentRow());
    setPasswords();
    emit configChanged();
}

void ConfigPageAut::usersEdited()
{
    setPasswords();
    emit configChanged();
}
