// SPDX-License-Identifier: GPL-3.0-or-later
#include "usertabledelegates.h"

#include "config/passwordhash.h"

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>

QString PasswordDelegate::displayText(const QVariant &value, const QLocale &) const
{
    const QString password = value.toString();
    if (PasswordHash::isHashed(password))
        return tr("(stored)");
    const QChar mask(QApplication::style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter));
    return QString(password.size(), mask);
}

QWidget *PasswordDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setEchoMode(QLineEdit::Password);
    return editor;
}

void PasswordDelegate::showPassword(QLineEdit *edit, const QString &stored)
{
    if (PasswordHash::isHashed(stored)) {
        edit->clear();
        edit->setPlaceholderText(tr("Stored password: type to replace it"));
    } else {
        edit->setText(stored);
        edit->setPlaceholderText(QString());
    }
}

void PasswordDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    showPassword(static_cast<QLineEdit *>(editor), index.data(Qt::EditRole).toString());
}

void PasswordDelegate::setModelData(QWidget *editor, QAbstractItemModel *model,
                                    const QModelIndex &index) const
{
    const QString typed = static_cast<QLineEdit *>(editor)->text();
    if (typed.isEmpty() && PasswordHash::isHashed(index.data(Qt::EditRole).toString()))
        return;
    model->setData(index, typed, Qt::EditRole);
}

void UserNameDelegate::refuseColons(QLineEdit *edit)
{
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^:]*")), edit));
}

QWidget *UserNameDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                        const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    refuseColons(editor);
    return editor;
}
