// SPDX-License-Identifier: GPL-3.0-or-later
// The address list's ways into the profile dialogs and the port question.
#include "listenpanel.h"

#include "window/profiles/configdialog.h"
#include "window/widgets/inputdialog.h"
#include "window/profiles/profiledialog.h"
#include "listenentry.h"
#include "config/configuration.h"
#include "config/profilestore.h"

// Runs the list's dialogs with this list as parent: the profile ones work on the shared store, the
// port one hands back raw text.
void ListenPanel::openConfigDialog(Configuration *conf, int page)
{
    ConfigDialog::edit(conf, store, this, page);
}

bool ListenPanel::chooseProfile(ListenEntry *item)
{
    ProfileDialog dialog(store, item->profile(), this);
    // The choice reaches the entry through this signal; the return value carries only acceptance.
    connect(&dialog, &ProfileDialog::profileChosen, item, &ListenEntry::useProfile);
    return dialog.exec() == QDialog::Accepted;
}

// `text` is written only on acceptance, and unchecked.
bool ListenPanel::askPort(const QString &title, int suggested, QString *text)
{
    InputDialog dialog(title, QString::number(suggested), this);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *text = dialog.getText();
    return true;
}
