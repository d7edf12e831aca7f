// The looks of chameleonButton and the rendering of its caption and picture.

#include <cmath>
#include <cstdlib>

#include <QPainter>

#include "ui/ButtonDrawing.h"
#include "ui/chameleonButton.h"

namespace ui
{

using drawing::paintBox;
using drawing::paintDot;
using drawing::paintLine;

// Brings the surface up to date for the given state and schedules the widget's repaint. Without
// force, a call with the state and caption already drawn returns early, so a change to a colour,
// the font, hover or focus needs force to become visible. The work runs in a fixed order: face
// fill, then the look with its caption, then the picture.
void chameleonButton::PaintButton(int state, bool force)
{
    // A checked button is held in the pressed state, whatever state the caller asked for. The
    // substitution comes before the comparison below, so repeated calls on a checked button count
    // as unchanged.
    if (m_checkBoxBehaviour && m_value) {
        state = 2;
    }
    if (!force && state == m_drawnState && m_caption == m_drawnCaption) {
        return;
    }
    // A control without area has nothing to paint (and its layout would divide by its size).
    if (m_height <= 0 || m_width <= 0 || !m_paintEnabled) {
        return;
    }
    // Recorded after the early returns, so a call dropped while painting is off does not pass for
    // drawn and the next unforced call still sees a difference. It must also precede paintLook,
    // because captionRelief reads m_drawnState as the state being painted.
    m_drawnState = state;
    m_drawnCaption = m_caption;

    // The image is reallocated only when the size changes. A new QImage holds uninitialised
    // pixels, which the full face fill below overwrites.
    if (m_surface.size() != QSize(m_width, m_height)) {
        m_surface = QImage(m_width, m_height, QImage::Format_RGB32);
    }
    // In colour scheme 2 hovering changes the face. BackOver stands in for BackColor while the
    // palette is derived and the look painted, then both are put back; without the restore,
    // BackColor() would report the hover colour.
    const bool swapHoverFace = m_pointerInside && m_colorScheme == 2;
    const ColorValue savedBack = m_backColor;
    if (swapHoverFace) {
        m_backColor = m_backOver;
        DerivePalette();
    }
    // Wipes the previous state. Several looks draw just a caption and edges and rely on this fill
    // as their background.
    paintBox(m_surface, 0, 0, m_width, m_height, m_colors.faceColor, false);
    paintLook(state);
    if (swapHoverFace) {
        m_backColor = savedBack;
        DerivePalette();
    }
    update();
}

// Disabled is tested first, so it wins over pressed and over a checked Value. The picture codes
// differ from the button states: PaintImage takes 0 for normal, 1 for pressed and 2 for disabled,
// so button state 2 becomes picture state 1.
void chameleonButton::paintLook(int state)
{
    if (!Enabled()) {
        paintDisabled();
        PaintImage(2);
    } else if (state == 2) {
        paintPressed();
        PaintImage(1);
    } else {
        paintNormal();
        PaintImage(0);
    }
}

// ---- Primitives ------------------------------------------------------------------------------

void chameleonButton::PaintBevel(ColorValue c1, ColorValue c2, ColorValue c3, ColorValue c4, int inset, bool outerOnly)
{
    // The inset is zero or negative: -1 moves each edge one pixel inwards. On a 100 by 30 button
    // it gives e = 1, x = 98, y = 28, leaving the outermost ring free for a frame. A positive
    // value would push the right and bottom edges off the surface.
    const int x = m_width - 1 + inset;
    const int y = m_height - 1 + inset;
    const int e = std::abs(inset);
    paintLine(m_surface, e, y, e, e, c1);
    paintLine(m_surface, e, e, x, e, c1);
    paintLine(m_surface, x, e, x, y, c2);
    paintLine(m_surface, x, y, e - 1, y, c2);
    if (outerOnly) {
        return;
    }
    paintLine(m_surface, e + 1, y - 1, e + 1, e + 1, c3);
    paintLine(m_surface, e + 1, e + 1, x - 1, e + 1, c3);
    paintLine(m_surface, x - 1, e + 1, x - 1, y - 1, c4);
    paintLine(m_surface, x - 1, y - 1, e, y - 1, c4);
}

void chameleonButton::PaintOval(int x, int y, int w, int h, ColorValue border, ColorValue fill)
{
    QPainter p(&m_surface);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(toQColor(border), 2));
    p.setBrush(toQColor(fill));
    // The two-pixel pen is centred on the outline and reaches one pixel to each side, so the
    // ellipse is shrunk by one pixel all round to keep the border inside the box.
    p.drawEllipse(QRect(x + 1, y + 1, w - 2, h - 2));
}

