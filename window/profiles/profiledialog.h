// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILEDIALOG_H
#define PROFILEDIALOG_H

#include <QDialog>

class Configuration;
class ProfileStore;
class QComboBox;

// Chooses the profile of a listen entry, renames it, and creates and removes profiles, all in
// `store`. Entry i of the combo box is always profile i of the store.
class ProfileDialog : public QDialog
{
    Q_OBJECT
public:
    // Opens on `current`, the entry's profile.
    ProfileDialog(ProfileStore *store, Configuration *current, QWidget *parent);

    Configuration *getConfig() const;

signals:
    // OK chose another profile than the one the dialog opened on.
    void profileChosen(Configuration *profile);

private slots:
    // Renames the chosen profile to the edited text and moves the entry to it.
    void ok();
    void newProfile();
    void deleteProfile();

private:
    // Whether `name` can be given to `renamed` (null: a new profile): it is a file name, no
    // other profile has it and no other profile's file would be overwritten; warns when not.
    bool acceptsName(const QString &name, const Configuration *renamed);

    ProfileStore *store;
    QComboBox *profileCombo;
    Configuration *current;
};

#endif
