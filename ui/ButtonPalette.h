#pragma once

#include <QColor>
#include <QtGlobal>

class QPalette;

namespace ui
{

/// A colour as the controls store it: red in the low byte, then green, then blue. A value with
/// the top bit set is a system-colour code (the colour index in the low byte) that ResolveColor
/// turns into red-green-blue before anything is drawn. Stored control properties keep this form.
using ColorValue = quint32;

constexpr ColorValue rgbValue(int red, int green, int blue)
{
    return ColorValue(red & 0xFF) | (ColorValue(green & 0xFF) << 8) | (ColorValue(blue & 0xFF) << 16);
}
constexpr int redOf(ColorValue c)
{
    return int(c & 0xFF);
}
constexpr int greenOf(ColorValue c)
{
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(ColorValue c)
{
    return int((c >> 16) & 0xFF);
}

/// System-colour codes understood by ResolveColor.
namespace SystemColor
{
inline constexpr ColorValue Window = 0x80000005;
inline constexpr ColorValue WindowText = 0x80000008;
inline constexpr ColorValue Highlight = 0x8000000D;
inline constexpr ColorValue HighlightText = 0x8000000E;
inline constexpr ColorValue ButtonFace = 0x8000000F;
inline constexpr ColorValue ButtonShadow = 0x80000010;
inline constexpr ColorValue GrayText = 0x80000011;
inline constexpr ColorValue ButtonText = 0x80000012;
inline constexpr ColorValue ButtonHighlight = 0x80000014;
inline constexpr ColorValue DarkShadow3D = 0x80000015;
inline constexpr ColorValue Light3D = 0x80000016;
} // namespace SystemColor

/// Red-green-blue of a colour value; system-colour codes take the colours of the given palette.
ColorValue ResolveColor(ColorValue colour, const QPalette &system);
/// The resolved colour as a QColor.
QColor toQColor(ColorValue resolved);
ColorValue fromQColor(const QColor &colour);

/// Moves every channel by amount (blue by a share of itself when blueScaled), clamped on the side
/// the amount points to. A soft bevel halves the amount, so every derived shade sits closer to
/// the face.
ColorValue NudgeColor(ColorValue colour, int amount, bool blueScaled, bool softBevel);
/// Mixes each channel toward white: c' = amount + (255 - amount) * c / 255.
ColorValue TintTowardWhite(ColorValue colour, int amount);

/// The colours a button paints with, derived from its scheme and colour properties.
struct ButtonPalette
{
    ColorValue faceColor = 0;
    ColorValue lightColor = 0;
    ColorValue highlightColor = 0;
    ColorValue shadowColor = 0;
    ColorValue darkShadowColor = 0;
    ColorValue textColor = 0;
    ColorValue textHoverColor = 0;
    ColorValue hotBorderColor = 0;
    ColorValue hotFillColor = 0;
    ColorValue maskRgb = 0;
    ColorValue tintedFaceColor = 0;
};

/// What DerivePalette reads of a button and its surroundings.
struct PaletteInputs
{
    int colorScheme = 1; ///< 1 system, 2 custom, 3 fixed grey, 4 the parent's colours; others as 1
    int buttonType = 2;
    bool softBevel = false;
    ColorValue backColor = SystemColor::ButtonFace;
    ColorValue foreColor = SystemColor::ButtonText;
    ColorValue foreOver = SystemColor::ButtonText;
    ColorValue maskColor = rgbValue(192, 192, 192);
    ColorValue parentBackColor = SystemColor::Window;
    ColorValue parentTextColor = SystemColor::WindowText;
};

ButtonPalette DerivePalette(const PaletteInputs &in, const QPalette &system);

} // namespace ui