// Needs both the ShowFocusRect setting and real keyboard focus; being the default button is not
// enough. Looks call it after their caption and fills, which would otherwise paint over the frame.
void chameleonButton::PaintFocusCue()
{
    if (m_showFocusRect && m_hasFocus) {
        m_lastTextColour = m_colors.textColor;
        drawing::invertDottedFrame(m_surface, m_focusRect.left, m_focusRect.top, m_focusRect.right, m_focusRect.bottom);
    }
}

// Paints one full-width line per row, shifting the colour further from its start with each row, up
// to k in total. blueScaled selects nudgeB instead of nudge.
void chameleonButton::gradientRows(ColorValue from, int k, bool blueScaled, bool downward)
{
    // With height 50 and k = 25 the step is 0.5: row 1 gives 0.5, which rounds to even as 0, row 2
    // gives -1, row 3 gives -2 and row 50 gives -25. The division needs a height above zero, which
    // PaintButton checks.
    const float step = float(double(k) / double(m_height));
    for (int i = 1; i <= m_height; ++i) {
        const int n = -int(std::nearbyint(step * float(i)));
        const ColorValue c = blueScaled ? nudgeB(from, n) : nudge(from, n);
        // Downward starts at row 1, so row 0 keeps the face fill until the look's outline covers
        // it. Upward starts at the bottom row, m_height - 1, and ends at row 0, which gets the
        // full shift.
        const int y = downward ? i : m_height - i;
        paintLine(m_surface, 0, y, m_width, y, c);
    }
}

// Dots the pixel diagonally inside each corner, which makes a square outline look slightly
// rounded.
void chameleonButton::innerCornerDots(ColorValue colour)
{
    for (const QPoint &pt :
         {QPoint(1, 1), QPoint(1, m_height - 2), QPoint(m_width - 2, 1), QPoint(m_width - 2, m_height - 2)}) {
        paintDot(m_surface, pt.x(), pt.y(), colour);
    }
}

// Has to follow the gradient, whose lines run the full width and would overwrite the side edges.
void chameleonButton::look3Outline()
{
    paintBox(m_surface, 0, 0, m_width, m_height, rgbValue(0, 60, 115), true);
    innerCornerDots(rgbValue(16, 77, 123));
}

// Marks focus in look 5 in place of the dotted frame. It surrounds the caption with two spare
// pixels at each side and one above and below: a 40 by 13 caption at (30, 8) gets a 44 by 15 box
// at (28, 7).
void chameleonButton::look5CaptionFrame()
{
    paintBox(m_surface,
             m_captionRect.left - 2,
             m_captionRect.top - 1,
             m_captionWidth + 4,
             m_captionHeight + 2,
             rgbValue(153, 153, 204),
             true);
}

void chameleonButton::look14Outline()
{
    paintBox(m_surface, 0, 0, m_width, m_height, nudge(m_colors.shadowColor, -50), true);
    paintBox(m_surface, 1, 1, m_width - 2, m_height - 2, nudge(m_colors.faceColor, -9), true);
    // Highlight strips two pixels thick, just inside the two rings above. On a 100 by 30 button
    // the top strip fills rows 2 and 3, and the left strip runs from row 4 to row 27, stopping
    // where the inner ring begins at row 28.
    paintBox(m_surface, 2, 2, m_width - 4, 2, m_colors.highlightColor, false);
    paintBox(m_surface, 2, 4, 2, m_height - 6, m_colors.highlightColor, false);
}

