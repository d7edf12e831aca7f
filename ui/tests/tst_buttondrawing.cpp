/*
 * Checks the colour arithmetic, the access-key search and the pixel routines behind the drawn
 * buttons, without creating a widget. The palette tests feed a known system palette and a set of
 * inputs to DerivePalette and compare the result field by field. The blend and line tests paint on
 * small images and read single pixels back. Expected numbers are written out or worked out in the
 * test, so a change in rounding, clamping or truncation shows up as a failure.
 */
#include <algorithm>

#include <QPalette>
#include <QTest>

#include "ui/ButtonDrawing.h"
#include "ui/ButtonPalette.h"

using namespace ui;
using ui::drawing::BlendImage;
using ui::drawing::BlendOptions;

namespace
{

// A palette whose system colours are all distinct and known.
QPalette systemPalette()
{
    // The role names do not match the field names one to one: Light becomes highlightColor,
    // Midlight lightColor, Dark shadowColor and Shadow darkShadowColor. Distinct values make a
    // swapped role visible.
    QPalette p;
    p.setColor(QPalette::Button, QColor(212, 208, 200));
    p.setColor(QPalette::Dark, QColor(128, 128, 128));
    p.setColor(QPalette::Midlight, QColor(223, 223, 223));
    p.setColor(QPalette::Shadow, QColor(64, 64, 64));
    p.setColor(QPalette::Light, QColor(255, 255, 255));
    p.setColor(QPalette::ButtonText, QColor(1, 2, 3));
    p.setColor(QPalette::Highlight, QColor(10, 36, 106));
    return p;
}

// A failing QCOMPARE returns from this helper only. The test is marked as failed, but the caller
// goes on, so the remaining schemes of a loop are still compared.
void comparePalettes(const ButtonPalette &actual, const ButtonPalette &expected)
{
    QCOMPARE(actual.faceColor, expected.faceColor);
    QCOMPARE(actual.lightColor, expected.lightColor);
    QCOMPARE(actual.highlightColor, expected.highlightColor);
    QCOMPARE(actual.shadowColor, expected.shadowColor);
    QCOMPARE(actual.darkShadowColor, expected.darkShadowColor);
    QCOMPARE(actual.textColor, expected.textColor);
    QCOMPARE(actual.textHoverColor, expected.textHoverColor);
    QCOMPARE(actual.hotBorderColor, expected.hotBorderColor);
    QCOMPARE(actual.hotFillColor, expected.hotFillColor);
    QCOMPARE(actual.maskRgb, expected.maskRgb);
    QCOMPARE(actual.tintedFaceColor, expected.tintedFaceColor);
}

// RGB32 pixels read back fully opaque, so pixel() can be compared directly with qRgb().
QImage filled(int w, int h, QRgb colour)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus "_data" and runs it once for every
// row. A slot without such a partner runs once.
class TestButtonDrawing final : public QObject
{
    Q_OBJECT

private slots:
    void nudgeAndTint_data();
    void nudgeAndTint();
    void customScheme_data();
    void customScheme();
    void fixedAndSystemSchemes();
    void mnemonic_data();
    void mnemonic();
    void blendGreyWeights_data();
    void blendGreyWeights();
    void blendThresholdSilhouette();
    void blendMaskColour();
    void blendHalf();
    void lineLeavesEndPointOut();
};

// The rows cover both clamps, the halved amount and the scaled blue. Halving cuts toward zero: -63
// / 2 is -31, so 100 becomes 69. Scaled blue moves by blue * amount / 192: for 240 and -25 that is
// -31, giving 209, while red and green drop by the full 25 to 215.
void TestButtonDrawing::nudgeAndTint_data()
{
    QTest::addColumn<uint>("colour");
    QTest::addColumn<int>("amount");
    QTest::addColumn<bool>("blueScaled");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<uint>("expected");
    struct Case
    {
        const char *name;
        ColorValue colour;
        int amount;
        bool blueScaled;
        bool soft;
        ColorValue expected;
    };
    const Case cases[] = {
        {"up clamps at 255", rgbValue(250, 100, 10), 31, false, false, rgbValue(255, 131, 41)},
        {"down clamps at 0", rgbValue(100, 20, 200), -64, false, false, rgbValue(36, 0, 136)},
        {"soft halves toward zero", rgbValue(100, 100, 100), -63, false, true, rgbValue(69, 69, 69)},
        {"blue scaled by itself", rgbValue(240, 240, 240), -25, true, false, rgbValue(215, 215, 209)},
        {"blue scaled up", rgbValue(192, 192, 192), 48, true, false, rgbValue(240, 240, 240)},
        {"zero leaves all", rgbValue(1, 2, 3), 0, false, false, rgbValue(1, 2, 3)},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << uint(c.colour) << c.amount << c.blueScaled << c.soft << uint(c.expected);
    }
}

void TestButtonDrawing::nudgeAndTint()
{
    QFETCH(uint, colour);
    QFETCH(int, amount);
    QFETCH(bool, blueScaled);
    QFETCH(bool, soft);
    QFETCH(uint, expected);
    QCOMPARE(NudgeColor(colour, amount, blueScaled, soft), ColorValue(expected));
    // The hover fill of the system scheme: 176 + 79 * c / 255.
    QCOMPARE(TintTowardWhite(rgbValue(10, 36, 106), 176), rgbValue(179, 187, 208));
}

void TestButtonDrawing::customScheme_data()
{
    QTest::addColumn<bool>("soft");
    QTest::addColumn<int>("step"); // how far the bevel shades move: 1 full, 2 half
    QTest::newRow("hard bevel") << false << 1;
    QTest::newRow("soft bevel halves every shade") << true << 2;
}

// Works out the expected palette from the back colour with its own small copy of the arithmetic,
// and expects every derived shade, hot border and tinted face included, to follow the bevel
// setting.
void TestButtonDrawing::customScheme()
{
    QFETCH(bool, soft);
    QFETCH(int, step);
    PaletteInputs in;
    in.colorScheme = 2;
    in.softBevel = soft;
    in.backColor = rgbValue(100, 150, 200);
    in.foreColor = rgbValue(5, 6, 7);
    in.foreOver = rgbValue(200, 0, 0);
    in.maskColor = SystemColor::ButtonFace;
    // Integer division cuts toward zero: a shade of 47 moves 47 with the hard bevel and 23 with
    // the soft one.
    const auto moved = [step](int c, int a) {
        return std::clamp(c + a / step, 0, 255);
    };
    const auto face = [&](int a) {
        return rgbValue(moved(100, a), moved(150, a), moved(200, a));
    };
    ButtonPalette want;
    want.faceColor = rgbValue(100, 150, 200);
    want.textColor = rgbValue(5, 6, 7);
    want.textHoverColor = rgbValue(200, 0, 0);
    want.shadowColor = face(-64);
    want.lightColor = face(31);
    want.highlightColor = face(47);
    // For the hard bevel, 100, 150 and 200 less 192 clamp to 0, 0 and 8.
    want.darkShadowColor = face(-192);
    want.hotBorderColor = face(-128);
    want.hotFillColor = want.faceColor;
    // The mask was given as a system colour, so it resolves to the Button colour of the palette.
    want.maskRgb = rgbValue(212, 208, 200);
    want.tintedFaceColor = face(48);
    comparePalettes(DerivePalette(in, systemPalette()), want);
}

void TestButtonDrawing::fixedAndSystemSchemes()
{
    PaletteInputs grey;
    grey.colorScheme = 3;
    grey.buttonType = 3;
    ButtonPalette fixed;
    fixed.shadowColor = rgbValue(128, 128, 128);
    fixed.faceColor = rgbValue(192, 192, 192);
    fixed.lightColor = rgbValue(223, 223, 223);
    fixed.darkShadowColor = rgbValue(0, 0, 0);
    fixed.highlightColor = rgbValue(255, 255, 255);
    fixed.textColor = rgbValue(0, 0, 0);
    fixed.textHoverColor = rgbValue(0, 0, 0);
    fixed.hotBorderColor = rgbValue(0, 0, 128);
    fixed.hotFillColor = rgbValue(173, 173, 209);
    fixed.maskRgb = rgbValue(192, 192, 192);
    fixed.tintedFaceColor = rgbValue(240, 240, 240); // look 3 scales blue by itself
    comparePalettes(DerivePalette(grey, systemPalette()), fixed);

    // Scheme 1, and any scheme without a meaning of its own, takes the system's colours.
    ButtonPalette system;
    system.faceColor = rgbValue(212, 208, 200);
    system.shadowColor = rgbValue(128, 128, 128);
    system.lightColor = rgbValue(223, 223, 223);
    system.darkShadowColor = rgbValue(64, 64, 64);
    system.highlightColor = rgbValue(255, 255, 255);
    system.textColor = rgbValue(1, 2, 3);
    system.textHoverColor = rgbValue(1, 2, 3);
    system.hotBorderColor = rgbValue(10, 36, 106);
    system.hotFillColor = rgbValue(179, 187, 208);
    system.maskRgb = rgbValue(192, 192, 192);
    // 48 is added to 212, 208 and 200: the first two clamp to 255 and blue ends at 248. Blue
    // scaled by itself would give 250 instead.
    system.tintedFaceColor = rgbValue(255, 255, 248);
    for (int scheme : {1, 5, -1}) {
        PaletteInputs in;
        in.colorScheme = scheme;
        comparePalettes(DerivePalette(in, systemPalette()), system);
    }
}

void TestButtonDrawing::mnemonic_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("key");
    struct Case
    {
        const char *caption;
        const char *key;
    };
    // Ampersands are read in pairs from the left: "&&" is a literal one, and a single one marks
    // the next character. In "&&&x" the first two pair up and the third marks x; in "Save &&&& Go"
    // nothing is left over. A trailing single one marks nothing, and the key comes back in lower
    // case.
    const Case cases[] = {
        {"&Save", "s"},
        {"Open &Set", "s"},
        {"Fish && Chips", ""},
        {"A && B &Go", "g"},
        {"&", ""},
        {"S", ""},
        {"Close&", ""},
        {"&&&x", "x"},
        {"Save &&&& Go", ""},
        {"&&x &&y", ""},
        {"", ""},
        {"No key", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.caption) << QString::fromUtf8(c.caption) << QString::fromUtf8(c.key);
    }
}

