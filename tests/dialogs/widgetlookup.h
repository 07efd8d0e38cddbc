// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef WIDGETLOOKUP_H
#define WIDGETLOOKUP_H

#include <QString>
#include <QWidget>

// The first widget of type T below `root` that shows exactly `text` (mnemonic '&' included),
// or nullptr.
template <typename T>
T *withText(QWidget *root, const QString &text)
{
    const auto all = root->findChildren<T *>();
    for (T *widget : all)
        if (widget->text() == text)
            return widget;
    return nullptr;
}

#endif
