#pragma once

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QWidget>

#include "ui/ButtonPalette.h"

namespace ui
{

class PropertyBag;

/// A command button that draws itself: fourteen looks (ButtonType), four colour schemes, hover
/// and pressed states, a picture beside, above, below or behind the caption, relief on picture
/// and caption, and a check-box mode in which each click toggles Value.
///
/// The button paints each state once into an image of its own (surface()) and shows that image
/// until the next repaint; a repaint is skipped when neither the state nor the caption changed.
/// A control of zero width or height never paints.
class chameleonButton final : public QWidget
{
    Q_OBJECT

public:
    /// Edges of a rectangle, right and bottom excluded.
    struct Edges
    {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        QRect toRect() const { return QRect(left, top, right - left, bottom - top); }
        Edges moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
        bool operator==(const Edges &) const = default;
    };

    static constexpr char kVersion[] = "2.0.6";

    explicit chameleonButton(QWidget *parent = nullptr);
    ~chameleonButton() override;

    /// The values of a new instance, placed for the first time; the caption is the host's name
    /// for it.
    void InitProperties(const QString &displayName);
    void ReadProperties(const PropertyBag &bag);
    void WriteProperties(PropertyBag &bag) const;

    int ButtonType() const { return m_buttonType; }
    void setButtonType(int type);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption);
    bool Enabled() const { return !testAttribute(Qt::WA_Disabled); }
    bool FontBold() const { return font().bold(); }
    void setFontBold(bool on);
    bool FontItalic() const { return font().italic(); }
    void setFontItalic(bool on);
    bool FontUnderline() const { return font().underline(); }
    void setFontUnderline(bool on);
    /// The point size rounded to the nearest whole point, halves to even.
    int FontSize() const;
    void setFontSize(int points);
    QString FontName() const { return font().family(); }
    void setFontName(const QString &family);
    ColorValue BackColor() const { return m_backColor; }
    void setBackColor(ColorValue colour);
    ColorValue BackOver() const { return m_backOver; }
    void setBackOver(ColorValue colour);
    ColorValue ForeColor() const { return m_foreColor; }
    void setForeColor(ColorValue colour);
    ColorValue ForeOver() const { return m_foreOver; }
    void setForeOver(ColorValue colour);
    ColorValue MaskColor() const { return m_maskColor; }
    void setMaskColor(ColorValue colour);
    int ColorScheme() const { return m_colorScheme; }
    void setColorScheme(int scheme);
    bool ShowFocusRect() const { return m_showFocusRect; }
    void setShowFocusRect(bool on);
    int MousePointer() const { return m_mousePointer; }
    void setMousePointer(int kind);
    QPixmap MouseIcon() const { return m_mouseIcon; }
    void setMouseIcon(const QPixmap &icon);
    bool HandPointer() const { return m_handPointer; }
    void setHandPointer(bool on);
    bool SoftBevel() const { return m_softBevel; }
    void setSoftBevel(bool on);
    /// A picture without an alpha channel is drawn as a bitmap; one with alpha as an icon.
    QImage PictureNormal() const { return m_pictureNormal; }
    void setPictureNormal(const QImage &picture);
    QImage PictureOver() const { return m_pictureOver; }
    void setPictureOver(const QImage &picture);
    int PicturePosition() const { return m_picturePosition; }
    void setPicturePosition(int position);
    bool UseMaskColor() const { return m_useMaskColor; }
    void setUseMaskColor(bool on);
    bool UseGreyscale() const { return m_useGreyscale; }
    void setUseGreyscale(bool on);
    int SpecialEffect() const { return m_specialEffect; }
    void setSpecialEffect(int effect);
    bool CheckBoxBehaviour() const { return m_checkBoxBehaviour; }
    void setCheckBoxBehaviour(bool on);
    bool Value() const { return m_value; }
    void setValue(bool on);
    QString version() const { return QLatin1String(kVersion); }

    /// What the host tells the control: whether it is editing its windows rather than running
    /// them, and whether this control is its window's default button.
    void setHostDesignMode(bool on) { m_designMode = on; }
    void setDefault(bool on);
    bool isDefault() const { return m_isDefault; }

    void DisableRefresh() { m_paintEnabled = false; }
    void Refresh();

