// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILEDIALOG_H
#define PROFILEDIALOG_H

#include <QDialog>

class Configuration;
class QComboBox;
class ListenEntry;

// Chooses the profile of a listen entry, renames it, and creates and removes profiles. Entry i
// of the combo box is always element i of Configuration::confList.
class ProfileDialog : public QDialog
{
    Q_OBJECT
public:
    ProfileDialog(ListenEntry *item, QWidget *parent);

    Configuration *getConfig() const;

private slots:
    // Renames the chosen profile to the edited text and moves the entry to it.
    void ok();
    void newProfile();
    void deleteProfile();

private:
    // Whether `name` can be given to `renamed` (null: a new profile): it is a file name, no
    // other profile has it and no other profile's file would be overwritten; warns when not.
    bool acceptsName(const QString &name, const Configuration *renamed);

    QComboBox *profileCombo;
    ListenEntry *item;
};

#endif
