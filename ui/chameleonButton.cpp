/*
 * Runs a push button that is painted into an off-screen surface, which paintEvent copies to the
 * screen. Setters store a value, redo what depends on it, such as palette, layout or window shape,
 * and report the change under its saved name. Layout uses the size cached by resizeHandling and
 * goes from image size to caption to image place. Mouse, Space and access key all lead to the
 * Click signal; m_pressedButton and m_pressedKey tie a press to its release, and m_pointerInside
 * holds the hover state between events.
 */
#include "ui/chameleonButton.h"

#include <cmath>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

#include "ui/ButtonDrawing.h"
#include "ui/PropertyBag.h"

namespace ui
{

using drawing::paintBox;
using drawing::paintDot;
using drawing::paintLine;

namespace
{

// Names under which the properties are saved, in the order they are written.
constexpr char kBType[] = "BTYPE";
constexpr char kTx[] = "TX";
constexpr char kEnab[] = "ENAB";
constexpr char kFont[] = "FONT";
constexpr char kColType[] = "COLTYPE";
constexpr char kFocusR[] = "FOCUSR";
constexpr char kBCol[] = "BCOL";
constexpr char kBColO[] = "BCOLO";
constexpr char kFCol[] = "FCOL";
constexpr char kFColO[] = "FCOLO";
constexpr char kMCol[] = "MCOL";
constexpr char kMPtr[] = "MPTR";
constexpr char kMIcon[] = "MICON";
constexpr char kPicN[] = "PICN";
constexpr char kPicH[] = "PICH";
constexpr char kUMCol[] = "UMCOL";
constexpr char kSoft[] = "SOFT";
constexpr char kPicPos[] = "PICPOS";
constexpr char kNGrey[] = "NGREY";
constexpr char kFx[] = "FX";
constexpr char kHand[] = "HAND";
constexpr char kCheck[] = "CHECK";
constexpr char kValue[] = "VALUE";

// State values handed to PaintButton: the pressed one while a button or Space is held down, the
// normal one otherwise.
constexpr int kStateNormal = 0;
constexpr int kStatePressed = 2;

// One bit per button, so that held buttons can be added up: left and right together give 3.
constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
constexpr int kMiddleButton = 4;

// Code for the single button that caused an event. Other buttons, such as a side button, give 0
// and therefore cannot pass the left-button test in clickHandling.
int buttonCode(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return kLeftButton;
    case Qt::RightButton:
        return kRightButton;
    case Qt::MiddleButton:
        return kMiddleButton;
    default:
        return 0;
    }
}

// Sum of the buttons held during a move, unlike buttonCode, which names only one.
int buttonsCode(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? kLeftButton : 0) | (b & Qt::RightButton ? kRightButton : 0)
           | (b & Qt::MiddleButton ? kMiddleButton : 0);
}

// Shift counts 1, Control 2 and Alt 4, so Control with Alt gives 6.
int shiftCode(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

// The host's standard pointer kinds (99 is the custom pointer, handled by the caller).
Qt::CursorShape pointerShape(int kind)
{
    // Kinds without a case of their own, 1 among them, end as the arrow. Kind 0 does not get this
    // far, because setMousePointer handles it by removing the cursor.
    switch (kind) {
    case 2:
        return Qt::CrossCursor;
    case 3:
        return Qt::IBeamCursor;
    case 5:
    case 15:
        return Qt::SizeAllCursor;
    case 6:
        return Qt::SizeBDiagCursor;
    case 7:
        return Qt::SizeVerCursor;
    case 8:
        return Qt::SizeFDiagCursor;
    case 9:
        return Qt::SizeHorCursor;
    case 10:
        return Qt::UpArrowCursor;
    case 11:
        return Qt::WaitCursor;
    case 12:
        return Qt::ForbiddenCursor;
    case 13:
        return Qt::BusyCursor;
    case 14:
        return Qt::WhatsThisCursor;
    default:
        return Qt::ArrowCursor;
    }
}

} // namespace

chameleonButton::chameleonButton(QWidget *parent)
    : QWidget(parent)
{
    // Lets the button take the focus by Tab as well as by a click, which the Space and arrow keys
    // depend on.
    setFocusPolicy(Qt::StrongFocus);
    // Moves without a button arrive too: a pointer back inside after a drag shows the hover look.
    setMouseTracking(true);
    InitProperties(QString());
}