void chameleonButton::paintBackdrop()
{
    // Without a captured backdrop the face fill from PaintButton stays visible.
    if (!m_backdrop.isNull()) {
        QPainter(&m_surface).drawImage(0, 0, m_backdrop);
    }
}

// ---- Looks -----------------------------------------------------------------------------------

void chameleonButton::paintNormal()
{
    const ButtonPalette &c = m_colors;
    const int W = m_width;
    const int H = m_height;
    switch (m_buttonType) {
    case 1:
        hoverCaption();
        PaintBevel(c.highlightColor, c.shadowColor, c.highlightColor, c.shadowColor, -1, false);
        paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        PaintFocusCue();
        break;
    case 2:
        hoverCaption();
        // For the window's default button the bevel moves in by one pixel, so that the dark frame
        // drawn last has the outermost ring to itself.
        if (hostDefault()) {
            PaintBevel(c.highlightColor, c.darkShadowColor, c.lightColor, c.shadowColor, -1, false);
            PaintFocusCue();
            paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        } else {
            PaintBevel(c.highlightColor, c.darkShadowColor, c.lightColor, c.shadowColor, 0, false);
        }
        break;
    case 3: {
        const ColorValue t = c.tintedFaceColor;
        gradientRows(t, 25, true, true);
        hoverCaption();
        look3Outline();
        // Draws the coloured inner border for hover or focus: a is the whole ring, then b replaces
        // the bottom line, d the top, e the line below the top, f the inner left and g the inner
        // right. The lines come after the ring because they overlap it.
        const auto edgeSet = [&](ColorValue a, ColorValue b, ColorValue d, ColorValue e, ColorValue f, ColorValue g) {
            paintBox(m_surface, 1, 2, W - 2, H - 4, a, true);
            paintLine(m_surface, 2, H - 2, W - 2, H - 2, b);
            paintLine(m_surface, 2, 1, W - 2, 1, d);
            paintLine(m_surface, 1, 2, W - 1, 2, e);
            paintLine(m_surface, 2, 3, 2, H - 3, f);
            paintLine(m_surface, W - 3, 3, W - 3, H - 3, g);
        };
        // Hover takes precedence over focus. The focus colours also appear on a default button
        // without focus, and they are this look's focus mark, since it never calls PaintFocusCue.
        if (m_pointerInside) {
            edgeSet(rgbValue(255, 178, 49),
                    rgbValue(231, 150, 0),
                    rgbValue(255, 243, 206),
                    rgbValue(255, 219, 140),
                    rgbValue(255, 203, 107),
                    rgbValue(255, 203, 107));
        } else if (m_showFocusRect && (m_hasFocus || m_isDefault)) {
            edgeSet(rgbValue(140, 174, 231),
                    rgbValue(107, 130, 239),
                    rgbValue(206, 231, 255),
                    rgbValue(189, 215, 247),
                    rgbValue(181, 209, 240),
                    rgbValue(181, 209, 240));
        } else {
            // The plain edge is shaded from the face tint: strongest at the bottom and right,
            // lighter than the tint along the top, and slightly darker down the left.
            paintLine(m_surface, 2, H - 2, W - 2, H - 2, nudgeB(t, -48));
            paintLine(m_surface, 1, H - 3, W - 2, H - 3, nudgeB(t, -32));
            paintLine(m_surface, W - 2, 2, W - 2, H - 2, nudgeB(t, -36));
            paintLine(m_surface, W - 3, 3, W - 3, H - 3, nudgeB(t, -24));
            paintLine(m_surface, 2, 1, W - 2, 1, nudgeB(t, 16));
            paintLine(m_surface, 1, 2, W - 2, 2, nudgeB(t, 10));
            paintLine(m_surface, 1, 2, 1, H - 2, nudgeB(t, -5));
            paintLine(m_surface, 2, 3, 2, H - 3, nudgeB(t, -10));
        }
        break;
    }
    case 4:
        paintBox(m_surface, 1, 1, W - 2, H - 2, c.lightColor, false);
        hoverCaption();
        paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        innerCornerDots(c.darkShadowColor);
        paintLine(m_surface, 1, 2, 2, 0, c.faceColor);
        paintLine(m_surface, 3, 2, W - 3, 2, c.highlightColor);
        paintLine(m_surface, 2, 2, 2, H - 3, c.highlightColor);
        paintDot(m_surface, 3, 3, c.highlightColor);
        paintLine(m_surface, W - 3, 1, W - 3, H - 3, c.faceColor);
        paintLine(m_surface, 1, H - 3, W - 3, H - 3, c.faceColor);
        paintDot(m_surface, W - 4, H - 4, c.faceColor);
        paintLine(m_surface, W - 2, 2, W - 2, H - 2, c.shadowColor);
        paintLine(m_surface, 2, H - 2, W - 2, H - 2, c.shadowColor);
        paintDot(m_surface, W - 3, H - 3, c.shadowColor);
        break;
    case 5:
        paintBox(m_surface, 1, 1, W - 1, H - 1, nudge(c.faceColor, 12), false);
        hoverCaption();
        // The two outlines are offset by one pixel to look etched. At width 100 the highlight has
        // its sides in columns 1 and 99 and the dark one in columns 0 and 98; the dark one is
        // drawn second and wins where they cross.
        paintBox(m_surface, 1, 1, W - 1, H - 1, c.highlightColor, true);
        paintBox(m_surface, 0, 0, W - 1, H - 1, nudge(c.shadowColor, -26), true);
        paintDot(m_surface, 1, H - 2, nudge(c.shadowColor, 26));
        paintDot(m_surface, W - 2, 1, nudge(c.shadowColor, 26));
        if (m_hasFocus && m_showFocusRect) {
            look5CaptionFrame();
        }
        break;
    case 6: {
        const ColorValue l = nudge(c.lightColor, 8);
        hoverCaption();
        PaintBevel(l, c.shadowColor, l, c.shadowColor, 0, false);
        PaintFocusCue();
        break;
    }
    case 7:
    case 8:
    case 12:
        hoverCaption();
        // Look 7 has its thin bevel at all times, look 8 only under the pointer, and look 12 shows
        // a full two-ring bevel under the pointer.
        if (m_buttonType == 7 || (m_buttonType == 8 && m_pointerInside)) {
            PaintBevel(c.highlightColor, c.shadowColor, 0, 0, 0, true);
        } else if (m_buttonType == 12 && m_pointerInside) {
            PaintBevel(c.highlightColor, c.darkShadowColor, c.lightColor, c.shadowColor, 0, false);
        }
        PaintFocusCue();
        break;
    case 9:
        if (m_pointerInside) {
            paintBox(m_surface, 1, 1, W, H, c.hotFillColor, false);
        }
        hoverCaption();
        if (m_pointerInside) {
            paintBox(m_surface, 0, 0, W, H, c.hotBorderColor, true);
        }
        PaintFocusCue();
        break;
    case 11:
        paintBackdrop();
        hoverCaption();
        PaintFocusCue();
        break;
    case 13:
        // At rest the border has the colour of the fill, so the outline shows only on hover. The
        // oval goes first because its fill would cover the caption.
        PaintOval(0, 0, W, H, m_pointerInside ? c.shadowColor : c.faceColor, c.faceColor);
        hoverCaption();
        break;
    case 14:
        if (m_pointerInside) {
            paintBox(m_surface, 0, 0, W, H, c.lightColor, false);
        } else {
            gradientRows(c.highlightColor, 58, false, true);
        }
        // drawCaptionText reads this flag; it is cleared straight after the caption so that later
        // text is not made bold by it.
        m_boldCaption = m_isDefault;
        hoverCaption();
        m_boldCaption = false;
        look14Outline();
        PaintFocusCue();
        break;
    default:
        break;
    }
}