void TestButtonDrawing::mnemonic()
{
    QFETCH(QString, caption);
    QFETCH(QString, key);
    const QChar found = drawing::mnemonicOf(caption);
    // A null QChar has to be mapped to an empty string by hand, as a QString made from it would
    // hold one character.
    QCOMPARE(found.isNull() ? QString() : QString(found), key);
}

void TestButtonDrawing::blendGreyWeights_data()
{
    QTest::addColumn<QRgb>("source");
    QTest::addColumn<int>("grey");
    QTest::newRow("red") << qRgb(255, 0, 0) << 76;
    QTest::newRow("green") << qRgb(0, 255, 0) << 150;
    QTest::newRow("blue") << qRgb(0, 0, 255) << 28;
    // The red share is rounded on its own first, so white lands just short: 76 + 178.5.
    QTest::newRow("white") << qRgb(255, 255, 255) << 254;
    // Worked through: 3 for red, then 11.8 and 3.3 for green and blue make 18.1, cut to 18.
    QTest::newRow("mixed") << qRgb(10, 20, 30) << 18;
}

void TestButtonDrawing::blendGreyWeights()
{
    QFETCH(QRgb, source);
    QFETCH(int, grey);
    QImage surface = filled(2, 2, qRgb(1, 1, 1));
    BlendOptions o;
    o.transparent = rgbValue(192, 192, 192);
    o.grey = true;
    BlendImage(surface, 0, 0, 2, 2, filled(2, 2, source), o);
    QCOMPARE(surface.pixel(1, 1), qRgb(grey, grey, grey));
}

