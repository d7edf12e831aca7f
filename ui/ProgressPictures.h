#pragma once

#include <array>

#include <QColor>
#include <QImage>

/// The small pictures Xp_ProgressBar is drawn from, painted by the program itself.
namespace ui::progress
{

inline constexpr int kLookCount = 8;
inline constexpr int kPieceWidth = 8;
inline constexpr int kPieceHeight = 10;
inline constexpr int kFrameWidth = 59;
inline constexpr int kFrameHeight = 13;

/// The colour a look's block averages to; looks 0 to 7.
QColor lookColour(int look);

/// The three 8 x 10 pieces of a look: 0 the palest, 1 a middle shade darkening to the right,
/// 2 the block, light near its top and bottom rows and darkest at mid-height.
std::array<QImage, 3> lookPieces(int look);

/// An 8 x 10 white piece that erases.
QImage blankPiece();

/// The 59 x 13 frame: a dark grey outline with softened corners, two light rings and a white
/// interior; its outer three pixels on each side are the border.
QImage framePicture();

} // namespace ui::progress