// Paints the pressed form, also used for a checked button. Most bevels are those of paintNormal
// with light and dark exchanged, and most captions use style 2, which moves the text to the
// pressed rectangle.
void chameleonButton::paintPressed()
{
    const ButtonPalette &c = m_colors;
    const int W = m_width;
    const int H = m_height;
    switch (m_buttonType) {
    case 1:
        PaintCaption(2);
        PaintBevel(c.shadowColor, c.highlightColor, c.shadowColor, c.highlightColor, -1, false);
        paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        PaintFocusCue();
        break;
    case 2:
        PaintCaption(2);
        if (hostDefault()) {
            paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
            paintBox(m_surface, 1, 1, W - 2, H - 2, c.shadowColor, true);
            PaintFocusCue();
        } else {
            PaintBevel(c.darkShadowColor, c.highlightColor, c.shadowColor, c.lightColor, 0, false);
        }
        break;
    case 3: {
        const ColorValue b = nudgeB(c.tintedFaceColor, -32);
        // Runs upward from the bottom, so the strongest shift lies at the top, the reverse of the
        // resting gradient.
        gradientRows(b, 25, true, false);
        PaintCaption(2);
        look3Outline();
        paintLine(m_surface, 2, H - 2, W - 2, H - 2, nudgeB(b, 16));
        paintLine(m_surface, 1, H - 3, W - 2, H - 3, nudgeB(b, 10));
        paintLine(m_surface, W - 2, 2, W - 2, H - 2, nudgeB(b, 5));
        paintLine(m_surface, W - 3, 3, W - 3, H - 3, c.tintedFaceColor);
        paintLine(m_surface, 2, 1, W - 2, 1, nudgeB(b, -32));
        paintLine(m_surface, 1, 2, W - 2, 2, nudgeB(b, -24));
        paintLine(m_surface, 1, 2, 1, H - 2, nudgeB(b, -32));
        paintLine(m_surface, 2, 2, 2, H - 2, nudgeB(b, -22));
        break;
    }
    case 4: {
        const ColorValue d = nudge(c.shadowColor, -16);
        const ColorValue m = nudge(c.shadowColor, -32);
        const ColorValue k = nudge(c.shadowColor, -64);
        paintBox(m_surface, 1, 1, W - 2, H - 2, d, false);
        // captionRelief takes its base colour for look 4 from tintedFaceColor, so the tint is set
        // to the pressed fill while the caption is drawn; otherwise the relief would be shaded for
        // the resting face.
        m_colors.tintedFaceColor = d;
        PaintCaption(2);
        // The tint is recomputed here, not saved and put back, so a change to how tintedFaceColor
        // is derived has to be repeated in this line.
        m_colors.tintedFaceColor = nudge(c.faceColor, 48);
        paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        paintBox(m_surface, 1, 1, W - 2, H - 2, k, true);
        paintBox(m_surface, 2, 2, W - 4, H - 4, m, true);
        paintDot(m_surface, 2, 2, k);
        paintDot(m_surface, 3, 3, m);
        innerCornerDots(c.darkShadowColor);
        paintLine(m_surface, W - 3, 1, W - 3, H - 3, c.shadowColor);
        paintLine(m_surface, 1, H - 3, W - 2, H - 3, c.shadowColor);
        paintDot(m_surface, W - 4, H - 4, c.shadowColor);
        paintLine(m_surface, W - 2, 3, W - 2, H - 2, d);
        paintLine(m_surface, 3, H - 2, W - 2, H - 2, d);
        paintLine(m_surface, W - 2, H - 3, W - 4, H - 1, m);
        paintDot(m_surface, 2, H - 2, m);
        paintDot(m_surface, W - 2, 2, m);
        break;
    }
    case 5:
        paintBox(m_surface, 1, 1, W - 2, H - 2, nudge(c.shadowColor, 16), false);
        paintBox(m_surface, 0, 0, W - 1, H - 1, nudge(c.shadowColor, -26), true);
        paintLine(m_surface, W - 1, 1, W - 1, H, c.highlightColor);
        paintLine(m_surface, 1, H - 1, W - 1, H - 1, c.highlightColor);
        // The pressed caption of this look stays in place and records no style.
        drawCaptionText(m_captionRect, c.textHoverColor);
        if (m_hasFocus && m_showFocusRect) {
            look5CaptionFrame();
        }
        break;
    case 6: {
        const ColorValue l = nudge(c.lightColor, 8);
        PaintCaption(2);
        PaintBevel(c.shadowColor, l, c.shadowColor, l, 0, false);
        PaintFocusCue();
        break;
    }
    case 7:
    case 8:
    case 12:
        PaintCaption(2);
        if (m_buttonType == 12) {
            PaintBevel(c.darkShadowColor, c.highlightColor, c.shadowColor, c.lightColor, 0, false);
        } else {
            PaintBevel(c.shadowColor, c.highlightColor, 0, 0, 0, true);
        }
        PaintFocusCue();
        break;
    case 9:
        // A checked button without the pointer over it gets no fill and shows its state by the
        // border alone.
        if (m_pointerInside) {
            const ColorValue fill =
                m_colorScheme == 2 ? nudge(c.hotFillColor, -32) : TintTowardWhite(c.hotBorderColor, 128);
            paintBox(m_surface, 0, 0, W, H, fill, false);
        }
        PaintCaption(2);
        paintBox(m_surface, 0, 0, W, H, c.hotBorderColor, true);
        PaintFocusCue();
        break;
    case 11:
        paintBackdrop();
        PaintCaption(7);
        PaintFocusCue();
        break;
    case 13:
        PaintOval(0, 0, W, H, c.darkShadowColor, nudge(c.faceColor, -32));
        PaintCaption(2);
        break;
    case 14:
        paintBox(m_surface, 1, 1, W, H, nudge(c.faceColor, -9), false);
        paintBox(m_surface, 0, 0, W, H, nudge(c.shadowColor, -48), true);
        paintLine(m_surface, 2, H - 2, W - 2, H - 2, c.highlightColor);
        paintLine(m_surface, W - 2, 2, W - 2, H - 1, c.highlightColor);
        PaintCaption(7);
        PaintFocusCue();
        break;
    default:
        break;
    }
}

