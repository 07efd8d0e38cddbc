// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpagedns.h"

#include "window/widgets/helptopiclabel.h"
#include "config/configuration.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

// Shows the DNS switch and account from conf and writes changes straight back to it, emitting
// configChanged after the new value is stored so that listeners see the updated state.
ConfigPageDNS::ConfigPageDNS(Configuration *conf, QWidget *parent)
    : ProfilePage(conf, parent),
      userEdit(new QLineEdit(conf->dnsUser)),
      passwordEdit(new QLineEdit(conf->dnsPassword))
{
    auto *dnsBox = new QCheckBox(tr("Enable DNS Service"));
    // Set before the connections below, so loading the stored state does not report an edit.
    dnsBox->setChecked(conf->useDNS());
    passwordEdit->setEchoMode(QLineEdit::Password);
    connect(dnsBox, &QCheckBox::stateChanged, this, &ConfigPageDNS::dnsChanged);
    connect(userEdit, &QLineEdit::textChanged, this, &ConfigPageDNS::userChanged);
    connect(passwordEdit, &QLineEdit::textChanged, this, &ConfigPageDNS::passChanged);

    // The edits have no parent yet; they get this page as theirs once the form is part of its
    // layout.
    auto *form = new QFormLayout;
    form->addRow(tr("User:"), userEdit);
    form->addRow(tr("Password:"), passwordEdit);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(helpLink(tr("DNS Settings"), QStringLiteral("dns")));
    layout->addWidget(dnsBox);
    layout->addLayout(form);
    layout->addStretch(1);
}

void ConfigPageDNS::dnsChanged(int state)
{
    // The box has two states, so the value is 0 (Qt::Unchecked) or 2 (Qt::Checked), not 1.
    conf->dnsEnabled = state;
    emit configChanged();
}

void ConfigPageDNS::userChanged(const QString &text)
{
    conf->dnsUser = text;
    emit configChanged();
}

void ConfigPageDNS::passChanged(const QString &text)
{
    conf->dnsPassword = text;
    emit configChanged();
}
