// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpagefolder.h"

#include "window/widgets/helptopiclabel.h"
#include "config/configuration.h"

#include <QCheckBox>
#include <QVBoxLayout>

// Offers four check boxes for the folder view, each wired to a slot that stores the new state in
// conf and then emits configChanged. The boxes are read from conf once, at construction; later
// changes flow from box to conf.
ConfigPageFolder::ConfigPageFolder(Configuration *conf, QWidget *parent)
    : ProfilePage(conf, parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(helpLink(tr("Folder View Settings"), QStringLiteral("folder")));

    // Ticks the box before connecting it, so the stored state does not come back as an edit. The
    // slot is a parameter because the four boxes differ just in text, start value and handler.
    const auto addSwitch = [&](const QString &text, bool on, void (ConfigPageFolder::*slot)(int)) {
        auto *box = new QCheckBox(text);
        box->setChecked(on);
        connect(box, &QCheckBox::stateChanged, this, slot);
        layout->addWidget(box);
    };
    addSwitch(tr("Show images"), conf->isThumbnail(), &ConfigPageFolder::viewChanged);
    addSwitch(tr("Enable deleting"), conf->isDelete(), &ConfigPageFolder::deleteChanged);
    addSwitch(tr("Show folders"), conf->isFolder(), &ConfigPageFolder::folderEnabledChanged);
    addSwitch(tr("Enable upload"), conf->isUpload(), &ConfigPageFolder::uploadChanged);
    layout->addStretch(1);
}

void ConfigPageFolder::viewChanged(int state)
{
    // Holds a Qt::CheckState, as do the three handlers below: 0 for off and 2 for on.
    conf->viewMode = state;
    emit configChanged();
}

void ConfigPageFolder::deleteChanged(int state)
{
    conf->deleteEnabled = state;
    emit configChanged();
}

void ConfigPageFolder::folderEnabledChanged(int state)
{
    conf->folderEnabled = state;
    emit configChanged();
}

void ConfigPageFolder::uploadChanged(int state)
{
    conf->uploadEnabled = state;
    emit configChanged();
}
