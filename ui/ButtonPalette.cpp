/*
 * Turns a button's stored colour properties into the plain red-green-blue set it paints with.
 * DerivePalette picks a base by colour scheme: ResolveColor looks up system codes in the given
 * QPalette, and NudgeColor and TintTowardWhite compute further shades from the results. Order
 * matters inside each scheme, since the derived shades read fields of the palette that must
 * already be set. There is no shared state, so the same inputs and palette give the same colours.
 */
#include "ui/ButtonPalette.h"

#include <algorithm>

#include <QPalette>

namespace ui
{

namespace
{

QColor systemColour(int index, const QPalette &p)
{
    // The cases are the low bytes of the SystemColor codes in decimal: ButtonFace, 0x8000000F,
    // arrives as 15 and takes the Button role. An index without a case takes the Window role.
    switch (index) {
    case 5:
        return p.color(QPalette::Base);
    case 8:
        return p.color(QPalette::Text);
    case 13:
        return p.color(QPalette::Highlight);
    case 14:
        return p.color(QPalette::HighlightedText);
    case 15:
        return p.color(QPalette::Button);
    case 16:
        return p.color(QPalette::Dark);
    case 17:
        return p.color(QPalette::Disabled, QPalette::Text);
    case 18:
        return p.color(QPalette::ButtonText);
    case 20:
        return p.color(QPalette::Light);
    case 21:
        return p.color(QPalette::Shadow);
    case 22:
        return p.color(QPalette::Midlight);
    default:
        return p.color(QPalette::Window);
    }
}

int clampChannel(int c, int amount)
{
    // Channels start within 0 to 255, so only the side the amount points to can be overrun.
    // Without the clamp rgbValue would keep just the low byte, and 270 would wrap to 14.
    if (amount > 0) {
        return std::min(c, 255);
    }
    if (amount < 0) {
        return std::max(c, 0);
    }
    return c;
}

} // namespace

ColorValue ResolveColor(ColorValue colour, const QPalette &system)
{
    if (colour & 0x80000000u) {
        return fromQColor(systemColour(int(colour & 0xFF), system));
    }
    return colour & 0xFFFFFFu;
}

QColor toQColor(ColorValue resolved)
{
    return QColor(redOf(resolved), greenOf(resolved), blueOf(resolved));
}

ColorValue fromQColor(const QColor &colour)
{
    return rgbValue(colour.red(), colour.green(), colour.blue());
}

ColorValue NudgeColor(ColorValue colour, int amount, bool blueScaled, bool softBevel)
{
    if (softBevel) {
        amount /= 2;
    }
    int blue = blueOf(colour);
    int green = greenOf(colour);
    int red = redOf(colour);
    // Scaled, a blue of 100 moved by 48 gains 100 * 48 / 192 = 25 and becomes 125, instead of 148
    // when moved like the others; a blue of 0 stays 0.
    blue = blueScaled ? blue + (blue * amount) / 192 : blue + amount;
    green += amount;
    red += amount;
    return rgbValue(clampChannel(red, amount), clampChannel(green, amount), clampChannel(blue, amount));
}

ColorValue TintTowardWhite(ColorValue colour, int amount)
{
    const auto tint = [amount](int c) {
        // With amount 176, a channel of 0 becomes 176, 128 becomes 176 + 39 = 215, and 255 stays
        // 255, so dark channels are lifted most.
        return std::min(255, amount + ((255 - amount) * c) / 255);
    };
    return rgbValue(tint(redOf(colour)), tint(greenOf(colour)), tint(blueOf(colour)));
}

ButtonPalette DerivePalette(const PaletteInputs &in, const QPalette &system)
{
    ButtonPalette p;
    const auto nudge = [&in](ColorValue c, int amount) {
        return NudgeColor(c, amount, false, in.softBevel);
    };
    // Reads p.faceColor when called, so the face must be set first. A grey face of 192 without a
    // soft bevel gives shadow 128, light 223, highlight 239 and dark shadow 0.
    const auto bevelFromFace = [&] {
        p.shadowColor = nudge(p.faceColor, -64);
        p.lightColor = nudge(p.faceColor, 31);
        p.highlightColor = nudge(p.faceColor, 47);
        p.darkShadowColor = nudge(p.faceColor, -192);
    };
    switch (in.colorScheme) {
    case 2:
        p.faceColor = ResolveColor(in.backColor, system);
        p.textColor = ResolveColor(in.foreColor, system);
        p.textHoverColor = ResolveColor(in.foreOver, system);
        bevelFromFace();
        p.hotBorderColor = nudge(p.faceColor, -128);
        p.hotFillColor = p.faceColor;
        break;
    case 3:
        p.shadowColor = rgbValue(128, 128, 128);
        p.faceColor = rgbValue(192, 192, 192);
        p.lightColor = rgbValue(223, 223, 223);
        p.darkShadowColor = rgbValue(0, 0, 0);
        p.highlightColor = rgbValue(255, 255, 255);
        p.textColor = rgbValue(0, 0, 0);
        p.textHoverColor = rgbValue(0, 0, 0);
        p.hotBorderColor = rgbValue(0, 0, 128);
        p.hotFillColor = rgbValue(173, 173, 209);
        break;
    case 4:
        p.faceColor = ResolveColor(in.parentBackColor, system);
        p.textColor = ResolveColor(in.parentTextColor, system);
        p.textHoverColor = p.textColor;
        bevelFromFace();
        p.hotBorderColor = ResolveColor(SystemColor::Highlight, system);
        p.hotFillColor = TintTowardWhite(p.hotBorderColor, 176);
        break;
    default:
        p.faceColor = ResolveColor(SystemColor::ButtonFace, system);
        p.shadowColor = ResolveColor(SystemColor::ButtonShadow, system);
        p.lightColor = ResolveColor(SystemColor::Light3D, system);
        p.darkShadowColor = ResolveColor(SystemColor::DarkShadow3D, system);
        p.highlightColor = ResolveColor(SystemColor::ButtonHighlight, system);
        p.textColor = ResolveColor(SystemColor::ButtonText, system);
        p.textHoverColor = p.textColor;
        p.hotBorderColor = ResolveColor(SystemColor::Highlight, system);
        p.hotFillColor = TintTowardWhite(p.hotBorderColor, 176);
        break;
    }
    p.maskRgb = ResolveColor(in.maskColor, system);
    // Comes after the switch because it needs the face of the chosen scheme; button type 3 alone
    // gets the scaled blue.
    p.tintedFaceColor = NudgeColor(p.faceColor, 48, in.buttonType == 3, in.softBevel);
    return p;
}

} // namespace ui
