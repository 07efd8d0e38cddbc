// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGESERVER2_H
#define CONFIGPAGESERVER2_H

#include "profilepage.h"

// The limits of a server: pending connections, traffic and session lifetime.
class ConfigPageServer2 : public ProfilePage
{
    Q_OBJECT
public:
    ConfigPageServer2(Configuration *conf, QWidget *parent);

private slots:
    void maxConnChanged(int value);
    void dataLimitChanged(int value);
    void lifetimeChanged(int value);
};

#endif
