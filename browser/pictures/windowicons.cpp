// SPDX-License-Identifier: GPL-3.0-or-later
#include "painting.h"
#include "pictures.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace Pictures {

namespace {

// A round badge in `color` with a soft shine, the ground of the start and stop buttons.
void drawBadge(QPainter &p, const QColor &color)
{
    // The light's centre lies up and left of the badge's centre at (32, 32). The badge's far edge
    // is about 42 pixels from it, just past the radius of 40, where the gradient carries on with
    // its last, darkest colour.
    QRadialGradient shine(24, 20, 40);
    shine.setColorAt(0, color.lighter(150));
    shine.setColorAt(1, color.darker(120));
    p.setPen(QPen(color.darker(170), 2));
    p.setBrush(shine);
    p.drawEllipse(QRectF(4, 4, 56, 56));
}

QImage playIcon()
{
    return painted(iconSide, [](QPainter &p) {
        drawBadge(p, QColor(50, 160, 70));
        // The triangle looks shifted to the right, but its centre of mass is at x (25 + 25 + 46) /
        // 3 = 32, the middle of the badge.
        QPainterPath arrow;
        arrow.moveTo(25, 18);
        arrow.lineTo(46, 32);
        arrow.lineTo(25, 46);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPath(arrow);
    });
}

QImage stopIcon()
{
    return painted(iconSide, [](QPainter &p) {
        drawBadge(p, QColor(200, 50, 45));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(21, 21, 22, 22), 3, 3);
    });
}

// A toothed wheel of `teeth` teeth around a hole, centred at `centre`.
void drawGear(QPainter &p, const QPointF &centre, qreal radius, int teeth, const QColor &color)
{
    // Saving here and restoring at the end keeps the moved origin, pen and brush from leaking into
    // the caller's drawing.
    p.save();
    p.translate(centre);
    p.setPen(QPen(color.darker(150), 1.5));
    p.setBrush(color);
    QPainterPath wheel;
    // Walks round the wheel in teeth * 2 equal steps, even ones at the tip radius and odd ones at
    // 0.78 of it. With 10 teeth a step is 18 degrees and each span covers 9 degrees to either
    // side, so one span ends at the angle where the next begins, and the line between them is a
    // radial tooth flank. With radius 28 the tips lie at 28 and the gaps at 21.84.
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal angle = M_PI * i / teeth;
        const qreal r = i % 2 ? radius * 0.78 : radius;
        const qreal half = M_PI / teeth / 2;
        const QPointF a(r * std::cos(angle - half), r * std::sin(angle - half));
        const QPointF b(r * std::cos(angle + half), r * std::sin(angle + half));
        if (i == 0)
            wheel.moveTo(a);
        else
            wheel.lineTo(a);
        wheel.lineTo(b);
    }
    // Closing joins the last point, at 351 degrees for 10 teeth, to the first at -9 degrees, the
    // same direction, which makes the final flank.
    wheel.closeSubpath();
    // The circle is in the same path as the wheel, and a QPainterPath fills by the odd-even rule
    // by default, so the middle stays transparent instead of being filled.
    wheel.addEllipse(QPointF(0, 0), radius * 0.32, radius * 0.32);
    p.drawPath(wheel);
    p.restore();
}

QImage settingsIcon()
{
    return painted(iconSide, [](QPainter &p) { drawGear(p, QPointF(32, 32), 28, 10, QColor(120, 130, 150)); });
}

// An eye: the shared content is what visitors see.
QImage viewIcon()
{
    return painted(iconSide, [](QPainter &p) {
        QPainterPath lid;
        // A quadratic curve reaches only halfway to its control point: controls at y 4 and 60 put
        // the lids at 18 and 46. The iris of radius 12 spans 20 to 44 and so fits between them.
        lid.moveTo(4, 32);
        lid.quadTo(32, 4, 60, 32);
        lid.quadTo(32, 60, 4, 32);
        p.setPen(QPen(QColor(40, 60, 90), 2.5));
        p.setBrush(Qt::white);
        p.drawPath(lid);
        QRadialGradient iris(32, 32, 12);
        iris.setColorAt(0, QColor(90, 170, 230));
        iris.setColorAt(1, QColor(30, 90, 160));
        p.setPen(Qt::NoPen);
        p.setBrush(iris);
        p.drawEllipse(QPointF(32, 32), 12, 12);
        p.setBrush(QColor(20, 20, 30));
        p.drawEllipse(QPointF(32, 32), 5, 5);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(36, 28), 2.5, 2.5);
    });
}

