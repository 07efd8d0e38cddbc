// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef INPUTDIALOG_H
#define INPUTDIALOG_H

#include <QDialog>

class QLineEdit;

// Asks for one line of text.
class InputDialog : public QDialog
{
    Q_OBJECT
public:
    // `label` is the untranslated source text, translated in the InputDialog context.
    InputDialog(const char *label, const QString &text, QWidget *parent);
    // `label` already translated.
    InputDialog(const QString &label, const QString &text, QWidget *parent);

    QString getText() const;

private:
    QLineEdit *edit;
};

#endif
