// SPDX-License-Identifier: GPL-3.0-or-later
#include "linklabel.h"

LinkLabel::LinkLabel()
{
    setTextFormat(Qt::RichText);
}

LinkLabel::LinkLabel(const QString &text, const QString &link)
    : LinkLabel()
{
    setLinkText(text, link);
}

void LinkLabel::setLinkText(const QString &text, const QString &link)
{
    setText(QLatin1String("<a href=\"") + link + QLatin1String("\">") + text + QLatin1String("</a>"));
}

void LinkLabel::setLinkText(const QString &text)
{
    setLinkText(text, text);
}