// A key: the authentication page.
QImage keyIcon()
{
    return painted(iconSide, [](QPainter &p) {
        const QColor brass(214, 170, 50);
        p.setPen(QPen(brass.darker(160), 2));
        p.setBrush(brass);
        QPainterPath key;
        key.addEllipse(QPointF(18, 32), 13, 13);
        key.addRect(QRectF(28, 28, 30, 8));
        key.addRect(QRectF(46, 36, 5, 9));
        key.addRect(QRectF(54, 36, 4, 7));
        p.drawPath(key.simplified());
        // The hole is a white disc, not a cut, and gets the dark brass outline because the pen is
        // still the key's.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(15, 32), 4.5, 4.5);
    });
}

// A globe of meridians and parallels, the ground of the network and name pages.
void drawGlobe(QPainter &p, const QRectF &box)
{
    // Sizes and offsets derive from the box, so the same code serves the 24 pixel globe of the
    // network icon and the 56 pixel one of the DNS icon. Pen widths are fixed and look heavier on
    // the small one.
    QRadialGradient sea(box.center() - QPointF(box.width() / 6, box.height() / 6), box.width() * 0.7);
    sea.setColorAt(0, QColor(120, 190, 245));
    sea.setColorAt(1, QColor(30, 100, 180));
    p.setPen(QPen(QColor(20, 60, 120), 2));
    p.setBrush(sea);
    p.drawEllipse(box);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(230, 240, 255), 1.5));
    // Taking 0.3 of the width off each side leaves an ellipse 0.4 as wide as the globe, the curved
    // meridians on both sides of the straight one.
    p.drawEllipse(box.adjusted(box.width() * 0.3, 0, -box.width() * 0.3, 0));
    p.drawLine(QPointF(box.center().x(), box.top()), QPointF(box.center().x(), box.bottom()));
    p.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    for (const qreal f : {0.25, 0.75}) {
        const qreal y = box.top() + box.height() * f;
        // Half the globe's width at this height, so the parallel ends on the outline. At f 0.25
        // the root is sqrt(1 - 0.25), about 0.87, which gives about 24 of the 28 pixels in a 56
        // pixel box. f must stay within 0 to 1, or the root is taken of a negative number.
        const qreal half = box.width() / 2 * std::sqrt(1 - std::pow(2 * f - 1, 2));
        p.drawLine(QPointF(box.center().x() - half, y), QPointF(box.center().x() + half, y));
    }
}

// Two screens joined by a globe: the server page.
QImage networkIcon()
{
    return painted(iconSide, [](QPainter &p) {
        drawGlobe(p, QRectF(20, 2, 24, 24));
        p.setPen(QPen(QColor(60, 60, 60), 2.5));
        // The cable starts at the globe's bottom, 2 + 24 = 26, and its branches come down at x 14
        // and 50, the middles of the two screens, to meet their tops at y 44.
        p.drawLine(QPointF(32, 26), QPointF(32, 40));
        p.drawLine(QPointF(14, 40), QPointF(50, 40));
        p.drawLine(QPointF(14, 40), QPointF(14, 44));
        p.drawLine(QPointF(50, 40), QPointF(50, 44));
        // Pen and brush are set inside the loop because the stand changes the brush before the
        // second screen is drawn.
        for (const qreal x : {2.0, 38.0}) {
            p.setPen(QPen(QColor(50, 55, 70), 1.5));
            p.setBrush(QColor(160, 210, 245));
            p.drawRoundedRect(QRectF(x, 44, 24, 15), 2, 2);
            p.setBrush(QColor(50, 55, 70));
            p.drawRect(QRectF(x + 8, 59, 8, 3));
        }
    });
}