chameleonButton::~chameleonButton()
{
    m_paintEnabled = false;
}

// Sets the starting values straight into the fields, so no setter reports them as changes. Button
// type and colour scheme come before DerivePalette because they are inputs to it, and the four
// colours come after it because they are taken from its result.
void chameleonButton::InitProperties(const QString &displayName)
{
    setEnabled(true);
    m_showFocusRect = true;
    m_useMaskColor = true;
    m_caption = displayName;
    m_buttonType = 2;
    m_colorScheme = 1;
    DerivePalette();
    m_backColor = m_colors.faceColor;
    m_backOver = m_colors.faceColor;
    m_foreColor = m_colors.textColor;
    m_foreOver = m_colors.textColor;
    m_maskColor = rgbValue(192, 192, 192);
    UpdateMnemonic();
    LayoutCaption();
}

// Fills most fields directly, which avoids a repaint and a signal for each one; the derived state
// is rebuilt once at the end. The font, pointer and enabled state go through their setters,
// because Qt itself has to know them.
void chameleonButton::ReadProperties(const PropertyBag &bag)
{
    const QPalette &sys = QApplication::palette();
    m_buttonType = bag.read(QLatin1String(kBType), 2).toInt();
    m_caption = bag.read(QLatin1String(kTx), QString()).toString();
    // Only read here and applied after the other fields, so the repaint that a change of the
    // enabled state causes already finds the loaded values.
    const bool enabled = bag.read(QLatin1String(kEnab), true).toBool();
    setFont(bag.read(QLatin1String(kFont), font()).value<QFont>());
    m_colorScheme = bag.read(QLatin1String(kColType), 1).toInt();
    m_showFocusRect = bag.read(QLatin1String(kFocusR), true).toBool();
    m_backColor = bag.read(QLatin1String(kBCol), ResolveColor(SystemColor::ButtonFace, sys)).toUInt();
    // Falls back to the normal colour just read, so a bag without a hover colour shows no colour
    // change under the pointer. The same holds for the text colours, and both pairs depend on this
    // reading order.
    m_backOver = bag.read(QLatin1String(kBColO), m_backColor).toUInt();
    m_foreColor = bag.read(QLatin1String(kFCol), ResolveColor(SystemColor::ButtonText, sys)).toUInt();
    m_foreOver = bag.read(QLatin1String(kFColO), m_foreColor).toUInt();
    m_maskColor = bag.read(QLatin1String(kMCol), rgbValue(192, 192, 192)).toUInt();
    m_mousePointer = bag.read(QLatin1String(kMPtr), 0).toInt();
    m_mouseIcon = bag.read(QLatin1String(kMIcon), QPixmap()).value<QPixmap>();
    m_pictureNormal = bag.read(QLatin1String(kPicN), QImage()).value<QImage>();
    m_pictureOver = bag.read(QLatin1String(kPicH), QImage()).value<QImage>();
    m_useMaskColor = bag.read(QLatin1String(kUMCol), true).toBool();
    m_softBevel = bag.read(QLatin1String(kSoft), false).toBool();
    m_picturePosition = bag.read(QLatin1String(kPicPos), 0).toInt();
    m_useGreyscale = bag.read(QLatin1String(kNGrey), false).toBool();
    m_specialEffect = bag.read(QLatin1String(kFx), 0).toInt();
    // The pointer kind and custom pointer just read stay as they are unless the hand is on.
    m_handPointer = false;
    // Needs m_mouseIcon to be loaded already, since kind 99 builds its cursor from it.
    setMousePointer(m_mousePointer);
    // Called only when the hand is on: with false, setHandPointer would drop the loaded icon and
    // set the pointer kind to 1.
    if (bag.read(QLatin1String(kHand), false).toBool()) {
        setHandPointer(true);
    }
    m_checkBoxBehaviour = bag.read(QLatin1String(kCheck), false).toBool();
    m_value = bag.read(QLatin1String(kValue), false).toBool();

    setEnabled(enabled);
    DerivePalette();
    // Goes before LayoutCaption, which reserves room for the picture by the size measured here.
    MeasureImage();
    LayoutCaption();
    UpdateMnemonic();
}