// Paints the disabled form. No look shows a focus mark here, and hover edges are absent: looks 8
// and 12 keep just the engraved caption, and look 13 loses its oval.
void chameleonButton::paintDisabled()
{
    const ButtonPalette &c = m_colors;
    const int W = m_width;
    const int H = m_height;
    switch (m_buttonType) {
    case 1:
        PaintCaption(3);
        PaintBevel(c.highlightColor, c.shadowColor, c.highlightColor, c.shadowColor, -1, false);
        paintBox(m_surface, 0, 0, W, H, c.darkShadowColor, true);
        break;
    case 2:
        PaintCaption(3);
        PaintBevel(c.highlightColor, c.darkShadowColor, c.lightColor, c.shadowColor, 0, false);
        break;
    case 3: {
        const ColorValue t = c.tintedFaceColor;
        paintBox(m_surface, 0, 0, W, H, nudgeB(t, -24), false);
        PaintCaption(5);
        paintBox(m_surface, 0, 0, W, H, nudgeB(t, -84), true);
        innerCornerDots(nudgeB(t, -72));
        break;
    }
    case 4: {
        // As the normal look, with the engraved caption.
        m_disabledCaption = true;
        // paintNormal asks for caption style 0 or 1, and PaintCaption turns either into 3 while
        // the flag is set.
        paintNormal();
        m_disabledCaption = false;
        break;
    }
    case 5:
        PaintCaption(4);
        paintBox(m_surface, 0, 0, W, H, c.shadowColor, true);
        break;
    case 6: {
        const ColorValue l = nudge(c.lightColor, 8);
        PaintCaption(4);
        PaintBevel(l, c.shadowColor, l, c.shadowColor, 0, false);
        break;
    }
    case 7:
    case 8:
    case 12:
        PaintCaption(3);
        if (m_buttonType == 7) {
            PaintBevel(c.highlightColor, c.shadowColor, 0, 0, 0, true);
        }
        break;
    case 9:
        PaintCaption(6);
        break;
    case 11:
        paintBackdrop();
        PaintCaption(6);
        break;
    case 13:
        PaintCaption(3);
        break;
    case 14:
        gradientRows(c.highlightColor, 58, false, true);
        look14Outline();
        PaintCaption(6);
        break;
    default:
        break;
    }
}