QImage dnsIcon()
{
    return painted(iconSide, [](QPainter &p) {
        drawGlobe(p, QRectF(4, 2, 56, 56));
        p.setPen(Qt::NoPen);
        // An alpha of 210 lets the globe show faintly through the plate while white letters stay
        // readable.
        p.setBrush(QColor(30, 30, 40, 210));
        p.drawRoundedRect(QRectF(6, 38, 52, 20), 4, 4);
        label(p, QRectF(6, 38, 52, 20), QStringLiteral("DNS"), Qt::white, 15);
    });
}

// A magnifying glass: browse for a file.
QImage findIcon()
{
    return painted(iconSide, [](QPainter &p) {
        // The handle goes first so that the lens and its rim cover its inner end. The round cap
        // adds 4.5 pixels beyond (56, 56), still inside the icon.
        p.setPen(QPen(QColor(90, 60, 30), 9, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(40, 40), QPointF(56, 56));
        QRadialGradient glass(22, 20, 22);
        glass.setColorAt(0, QColor(240, 250, 255));
        glass.setColorAt(1, QColor(150, 200, 235));
        p.setPen(QPen(QColor(70, 70, 80), 4));
        p.setBrush(glass);
        p.drawEllipse(QPointF(26, 26), 19, 19);
    });
}

// A window with a title bar and a brush stroke: the widget style.
QImage themeIcon()
{
    return painted(iconSide, [](QPainter &p) {
        p.setPen(QPen(QColor(50, 60, 80), 1.5));
        p.setBrush(QColor(245, 245, 245));
        p.drawRoundedRect(QRectF(3, 6, 50, 40), 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(80, 110, 170));
        p.drawRoundedRect(QRectF(3, 6, 50, 9), 3, 3);
        p.setBrush(QColor(200, 205, 215));
        p.drawRoundedRect(QRectF(10, 22, 20, 8), 2, 2);
        p.drawRoundedRect(QRectF(10, 34, 30, 5), 2, 2);
        // The brush is drawn upright around the origin, then appears turned 40 degrees clockwise,
        // with its tip at the upper right and its handle over the window's lower edge. Nothing is
        // drawn after it, so the transform is not restored.
        p.translate(46, 40);
        p.rotate(40);
        p.setBrush(QColor(150, 90, 40));
        p.drawRoundedRect(QRectF(-3, -4, 6, 24), 2, 2);
        p.setBrush(QColor(190, 190, 200));
        // Metal overlaps the handle by one pixel and the bristles overlap the metal by two, which
        // leaves no gaps between the parts.
        p.drawRect(QRectF(-4, -9, 8, 6));
        p.setBrush(QColor(220, 60, 90));
        p.drawEllipse(QRectF(-4, -18, 8, 11));
    });
}

// A painter's palette with its paint spots: the colours.
QImage colorsIcon()
{
    return painted(iconSide, [](QPainter &p) {
        QPainterPath board;
        board.addEllipse(QRectF(3, 8, 58, 48));
        QPainterPath thumb;
        thumb.addEllipse(QRectF(36, 38, 11, 9));
        p.setPen(QPen(QColor(130, 90, 50), 2));
        p.setBrush(QColor(225, 190, 140));
        // Subtracting the thumb hole leaves it transparent, with the board's outline running round
        // it.
        p.drawPath(board.subtracted(thumb));
        p.setPen(Qt::NoPen);
        const QColor spots[] = {QColor(220, 40, 40), QColor(250, 200, 30), QColor(40, 160, 60),
                                QColor(40, 100, 210), QColor(150, 60, 180)};
        // Colours and places are paired by index, and the loop's bound of 5 must match both arrays
        // when a spot is added or removed.
        const QPointF places[] = {{16, 24}, {29, 17}, {44, 20}, {52, 32}, {15, 40}};
        for (int i = 0; i < 5; ++i) {
            p.setBrush(spots[i]);
            p.drawEllipse(places[i], 5.5, 5.5);
        }
    });
}

QImage fontIcon()
{
    return painted(iconSide, [](QPainter &p) {
        QFont font(QStringLiteral("DejaVu Serif"));
        font.setBold(true);
        font.setPixelSize(50);
        p.setFont(font);
        p.setPen(QColor(40, 40, 50));
        p.drawText(QRectF(0, 0, 42, 60), Qt::AlignCenter, QStringLiteral("A"));
        // The painter keeps its own copy of the font, so these changes take effect only with the
        // second setFont(). The small letter is drawn last because the two boxes overlap between x
        // 32 and 42.
        font.setPixelSize(28);
        font.setItalic(true);
        p.setFont(font);
        p.setPen(QColor(40, 100, 200));
        p.drawText(QRectF(32, 22, 32, 40), Qt::AlignCenter, QStringLiteral("a"));
    });
}

// Bars of varied width, the same on every build.
QImage barcodeIcon()
{
    return painted(iconSide, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 10, 60, 44));
        p.setBrush(Qt::black);
        const int widths[] = {2, 1, 3, 1, 1, 2, 3, 1, 2, 1, 1, 3, 2, 1, 2, 1, 3, 1};
        qreal x = 6;
        // Even entries are black bars, odd ones white gaps, each 1.5 pixels per unit plus one
        // pixel of spacing. The first bar covers 6 to 9 and the next entry starts at 10. The last
        // bar covers 56 to 59, inside the white ground that ends at 62; x is then 60 and the loop
        // stops.
        for (int i = 0; i < int(std::size(widths)) && x < 58; ++i) {
            if (i % 2 == 0)
                p.drawRect(QRectF(x, 14, widths[i] * 1.5, 36));
            x += widths[i] * 1.5 + 1;
        }
    });
}