void chameleonButton::WriteProperties(PropertyBag &bag) const
{
    bag.write(QLatin1String(kBType), m_buttonType);
    bag.write(QLatin1String(kTx), m_caption);
    bag.write(QLatin1String(kEnab), Enabled());
    bag.write(QLatin1String(kFont), font());
    bag.write(QLatin1String(kColType), m_colorScheme);
    bag.write(QLatin1String(kFocusR), m_showFocusRect);
    bag.write(QLatin1String(kBCol), m_backColor);
    bag.write(QLatin1String(kBColO), m_backOver);
    bag.write(QLatin1String(kFCol), m_foreColor);
    bag.write(QLatin1String(kFColO), m_foreOver);
    bag.write(QLatin1String(kMCol), m_maskColor);
    // Stored in the 16-bit range; the kinds handled here, 0 to 15 and 99, fit easily.
    bag.write(QLatin1String(kMPtr), qint16(m_mousePointer));
    bag.write(QLatin1String(kMIcon), m_mouseIcon);
    bag.write(QLatin1String(kPicN), m_pictureNormal);
    bag.write(QLatin1String(kPicH), m_pictureOver);
    bag.write(QLatin1String(kUMCol), m_useMaskColor);
    bag.write(QLatin1String(kSoft), m_softBevel);
    bag.write(QLatin1String(kPicPos), m_picturePosition);
    bag.write(QLatin1String(kNGrey), m_useGreyscale);
    bag.write(QLatin1String(kFx), m_specialEffect);
    bag.write(QLatin1String(kHand), m_handPointer);
    bag.write(QLatin1String(kCheck), m_checkBoxBehaviour);
    bag.write(QLatin1String(kValue), m_value);
}

// ---- Properties ------------------------------------------------------------------------------

void chameleonButton::changed(const char *name)
{
    // The name is the one used in the property bag, so a listener can read the matching entry by
    // it.
    emit PropertyChanged(QLatin1String(name));
}

// The type is stored first because the backdrop, focus rectangle and window shape below all depend
// on it.
void chameleonButton::setButtonType(int type)
{
    m_buttonType = type;
    // In design mode type 5 switches the font to bold; at run time the font is left alone.
    if (type == 5 && m_designMode) {
        setFontBold(true);
    }
    // Before the control is shown there is no need to capture, as showEvent does it for type 11.
    if (type == 11 && m_paintEnabled) {
        CaptureBackdrop();
    }
    resizeHandling();
    changed(kBType);
}

void chameleonButton::setCaption(const QString &caption)
{
    m_caption = caption;
    // A new caption can bring another access key, so the old one is released and the new one
    // grabbed.
    UpdateMnemonic();
    LayoutCaption();
    PaintButton(kStateNormal, true);
    changed(kTx);
}

// Changes one trait of a copy and hands it to setFont. Layout, repaint and the change signal
// follow from the FontChange event, which is why this and the other font setters do none of that
// themselves.
void chameleonButton::setFontBold(bool on)
{
    QFont f = font();
    f.setBold(on);
    setFont(f);
}

void chameleonButton::setFontItalic(bool on)
{
    QFont f = font();
    f.setItalic(on);
    setFont(f);
}

void chameleonButton::setFontUnderline(bool on)
{
    QFont f = font();
    f.setUnderline(on);
    setFont(f);
}

// Rounds to whole points; in the default rounding mode halves go to the even number, so 8.5 gives
// 8 and 9.5 gives 10. A font sized in pixels has no point size and gives -1.
int chameleonButton::FontSize() const
{
    return int(std::nearbyint(font().pointSizeF()));
}

void chameleonButton::setFontSize(int points)
{
    QFont f = font();
    f.setPointSize(points);
    setFont(f);
}

void chameleonButton::setFontName(const QString &family)
{
    QFont f = font();
    f.setFamily(family);
    setFont(f);
}

void chameleonButton::setBackColor(ColorValue colour)
{
    m_backColor = colour;
    // While designing, the hover colour follows the normal one; at run time each keeps its own
    // value. setForeColor treats the text colours the same way.
    if (m_designMode) {
        m_backOver = colour;
    }
    DerivePalette();
    redrawLast();
    changed(kBCol);
}

