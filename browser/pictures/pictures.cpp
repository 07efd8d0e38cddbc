// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.h"
#include "painting.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>

namespace Pictures {

namespace {

// A sheet of paper with a folded corner, a coloured band carrying `text`, and ruled lines.
void drawPage(QPainter &p, const QColor &band, const QString &text)
{
    QPainterPath sheet;
    sheet.moveTo(12, 4);
    sheet.lineTo(42, 4);
    sheet.lineTo(54, 16);
    sheet.lineTo(54, 60);
    sheet.lineTo(12, 60);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    p.setBrush(QColor(252, 252, 248));
    p.drawPath(sheet);
    // The flap shares the sheet's cut edge from (42, 4) to (54, 16) and lies inside the outline,
    // so it looks like paper turned down.
    QPainterPath fold;
    fold.moveTo(42, 4);
    fold.lineTo(42, 16);
    fold.lineTo(54, 16);
    fold.closeSubpath();
    p.setBrush(QColor(215, 215, 210));
    p.drawPath(fold);
    p.setPen(QPen(QColor(170, 170, 170), 1.5));
    // These rules at y 22, 27 and 32 end above the band, which starts at 34. The pair at 52 and 56
    // fits between the band's end at 49 and the sheet's edge at 60.
    for (int y = 22; y <= 32; y += 5)
        p.drawLine(18, y, 36, y);
    for (int y = 52; y <= 56; y += 4)
        p.drawLine(18, y, 48, y);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRoundedRect(QRectF(6, 34, 52, 15), 3, 3);
    // Four letters need the smaller size to fit the band: HTML is set at 10 pixels, TXT at 12.
    // label() leaves its font and white pen in the painter, so later drawing must set its own pen.
    label(p, QRectF(6, 34, 52, 15), text, Qt::white, text.size() > 3 ? 10 : 12);
}

QImage page(const QColor &band, const QString &text)
{
    return painted(iconSide, [&](QPainter &p) { drawPage(p, band, text); });
}

// A folder in `color`; `zipped` adds the zip track of an archive.
QImage folder(const QColor &color, bool zipped)
{
    return painted(iconSide, [&](QPainter &p) {
        p.setPen(QPen(color.darker(160), 1.5));
        p.setBrush(color.darker(115));
        p.drawRoundedRect(QRectF(4, 12, 24, 12), 3, 3);
        p.drawRoundedRect(QRectF(4, 16, 56, 40), 4, 4);
        // The gradient runs in painter coordinates, not relative to the shape, so 22 and 56 must
        // follow the front panel's top and bottom. The front hides the back from y 22 down and
        // leaves a strip of it showing above.
        QLinearGradient front(0, 22, 0, 56);
        front.setColorAt(0, color.lighter(125));
        front.setColorAt(1, color);
        p.setBrush(front);
        p.drawRoundedRect(QRectF(4, 22, 56, 34), 4, 4);
        if (zipped) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(70, 70, 70));
            p.drawRect(QRectF(29, 22, 6, 34));
            p.setBrush(QColor(220, 220, 220));
            // Teeth alternate across the 6 pixel track: y 24 divides by 8 and goes right to x 32,
            // y 28 does not and goes left to x 29, and so on down to 52. The pull comes last
            // because it covers the teeth at 40 and 44.
            for (int y = 24; y < 54; y += 4)
                p.drawRect(QRectF(y % 8 ? 29 : 32, y, 3, 2));
            p.setBrush(QColor(190, 160, 60));
            p.drawRoundedRect(QRectF(27, 40, 10, 8), 2, 2);
        }
    });
}

}

// Stands outside the unnamed namespace because painting.h declares it and the window icon table
// uses it too.
QImage folderIcon()
{
    return folder(QColor(236, 190, 70), false);
}

namespace {

QImage archiveIcon()
{
    return folder(QColor(196, 140, 84), true);
}

QImage textIcon()
{
    return page(QColor(110, 110, 110), QStringLiteral("TXT"));
}

QImage documentIcon()
{
    return page(QColor(45, 95, 180), QStringLiteral("DOC"));
}

QImage htmlIcon()
{
    return page(QColor(220, 110, 30), QStringLiteral("HTML"));
}

QImage sheetIcon()
{
    return painted(iconSide, [](QPainter &p) {
        const QColor green(40, 140, 70);
        drawPage(p, green, QStringLiteral("XLS"));
        // Columns at x 18, 28 and 38 cross the page's upper rules and turn them into a grid. The
        // pen has to be set here, as drawPage() leaves it white.
        p.setPen(QPen(green, 1));
        for (int x = 18; x <= 38; x += 10)
            p.drawLine(x, 19, x, 31);
    });
}

QImage musicIcon()
{
    return painted(iconSide, [](QPainter &p) {
        const QColor ink(120, 60, 160);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.save();
        // Moving the origin to the head's centre before rotating makes the ellipse tilt about
        // itself. Each head restores the painter, so the stems and beam are drawn in plain icon
        // coordinates.
        p.translate(18, 48);
        p.rotate(-20);
        p.drawEllipse(QRectF(-9, -6, 18, 12));
        p.restore();
        p.save();
        p.translate(46, 42);
        p.rotate(-20);
        p.drawEllipse(QRectF(-9, -6, 18, 12));
        p.restore();
        p.drawRect(QRectF(24, 12, 4, 36));
        p.drawRect(QRectF(52, 6, 4, 36));
        QPainterPath beam;
        beam.moveTo(24, 12);
        beam.lineTo(56, 6);
        beam.lineTo(56, 16);
        beam.lineTo(24, 22);
        beam.closeSubpath();
        p.drawPath(beam);
    });
}

QImage mediaIcon()
{
    return painted(iconSide, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 40, 48));
        p.drawRoundedRect(QRectF(4, 10, 56, 44), 4, 4);
        p.setBrush(QColor(235, 235, 235));
        // Six pairs of holes, at x 8 to 53; the last ends at 58, inside the film's edge at 60.
        for (int x = 8; x < 58; x += 9) {
            p.drawRect(QRectF(x, 13, 5, 5));
            p.drawRect(QRectF(x, 46, 5, 5));
        }
        QPainterPath play;
        play.moveTo(25, 22);
        play.lineTo(43, 32);
        play.lineTo(25, 42);
        play.closeSubpath();
        p.setBrush(QColor(230, 70, 60));
        p.drawPath(play);
    });
}

