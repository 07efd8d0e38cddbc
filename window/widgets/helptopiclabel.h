// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef HELPTOPICLABEL_H
#define HELPTOPICLABEL_H

#include <QLabel>
#include <QString>

// A label showing one HTML link; its linkActivated(QString) signal carries the link.
class HelpTopicLabel : public QLabel
{
    Q_OBJECT
public:
    HelpTopicLabel();
    HelpTopicLabel(const QString &text, const QString &link);

    void setLinkText(const QString &text, const QString &link);
    void setLinkText(const QString &text);
};

#endif
