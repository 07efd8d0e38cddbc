// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef CONFIGPAGE_H
#define CONFIGPAGE_H

#include <QWidget>

class HelpTopicLabel;

// Base of the pages of the settings dialogs. Every page reports a change through configChanged(),
// which its dialog connects when it adds the page.
class ConfigPage : public QWidget
{
    Q_OBJECT
public:
    explicit ConfigPage(QWidget *parent);

signals:
    void configChanged();

protected slots:
    // Shows the help page LangPath + "help/" + topic + ".html".
    void help(const QString &topic);

protected:
    // An option label that opens the help page of `topic` when clicked.
    HelpTopicLabel *helpLink(const QString &text, const QString &topic);
};

#endif