void chameleonButton::setBackOver(ColorValue colour)
{
    m_backOver = colour;
    DerivePalette();
    redrawLast();
    changed(kBColO);
}

void chameleonButton::setForeColor(ColorValue colour)
{
    m_foreColor = colour;
    if (m_designMode) {
        m_foreOver = colour;
    }
    DerivePalette();
    redrawLast();
    changed(kFCol);
}

void chameleonButton::setForeOver(ColorValue colour)
{
    m_foreOver = colour;
    DerivePalette();
    redrawLast();
    changed(kFColO);
}

void chameleonButton::setMaskColor(ColorValue colour)
{
    m_maskColor = colour;
    DerivePalette();
    redrawLast();
    changed(kMCol);
}

void chameleonButton::setColorScheme(int scheme)
{
    m_colorScheme = scheme;
    DerivePalette();
    PaintButton(kStateNormal, true);
    changed(kColType);
}

void chameleonButton::setShowFocusRect(bool on)
{
    m_showFocusRect = on;
    redrawLast();
    changed(kFocusR);
}

// Kind 0 removes the cursor, so the parent's shows through. Kind 99 takes the custom icon first,
// then the hand; with neither, the present cursor stays.
void chameleonButton::setMousePointer(int kind)
{
    m_mousePointer = kind;
    if (kind == 0) {
        unsetCursor();
    } else if (kind == 99) {
        if (!m_mouseIcon.isNull()) {
            setCursor(QCursor(m_mouseIcon));
        } else if (m_handPointer) {
            setCursor(Qt::PointingHandCursor);
        }
    } else {
        setCursor(pointerShape(kind));
    }
    changed(kMPtr);
}

void chameleonButton::setMouseIcon(const QPixmap &icon)
{
    m_mouseIcon = icon;
    // The icon is kept under other pointer kinds too, and is used once the kind becomes 99.
    if (m_mousePointer == 99 && !icon.isNull()) {
        setCursor(QCursor(icon));
    }
    changed(kMIcon);
}

// Both directions discard the custom icon. Turning the hand on sets kind 99, so that a later
// setMousePointer(99) finds the hand again; turning it off sets kind 1, the arrow. The fields are
// set here directly, so only the hand property is reported.
void chameleonButton::setHandPointer(bool on)
{
    m_handPointer = on;
    m_mouseIcon = QPixmap();
    if (on) {
        m_mousePointer = 99;
        setCursor(Qt::PointingHandCursor);
    } else {
        m_mousePointer = 1;
        setCursor(Qt::ArrowCursor);
    }
    changed(kHand);
}

void chameleonButton::setSoftBevel(bool on)
{
    m_softBevel = on;
    DerivePalette();
    redrawLast();
    changed(kSoft);
}

void chameleonButton::setPictureNormal(const QImage &picture)
{
    m_pictureNormal = picture;
    // The order matters: the measured size feeds the caption layout, which in turn places the
    // picture.
    MeasureImage();
    LayoutCaption();
    redrawLast();
    changed(kPicN);
}

void chameleonButton::setPictureOver(const QImage &picture)
{
    m_pictureOver = picture;
    // The hover picture matters only under the pointer. No new layout is needed, since sizes are
    // taken from the normal picture alone.
    if (m_pointerInside) {
        redrawLast();
    }
    changed(kPicH);
}

void chameleonButton::setPicturePosition(int position)
{
    m_picturePosition = position;
    LayoutCaption();
    redrawLast();
    changed(kPicPos);
}

void chameleonButton::setUseMaskColor(bool on)
{
    m_useMaskColor = on;
    // The setting affects pictures only, so without a normal picture there is nothing to repaint.
    if (!m_pictureNormal.isNull()) {
        redrawLast();
    }
    changed(kUMCol);
}

void chameleonButton::setUseGreyscale(bool on)
{
    m_useGreyscale = on;
    if (!m_pictureNormal.isNull()) {
        redrawLast();
    }
    changed(kNGrey);
}

void chameleonButton::setSpecialEffect(int effect)
{
    m_specialEffect = effect;
    redrawLast();
    changed(kFx);
}

