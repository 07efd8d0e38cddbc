// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef USERTABLEDELEGATES_H
#define USERTABLEDELEGATES_H

#include <QStyledItemDelegate>

class QLineEdit;

// Shows and edits a table's password cells masked. A cell holding a stored hash shows a
// placeholder instead, and an editor left empty keeps that hash.
class PasswordDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Puts a stored password into a masked edit: a hash becomes an empty edit with a
    // placeholder, since it is no password a person could recognise.
    static void showPassword(QLineEdit *edit, const QString &stored);

    QString displayText(const QVariant &value, const QLocale &locale) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;
};

// Edits a table's user name cells without colons, which separate name and password in the
// user table of a profile (and which HTTP Basic user names cannot hold).
class UserNameDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Keeps colons out of a user name edit.
    static void refuseColons(QLineEdit *edit);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
};

#endif
