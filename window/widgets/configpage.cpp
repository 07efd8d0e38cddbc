// SPDX-License-Identifier: GPL-3.0-or-later
#include "configpage.h"

#include "helptopiclabel.h"
#include "messagedialog.h"
#include "config/configuration.h"

#include <QFile>

ConfigPage::ConfigPage(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
}

void ConfigPage::help(const QString &topic)
{
    QFile page(Configuration::LangPath + QLatin1String("help/") + topic + QLatin1String(".html"));
    QString text;
    if (page.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(page.readAll());
    else
        text = QLatin1String("Can't read file: ") + page.fileName();
    MessageDialog(QT_TRANSLATE_NOOP("QMessageBox", "Help"), text, this);
}

HelpTopicLabel *ConfigPage::helpLink(const QString &text, const QString &topic)
{
    auto *label = new HelpTopicLabel(text, topic);
    connect(label, &QLabel::linkActivated, this, &ConfigPage::help);
    return label;
}
