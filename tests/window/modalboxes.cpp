// SPDX-License-Identifier: GPL-3.0-or-later
#include "modalboxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

void ModalBoxes::answer(const QString &buttonText)
{
    answers.append(buttonText);
    if (answers.size() == 1)
        watch();
}

// Polls from the event loop of the box's own exec(), which is the only loop running then.
void ModalBoxes::watch()
{
    QTimer::singleShot(20, this, [this] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            watch();
            return;
        }
        shown.append(box->windowTitle() + QLatin1Char('\n') + box->text() + QLatin1Char('\n') + box->informativeText());
        const QString wanted = answers.takeFirst();
        QAbstractButton *chosen = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == wanted)
                chosen = button;
        }
        if (chosen) {
            chosen->click();
        } else {
            // A box without the expected button must not hang the test; it shows in seen().
            shown.last() += QLatin1String("\n(no button ") + wanted + QLatin1Char(')');
            box->done(QDialog::Rejected);
        }
        if (!answers.isEmpty())
            watch();
    });
}