// ---- Caption ---------------------------------------------------------------------------------

void chameleonButton::drawCaptionText(const Edges &r, ColorValue colour)
{
    m_lastTextColour = colour;
    if (m_caption.isEmpty()) {
        return;
    }
    QPainter p(&m_surface);
    QFont f = font();
    if (m_boldCaption) {
        f.setBold(true);
    }
    p.setFont(f);
    p.setPen(toQColor(colour));
    p.drawText(r.toRect(),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic | Qt::TextDontClip,
               m_caption);
}

// Draws shifted copies that the caption must then cover, so it has to run first. Effect 1 is
// raised, 2 sunken, and 3 or more a single shadow at the lower right. For a caption at (10, 5),
// effect 1 puts a -40 copy at (11, 6) and a +40 copy at (9, 4); effect 2 swaps the two amounts.
void chameleonButton::captionRelief(const Edges &r)
{
    if (m_specialEffect <= 0) {
        return;
    }
    // The copies are shades of the background behind the text, so the base follows the look: the
    // tint for looks 3, 4 and 14, the hot fill for a hovered look 9 outside scheme 2, and the face
    // colour otherwise.
    ColorValue base = m_colors.faceColor;
    if (m_buttonType == 3 || m_buttonType == 4 || m_buttonType == 14) {
        base = m_colors.tintedFaceColor;
    } else if (m_buttonType == 9 && m_drawnState == 0 && m_pointerInside && m_colorScheme != 2) {
        base = m_colors.hotFillColor;
    }
    const bool sunken = m_specialEffect == 2;
    drawCaptionText(r.moved(1, 1), nudge(base, sunken ? 40 : -40));
    if (m_specialEffect < 3) {
        drawCaptionText(r.moved(-1, -1), nudge(base, sunken ? -40 : 40));
    }
}