    /// The picture as last painted.
    const QImage &surface() const { return m_surface; }
    const ButtonPalette &colors() const { return m_colors; }
    int drawnState() const { return m_drawnState; }
    bool pointerInside() const { return m_pointerInside; }
    QChar mnemonicKey() const { return m_mnemonic; }
    Edges captionRect() const { return m_captionRect; }
    Edges focusRect() const { return m_focusRect; }
    QPoint imagePosition() const { return {m_imageLeft, m_imageTop}; }

signals:
    void Click();
    void MouseDown(int button, int shift, double x, double y);
    void MouseMove(int button, int shift, double x, double y);
    void MouseUp(int button, int shift, double x, double y);
    void KeyPress(int keyAscii);
    void KeyDown(int keyCode, int shift);
    void KeyUp(int keyCode, int shift);
    void MouseOver();
    void MouseOut();
    /// A saved property changed (its stored name).
    void PropertyChanged(const QString &name);

protected:
    bool event(QEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;
    void changeEvent(QEvent *e) override;
    void enterEvent(QEnterEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    // Painting (the looks, the caption and the picture).
    void PaintButton(int state, bool force);
    void paintLook(int state);
    void paintNormal();
    void paintPressed();
    void paintDisabled();
    void PaintCaption(int style);
    void drawCaptionText(const Edges &r, ColorValue colour);
    void captionRelief(const Edges &r);
    void PaintImage(int state);
    void pictureRelief(int offset, const QImage &picture);
    void blend(int x, int y, const QImage &picture, int brush, bool threshold, bool grey, bool blendIn);
    void PaintBevel(ColorValue c1, ColorValue c2, ColorValue c3, ColorValue c4, int inset, bool outerOnly);
    void PaintOval(int x, int y, int w, int h, ColorValue border, ColorValue fill);
    void PaintFocusCue();
    void gradientRows(ColorValue from, int k, bool blueScaled, bool downward);
    // Pieces that several looks or states share.
    void innerCornerDots(ColorValue colour);
    void look3Outline();
    void look5CaptionFrame();
    void look14Outline();
    void paintBackdrop();
    void hoverCaption() { PaintCaption(m_pointerInside ? 1 : 0); }
    ColorValue nudge(ColorValue c, int amount) const { return NudgeColor(c, amount, false, m_softBevel); }
    ColorValue nudgeB(ColorValue c, int amount) const { return NudgeColor(c, amount, true, m_softBevel); }
    bool hostDefault() const { return m_showFocusRect && m_isDefault; }

    // Layout and state.
    void DerivePalette();
    void LayoutCaption();
    void PlaceImage();
    void MeasureImage();
    void UpdateMnemonic();
    void BuildWindowShape();
    void CaptureBackdrop();
    void resizeHandling();
    void redrawLast() { PaintButton(m_drawnState, true); }
    void changed(const char *name);
    void clickHandling();
    void pointerEntered();
    void pressHandling(int button, int shift, const QPointF &pos);
    bool PointerInside(const QPoint &pos) const;

    int m_buttonType = 2;
    QString m_caption;
    ColorValue m_backColor = SystemColor::ButtonFace;
    ColorValue m_backOver = SystemColor::ButtonFace;
    ColorValue m_foreColor = SystemColor::ButtonText;
    ColorValue m_foreOver = SystemColor::ButtonText;
    ColorValue m_maskColor = rgbValue(192, 192, 192);
    int m_colorScheme = 1;
    bool m_showFocusRect = true;
    int m_mousePointer = 0;
    QPixmap m_mouseIcon;
    bool m_handPointer = false;
    bool m_softBevel = false;
    QImage m_pictureNormal;
    QImage m_pictureOver;
    int m_picturePosition = 0;
    bool m_useMaskColor = true;
    bool m_useGreyscale = false;
    int m_specialEffect = 0;
    bool m_checkBoxBehaviour = false;
    bool m_value = false;

    bool m_designMode = false;
    bool m_isDefault = false;

    int m_width = 0;
    int m_height = 0;
    Edges m_focusRect;
    Edges m_captionRect;
    Edges m_captionPressedRect;
    int m_captionWidth = 0;
    int m_captionHeight = 0;
    int m_imageLeft = 0;
    int m_imageTop = 0;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    ButtonPalette m_colors;
    int m_drawnState = 0;
    QString m_drawnCaption;
    int m_captionStyle = 0;
    ColorValue m_lastTextColour = 0;
    bool m_boldCaption = false;     // look 14 shows the default button's caption in bold
    bool m_disabledCaption = false; // look 4 disabled: its normal look with the engraved caption
    bool m_paintEnabled = true;
    bool m_pointerInside = false;
    bool m_hasFocus = false;
    bool m_inCapture = false;
    int m_pressedButton = 0;
    int m_pressedKey = 0;
    QChar m_mnemonic;
    int m_shortcutId = 0;
    QImage m_backdrop;
    QImage m_surface;
};

} // namespace ui
