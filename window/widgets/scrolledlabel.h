// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef SCROLLEDLABEL_H
#define SCROLLEDLABEL_H

#include <QLabel>
#include <QString>

class QScrollArea;

// A label that lives in a scroll area of its own, so a long text stays on one line and can be
// scrolled; the scroll area is what a layout receives, and it owns the label.
class ScrolledLabel : public QLabel
{
    Q_OBJECT
public:
    ScrolledLabel();
    explicit ScrolledLabel(const QString &text);

    QScrollArea *getScrollArea() const { return scrollArea; }

protected:
    // The scroll area's height range, from the label's height and room for a scroll bar.
    void fitScrollArea(int labelHeight = 0);

private:
    void createScrollArea();

    QScrollArea *scrollArea = nullptr;
};

// A scrolled label showing a link with an optional icon, or the same text as plain,
// unclickable text while it is switched off.
class ShareLinkLabel : public ScrolledLabel
{
    Q_OBJECT
public:
    ShareLinkLabel();

    void setLinkText(const QString &text, const QString &link);
    void setLinkText(const QString &text);
    // Embeds the 24 x 24 resource icon ":/icons/" + name after the text.
    void setImage(const QString &name);
    void on();
    void off();

private:
    QString shownText;
    QString linkTarget;
    QString imageFragment;
};

#endif