void chameleonButton::PaintCaption(int style)
{
    if (m_disabledCaption && (style == 0 || style == 1)) {
        style = 3;
    }
    // Stored after the substitution above, so when PaintImage repaints the caption over a picture,
    // a disabled look 4 keeps its engraved text.
    m_captionStyle = style;
    const ButtonPalette &c = m_colors;
    switch (style) {
    case 0:
        captionRelief(m_captionRect);
        drawCaptionText(m_captionRect, c.textColor);
        break;
    case 1:
        captionRelief(m_captionRect);
        drawCaptionText(m_captionRect, c.textHoverColor);
        break;
    case 2:
        captionRelief(m_captionPressedRect);
        drawCaptionText(m_captionPressedRect, m_buttonType == 4 ? c.lightColor : c.textHoverColor);
        break;
    case 3:
        // Engraving: the light copy in the pressed rectangle goes first, and the dark text in the
        // normal place covers all but its rim. Styles 6 and 7 work the same way with other
        // colours.
        drawCaptionText(m_captionPressedRect, c.highlightColor);
        drawCaptionText(m_captionRect, c.shadowColor);
        break;
    case 4:
        drawCaptionText(m_captionRect, c.shadowColor);
        break;
    case 5:
        drawCaptionText(m_captionRect, nudgeB(c.tintedFaceColor, -104));
        break;
    case 6:
        drawCaptionText(m_captionPressedRect, c.highlightColor);
        drawCaptionText(m_captionRect, c.faceColor);
        break;
    case 7:
        drawCaptionText(m_captionPressedRect, nudge(c.shadowColor, -50));
        drawCaptionText(m_captionRect, c.highlightColor);
        break;
    default:
        drawCaptionText(m_captionRect, m_lastTextColour);
        break;
    }
}

// ---- Picture ---------------------------------------------------------------------------------

void chameleonButton::blend(int x, int y, const QImage &picture, int brush, bool threshold, bool grey, bool blendIn)
{
    drawing::BlendOptions o;
    o.useMaskColor = m_useMaskColor;
    o.transparent = m_colors.maskRgb;
    o.brush = brush;
    o.threshold = threshold;
    o.grey = grey;
    o.blend = blendIn;
    drawing::BlendImage(m_surface, x, y, m_imageWidth, m_imageHeight, picture, o);
}

