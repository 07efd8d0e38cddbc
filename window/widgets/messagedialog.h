// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef MESSAGEDIALOG_H
#define MESSAGEDIALOG_H

#include <QString>

class QMessageBox;
class QWidget;

// Shows a long rich text (a help page) in a maximized, non-modal box that deletes itself
// when closed; the constructor returns at once.
class MessageDialog
{
public:
    // `title` is the untranslated source text, translated in the QMessageBox context.
    MessageDialog(const char *title, const QString &text, QWidget *parent);

    QMessageBox *box() const { return messageBox; }

private:
    void scrollInformativeText();

    QMessageBox *messageBox;
};

#endif