void chameleonButton::setCheckBoxBehaviour(bool on)
{
    m_checkBoxBehaviour = on;
    redrawLast();
    changed(kCheck);
}

// Stores the value in every mode, but repaints only when the button acts as a check box. Setting
// it from code does not emit Click.
void chameleonButton::setValue(bool on)
{
    m_value = on;
    if (m_checkBoxBehaviour) {
        PaintButton(kStateNormal, true);
    }
    changed(kValue);
}

void chameleonButton::setDefault(bool on)
{
    // Not a saved property, so no change is reported.
    m_isDefault = on;
    redrawLast();
}

// Rebuilds everything derived from the surroundings. The backdrop is taken first so that the
// repaint at the end can use it, and painting is enabled even if no show event has come yet.
void chameleonButton::Refresh()
{
    if (m_buttonType == 11) {
        CaptureBackdrop();
    }
    DerivePalette();
    LayoutCaption();
    m_paintEnabled = true;
    redrawLast();
}

// ---- Layout ----------------------------------------------------------------------------------

void chameleonButton::DerivePalette()
{
    PaletteInputs in;
    in.colorScheme = m_colorScheme;
    in.buttonType = m_buttonType;
    in.softBevel = m_softBevel;
    in.backColor = m_backColor;
    in.foreColor = m_foreColor;
    in.foreOver = m_foreOver;
    in.maskColor = m_maskColor;
    // Without a parent, the two parent colours keep the defaults of PaletteInputs.
    if (const QWidget *p = parentWidget()) {
        in.parentBackColor = fromQColor(p->palette().color(p->backgroundRole()));
        in.parentTextColor = fromQColor(p->palette().color(p->foregroundRole()));
    }
    // The namespace prefix is needed: inside the class the plain name finds this method and hides
    // the free function.
    m_colors = ui::DerivePalette(in, QApplication::palette());
}

void chameleonButton::MeasureImage()
{
    // A missing picture counts as 0 x 0, so the layout sums need no special case for it.
    m_imageWidth = m_pictureNormal.isNull() ? 0 : m_pictureNormal.width();
    m_imageHeight = m_pictureNormal.isNull() ? 0 : m_pictureNormal.height();
}

