/*
 * Keeps a progress bar's picture in an off-screen image and adds small pieces to it as the value
 * moves, so that painting only copies the image. A resize builds the empty frame and resets the
 * drawing state. Each accepted setValue then adds to the row of blocks or, outside Style 0, moves
 * the chunk and clears it at the maximum. Blocks are only added, so a lower value has to start
 * from a new frame. The pieces stay null until a look in range is applied.
 */
#include "ui/Xp_ProgressBar.h"

#include <algorithm>

#include <QPainter>

#include "core/Prompts.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "ui/ProgressPictures.h"
#include "ui/PropertyBag.h"

namespace ui
{

namespace
{

// These names are written to saved bags and sent with PropertyChanged; after a rename, values
// saved under the old name would read as defaults.
constexpr char kValueKey[] = "Value";
constexpr char kStyleKey[] = "Style";
constexpr char kLookKey[] = "ProgressLook";
constexpr char kMinKey[] = "Min";
constexpr char kMaxKey[] = "Max";

constexpr char kErrorTitle[] = "Error";
constexpr char kMsgSmaller[] = "MSG_SMALLER";
constexpr char kMsgLarger[] = "MSG_LARGER";
constexpr char kMsgGreater[] = "MSG_GREATER";

// Blocks stand this far apart, from x = 4.
constexpr int kBlockPitch = 10;
constexpr int kFirstX = 4;
// The frame's border on each side.
constexpr int kBorder = 3;

} // namespace

Xp_ProgressBar::Xp_ProgressBar(QWidget *parent)
    : QWidget(parent)
    , m_blank(progress::blankPiece())
    , m_img(progress::framePicture())
{}

// ---- Properties ------------------------------------------------------------------------------

void Xp_ProgressBar::refuse(const char *messageId, const QString &bound)
{
    // The bound follows the translated text directly; setMin passes an empty one when it refuses a
    // negative minimum.
    const QString text = modLanguages::LanguageEngine().getMessages(QLatin1String(messageId)) + bound;
    core::MessageBox::show(this, core::MessageBox::Icon::Critical, QLatin1String(kErrorTitle), text);
}

bool Xp_ProgressBar::setValue(int New_Value)
{
    if (New_Value > m_max) {
        refuse(kMsgSmaller, QString::number(m_max));
        return false;
    }
    if (New_Value < m_min) {
        refuse(kMsgLarger, QString::number(m_min));
        return false;
    }
    m_value = New_Value;
    // Listeners run before the redraw, so they find the new value but still the old surface.
    emit PropertyChanged(QLatin1String(kValueKey));
    if (m_style == 0) {
        DrawBlocks();
    } else if (m_value == m_max) {
        // At the maximum a fresh frame wipes the chunk and puts its start back at 4.
        fullRedraw();
    } else {
        DrawMarquee();
    }
    return true;
}

void Xp_ProgressBar::setStyle(int New_Style)
{
    // Nothing is redrawn here; the next setValue chooses between blocks and chunk by the new
    // style.
    m_style = New_Style;
    emit PropertyChanged(QLatin1String(kStyleKey));
}

void Xp_ProgressBar::setProgressLook(int New_ProgressLook)
{
    m_progressLook = New_ProgressLook;
    emit PropertyChanged(QLatin1String(kLookKey));
    ApplyLook();
}

bool Xp_ProgressBar::setMin(int New_Mini)
{
    // Min equal to Max would leave the row without a scale.
    if (New_Mini >= m_max) {
        refuse(kMsgSmaller, QString::number(m_max));
        return false;
    }
    if (New_Mini < 0) {
        refuse(kMsgGreater, QString());
        return false;
    }
    m_min = New_Mini;
    emit PropertyChanged(QLatin1String(kMinKey));
    return true;
}

bool Xp_ProgressBar::setMax(int New_Maxi)
{
    // Equality is refused as well, because DrawBlocks divides by Max - Min.
    if (New_Maxi <= m_min) {
        refuse(kMsgSmaller, QString::number(m_min));
        return false;
    }
    m_max = New_Maxi;
    emit PropertyChanged(QLatin1String(kMaxKey));
    return true;
}

void Xp_ProgressBar::ReadProperties(const PropertyBag &bag)
{
    // These four fields are set without signals or drawing. The look goes through its setter
    // because its pieces have to be loaded.
    m_min = bag.read(QLatin1String(kMinKey), 0).toInt();
    m_max = bag.read(QLatin1String(kMaxKey), 100).toInt();
    m_value = bag.read(QLatin1String(kValueKey), 0).toInt();
    m_style = bag.read(QLatin1String(kStyleKey), 0).toInt();
    setProgressLook(bag.read(QLatin1String(kLookKey), 0).toInt());
}

void Xp_ProgressBar::WriteProperties(PropertyBag &bag) const
{
    bag.write(QLatin1String(kValueKey), m_value);
    bag.write(QLatin1String(kStyleKey), m_style);
    bag.write(QLatin1String(kLookKey), m_progressLook);
    bag.write(QLatin1String(kMinKey), m_min);
    bag.write(QLatin1String(kMaxKey), m_max);
}

// ---- Drawing ---------------------------------------------------------------------------------

void Xp_ProgressBar::paintEvent(QPaintEvent *)
{
    if (m_surface.isNull()) {
        return;
    }
    QPainter p(this);
    p.drawImage(0, 0, m_surface);
}

void Xp_ProgressBar::resizeEvent(QResizeEvent *)
{
    fullRedraw();
}

// Cuts the 59 x 13 frame picture into nine parts: the corners are copied at their own size, the
// edges and centre stretched. The blocks are not redrawn here; the next x goes back to 4, so the
// following DrawBlocks call rebuilds the row from the left.
void Xp_ProgressBar::fullRedraw()
{
    const int w = width();
    const int h = height();
    if (w <= 0 || h <= 0) {
        m_surface = QImage();
    } else {
        m_surface = QImage(w, h, QImage::Format_RGB32);
        m_surface.fill(palette().color(backgroundRole()));
        const int right = w - kBorder;
        const int bottom = h - kBorder;
        const int innerWidth = w - 2 * kBorder;
        const int innerHeight = h - 2 * kBorder;
        QPainter p(&m_surface);
        // With a width or height of 6 or less, the stretched parts have no positive size and are
        // skipped.
        const auto part = [&](QRect source, QRect target) {
            if (target.width() > 0 && target.height() > 0) {
                p.drawImage(target, m_img, source);
            }
        };
        part(QRect(0, 0, 3, 3), QRect(0, 0, 3, 3));
        part(QRect(56, 0, 3, 3), QRect(right, 0, 3, 3));
        part(QRect(56, 10, 3, 3), QRect(right, bottom, 3, 3));
        part(QRect(0, 10, 3, 3), QRect(0, bottom, 3, 3));
        part(QRect(3, 0, 12, 3), QRect(3, 0, innerWidth, 3));
        part(QRect(56, 3, 3, 3), QRect(right, 3, 3, innerHeight));
        part(QRect(3, 10, 1, 3), QRect(3, bottom, innerWidth, 3));
        part(QRect(0, 3, 3, 3), QRect(0, 3, 3, innerHeight));
        part(QRect(4, 4, 51, 7), QRect(3, 3, innerWidth, innerHeight));
    }
    m_marqueeStart = kFirstX;
    // Has to follow every new surface, since the drawing methods use the sizes copied there.
    ResetState();
    update();
}

void Xp_ProgressBar::ResetState()
{
    m_nextX = kFirstX;
    m_lastValue = m_value;
    m_barWidth = width();
    m_innerHeight = height() - 2 * kBorder;
    m_pieceWidth = progress::kPieceWidth;
    m_pieceHeight = progress::kPieceHeight;
    m_barFull = false;
}

void Xp_ProgressBar::ApplyLook()
{
    // A look outside 0 to 7 keeps the pieces loaded before.
    if (m_progressLook < 0 || m_progressLook >= progress::kLookCount) {
        return;
    }
    m_pc = progress::lookPieces(m_progressLook);
}

void Xp_ProgressBar::paintPiece(const QImage &piece, int x, int w)
{
    // A piece of a look not applied yet is left out; nothing is drawn over the frame's border.
    if (piece.isNull() || m_surface.isNull() || w <= 0 || m_innerHeight <= 0) {
        return;
    }
    QPainter p(&m_surface);
    p.setClipRect(QRect(kBorder, kBorder, m_barWidth - 2 * kBorder, m_innerHeight));
    p.drawImage(QRect(x, kBorder, w, m_innerHeight), piece);
    update();
}

// Adds the blocks still missing up to the edge that stands for the value. At width 100 and range 0
// to 100, value 50 gives the edge 3 + 94 * 0.5 = 50, hence blocks at x = 4, 14, 24, 34 and 44.
void Xp_ProgressBar::DrawBlocks()
{
    if (m_surface.isNull()) {
        return;
    }
    // A lower value than before, or the minimum, starts again from an empty frame.
    if (m_value < m_lastValue || m_value <= m_min) {
        fullRedraw();
    }
    m_lastValue = m_value;
    // Bounds loaded from a saved control without a range give the row no scale; without a look
    // there is no block yet, and the row is built once one is applied.
    if (m_value <= m_min || m_max <= m_min || m_pc[2].isNull()) {
        return;
    }
    // Widening before the subtraction avoids int overflow when the bounds lie far apart. The cap
    // at 1 covers a value loaded above Max.
    const double share = std::min(1.0, double(qint64(m_value) - m_min) / double(qint64(m_max) - m_min));
    const double edge = kBorder + (m_barWidth - 2 * kBorder) * share;
    while (!m_barFull && m_nextX < edge) {
        if (m_nextX + kBlockPitch >= m_barWidth) {
            DrawLastBlock();
            break;
        }
        paintPiece(m_pc[2], m_nextX, m_pieceWidth);
        m_nextX += kBlockPitch;
    }
}

// Squeezes a block into what is left before the border, at most 7 pixels: at width 100 and x = 94
// that is 97 - 94 = 3. The flag then stops the row until the next full redraw.
void Xp_ProgressBar::DrawLastBlock()
{
    const int gap = (m_barWidth - kBorder) - m_nextX;
    if (gap > 0) {
        paintPiece(m_pc[2], m_nextX, gap);
    }
    m_barFull = true;
}

// Moves the chunk by 5 pixels. From p = 4 the pale, middle and full pieces, each 4 wide, stand at
// 4, 9 and 14; the next call blanks 4 and draws at 9, 14 and 19.
void Xp_ProgressBar::DrawMarquee()
{
    if (m_surface.isNull()) {
        return;
    }
    const int p = m_marqueeStart;
    const int half = m_pieceWidth / 2;
    // A run starts at 4 or 2, with no tail behind it to erase.
    if (p != 2 && p != 4) {
        paintPiece(m_blank, p - 5, half);
    }
    if (p + 20 < m_barWidth) {
        paintPiece(m_pc[2], p + 10, half);
    }
    if (p + 10 < m_barWidth) {
        paintPiece(m_pc[1], p + 5, half);
    }
    if (p + 5 < m_barWidth) {
        paintPiece(m_pc[0], p, half);
    }
    if (p + 5 >= m_barWidth) {
        // The chunk has run out: any rest of its place before the border is blanked, and the next
        // run starts at 2, where the clip hides the pixel lying on the frame.
        const int e = m_barWidth - kBorder - p;
        if (e > 0) {
            paintPiece(m_blank, p, e);
        }
        m_marqueeStart = 2;
    } else {
        m_marqueeStart = p + 5;
    }
}

} // namespace ui