QImage applicationIcon()
{
    return painted(iconSide, [](QPainter &p) {
        p.setPen(QPen(QColor(50, 60, 80), 1.5));
        p.setBrush(QColor(245, 247, 250));
        p.drawRoundedRect(QRectF(4, 8, 56, 48), 4, 4);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 90, 150));
        p.drawRoundedRect(QRectF(4, 8, 56, 11), 4, 4);
        p.setBrush(QColor(250, 200, 60));
        p.drawEllipse(QRectF(50, 11, 6, 6));
        // A gear: a toothed wheel around a hole.
        p.translate(32, 38);
        p.setBrush(QColor(90, 100, 120));
        // Eight turns of 45 degrees make a full circle. Each tooth reaches inwards to radius 8, so
        // the wheel of radius 10 drawn afterwards hides its inner end.
        for (int i = 0; i < 8; ++i) {
            p.drawRect(QRectF(-2.5, -14, 5, 6));
            p.rotate(45);
        }
        p.drawEllipse(QRectF(-10, -10, 20, 20));
        // The hole is a disc in the window's background colour, not a transparent cut, so the two
        // colours must stay equal.
        p.setBrush(QColor(245, 247, 250));
        p.drawEllipse(QRectF(-4, -4, 8, 8));
    });
}

// A framed landscape: the placeholder of a picture whose thumbnail is still to come.
QImage pictureIcon()
{
    return painted(iconSide, [](QPainter &p) {
        const QRectF frame(4, 10, 56, 44);
        p.setPen(QPen(QColor(80, 80, 80), 1.5));
        QLinearGradient sky(0, 10, 0, 54);
        sky.setColorAt(0, QColor(120, 180, 240));
        sky.setColorAt(1, QColor(210, 235, 255));
        p.setBrush(sky);
        p.drawRect(frame);
        // The hills run to the frame's outer corners; clipping one pixel inside keeps them from
        // painting over its line.
        p.setClipRect(frame.adjusted(1, 1, -1, -1));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 210, 60));
        p.drawEllipse(QRectF(42, 15, 11, 11));
        QPainterPath hills;
        hills.moveTo(4, 54);
        hills.lineTo(22, 28);
        hills.lineTo(34, 42);
        hills.lineTo(44, 32);
        hills.lineTo(60, 54);
        hills.closeSubpath();
        p.setBrush(QColor(70, 140, 70));
        p.drawPath(hills);
    });
}

// A tile of light sand: grains of warm beige around one base colour, the same on every build.
QImage sandTile()
{
    constexpr int side = 256;
    QImage image(side, side, QImage::Format_RGB32);
    // A fixed seed yields the same sequence on each run, but the tile also depends on the loop
    // order, since each pixel takes the next number.
    QRandomGenerator grains(20250101);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // bounded(17) gives 0 to 16, so shade runs from -8 to 8. Red moves half as far: shade
            // 8 gives (247, 240, 213) and -8 gives (239, 224, 197), so no channel leaves 0 to 255.
            const int shade = int(grains.bounded(17)) - 8;
            image.setPixel(x, y, qRgb(243 + shade / 2, 232 + shade, 205 + shade));
        }
    }
    return image;
}

// The program's own icon: a handheld with a folder on its screen.
QImage deviceIcon()
{
    return painted(32, [](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 45, 60));
        p.drawRoundedRect(QRectF(7, 1, 18, 30), 3, 3);
        p.setBrush(QColor(150, 200, 240));
        p.drawRect(QRectF(9, 4, 14, 21));
        p.setBrush(QColor(236, 190, 70));
        p.drawRect(QRectF(11, 11, 5, 3));
        p.drawRect(QRectF(11, 12, 10, 8));
        p.setBrush(QColor(200, 200, 200));
        p.drawEllipse(QRectF(14.5, 26.5, 3, 3));
    });
}

// The names are also the URLs' file names: the page body asks for /_i/sand-light.jpg, so renaming
// an entry means changing its users as well.
const Picture all[] = {
    {"sand-light.jpg", sandTile},
    {"image.png", pictureIcon},
    {"folder.png", folderIcon},
    {"html.png", htmlIcon},
    {"doc.png", documentIcon},
    {"music.png", musicIcon},
    {"media.png", mediaIcon},
    {"folder_tar.png", archiveIcon},
    {"txt.png", textIcon},
    {"sheet.png", sheetIcon},
    {"application.png", applicationIcon},
    {"device.ico", deviceIcon},
};

}

// std:: is needed here, because a plain begin(all) would find this function, which takes no
// argument. A new table row is picked up by both ends without further change.
const Picture *begin()
{
    return std::begin(all);
}

const Picture *end()
{
    return std::end(all);
}

}