// Counterpart of captionRelief for the picture, with the same effect numbers. The offset must
// match where the caller then draws the picture: with the image at 10 and offset 1, the copies
// land at 12 and 10 and the picture at 11.
void chameleonButton::pictureRelief(int offset, const QImage &picture)
{
    if (m_specialEffect < 1) {
        return;
    }
    ColorValue base = m_colors.faceColor;
    if (m_buttonType == 3) {
        // An offset of -1 comes only from the hovered look 9, so it also serves as the sign that
        // the hot fill is the background.
        base = m_colors.tintedFaceColor;
    } else if (offset == -1 && m_colorScheme != 2) {
        base = m_colors.hotFillColor;
    }
    const bool sunken = m_specialEffect == 2;
    const int x = m_imageLeft + offset;
    const int y = m_imageTop + offset;
    blend(x + 1, y + 1, picture, int(nudge(base, sunken ? 40 : -40)), false, false, false);
    if (m_specialEffect <= 2) {
        blend(x - 1, y - 1, picture, int(nudge(base, sunken ? -40 : 40)), false, false, false);
    }
}

// Draws the picture for state 0 (normal or hover), 1 (pressed) or any other value (disabled).
// PictureNormal is required: without it PictureOver is not shown either.
void chameleonButton::PaintImage(int state)
{
    if (m_pictureNormal.isNull()) {
        return;
    }
    const int x = m_imageLeft;
    const int y = m_imageTop;
    const QImage &normal = m_pictureNormal;
    const bool hasOver = !m_pictureOver.isNull();
    const int look = m_buttonType;
    if (state == 0 && !m_pointerInside) {
        pictureRelief(0, normal);
        // The greyscale setting applies to the resting picture; hovering or pressing brings the
        // colours back.
        blend(x, y, normal, -1, false, m_useGreyscale, look == 9);
    } else if (state == 0 && look == 9) {
        // Look 9 lifts its picture on hover: a shadow copy one pixel down and right, the picture
        // one pixel up and left. PictureOver is not used in this look.
        pictureRelief(-1, normal);
        blend(x + 1, y + 1, normal, int(m_colors.shadowColor), false, false, false);
        blend(x - 1, y - 1, normal, -1, false, false, false);
    } else if (state == 0) {
        const QImage &shown = hasOver ? m_pictureOver : normal;
        pictureRelief(0, shown);
        blend(x, y, shown, -1, false, false, false);
    } else if (state == 1) {
        // A pressed picture moves one pixel down and right, as if pushed in, except in looks 5 and
        // 9, where it stays in place. PictureOver is preferred even if the pointer is elsewhere.
        if (hasOver && look != 9) {
            const int k = look == 5 ? 0 : 1;
            blend(x + k, y + k, m_pictureOver, -1, false, false, false);
        } else if (look != 5 && look != 9) {
            pictureRelief(1, normal);
            blend(x + 1, y + 1, normal, -1, false, false, false);
        } else {
            pictureRelief(0, normal);
            blend(x, y, normal, -1, false, false, false);
        }
    } else {
        // Look 3 shows a grey picture, looks 5, 6 and 9 a flat silhouette, and the others an
        // engraved one: a highlight copy shifted by one pixel with a shadow copy on top.
        if (look == 3) {
            blend(x + 1, y + 1, normal, -1, false, true, false);
        } else if (look == 5 || look == 6 || look == 9) {
            const ColorValue brush = look == 9 ? nudge(m_colors.shadowColor, 13) : m_colors.shadowColor;
            blend(x, y, normal, int(brush), true, false, false);
        } else {
            blend(x + 1, y + 1, normal, int(m_colors.highlightColor), true, false, false);
            blend(x, y, normal, int(m_colors.shadowColor), true, false, false);
        }
    }
    // Position 4 puts the picture behind the caption, but the look has already drawn its text, so
    // the caption is painted again on top in the style last recorded.
    if (m_picturePosition == 4) {
        PaintCaption(m_captionStyle);
    }
}

} // namespace ui