// The mask colour does not occur in the source, so only the threshold decides which pixels are
// drawn.
void TestButtonDrawing::blendThresholdSilhouette()
{
    // Columns: white (left out by the threshold), black, a sum of exactly 384 (drawn).
    QImage source(3, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 255, 255));
    source.setPixel(1, 0, qRgb(0, 0, 0));
    source.setPixel(2, 0, qRgb(128, 128, 128));
    QImage surface = filled(3, 1, qRgb(9, 9, 9));
    BlendOptions o;
    o.transparent = rgbValue(192, 192, 192);
    o.brush = 0; // black is a brush too
    o.threshold = true;
    BlendImage(surface, 0, 0, 3, 1, source, o);
    QCOMPARE(surface.pixel(0, 0), qRgb(9, 9, 9));
    QCOMPARE(surface.pixel(1, 0), qRgb(0, 0, 0));
    QCOMPARE(surface.pixel(2, 0), qRgb(0, 0, 0));

    // Without the threshold every pixel takes the brush.
    o.threshold = false;
    // The surface still carries the first result, so a white source pixel that was left out before
    // must now be covered.
    o.brush = int(rgbValue(10, 20, 30));
    BlendImage(surface, 0, 0, 3, 1, source, o);
    QCOMPARE(surface.pixel(0, 0), qRgb(10, 20, 30));
}

