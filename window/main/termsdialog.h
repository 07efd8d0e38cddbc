// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef TERMSDIALOG_H
#define TERMSDIALOG_H

#include <QMessageBox>

// The terms of use, shown on a first run: constructing it runs the box, and accepting clears
// Configuration::FirstRun. Nothing is stored here; the run's start saves the global profile.
class TermsDialog : public QMessageBox
{
    Q_OBJECT
public:
    TermsDialog();
};

#endif
