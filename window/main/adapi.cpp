// SPDX-License-Identifier: GPL-3.0-or-later
#include "adapi.h"

#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>

namespace AdAPI {

// Draws a banner with a fixed title and one of a few built-in tips, and moves to another tip on a
// click or when the owner calls loadNewAd. That call changes the index and asks for a repaint;
// paintEvent then reads the index, the user data and the widget's font afresh.
AdWidget::AdWidget(QWidget *parent)
    : QWidget(parent)
    , tips{tr("Set a password in the settings before you share on a network you do not trust."),
           tr("Click the shared path while a server runs to open the share in your browser."),
           tr("WebDAV clients can mount the share as a drive: use the address shown under the table."),
           tr("In expert mode, a traffic limit on the Server2 page stops a server once it has moved that much."),
           tr("Expert mode gives every address and port a row and a profile of its own.")}
{
    setToolTip(tr("Click for the next tip"));
    setCursor(Qt::PointingHandCursor);
}

QString AdWidget::currentTip() const
{
    return tips.at(current);
}

QSize AdWidget::sizeHint() const
{
    return {800, 50};
}

void AdWidget::loadNewAd()
{
    // The random step is 1 to size - 1, so the tip just shown cannot come again at once. With five
    // tips, current 3 and a draw of 2, the result is (3 + 1 + 2) % 5 = 1.
    if (animation == AdConstants::Random && tips.size() > 1)
        current = (current + 1 + QRandomGenerator::global()->bounded(tips.size() - 1)) % tips.size();
    else
        current = (current + 1) % tips.size();
    update();
}

void AdWidget::mousePressEvent(QMouseEvent *)
{
    loadNewAd();
}

void AdWidget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient ground(0, 0, 0, height());
    ground.setColorAt(0, QColor(44, 62, 96));
    ground.setColorAt(1, QColor(24, 36, 60));
    p.fillRect(rect(), ground);

    // At the preferred height of 50 this is min(42, 40) = 40 and the icon starts at y = 5; a lower
    // banner shrinks it.
    const int side = qMin(height() - 8, 40);
    int x = 8;
    if (data.type() == AdUserData::AdTypeImage) {
        QIcon(QStringLiteral(":/icons/DodudoDudude.png")).paint(&p, QRect(x, (height() - side) / 2, side, side));
        x += side + 8;
    }
    QFont name = font();
    name.setBold(true);
    name.setPointSizeF(name.pointSizeF() * 1.4);
    p.setFont(name);
    p.setPen(QColor(255, 214, 90));
    const QString title = QStringLiteral("Tarvolin");
    p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, title);
    x += QFontMetrics(name).horizontalAdvance(title) + 14;

    p.setFont(font());
    p.setPen(Qt::white);
    const QRect tipBox(x, 0, width() - x - 8, height());
    // Elided to twice the box width, which leaves room for about two wrapped lines.
    p.drawText(tipBox, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
               QFontMetrics(font()).elidedText(currentTip(), Qt::ElideRight, tipBox.width() * 2));
}

}
