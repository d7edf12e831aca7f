/*
 * Draws pixel by pixel into a QImage: pictures, lines, boxes and a focus frame; it also finds the
 * shortcut letter of a caption. Coordinates may lie outside the surface, because a bounds check,
 * or a clipped rectangle in paintBox's filled case, comes before each pixel access. Colours arrive
 * with red in the low byte and toRgb reorders them for Qt without looking at the top byte, so
 * system-colour codes must be resolved beforehand.
 */
#include "ui/ButtonDrawing.h"

#include <cmath>
#include <cstdlib>

#include <QPainter>

namespace ui::drawing
{

namespace
{

bool inside(const QImage &img, int x, int y)
{
    return x >= 0 && y >= 0 && x < img.width() && y < img.height();
}

QRgb toRgb(ColorValue c)
{
    return qRgb(redOf(c), greenOf(c), blueOf(c));
}

} // namespace

int greyOf(int red, int green, int blue)
{
    // Red is rounded on its own first, which can change the result: (12, 1, 0) gives 3.6, rounded
    // to 4, plus 0.59, so 5, where rounding the plain sum 4.19 would give 4.
    return int(std::nearbyint(std::nearbyint(0.3 * red) + 0.59 * green + 0.11 * blue));
}

void BlendImage(QImage &surface, int x, int y, int w, int h, const QImage &picture, const BlendOptions &options)
{
    if (w <= 0 || h <= 0 || picture.isNull()) {
        return;
    }
    QImage source;
    if (picture.hasAlphaChannel()) {
        source = QImage(w, h, QImage::Format_RGB32);
        // Fully clear pixels end up exactly in the transparent colour, so the mask test below
        // skips them; half-clear ones become a mix with that colour and are drawn.
        source.fill(toRgb(options.transparent));
        QPainter p(&source);
        p.drawImage(0, 0, picture);
    } else {
        source = picture.convertToFormat(QImage::Format_RGB32);
    }
    const bool hasBrush = options.brush >= 0;
    const QRgb brush = hasBrush ? toRgb(ColorValue(options.brush)) : 0;
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            if (!inside(source, c, r) || !inside(surface, x + c, y + r)) {
                continue;
            }
            const QRgb s = source.pixel(c, r);
            const int sr = qRed(s);
            const int sg = qGreen(s);
            const int sb = qBlue(s);
            // rgbValue leaves the top byte zero, so transparent must be a resolved colour; a
            // system-colour code would never match here.
            if (options.useMaskColor && rgbValue(sr, sg, sb) == options.transparent) {
                continue;
            }
            QRgb out;
            if (hasBrush) {
                // The limit is exclusive: (128, 128, 128) sums to 384 and is drawn, (129, 128,
                // 128) is left out.
                if (options.threshold && sr + sg + sb > 384) {
                    continue;
                }
                out = brush;
            } else if (options.grey) {
                const int g = greyOf(sr, sg, sb);
                out = qRgb(g, g, g);
            } else if (options.blend) {
                const QRgb d = surface.pixel(x + c, y + r);
                out = qRgb((2 * sr + qRed(d)) / 3, (2 * sg + qGreen(d)) / 3, (2 * sb + qBlue(d)) / 3);
            } else {
                out = qRgb(sr, sg, sb);
            }
            surface.setPixel(x + c, y + r, out);
        }
    }
}

QChar mnemonicOf(const QString &caption)
{
    if (caption.size() <= 1) {
        return {};
    }
    const qsizetype first = caption.indexOf(QLatin1Char('&'));
    if (first < 0 || first >= caption.size() - 1) {
        return {};
    }
    if (caption.at(first + 1) != QLatin1Char('&')) {
        return caption.at(first + 1).toLower();
    }
    // The first ampersand was doubled, so the search resumes behind the pair: in "A && &B" the
    // pair is at 2 and 3, the next ampersand at 5, and the result is "b".
    const qsizetype next = caption.indexOf(QLatin1Char('&'), first + 2);
    if (next >= 0 && next < caption.size() - 1 && caption.at(next + 1) != QLatin1Char('&')) {
        return caption.at(next + 1).toLower();
    }
    return {};
}

void paintDot(QImage &surface, int x, int y, ColorValue colour)
{
    if (inside(surface, x, y)) {
        surface.setPixel(x, y, toRgb(colour));
    }
}

void paintLine(QImage &surface, int x1, int y1, int x2, int y2, ColorValue colour)
{
    // Bresenham, stopping one step short of the end point.
    const int dx = std::abs(x2 - x1);
    const int dy = -std::abs(y2 - y1);
    const int sx = x1 < x2 ? 1 : -1;
    const int sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    int x = x1;
    int y = y1;
    while (x != x2 || y != y2) {
        paintDot(surface, x, y, colour);
        // Both tests need the error from before this step, so it is saved first; when both hold,
        // the step is diagonal. From (0, 0) to (3, 1) the dots are (0, 0), (1, 0) and (2, 1).
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void paintBox(QImage &surface, int x, int y, int w, int h, ColorValue colour, bool border)
{
    if (w <= 0 || h <= 0) {
        return;
    }
    if (!border) {
        const QRect r = QRect(x, y, w, h).intersected(surface.rect());
        for (int row = r.top(); row <= r.bottom(); ++row) {
            for (int col = r.left(); col <= r.right(); ++col) {
                surface.setPixel(col, row, toRgb(colour));
            }
        }
        return;
    }
    for (int col = x; col < x + w; ++col) {
        paintDot(surface, col, y, colour);
        paintDot(surface, col, y + h - 1, colour);
    }
    for (int row = y; row < y + h; ++row) {
        paintDot(surface, x, row, colour);
        paintDot(surface, x + w - 1, row, colour);
    }
}

void invertDottedFrame(QImage &surface, int left, int top, int right, int bottom)
{
    if (right <= left || bottom <= top) {
        return;
    }
    const auto invert = [&surface](int x, int y) {
        // The parity uses surface coordinates, so the dots keep alternating around the corners. On
        // an opaque surface a second call with the same rectangle restores the pixels.
        if (inside(surface, x, y) && (x + y) % 2 == 0) {
            const QRgb p = surface.pixel(x, y);
            surface.setPixel(x, y, qRgb(255 - qRed(p), 255 - qGreen(p), 255 - qBlue(p)));
        }
    };
    for (int x = left; x < right; ++x) {
        invert(x, top);
        // In a frame one pixel high both edges are the same row, and inverting it twice would
        // erase the dots.
        if (bottom - 1 != top) {
            invert(x, bottom - 1);
        }
    }
    for (int y = top + 1; y < bottom - 1; ++y) {
        invert(left, y);
        if (right - 1 != left) {
            invert(right - 1, y);
        }
    }
}

} // namespace ui::drawing
