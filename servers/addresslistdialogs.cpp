// The address list's ways into the profile dialogs and the port question.
#include "addresslist.h"

#include "serveritem.h"

#include <QInputDialog>

void AddressList::openConfigDialog(Configuration *, int)
{
}

bool AddressList::chooseProfile(ServerItem *)
{
    return false;
}

bool AddressList::askPort(const QString &title, int suggested, QString *text)
{
    bool accepted = false;
    *text = QInputDialog::getText(this, title, QString(), QLineEdit::Normal, QString::number(suggested), &accepted);
    return accepted;
}
