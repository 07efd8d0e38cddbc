// SPDX-License-Identifier: GPL-3.0-or-later
#include "messagedialog.h"

#include <QMessageBox>

MessageDialog::MessageDialog(const char *title, const QString &text, QWidget *parent)
    : messageBox(new QMessageBox(parent))
{
    // The pointer from box() is valid only until the box is closed.
    messageBox->setAttribute(Qt::WA_DeleteOnClose);
    messageBox->setModal(false); // a help page stays open beside the dialog it explains
    messageBox->setTextFormat(Qt::RichText);
    messageBox->setWindowTitle(QMessageBox::tr(title));
    messageBox->setInformativeText(text);
    messageBox->setText(QStringLiteral("-----------------------------"));
    messageBox->showMaximized();
}
