#include "ui/ProgressPictures.h"

#include <algorithm>
#include <cmath>

namespace ui::progress
{

namespace
{

int clamp255(double v)
{
    return std::clamp(int(std::lround(v)), 0, 255);
}

// Vertical shading of the block: positive near the top and bottom rows, negative at mid-height,
// zero on average so the block keeps its look's colour.
double rowShade(int row)
{
    constexpr double kMean = 82.5 / 10.0 / 20.25;
    const double u = (row - 4.5) * (row - 4.5) / 20.25;
    return 70.0 * (u - kMean);
}

// The block's channel at a row: the shade is scaled down where a channel has no room for it, so
// no value is clipped and the block still averages to its look's colour.
int shadedChannel(int c, double shade)
{
    constexpr double kMostUp = 70.0 * (1.0 - 82.5 / 10.0 / 20.25);
    constexpr double kMostDown = 70.0 * (82.5 / 10.0 / 20.25 - 0.25 / 20.25);
    const double room = std::min({1.0, (255 - c) / kMostUp, c / kMostDown});
    return clamp255(c + shade * room);
}

QColor mixTowardWhite(const QColor &c, double share)
{
    return QColor(clamp255(c.red() + (255 - c.red()) * share),
                  clamp255(c.green() + (255 - c.green()) * share),
                  clamp255(c.blue() + (255 - c.blue()) * share));
}

} // namespace

QColor lookColour(int look)
{
    static const std::array<QColor, kLookCount> colours = {
        QColor(0x56, 0xDB, 0x58),
        QColor(0x18, 0x89, 0xFA),
        QColor(0x24, 0x5E, 0x77),
        QColor(0xDD, 0xB6, 0x4B),
        QColor(0x94, 0xC0, 0x89),
        QColor(0x92, 0x92, 0x92),
        QColor(0xFF, 0xDB, 0x59),
        QColor(0xE7, 0x97, 0x65),
    };
    return colours.at(std::size_t(std::clamp(look, 0, kLookCount - 1)));
}

std::array<QImage, 3> lookPieces(int look)
{
    const QColor base = lookColour(look);
    std::array<QImage, 3> pieces;
    for (QImage &piece : pieces) {
        piece = QImage(kPieceWidth, kPieceHeight, QImage::Format_RGB32);
    }
    const QColor pale = mixTowardWhite(base, 0.7);
    const QColor middle = mixTowardWhite(base, 0.4);
    for (int y = 0; y < kPieceHeight; ++y) {
        const double shade = rowShade(y);
        for (int x = 0; x < kPieceWidth; ++x) {
            pieces[0].setPixel(x,
                               y,
                               qRgb(clamp255(pale.red() + shade / 3),
                                    clamp255(pale.green() + shade / 3),
                                    clamp255(pale.blue() + shade / 3)));
            const double darken = shade / 2 - 4.0 * x;
            pieces[1].setPixel(x,
                               y,
                               qRgb(clamp255(middle.red() + darken),
                                    clamp255(middle.green() + darken),
                                    clamp255(middle.blue() + darken)));
            pieces[2].setPixel(x,
                               y,
                               qRgb(shadedChannel(base.red(), shade),
                                    shadedChannel(base.green(), shade),
                                    shadedChannel(base.blue(), shade)));
        }
    }
    return pieces;
}

QImage blankPiece()
{
    QImage blank(kPieceWidth, kPieceHeight, QImage::Format_RGB32);
    blank.fill(Qt::white);
    return blank;
}

QImage framePicture()
{
    QImage frame(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
    frame.fill(Qt::white);
    const QRgb rings[] = {qRgb(0x6B, 0x69, 0x6B), qRgb(0xBD, 0xBE, 0xBD), qRgb(0xEF, 0xEF, 0xEF)};
    for (int ring = 0; ring < 3; ++ring) {
        const int right = kFrameWidth - 1 - ring;
        const int bottom = kFrameHeight - 1 - ring;
        for (int x = ring; x <= right; ++x) {
            frame.setPixel(x, ring, rings[ring]);
            frame.setPixel(x, bottom, rings[ring]);
        }
        for (int y = ring; y <= bottom; ++y) {
            frame.setPixel(ring, y, rings[ring]);
            frame.setPixel(right, y, rings[ring]);
        }
    }
    // The bar stretches columns 4 to 54 of rows 4 to 10 over its whole interior, and takes the
    // bottom ring from column 3 alone: row 10 stays white there so no light line runs under the
    // blocks.
    for (int x = 4; x <= 54; ++x) {
        frame.setPixel(x, kFrameHeight - 3, qRgb(0xFF, 0xFF, 0xFF));
    }
    // Softened corners: the outline's corner pixels sit halfway to white.
    const QRgb soft = qRgb(0xB5, 0xB4, 0xB5);
    for (const auto &[x, y] : {std::pair{0, 0},
                               std::pair{kFrameWidth - 1, 0},
                               std::pair{0, kFrameHeight - 1},
                               std::pair{kFrameWidth - 1, kFrameHeight - 1}}) {
        frame.setPixel(x, y, soft);
    }
    return frame;
}

} // namespace ui::progress
