// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGEDNS_H
#define CONFIGPAGEDNS_H

#include "profilepage.h"

class QLineEdit;

// The dynamic DNS account that gives the share a name on the internet.
class ConfigPageDNS : public ProfilePage
{
    Q_OBJECT
public:
    ConfigPageDNS(Configuration *conf, QWidget *parent);

private slots:
    void dnsChanged(int state);
    void userChanged(const QString &text);
    void passChanged(const QString &text);

private:
    QLineEdit *userEdit;
    QLineEdit *passwordEdit;
};

#endif
