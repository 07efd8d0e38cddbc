// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpageserver2.h"

#include "window/widgets/helptopiclabel.h"
#include "config/configuration.h"

#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

// Offers three numeric limits as spin boxes. A change is stored in conf by the matching slot,
// which then emits configChanged; the spin boxes themselves keep the input within range.
ConfigPageServer2::ConfigPageServer2(Configuration *conf, QWidget *parent)
    : ProfilePage(conf, parent)
{
    auto *form = new QFormLayout;
    // Sets the range first, because a new spin box stops at 99, and connects last, so that loading
    // is no edit. A stored lifetime of 30 is therefore shown as 60, while conf keeps 30 until the
    // user changes the number.
    const auto addSpin = [&](const QString &text, const QString &topic, int minimum, int maximum,
                             int value, void (ConfigPageServer2::*slot)(int)) {
        auto *spin = new QSpinBox;
        spin->setRange(minimum, maximum);
        spin->setValue(value);
        connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, slot);
        form->addRow(helpLink(text, topic), spin);
    };
    addSpin(tr("Max. Connections:"), QStringLiteral("connections"), 1, 99, conf->maxConnections,
            &ConfigPageServer2::maxConnChanged);
    // The upper limit of 1000000000 still fits the 32-bit int of a spin box, which ends at
    // 2147483647.
    addSpin(tr("Network traffic limit [KB]:"), QStringLiteral("limit"), 0, 1000000000,
            conf->dataLimit, &ConfigPageServer2::dataLimitChanged);
    addSpin(tr("Session lifetime [s]:"), QStringLiteral("lifetime"), 60, 10000, conf->lifetime,
            &ConfigPageServer2::lifetimeChanged);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Server Settings 2")));
    layout->addLayout(form);
    layout->addStretch(1);
}

void ConfigPageServer2::maxConnChanged(int value)
{
    conf->maxConnections = value;
    emit configChanged();
}

void ConfigPageServer2::dataLimitChanged(int value)
{
    // Runs for typed digits too, so conf may pass through intermediate values while a number is
    // being entered.
    conf->dataLimit = value;
    emit configChanged();
}

void ConfigPageServer2::lifetimeChanged(int value)
{
    conf->lifetime = value;
    emit configChanged();
}
