// SPDX-License-Identifier: GPL-3.0-or-later
#include "scrolledlabel.h"

#include <QScrollArea>
#include <QScrollBar>

namespace {

// An image fragment is at least this long (with an empty icon name): anything shorter is none.
constexpr int ImageFragmentMinLength = 43;

constexpr int ScrollAreaExtraHeight = 30;

}

ScrolledLabel::ScrolledLabel()
{
    setTextFormat(Qt::RichText);
    createScrollArea();
}

ScrolledLabel::ScrolledLabel(const QString &text)
    : QLabel(text)
{
    createScrollArea();
}

void ScrolledLabel::createScrollArea()
{
    scrollArea = new QScrollArea;
    scrollArea->setWidget(this);
    scrollArea->setWidgetResizable(true);
    fitScrollArea();
}

void ScrolledLabel::fitScrollArea(int labelHeight)
{
    // A text too long for the window brings a horizontal scroll bar, which must not take the
    // label's own room: at the least height both still show.
    const int height = qMax(qMax(sizeHint().height(), minimumHeight()), labelHeight)
        + scrollArea->horizontalScrollBar()->sizeHint().height() + 2 * scrollArea->frameWidth();
    scrollArea->setMinimumHeight(height);
    scrollArea->setMaximumHeight(height + ScrollAreaExtraHeight);
}

ShareLinkLabel::ShareLinkLabel()
{
    setMinimumHeight(26);
    fitScrollArea();
}

void ShareLinkLabel::setLinkText(const QString &text, const QString &link)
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

void ShareLinkLabel::setLinkText(const QString &text)
{
    setLinkText(text, text);
}

void ShareLinkLabel::setImage(const QString &name)
{
    imageFragment = QLatin1String("<img width=\"24\" height=\"24\" src=\":/icons/") + name + QLatin1String("\">");
    // The icon makes a line taller than the text alone.
    QLabel withImage(QLatin1Char('x') + imageFragment);
    withImage.setFont(font());
    fitScrollArea(withImage.sizeHint().height());
}

void ShareLinkLabel::on()
{
    setEnabled(true);
    setCursor(Qt::PointingHandCursor);
    setLinkText(shownText, linkTarget);
}

void ShareLinkLabel::off()
{
    setText(shownText);
    setEnabled(false);
    setCursor(Qt::ArrowCursor);
}
