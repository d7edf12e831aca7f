#pragma once

#include <array>

#include <QImage>
#include <QWidget>

namespace ui
{

class PropertyBag;

/// A progress bar that draws itself from small pictures: a frame and, inside it, a row of
/// blocks that grows with the value (Style 0) or a short chunk that moves one step to the right
/// on every assignment (any other Style). Eight looks give the block colours.
///
/// The row shows (Value - Min) / (Max - Min) of the inner width, however large the steps between
/// assigned values. Bounds that would leave no range (Max not above Min) are refused with a
/// message box, as are values outside the range. A control of zero width or height paints
/// nothing.
class Xp_ProgressBar final : public QWidget
{
    Q_OBJECT

public:
    explicit Xp_ProgressBar(QWidget *parent = nullptr);

    int Value() const { return m_value; }
    /// False (and a message box) when the value lies outside Min to Max.
    bool setValue(int New_Value);
    int Style() const { return m_style; }
    void setStyle(int New_Style);
    using QWidget::setStyle;
    int ProgressLook() const { return m_progressLook; }
    void setProgressLook(int New_ProgressLook);
    int Min() const { return m_min; }
    /// False (and a message box) when the new minimum is negative or not below Max.
    bool setMin(int New_Mini);
    int Max() const { return m_max; }
    /// False (and a message box) when the new maximum is not above Min.
    bool setMax(int New_Maxi);

    /// Loads the saved values without the range checks; the stored look is applied.
    void ReadProperties(const PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;

    /// The picture as last painted (null while the control has no area).
    const QImage &surface() const { return m_surface; }
    /// x of the next block of the row, and of the moving chunk's next step.
    int nextBlockX() const { return m_nextX; }
    int marqueeStart() const { return m_marqueeStart; }

signals:
    /// A saved property changed (its stored name).
    void PropertyChanged(const QString &name);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void fullRedraw();
    void ResetState();
    void ApplyLook();
    void DrawBlocks();
    void DrawLastBlock();
    void DrawMarquee();
    void paintPiece(const QImage &piece, int x, int w);
    void refuse(const char *messageId, const QString &bound);

    int m_value = 0;
    int m_style = 0;
    int m_progressLook = 0;
    int m_min = 0;
    int m_max = 100;

    std::array<QImage, 3> m_pc;
    QImage m_blank;
    QImage m_img;
    QImage m_surface;

    int m_barWidth = 0;
    int m_innerHeight = 0;
    int m_pieceWidth = 8;
    int m_pieceHeight = 10;
    int m_nextX = 4;
    int m_lastValue = 0;
    bool m_barFull = false;
    int m_marqueeStart = 4;
};

} // namespace ui
