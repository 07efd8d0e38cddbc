// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGESERVER2_H
#define CONFIGPAGESERVER2_H

#include "window/widgets/configpage.h"

// The limits of a server: pending connections, traffic and session lifetime.
class ConfigPageServer2 : public ConfigPage
{
    Q_OBJECT
public:
    explicit ConfigPageServer2(QWidget *parent);

private slots:
    void maxConnChanged(int value);
    void dataLimitChanged(int value);
    void lifetimeChanged(int value);
};

#endif
