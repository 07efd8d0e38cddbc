// SPDX-License-Identifier: GPL-3.0-or-later
#include "termsdialog.h"

#include "config/configuration.h"

#include <QFile>
#include <QFileInfo>
#include <QPushButton>

// Shows the terms page, or the path that could not be read, and blocks in exec() until the user
// answers. Any answer but the accept button leaves FirstRun as it was.
TermsDialog::TermsDialog()
{
    QFile page(Configuration::LangPath + QLatin1String("help/terms.html"));
    const QString content = page.open(QIODevice::ReadOnly | QIODevice::Text)
        ? QString::fromLatin1(page.readAll().constData())
        : QLatin1String("Can't read file: ") + QFileInfo(page).absoluteFilePath();

    setWindowTitle(QMessageBox::tr("Terms and conditions"));
    setText(QStringLiteral("-----------------------------"));
    setInformativeText(content);
    addButton(QMessageBox::tr("I do not"), QMessageBox::RejectRole);
    QPushButton *accept = addButton(QMessageBox::tr("I accept"), QMessageBox::AcceptRole);
    exec();
    // With custom buttons exec() returns an opaque value, so the clicked button is compared.
    if (clickedButton() == accept)
        Configuration::FirstRun = false;
}
