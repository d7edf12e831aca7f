#pragma once

#include <QChar>
#include <QImage>
#include <QString>

#include "ui/ButtonPalette.h"

/// Pixel operations of the owner-drawn button, on a plain QImage so that tests can check them
/// without a window.
namespace ui::drawing
{

/// How BlendImage puts a picture down.
struct BlendOptions
{
    bool useMaskColor = true;   ///< source pixels of the transparent colour leave the surface alone
    ColorValue transparent = 0; ///< the transparent (mask) colour, red-green-blue
    int brush = -1;             ///< 0 or more: draw a one-colour silhouette in this colour
    bool threshold = false;     ///< with a brush: light source pixels (sum above 384) stay out
    bool grey = false;          ///< without a brush: draw in grey
    bool blend = false;         ///< without a brush or grey: two parts picture, one part surface
};

/// Puts w by h pixels of the picture (from its top-left corner) onto the surface at (x, y).
/// A picture with an alpha channel counts as an icon: it is first laid over a w by h area of the
/// transparent colour, so that its see-through parts take that colour. Pixels outside the surface
/// or the picture are left alone.
void BlendImage(QImage &surface, int x, int y, int w, int h, const QImage &picture, const BlendOptions &options);

/// The grey value of a pixel: round(round(0.3 r) + 0.59 g + 0.11 b), halves to even.
int greyOf(int red, int green, int blue);

/// The letter that, with Alt, clicks a button with this caption (lower case), or a null QChar.
/// "&&" stands for a literal ampersand and marks nothing.
QChar mnemonicOf(const QString &caption);

/// Line-drawing primitives with the end point left out, as the looks are laid out in pixels.
void paintLine(QImage &surface, int x1, int y1, int x2, int y2, ColorValue colour);
void paintDot(QImage &surface, int x, int y, ColorValue colour);
/// Filled (border false) or outlined (border true) rectangle from (x, y), w by h, right and
/// bottom edges excluded.
void paintBox(QImage &surface, int x, int y, int w, int h, ColorValue colour, bool border);
/// The dotted focus rectangle, drawn by inverting every other pixel of its outline.
void invertDottedFrame(QImage &surface, int left, int top, int right, int bottom);

} // namespace ui::drawing
