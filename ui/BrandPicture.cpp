/*
 * Paints a square picture on a transparent ground, from back to front: a rounded body with a
 * vertical gradient, three outlined discs, then the upper-case first letter of the branding's
 * product name. The measures are shares of size, so the drawing scales as a whole.
 */
#include "ui/BrandPicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "core/modTrevisol.h"

namespace ui
{

QPixmap BrandPicture(int size)
{
    QPixmap picture(size, size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0.0, QColor(0x2f, 0x6f, 0xb3));
    fill.setColorAt(1.0, QColor(0x17, 0x3d, 0x6b));
    QPainterPath body;
    body.addRoundedRect(QRectF(0.5, 0.5, size - 1.0, size - 1.0), size / 6.0, size / 6.0);
    painter.fillPath(body, fill);

    // A stack of three discs: the copies a backup keeps.
    painter.setPen(QPen(QColor(0xe8, 0xf1, 0xfb), size / 32.0));
    painter.setBrush(Qt::NoBrush);
    const qreal width = size * 0.5;
    const qreal height = size * 0.14;
    for (int disc = 0; disc < 3; ++disc) {
        // At size 100 a ring is 50 wide and 14 high, and the tops lie at 22, 37.4 and 52.8: the
        // 1.1 leaves a tenth of a ring's height between discs.
        const QRectF ring((size - width) / 2, size * 0.22 + disc * height * 1.1, width, height);
        painter.drawEllipse(ring);
    }

    const QString initial = modTrevisol::branding().ProductNameText.left(1).toUpper();
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(size / 4);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(0, size * 0.62, size, size * 0.34), Qt::AlignCenter, initial);
    return picture;
}

} // namespace ui