QImage programIcon()
{
    return painted(iconSide, drawProgramIcon);
}

// folder.png is also a name in the web table and comes from the same painter, so writing both sets
// into one folder replaces it with the same picture.
const Picture icons[] = {
    {"DodudoDudude.png", programIcon},
    {"play.png", playIcon},
    {"stop.png", stopIcon},
    {"preferences-system.png", settingsIcon},
    {"view.png", viewIcon},
    {"folder.png", folderIcon},
    {"kgpg.png", keyIcon},
    {"preferences-network.png", networkIcon},
    {"dns.png", dnsIcon},
    {"find.png", findIcon},
    {"theme.png", themeIcon},
    {"colors.png", colorsIcon},
    {"font.png", fontIcon},
    {"barcode.png", barcodeIcon},
};

}

// A handheld sharing a folder, waves going out from it.
void drawProgramIcon(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 45, 60));
    p.drawRoundedRect(QRectF(12, 4, 30, 56), 5, 5);
    QLinearGradient screen(0, 10, 0, 50);
    screen.setColorAt(0, QColor(170, 215, 250));
    screen.setColorAt(1, QColor(110, 170, 230));
    p.setBrush(screen);
    p.drawRect(QRectF(15, 10, 24, 40));
    p.setBrush(QColor(236, 190, 70));
    p.drawRoundedRect(QRectF(18, 22, 9, 5), 1, 1);
    p.drawRoundedRect(QRectF(18, 25, 18, 14), 2, 2);
    p.setBrush(QColor(200, 200, 200));
    p.drawEllipse(QRectF(24.5, 52, 5, 5));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(50, 160, 70), 3, Qt::SolidLine, Qt::RoundCap));
    for (const qreal r : {8.0, 15.0})
        p.drawArc(QRectF(44 - r, 20 - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
}

const Picture *windowBegin()
{
    return std::begin(icons);
}

// Points one past the last entry: a bound for loops, not to be dereferenced.
const Picture *windowEnd()
{
    return std::end(icons);
}

}
