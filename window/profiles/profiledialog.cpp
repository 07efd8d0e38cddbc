// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiledialog.h"

#include "config/configuration.h"
#include "config/profilestore.h"
#include "window/widgets/inputdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// Lets the user choose, rename, create and remove profiles of the store. The combo box mirrors
// store->profiles() by position, and getConfig maps its index back to a profile, so a change to
// one list has to be matched in the other. Creating, renaming and removing act on the store at
// once and are not undone by Close; choosing another profile takes effect through profileChosen
// when OK is pressed.
ProfileDialog::ProfileDialog(ProfileStore *store, Configuration *current, QWidget *parent)
    : QDialog(parent),
      store(store),
      profileCombo(new QComboBox),
      current(current)
{
    profileCombo->setEditable(true);
    // Typed text renames the chosen profile; it never becomes an entry without a profile.
    profileCombo->setInsertPolicy(QComboBox::NoInsert);
    for (const Configuration *profile : store->profiles())
        profileCombo->addItem(profile->name);
    // A current profile that is not in the store gives -1, which leaves nothing selected.
    profileCombo->setCurrentIndex(store->profiles().indexOf(current));

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Close,
                                         Qt::Horizontal);
    connect(buttons, &QDialogButtonBox::accepted, this, &ProfileDialog::ok);
    connect(buttons, &QDialogButtonBox::rejected, this, &ProfileDialog::close);
    auto *newButton = new QPushButton(tr("New profile"));
    connect(newButton, &QPushButton::clicked, this, &ProfileDialog::newProfile);
    auto *removeButton = new QPushButton(tr("Remove profile"));
    connect(removeButton, &QPushButton::clicked, this, &ProfileDialog::deleteProfile);

    auto *profileButtons = new QHBoxLayout;
    profileButtons->addWidget(newButton);
    profileButtons->addWidget(removeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Select profile or edit profile name")));
    layout->addWidget(profileCombo);
    layout->addLayout(profileButtons);
    layout->addWidget(buttons);
    setWindowTitle(tr("Change Profile"));
}

Configuration *ProfileDialog::getConfig() const
{
    // value() returns a null pointer for an index outside the list, such as -1 in an empty combo
    // box, so callers must test the result.
    return store->profiles().value(profileCombo->currentIndex());
}

// Tells the user why a name is refused and returns false. renamed is the profile that gets the
// name, or null for a new one; it is left out of the comparison so that it cannot clash with
// itself. The file test applies to new profiles: "work" is refused if work.cnf exists in
// ConfigDir, even when no loaded profile has that name.
bool ProfileDialog::acceptsName(const QString &name, const Configuration *renamed)
{
    const auto &profiles = store->profiles();
    // A profile read from another file name may not carry this name, yet owns this file.
    const bool taken =
        std::any_of(profiles.cbegin(), profiles.cend(),
                    [&](const Configuration *p) { return p != renamed && p->name == name; })
        || (!renamed && QFileInfo::exists(Configuration::ConfigDir + name + QLatin1String(".cnf")));
    QString refusal;
    // The first failing test supplies the message. A slash is refused because the name becomes
    // part of a file name.
    if (name.isEmpty())
        refusal = tr("A profile needs a name.");
    else if (name.contains(QLatin1Char('/')))
        refusal = tr("A profile name cannot contain \"/\".");
    else if (taken)
        refusal = tr("A profile named %1 exists already.").arg(name);
    if (refusal.isEmpty())
        return true;
    QMessageBox::warning(this, QString(), refusal);
    return false;
}

void ProfileDialog::ok()
{
    Configuration *profile = getConfig();
    if (!profile)
        return;
    const QString name = profileCombo->currentText();
    // An unchanged name skips the check and the rename. A refused one keeps the dialog open for
    // another try.
    if (name != profile->name) {
        if (!acceptsName(name, profile))
            return;
        store->rename(profile, name);
        profileCombo->setItemText(profileCombo->currentIndex(), name);
    }
    // Renaming the current profile sends no signal, since the same object stays in use.
    if (profile != current)
        emit profileChosen(profile);
    accept();
}

void ProfileDialog::newProfile()
{
    InputDialog input(QT_TRANSLATE_NOOP("InputDialog", "Profile name"), QString(), this);
    if (input.exec() != QDialog::Accepted)
        return;
    const QString name = input.getText();
    // An empty name ends this quietly; testing it first avoids the warning acceptsName would show.
    if (name.isEmpty() || !acceptsName(name, nullptr))
        return;
    store->create(name);
    // Appended at the end, which matches the store as long as create() also appends.
    profileCombo->addItem(name);
}

void ProfileDialog::deleteProfile()
{
    // No selection (-1) is treated as row 0 and is refused like the default profile.
    const int index = qMax(profileCombo->currentIndex(), 0);
    // The global profile heads the list for the whole run and is never removed.
    if (index == 0) {
        QMessageBox::warning(this, QString(), tr("The default profile is not removable."));
        return;
    }
    Configuration *profile = store->profiles().at(index);
    // A profile still in use must not go, or its users would be left without it.
    if (profile->useCount > 0) {
        QMessageBox::warning(this, QString(), tr("Used config profile is not removable."));
        return;
    }
    // If the store refuses, the item stays, so that the positions of the two lists still agree.
    if (!store->remove(profile))
        return;
    profileCombo->removeItem(index);
}
