// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PROFILEPAGE_H
#define PROFILEPAGE_H

#include "window/widgets/configpage.h"

class Configuration;

// A page of the configuration dialog: it reads and writes the dialog's working copy of the profile.
class ProfilePage : public ConfigPage
{
public:
    ProfilePage(Configuration *conf, QWidget *parent)
        : ConfigPage(parent)
        , conf(conf)
    {
    }

protected:
    Configuration *const conf;
};

#endif