// Works in three steps: take the area beside the picture, shrink it to the wrapped text, then
// centre it. With a 100 x 30 button, a 16 x 16 picture at position 1 and text 40 wide, the area
// starts as 1 to 82, shrinks to 1 to 41 and moves by (100 - 41 - 16 - 4) / 2 = 19, so the text
// runs from 20 to 60.
void chameleonButton::LayoutCaption()
{
    Edges r = m_captionPressedRect;
    switch (m_picturePosition) {
    case 0:
        r = {m_imageWidth + 1, 1, m_width - 2, m_height - 2};
        break;
    case 1:
        r = {1, 1, m_width - m_imageWidth - 2, m_height - 2};
        break;
    case 2:
        r = {1, m_imageHeight + 1, m_width - 2, m_height - 2};
        break;
    case 3:
        r = {1, 1, m_width - 2, m_height - m_imageHeight - 2};
        break;
    case 4:
        r = {1, 1, m_width - 2, m_height - 2};
        break;
    default:
        break;
    }
    const QFontMetrics fm(font());
    // On a very small button the area can come out negative; it is then measured as empty.
    const QRect allowed(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
    const QRect text = fm.boundingRect(allowed, Qt::TextWordWrap | Qt::TextShowMnemonic, m_caption);
    r.right = r.left + (m_caption.isEmpty() ? 0 : text.width());
    r.bottom = r.top + (m_caption.isEmpty() ? 0 : text.height());
    m_captionWidth = r.right - r.left;
    m_captionHeight = r.bottom - r.top;
    switch (m_picturePosition) {
    case 0:
    case 2:
    case 4:
        r = r.moved((m_width - r.right) / 2, (m_height - r.bottom) / 2);
        break;
    case 1:
        r = r.moved((m_width - r.right - m_imageWidth - 4) / 2, (m_height - r.bottom) / 2);
        break;
    case 3:
        r = r.moved((m_width - r.right) / 2, (m_height - r.bottom - m_imageHeight - 4) / 2);
        break;
    default:
        break;
    }
    m_captionRect = r;
    // One pixel right and down, so the caption seems to sink when pressed.
    m_captionPressedRect = r.moved(1, 1);
    // Runs last because the picture is placed against the finished caption rectangle.
    PlaceImage();
}

void chameleonButton::PlaceImage()
{
    if (m_pictureNormal.isNull() && m_pictureOver.isNull()) {
        return;
    }
    // A caption of spaces only counts as none; the picture is then centred, as it is at position
    // 4.
    if (!m_caption.trimmed().isEmpty() && m_picturePosition != 4) {
        switch (m_picturePosition) {
        case 0:
            // Leaves 4 pixels beside the text and, in the cases further down, 2 above or below it.
            // At position 1, text ending at 60 puts the picture at 64.
            m_imageLeft = m_captionRect.left - m_imageWidth - 4;
            m_imageTop = (m_height - m_imageHeight) / 2;
            break;
        case 1:
            m_imageLeft = m_captionRect.right + 4;
            m_imageTop = (m_height - m_imageHeight) / 2;
            break;
        case 2:
            m_imageLeft = (m_width - m_imageWidth) / 2;
            m_imageTop = m_captionRect.top - m_imageHeight - 2;
            break;
        case 3:
            m_imageLeft = (m_width - m_imageWidth) / 2;
            m_imageTop = m_captionRect.bottom + 2;
            break;
        default:
            break;
        }
        return;
    }
    m_imageLeft = (m_width - m_imageWidth) / 2;
    m_imageTop = (m_height - m_imageHeight) / 2;
}

void chameleonButton::UpdateMnemonic()
{
    // The old key has to be released first, or it would go on triggering this button after the
    // caption changed. An id of 0 means that no key is held.
    if (m_shortcutId != 0) {
        releaseShortcut(m_shortcutId);
        m_shortcutId = 0;
    }
    m_mnemonic = drawing::mnemonicOf(m_caption);
    if (!m_mnemonic.isNull()) {
        m_shortcutId = grabShortcut(QKeySequence(QStringLiteral("Alt+") + m_mnemonic.toUpper()));
    }
}

// Builds the mask that gives the button its outline. Pixels cut here are neither shown nor open to
// the mouse, and PointerInside tests the same mask. It depends on size and type, so resizeHandling
// calls it after either changes.
void chameleonButton::BuildWindowShape()
{
    const int w = m_width;
    const int h = m_height;
    QRegion shape(0, 0, w, h);
    const auto cut = [&shape](int x, int y) {
        shape -= QRegion(x, y, 1, 1);
    };
    switch (m_buttonType) {
    case 1:
    case 14:
        cut(0, 0);
        cut(w - 1, 0);
        cut(0, h - 1);
        cut(w - 1, h - 1);
        break;
    case 5:
        cut(0, h - 1);
        cut(w - 1, 0);
        break;
    case 3:
    case 4:
        for (const QPoint &corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
            // Steps point inward from each corner. At 100 x 30 the top right corner loses (99, 0),
            // (98, 0) and (99, 1).
            const int dx = corner.x() == 0 ? 1 : -1;
            const int dy = corner.y() == 0 ? 1 : -1;
            cut(corner.x(), corner.y());
            cut(corner.x() + dx, corner.y());
            cut(corner.x(), corner.y() + dy);
        }
        break;
    case 13:
        shape = QRegion(0, 0, w, h, QRegion::Ellipse);
        break;
    default:
        break;
    }
    setMask(shape);
}

// Needed because Qt keeps sending moves and the release to the pressed control even when the
// pointer has left it. An empty mask means that no shape is set, so the rectangle alone decides.
bool chameleonButton::PointerInside(const QPoint &pos) const
{
    // A child placed on the control counts as outside it.
    return rect().contains(pos) && (mask().isEmpty() || mask().contains(pos)) && childAt(pos) == nullptr;
}

void chameleonButton::CaptureBackdrop()
{
    QWidget *host = parentWidget();
    // Without a parent or an area there is nothing to grab, and the earlier backdrop stays.
    if (host == nullptr || m_width <= 0 || m_height <= 0) {
        return;
    }
    // While capturing, this control paints nothing, so the grab shows what lies behind it.
    m_inCapture = true;
    // The grab paints the parent with its children at once, this button included; paintEvent and
    // resizeHandling both return while the flag is set.
    m_backdrop = host->grab(QRect(pos(), QSize(m_width, m_height))).toImage().convertToFormat(QImage::Format_RGB32);
    m_inCapture = false;
}

void chameleonButton::resizeHandling()
{
    if (m_inCapture) {
        return;
    }
    // Cached first, because layout, shape and backdrop all work from these two fields.
    m_width = width();
    m_height = height();
    if (m_buttonType >= 7 && m_buttonType <= 13) {
        m_focusRect = {3, 3, m_width - 3, m_height - 3};
    } else if (m_buttonType == 14) {
        // Inset by 5 and then moved by one pixel: at 100 x 30 the edges are 6, 6, 96 and 26.
        m_focusRect = Edges{5, 5, m_width - 5, m_height - 5}.moved(1, 1);
    } else {
        m_focusRect = {4, 4, m_width - 4, m_height - 4};
    }
    LayoutCaption();
    BuildWindowShape();
    if (m_width <= 0 || m_height <= 0) {
        m_surface = QImage(); // nothing to show, and nothing stale
    }
    if (m_height != 0) {
        PaintButton(kStateNormal, true);
    }
}

// ---- Events ----------------------------------------------------------------------------------

bool chameleonButton::event(QEvent *e)
{
    if (e->type() == QEvent::Shortcut) {
        // The access key.
        m_pressedButton = kLeftButton;
        // clickHandling accepts only the left button, so the access key poses as a left press just
        // before.
        clickHandling();
        return true;
    }
    return QWidget::event(e);
}

void chameleonButton::paintEvent(QPaintEvent *)
{
    if (m_inCapture || m_surface.isNull()) {
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_surface);
}

void chameleonButton::resizeEvent(QResizeEvent *)
{
    resizeHandling();
}

void chameleonButton::showEvent(QShowEvent *)
{
    // The backdrop is captured before the first paint of type 11, and again on each show, since
    // what lies behind may have changed while the button was hidden.
    if (m_buttonType == 11) {
        CaptureBackdrop();
    }
    m_paintEnabled = true;
    DerivePalette();
    PaintButton(kStateNormal, true);
}

void chameleonButton::hideEvent(QHideEvent *)
{
    m_paintEnabled = false;
}

void chameleonButton::changeEvent(QEvent *e)
{
    switch (e->type()) {
    // Also arrives when a parent is enabled or disabled, so the look follows the effective state.
    case QEvent::EnabledChange:
        PaintButton(kStateNormal, true);
        changed(kEnab);
        break;
    case QEvent::FontChange:
        LayoutCaption();
        PaintButton(kStateNormal, true);
        changed(kFont);
        break;
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        // Under colour scheme 2 a change of the system palette or style leaves the derived colours
        // as they are.
        if (m_colorScheme != 2) {
            DerivePalette();
            redrawLast();
        }
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void chameleonButton::pointerEntered()
{
    // Both enterEvent and mouse moves lead here; the test keeps MouseOver to one signal per entry.
    if (m_pointerInside) {
        return;
    }
    m_pointerInside = true;
    PaintButton(kStateNormal, true);
    emit MouseOver();
}

void chameleonButton::enterEvent(QEnterEvent *e)
{
    // A pointer dragged in with a button held is not an entry; the first move after the release
    // reports it.
    if (QApplication::mouseButtons() == Qt::NoButton && PointerInside(e->position().toPoint())) {
        pointerEntered();
    }
}

void chameleonButton::leaveEvent(QEvent *)
{
    if (!m_pointerInside || QApplication::mouseButtons() != Qt::NoButton) {
        return;
    }
    m_pointerInside = false;
    PaintButton(kStateNormal, true);
    emit MouseOut();
}

void chameleonButton::pressHandling(int button, int shift, const QPointF &pos)
{
    emit MouseDown(button, shift, pos.x(), pos.y());
    m_pressedButton = button;
    // The right button is reported but leaves the button's look alone, here and on release.
    if (button != kRightButton) {
        PaintButton(kStatePressed, false);
    }
}

void chameleonButton::mousePressEvent(QMouseEvent *e)
{
    pressHandling(buttonCode(e->button()), shiftCode(e->modifiers()), e->position());
}

void chameleonButton::mouseReleaseEvent(QMouseEvent *e)
{
    const int button = buttonCode(e->button());
    emit MouseUp(button, shiftCode(e->modifiers()), e->position().x(), e->position().y());
    if (button != kRightButton) {
        // The raised look comes back wherever the pointer is, while a click also needs the release
        // to fall inside. Dragging off the button before letting go thus cancels it.
        PaintButton(kStateNormal, false);
    }
    if (button == kLeftButton && PointerInside(e->position().toPoint())) {
        clickHandling();
    }
}

void chameleonButton::mouseMoveEvent(QMouseEvent *e)
{
    const int buttons = buttonsCode(e->buttons());
    emit MouseMove(buttons, shiftCode(e->modifiers()), e->position().x(), e->position().y());
    // Any held button but the left alone gives 2 or more, so from here on the value is 0 or 1.
    if (buttons >= kRightButton) {
        return;
    }
    if (PointerInside(e->position().toPoint())) {
        if (buttons == 0) {
            pointerEntered();
        } else {
            // Counts as inside only for this paint. Clearing the flag again lets the first move
            // after the release pass the test in pointerEntered and bring back the hover look.
            m_pointerInside = true;
            PaintButton(kStatePressed, false);
            m_pointerInside = false;
        }
    } else {
        PaintButton(kStateNormal, false);
    }
}

void chameleonButton::mouseDoubleClickEvent(QMouseEvent *)
{
    if (m_pressedButton == kLeftButton) {
        // The second press of a double click shows the pressed look again; Qt keeps sending the
        // pointer to the pressed control until its release.
        pressHandling(kLeftButton, 0, QPointF(0, 0));
    }
}

void chameleonButton::clickHandling()
{
    // Relies on the button noted by the last press, or by the access key in event().
    if (m_pressedButton != kLeftButton || !Enabled()) {
        return;
    }
    if (m_checkBoxBehaviour) {
        // Toggled before the paint and the signal, so both work with the new value.
        m_value = !m_value;
    }
    PaintButton(kStateNormal, true);
    // Paints at once instead of waiting for the event loop, so the raised button is visible even
    // if a Click handler runs for long.
    repaint();
    emit Click();
}

void chameleonButton::keyPressEvent(QKeyEvent *e)
{
    const int shift = shiftCode(e->modifiers());
    emit KeyDown(e->key(), shift);
    // Remembered so that the release can tell whether Space was also the last key pressed here.
    m_pressedKey = e->key();
    switch (e->key()) {
    case Qt::Key_Space:
        PaintButton(kStatePressed, false);
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
        // Left and Up move the focus back, Right and Down move it on, as within a group of
        // buttons.
        focusNextPrevChild(false);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        focusNextPrevChild(true);
        break;
    default:
        break;
    }
    if (!e->text().isEmpty()) {
        // Only the first UTF-16 unit of the typed text is passed on; keys that produce no text,
        // such as the arrows, send no KeyPress.
        emit KeyPress(e->text().at(0).unicode());
    }
}

void chameleonButton::keyReleaseEvent(QKeyEvent *e)
{
    // A key held down sends repeated releases; without this test, holding Space would click again
    // and again.
    if (e->isAutoRepeat()) {
        return;
    }
    emit KeyUp(e->key(), shiftCode(e->modifiers()));
    // Space has to be both the last key pressed and the one released. With Space held, pressing A
    // and then releasing Space gives no click.
    if (m_pressedKey == Qt::Key_Space && e->key() == Qt::Key_Space) {
        // Repeats the toggle of clickHandling instead of calling it, because that method depends
        // on the last mouse button.
        if (m_checkBoxBehaviour) {
            m_value = !m_value;
        }
        PaintButton(kStateNormal, false);
        repaint();
        emit Click();
    }
}

void chameleonButton::focusInEvent(QFocusEvent *)
{
    // Kept in a field of its own, so it has to be updated before the redraw.
    m_hasFocus = true;
    redrawLast();
}

void chameleonButton::focusOutEvent(QFocusEvent *)
{
    m_hasFocus = false;
    redrawLast();
}

} // namespace ui
