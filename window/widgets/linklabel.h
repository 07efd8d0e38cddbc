// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef LINKLABEL_H
#define LINKLABEL_H

#include <QLabel>
#include <QString>

// A label showing one HTML link; its linkActivated(QString) signal carries the link.
class LinkLabel : public QLabel
{
    Q_OBJECT
public:
    LinkLabel();
    LinkLabel(const QString &text, const QString &link);

    void setLinkText(const QString &text, const QString &link);
    void setLinkText(const QString &text);
};

#endif