void TestButtonDrawing::blendMaskColour()
{
    QImage source(2, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(255, 0, 255));
    source.setPixel(1, 0, qRgb(7, 8, 9));
    BlendOptions o;
    o.transparent = rgbValue(255, 0, 255);

    QImage surface = filled(4, 3, qRgb(50, 50, 50));
    BlendImage(surface, 1, 1, 2, 1, source, o);
    QCOMPARE(surface.pixel(1, 1), qRgb(50, 50, 50)); // the mask colour lets the surface show
    QCOMPARE(surface.pixel(2, 1), qRgb(7, 8, 9));

    o.useMaskColor = false;
    BlendImage(surface, 1, 1, 2, 1, source, o);
    QCOMPARE(surface.pixel(1, 1), qRgb(255, 0, 255));

    // An icon (a picture with alpha) shows its see-through background in the mask colour when
    // the mask is off, and nothing of it when it is on.
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    icon.setPixel(1, 0, qRgba(7, 8, 9, 255));
    QImage iconSurface = filled(2, 1, qRgb(50, 50, 50));
    // The mask is still off here from the step before.
    BlendImage(iconSurface, 0, 0, 2, 1, icon, o);
    QCOMPARE(iconSurface.pixel(0, 0), qRgb(255, 0, 255));
    QCOMPARE(iconSurface.pixel(1, 0), qRgb(7, 8, 9));
    o.useMaskColor = true;
    // The last call painted over the surface, so it is filled anew.
    iconSurface.fill(qRgb(50, 50, 50));
    BlendImage(iconSurface, 0, 0, 2, 1, icon, o);
    QCOMPARE(iconSurface.pixel(0, 0), qRgb(50, 50, 50));

    // Partly outside the surface: the rest is drawn, nothing breaks.
    QImage small = filled(2, 2, qRgb(0, 0, 0));
    // At x = -1 the first source column falls off the left edge and the second lands on column 0.
    BlendImage(small, -1, 1, 2, 1, source, o);
    QCOMPARE(small.pixel(0, 1), qRgb(7, 8, 9));
}

void TestButtonDrawing::blendHalf()
{
    QImage surface = filled(1, 1, qRgb(100, 0, 255));
    BlendOptions o;
    o.transparent = rgbValue(192, 192, 192);
    o.blend = true;
    BlendImage(surface, 0, 0, 1, 1, filled(1, 1, qRgb(200, 255, 0)), o);
    // (2 * source + surface) / 3, truncated.
    QCOMPARE(surface.pixel(0, 0), qRgb(166, 170, 85));
}

void TestButtonDrawing::lineLeavesEndPointOut()
{
    QImage surface = filled(6, 6, qRgb(0, 0, 0));
    drawing::paintLine(surface, 1, 2, 4, 2, rgbValue(255, 0, 0));
    QCOMPARE(surface.pixel(1, 2), qRgb(255, 0, 0));
    QCOMPARE(surface.pixel(3, 2), qRgb(255, 0, 0));
    QCOMPARE(surface.pixel(4, 2), qRgb(0, 0, 0));
    // The box of width and height 3 covers columns and rows 0 to 2; its inside stays untouched and
    // it overpaints the line at 2, 2.
    drawing::paintBox(surface, 0, 0, 3, 3, rgbValue(0, 255, 0), true);
    QCOMPARE(surface.pixel(2, 2), qRgb(0, 255, 0));
    QCOMPARE(surface.pixel(1, 1), qRgb(0, 0, 0));
    QCOMPARE(surface.pixel(3, 0), qRgb(0, 0, 0));
}

QTEST_MAIN(TestButtonDrawing)
#include "tst_buttondrawing.moc"
