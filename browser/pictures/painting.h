// SPDX-License-Identifier: GPL-3.0-or-later
#ifndef PAINTING_H
#define PAINTING_H

#include <QFont>
#include <QImage>
#include <QPainter>

// What the painters of the web pictures and of the window icons share.
namespace Pictures {

constexpr int iconSide = 64;

// A transparent square of `side` pixels with `draw` painted on it, smooth edges on.
template <class Draw>
QImage painted(int side, Draw draw)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    draw(p);
    p.end();
    return image;
}

inline void label(QPainter &p, const QRectF &box, const QString &text, const QColor &color, int pixelSize)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(pixelSize);
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, text);
}

// The yellow folder of the listings, also the folder page of the configuration dialog.
QImage folderIcon();

}

#endif
