// SPDX-License-Identifier: GPL-3.0-or-later
#include "slabel.h"

#include <QScrollArea>

namespace {

// An image fragment is at least this long (with an empty icon name): anything shorter is none.
constexpr int ImageFragmentMinLength = 43;

constexpr int ScrollAreaExtraHeight = 30;

}

Slabel::Slabel()
{
    setTextFormat(Qt::RichText);
    createScrollArea();
}

// The text is set by the base class before the scroll area is made, so the height measured there
// includes it.
Slabel::Slabel(const QString &text)
    : QLabel(text)
{
    createScrollArea();
}

// setWidget() makes the scroll area the label's parent, so deleting the scroll area deletes the
// label as well, and the label must live on the heap. The height limits are taken once from the
// present text and do not follow later changes.
void Slabel::createScrollArea()
{
    scrollArea = new QScrollArea;
    scrollArea->setWidget(this);
    scrollArea->setWidgetResizable(true);
    const int height = sizeHint().height();
    scrollArea->setMinimumHeight(height);
    scrollArea->setMaximumHeight(height + ScrollAreaExtraHeight);
}

SLinkLabel::SLinkLabel()
{
    setMinimumHeight(26);
}

// Text and link are stored even while the label is disabled and shows plain text, so on() can
// build the anchor later.
void SLinkLabel::setLinkText(const QString &text, const QString &link)
{
    shownText = text;
    linkTarget = link;
    if (!isEnabled()) {
        setText(text);
        return;
    }
    const QString anchor = QLatin1String("<a href=\"") + link + QLatin1String("\">") + text;
    if (imageFragment.length() < ImageFragmentMinLength)
        setText(anchor + QLatin1String("</a>"));
    else
        setText(anchor + imageFragment + QLatin1String("</a>"));
}

void SLinkLabel::setLinkText(const QString &text)
{
    setLinkText(text, text);
}

// Changes only the stored fragment; the picture appears at the next setLinkText() or on().
void SLinkLabel::setImage(const QString &name)
{
    imageFragment = QLatin1String("<img width=\"24\" height=\"24\" src=\":/icons/") + name + QLatin1String("\">");
}

// Enabling comes first, because setLinkText() writes an anchor only for an enabled label.
void SLinkLabel::on()
{
    setEnabled(true);
    setCursor(Qt::PointingHandCursor);
    setLinkText(shownText, linkTarget);
}

void SLinkLabel::off()
{
    setText(shownText);
    setEnabled(false);
    setCursor(Qt::ArrowCursor);
}
