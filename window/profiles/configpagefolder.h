// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGEFOLDER_H
#define CONFIGPAGEFOLDER_H

#include "profilepage.h"

// What the web pages let a visitor see and do in the shared folder.
class ConfigPageFolder : public ProfilePage
{
    Q_OBJECT
public:
    ConfigPageFolder(Configuration *conf, QWidget *parent);

private slots:
    void viewChanged(int state);
    void deleteChanged(int state);
    void folderEnabledChanged(int state);
    void uploadChanged(int state);
};

#endif
