// SPDX-License-Identifier: GPL-3.0-or-later
#include "helptopiclabel.h"

HelpTopicLabel::HelpTopicLabel()
{
    setTextFormat(Qt::RichText);
}

HelpTopicLabel::HelpTopicLabel(const QString &text, const QString &link)
    : HelpTopicLabel()
{
    setLinkText(text, link);
}

void HelpTopicLabel::setLinkText(const QString &text, const QString &link)
{
    setText(QLatin1String("<a href=\"") + link + QLatin1String("\">") + text + QLatin1String("</a>"));
}

void HelpTopicLabel::setLinkText(const QString &text)
{
    setLinkText(text, text);
}
