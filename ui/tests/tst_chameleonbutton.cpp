/*
 * Drives real buttons and checks what they paint, emit and store. The painting and input tests
 * build a button with make(), send it mouse, key, focus or hover events, and then read the drawn
 * surface, the state number or the signal counts. drawnState() is 0 for the normal look and 2 for
 * the pressed one. The host window is made anew for each test and data row and owns the buttons as
 * children, so none outlives its run. Enter, leave and focus events go straight to the button,
 * which keeps window activation out of the result.
 */
#include <memory>

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QShortcutEvent>
#include <QSignalSpy>
#include <QTest>

#include "ui/PropertyBag.h"
#include "ui/chameleonButton.h"

using ui::chameleonButton;
using ui::ColorValue;
using ui::PropertyBag;
using ui::rgbValue;

namespace
{

constexpr int kW = 80;
constexpr int kH = 30;

QRgb rgbOf(ColorValue c)
{
    return qRgb(ui::redOf(c), ui::greenOf(c), ui::blueOf(c));
}

// The alpha byte is forced to full, so a comparison with qRgb() tests the colour alone.
QRgb at(const chameleonButton &b, int x, int y)
{
    return b.surface().pixel(x, y) | 0xFF000000u;
}

void sendFocus(chameleonButton &b, bool in)
{
    QFocusEvent e(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(&b, &e);
}

void sendEnter(chameleonButton &b)
{
    const QPointF inside(kW / 2.0, kH / 2.0);
    QEnterEvent e(inside, inside, b.mapToGlobal(inside));
    QApplication::sendEvent(&b, &e);
}

void sendLeave(chameleonButton &b)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(&b, &e);
}

// A move is not caused by a button, hence NoButton; the buttons still down travel in held, and
// that is what tells a drag from a hover.
void sendMove(chameleonButton &b, QPoint pos, Qt::MouseButtons held)
{
    QMouseEvent e(QEvent::MouseMove, QPointF(pos), b.mapToGlobal(QPointF(pos)), Qt::NoButton, held, Qt::NoModifier);
    QApplication::sendEvent(&b, &e);
}

} // namespace

class TestChameleonButton final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void newInstanceAndRoundTrip();
    void missingKeysAndPointer_data();
    void missingKeysAndPointer();
    void gradientRows_data();
    void gradientRows();
    void windowShapes_data();
    void windowShapes();
    void focusCue_data();
    void focusCue();
    void hoverInAndOutOnce();
    void leftAndRightPresses();
    void dragOutAndBack();
    void checkBoxToggles();
    void pictureOnBlankFace();
    void parentColoursAndBackdrop();
    void zeroSizeNeverPaints();

private:
    chameleonButton *make(int type, QSize size = QSize(kW, kH));

    std::unique_ptr<QWidget> m_host;
};

// Qt Test calls this before each test function and each data row. If the wait for exposure fails,
// the test itself is not run.
void TestChameleonButton::init()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(300, 200);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestChameleonButton::cleanup()
{
    m_host.reset();
}

// Gives a button at a fixed place with an empty caption, so no text lies over the pixels that a
// test reads. Buttons made in one test share that place and overlap, which does not matter while a
// test reads the button's own surface.
chameleonButton *TestChameleonButton::make(int type, QSize size)
{
    auto *b = new chameleonButton(m_host.get());
    b->setColorScheme(3); // fixed colours, whatever the desktop's
    b->setCaption(QString());
    b->setButtonType(type);
    b->move(10, 10);
    b->resize(size);
    b->show();
    return b;
}

// Goes through three stages: the defaults of a new button, the names and order of the stored
// properties, and a round trip in which a loaded button must write back what it was given.
void TestChameleonButton::newInstanceAndRoundTrip()
{
    chameleonButton fresh;
    fresh.InitProperties(QStringLiteral("chameleonButton1"));
    QCOMPARE(fresh.ButtonType(), 2);
    QCOMPARE(fresh.ColorScheme(), 1);
    QCOMPARE(fresh.Caption(), QStringLiteral("chameleonButton1"));
    QCOMPARE(fresh.BackColor(), ui::ResolveColor(ui::SystemColor::ButtonFace, QApplication::palette()));
    QCOMPARE(fresh.BackOver(), fresh.BackColor());
    QCOMPARE(fresh.ForeColor(), ui::ResolveColor(ui::SystemColor::ButtonText, QApplication::palette()));
    QCOMPARE(fresh.MaskColor(), rgbValue(192, 192, 192));
    QVERIFY(fresh.Enabled() && fresh.ShowFocusRect() && fresh.UseMaskColor());
    QCOMPARE(fresh.version(), QStringLiteral("2.0.6"));

    PropertyBag saved;
    fresh.WriteProperties(saved);
    // Pins both spelling and order of the keys. The list also drives the comparison loop below, so
    // a key added to the class has to be added here.
    const QStringList order = {"BTYPE", "TX",     "ENAB",  "FONT", "COLTYPE", "FOCUSR", "BCOL", "BCOLO",
                               "FCOL",  "FCOLO",  "MCOL",  "MPTR", "MICON",   "PICN",   "PICH", "UMCOL",
                               "SOFT",  "PICPOS", "NGREY", "FX",   "HAND",    "CHECK",  "VALUE"};
    QCOMPARE(saved.names(), order);

    // The values set here differ from a new button's defaults, look 14 against 2 or scheme 2
    // against 1, so a property lost on the way would show up as a difference.
    chameleonButton changed;
    changed.setButtonType(14);
    changed.setCaption(QStringLiteral("&Save"));
    changed.setEnabled(false);
    changed.setColorScheme(2);
    changed.setShowFocusRect(false);
    changed.setBackColor(rgbValue(1, 2, 3));
    changed.setBackOver(rgbValue(4, 5, 6));
    changed.setForeColor(rgbValue(7, 8, 9));
    changed.setForeOver(rgbValue(10, 11, 12));
    changed.setMaskColor(rgbValue(255, 0, 255));
    changed.setSoftBevel(true);
    QImage picture(7, 5, QImage::Format_RGB32);
    picture.fill(Qt::red);
    changed.setPictureNormal(picture);
    changed.setPicturePosition(3);
    changed.setUseMaskColor(false);
    changed.setUseGreyscale(true);
    changed.setSpecialEffect(2);
    changed.setCheckBoxBehaviour(true);
    changed.setValue(true);
    changed.setFontItalic(true);
    QPixmap pointer(16, 16);
    pointer.fill(Qt::green);
    changed.setMouseIcon(pointer);
    changed.setMousePointer(99);
    PropertyBag bag;
    changed.WriteProperties(bag);

    chameleonButton loaded;
    loaded.ReadProperties(bag);
    PropertyBag again;
    loaded.WriteProperties(again);
    for (const QString &name : order) {
        if (name == QLatin1String("MICON")) { // pixmaps compare by their pixels
            QCOMPARE(again.read(name, {}).value<QPixmap>().toImage(), bag.read(name, {}).value<QPixmap>().toImage());
        } else {
            QVERIFY2(again.read(name, {}) == bag.read(name, {}), qPrintable(name));
        }
    }
    // The access key is not stored; it is worked out again from the caption "&Save" on loading.
    QCOMPARE(loaded.mnemonicKey(), QChar(u's'));
    QVERIFY(!loaded.isEnabled());
    QVERIFY(loaded.font().italic());
}

// Stored pointer 11 gives the wait cursor. With the hand on, the stored 11 is replaced by 99 and
// the pointing hand; with nothing stored, kind 0 gives the arrow.
void TestChameleonButton::missingKeysAndPointer_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<int>("pointer");
    QTest::addColumn<int>("shape");
    QTest::newRow("pointer kind kept with the hand off")
        << QVariantMap{{"MPTR", 11}, {"HAND", false}} << 11 << int(Qt::WaitCursor);
    QTest::newRow("the hand sets the custom pointer")
        << QVariantMap{{"MPTR", 11}, {"HAND", true}} << 99 << int(Qt::PointingHandCursor);
    QTest::newRow("nothing stored") << QVariantMap{} << 0 << int(Qt::ArrowCursor);
}

void TestChameleonButton::missingKeysAndPointer()
{
    QFETCH(QVariantMap, stored);
    QFETCH(int, pointer);
    QFETCH(int, shape);
    QVariantMap values = stored;
    values.insert(QStringLiteral("BCOL"), rgbValue(20, 30, 40));
    values.insert(QStringLiteral("FCOL"), rgbValue(50, 60, 70));
    chameleonButton b;
    b.ReadProperties(PropertyBag(values));
    QCOMPARE(b.MousePointer(), pointer);
    QCOMPARE(int(b.cursor().shape()), shape);
    // Missing keys take their defaults; the hover colours follow the colours just read.
    QCOMPARE(b.ButtonType(), 2);
    QCOMPARE(b.Caption(), QString());
    QVERIFY(b.Enabled());
    QCOMPARE(b.ColorScheme(), 1);
    QVERIFY(b.ShowFocusRect());
    QCOMPARE(b.BackOver(), rgbValue(20, 30, 40));
    QCOMPARE(b.ForeOver(), rgbValue(50, 60, 70));
    QCOMPARE(b.MaskColor(), rgbValue(192, 192, 192));
    QVERIFY(b.UseMaskColor());
    QVERIFY(!b.SoftBevel() && !b.UseGreyscale() && !b.CheckBoxBehaviour() && !b.Value());
    QCOMPARE(b.PicturePosition(), 0);
    QCOMPARE(b.SpecialEffect(), 0);
    QVERIFY(b.PictureNormal().isNull());
}

void TestChameleonButton::gradientRows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("soft");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("lastRow");
    QTest::addColumn<bool>("pressed");
    // Rows that no edge line covers at x = 5.
    QTest::newRow("look 3") << 3 << 25 << false << 3 << 21 << false;
    QTest::newRow("look 3 pressed, upward") << 3 << 25 << false << 3 << 21 << true;
    QTest::newRow("look 14") << 14 << 58 << false << 4 << 55 << false;
    QTest::newRow("look 14 soft") << 14 << 58 << true << 4 << 55 << false;
}

// Recomputes the colour of each row in one clear column and compares it with the painted one. A
// press is held while the rows are read, because the pressed gradient exists only until the
// release.
void TestChameleonButton::gradientRows()
{
    QFETCH(int, type);
    QFETCH(int, height);
    QFETCH(bool, soft);
    QFETCH(int, firstRow);
    QFETCH(int, lastRow);
    QFETCH(bool, pressed);
    chameleonButton *b = make(type, QSize(kW, height));
    b->setShowFocusRect(false);
    b->setSoftBevel(soft);
    if (pressed) {
        QTest::mousePress(b, Qt::LeftButton, {}, QPoint(kW / 2, height / 2));
    }
    for (int i = firstRow; i <= lastRow; ++i) {
        QRgb want;
        if (pressed) {
            // Rows rise from the bottom, from the face lowered by 32: 208, 208, 200.
            const int k = height - i;
            // Row 3 at height 25 gives k = 22: red and green are 208 - 22 = 186, blue is 200 -
            // 4400 / 192 = 200 - 22 = 178.
            want = qRgb(208 - k, 208 - k, 200 - 200 * k / 192);
        } else if (type == 3) {
            // The blue-scaled face of look 3 in the grey scheme is 240, 240, 240.
            want = qRgb(240 - i, 240 - i, 240 - 240 * i / 192);
        } else {
            // The soft bevel halves the drop: row 5 is 2 darker instead of 5, so 253 instead of
            // 250.
            const int down = soft ? i / 2 : i;
            want = qRgb(255 - down, 255 - down, 255 - down);
        }
        QCOMPARE(at(*b, 5, i), want);
    }
    if (pressed) {
        QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(kW / 2, height / 2));
    }
}

void TestChameleonButton::windowShapes_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<QPoint>>("cut");
    QTest::addColumn<QList<QPoint>>("kept");
    const int r = 39;
    const int bt = 19;
    QTest::newRow("1") << 1 << QList<QPoint>{{0, 0}, {r, 0}, {0, bt}, {r, bt}}
                       << QList<QPoint>{{1, 0}, {0, 1}, {r - 1, bt}};
    QTest::newRow("14") << 14 << QList<QPoint>{{0, 0}, {r, 0}, {0, bt}, {r, bt}} << QList<QPoint>{{1, 0}};
    QTest::newRow("5") << 5 << QList<QPoint>{{0, bt}, {r, 0}} << QList<QPoint>{{0, 0}, {r, bt}};
    // Looks 3 and 4 lose three pixels at two opposite corners: look 3 at top left and bottom
    // right, look 4 at the other two.
    QTest::newRow("3") << 3 << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {r, bt}, {r - 1, bt}, {r, bt - 1}}
                       << QList<QPoint>{{1, 1}, {2, 0}, {0, 2}};
    QTest::newRow("4") << 4 << QList<QPoint>{{r, 0}, {r - 1, 0}, {r, 1}, {0, bt}, {1, bt}, {0, bt - 1}}
                       << QList<QPoint>{{r - 1, 1}};
    // The ellipse touches the edges only near their middles, so the point 2, 1 is cut while 20, 2
    // near the top middle is kept.
    QTest::newRow("13 ellipse") << 13 << QList<QPoint>{{0, 0}, {r, bt}, {2, 1}}
                                << QList<QPoint>{{20, 10}, {20, 2}, {1, 10}};
    // Even the rectangular look needs a mask here: QWidget::mask() is an empty region when none is
    // set, and that would not contain the kept points.
    QTest::newRow("2 whole") << 2 << QList<QPoint>{} << QList<QPoint>{{0, 0}, {r, bt}};
}

void TestChameleonButton::windowShapes()
{
    QFETCH(int, type);
    QFETCH(QList<QPoint>, cut);
    QFETCH(QList<QPoint>, kept);
    chameleonButton *b = make(type, QSize(40, 20));
    const QRegion shape = b->mask();
    for (const QPoint &p : cut) {
        QVERIFY2(!shape.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
    for (const QPoint &p : kept) {
        QVERIFY2(shape.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
}

// The rows name what each look does with the focus: some draw the dotted outline, look 2 does so
// only as the default button, and others show nothing at the outline's corner. The rows that are
// disabled or have ShowFocusRect off expect no outline.
void TestChameleonButton::focusCue_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("showFocusRect");
    QTest::addColumn<bool>("cue");
    struct Case
    {
        const char *name;
        int type;
        bool isDefault;
        bool enabled;
        bool showFocusRect;
        bool cue;
    };
    const Case cases[] = {
        {"1", 1, false, true, true, true},
        {"1 without ShowFocusRect", 1, false, true, false, false},
        {"1 disabled", 1, false, false, true, false},
        {"2 not default", 2, false, true, true, false},
        {"2 default", 2, true, true, true, true},
        {"2 default disabled", 2, true, false, true, false},
        {"3 edge set instead", 3, false, true, true, false},
        {"4", 4, false, true, true, false},
        {"5 caption frame instead", 5, false, true, true, false},
        {"6", 6, false, true, true, true},
        {"7", 7, false, true, true, true},
        {"9", 9, false, true, true, true},
        {"10", 10, false, true, true, false},
        {"13", 13, false, true, true, false},
        {"14", 14, false, true, true, true},
        {"14 disabled", 14, false, false, true, false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.type << c.isDefault << c.enabled << c.showFocusRect << c.cue;
    }
}

void TestChameleonButton::focusCue()
{
    QFETCH(int, type);
    QFETCH(bool, isDefault);
    QFETCH(bool, enabled);
    QFETCH(bool, showFocusRect);
    QFETCH(bool, cue);
    chameleonButton *b = make(type);
    b->setCaption(QStringLiteral("Go"));
    b->setDefault(isDefault);
    b->setEnabled(enabled);
    b->setShowFocusRect(showFocusRect);
    const QImage without = b->surface();
    sendFocus(*b, true);
    const QImage with = b->surface();
    const auto corner = b->focusRect();
    // A change at the outline's top-left pixel stands for the whole cue, so this one comparison
    // covers rows that expect a cue and rows that do not.
    QCOMPARE(with.pixel(corner.left, corner.top) != without.pixel(corner.left, corner.top), cue);
    // The dotted outline leaves every other pixel alone.
    QCOMPARE(with.pixel(corner.left + 1, corner.top), without.pixel(corner.left + 1, corner.top));
    sendFocus(*b, false);
    QCOMPARE(b->surface(), without);
}

// Look 9 has a border and fill of its own only while the pointer is over it, which makes the hover
// state visible in single pixels.
void TestChameleonButton::hoverInAndOutOnce()
{
    chameleonButton *b = make(9);
    QSignalSpy over(b, &chameleonButton::MouseOver);
    QSignalSpy out(b, &chameleonButton::MouseOut);
    const QRgb face = rgbOf(b->colors().faceColor);
    QCOMPARE(at(*b, 0, 0), face); // no outline without the pointer

    sendEnter(*b);
    sendMove(*b, QPoint(5, 5), Qt::NoButton);
    // A second enter without a leave between them must not raise MouseOver again; the count stays
    // 1.
    sendEnter(*b);
    QCOMPARE(over.count(), 1);
    QVERIFY(b->pointerInside());
    QCOMPARE(at(*b, 0, 0), rgbOf(b->colors().hotBorderColor));
    QCOMPARE(at(*b, 5, 5), rgbOf(b->colors().hotFillColor));

    sendLeave(*b);
    sendLeave(*b);
    QCOMPARE(out.count(), 1);
    QCOMPARE(over.count(), 1);
    QVERIFY(!b->pointerInside());
    QCOMPARE(at(*b, 0, 0), face);
    QCOMPARE(at(*b, 5, 5), face);
}

// Follows a right press, a left press, the space bar and a disabled button in turn. The click
// count is carried along: 0 after the right button, 1 after the left, 2 after space, and still 2
// when disabled.
void TestChameleonButton::leftAndRightPresses()
{
    chameleonButton *b = make(1);
    b->setCaption(QStringLiteral("OK"));
    b->setShowFocusRect(false); // a press takes the focus; only the pressed look matters here
    QSignalSpy clicks(b, &chameleonButton::Click);
    QSignalSpy downs(b, &chameleonButton::MouseDown);
    const QImage normal = b->surface();
    const QPoint mid(kW / 2, kH / 2);

    QTest::mousePress(b, Qt::RightButton, {}, mid);
    QCOMPARE(b->drawnState(), 0);
    QCOMPARE(b->surface(), normal);
    QTest::mouseRelease(b, Qt::RightButton, {}, mid);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(downs.first().at(0).toInt(), 2);

    QTest::mousePress(b, Qt::LeftButton, {}, mid);
    QCOMPARE(b->drawnState(), 2);
    // The pressed bevel is the normal one turned round: its top-left line is now the shadow.
    QCOMPARE(at(*b, 1, 1), rgbOf(b->colors().shadowColor));
    QCOMPARE(clicks.count(), 0);
    QTest::mouseRelease(b, Qt::LeftButton, {}, mid);
    QCOMPARE(b->drawnState(), 0);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(b->surface(), normal);

    // Space presses and clicks too.
    QTest::keyPress(b, Qt::Key_Space);
    QCOMPARE(b->drawnState(), 2);
    QTest::keyRelease(b, Qt::Key_Space);
    QCOMPARE(b->drawnState(), 0);
    QCOMPARE(clicks.count(), 2);

    // A disabled button takes no click.
    b->setEnabled(false);
    QTest::mouseClick(b, Qt::LeftButton, {}, mid);
    QCOMPARE(clicks.count(), 2);
}

// A press that leaves the button is drawn released, and drawn pressed again on return. Letting go
// outside gives no click.
void TestChameleonButton::dragOutAndBack()
{
    chameleonButton *b = make(2);
    QSignalSpy clicks(b, &chameleonButton::Click);
    const QPoint mid(kW / 2, kH / 2);
    QTest::mousePress(b, Qt::LeftButton, {}, mid);
    QCOMPARE(b->drawnState(), 2);
    sendMove(*b, QPoint(kW + 20, kH / 2), Qt::LeftButton);
    QCOMPARE(b->drawnState(), 0);
    sendMove(*b, mid, Qt::LeftButton);
    QCOMPARE(b->drawnState(), 2);
    // No enter event was sent, and a move with the button held does not count as hovering even
    // though it ends inside the button.
    QVERIFY(!b->pointerInside());
    sendMove(*b, QPoint(-5, -5), Qt::LeftButton);
    QTest::mouseRelease(b, Qt::LeftButton, {}, QPoint(-5, -5));
    QCOMPARE(b->drawnState(), 0);
    QCOMPARE(clicks.count(), 0);
}

// Each accepted click flips the value, whether by left button, space or access key, and the right
// button does not. Value and drawn state go together: checked is drawn as 2, unchecked as 0.
void TestChameleonButton::checkBoxToggles()
{
    chameleonButton *b = make(6);
    b->setCheckBoxBehaviour(true);
    QSignalSpy clicks(b, &chameleonButton::Click);
    const QPoint mid(kW / 2, kH / 2);

    QTest::mouseClick(b, Qt::LeftButton, {}, mid);
    QVERIFY(b->Value());
    QCOMPARE(b->drawnState(), 2); // stays drawn pressed while checked
    sendEnter(*b);
    QCOMPARE(b->drawnState(), 2);
    QTest::keyClick(b, Qt::Key_Space);
    QVERIFY(!b->Value());
    QCOMPARE(b->drawnState(), 0);
    QTest::mouseClick(b, Qt::RightButton, {}, mid);
    QVERIFY(!b->Value());
    QTest::mouseClick(b, Qt::LeftButton, {}, mid);
    QVERIFY(b->Value());
    QCOMPARE(clicks.count(), 3);

    // Setting the value from code redraws the button but raises no Click, as the count of 4 at the
    // end confirms.
    b->setValue(false);
    QCOMPARE(b->drawnState(), 0);

    // The access key clicks as the left button does.
    b->setCaption(QStringLiteral("Sa&ve"));
    QCOMPARE(b->mnemonicKey(), QChar(u'v'));
    QShortcutEvent accessKey(QKeySequence(QStringLiteral("Alt+V")), 0);
    QApplication::sendEvent(b, &accessKey);
    QVERIFY(b->Value());
    QCOMPARE(clicks.count(), 4);
}

void TestChameleonButton::pictureOnBlankFace()
{
    // Look 10 draws the face and the picture only; the mask colour lets the face show.
    chameleonButton *b = make(10);
    QImage picture(6, 4, QImage::Format_RGB32);
    picture.fill(qRgb(192, 192, 192));
    // This one pixel is the whole visible picture, as the rest has the mask colour; hence the
    // count of 1 below.
    picture.setPixel(2, 1, qRgb(200, 10, 20));
    b->setPictureNormal(picture);
    b->setCaption(QStringLiteral("Caption"));
    const QPoint origin = b->imagePosition();
    QCOMPARE(at(*b, origin.x() + 2, origin.y() + 1), qRgb(200, 10, 20));
    QCOMPARE(at(*b, origin.x(), origin.y()), rgbOf(b->colors().faceColor));
    // Nothing but face and picture: every other pixel is face.
    int other = 0;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            other += at(*b, x, y) != rgbOf(b->colors().faceColor) ? 1 : 0;
        }
    }
    QCOMPARE(other, 1);

    // Greyscale until the pointer is over.
    b->setUseGreyscale(true);
    // Only equality of the three channels is asked for; the grey level itself is taken from red as
    // it comes.
    const int g = qRed(at(*b, origin.x() + 2, origin.y() + 1));
    QCOMPARE(at(*b, origin.x() + 2, origin.y() + 1), qRgb(g, g, g));
    sendEnter(*b);
    QCOMPARE(at(*b, origin.x() + 2, origin.y() + 1), qRgb(200, 10, 20));

    // A hover picture alone shows nothing.
    chameleonButton *overOnly = make(10);
    overOnly->setPictureOver(picture);
    sendEnter(*overOnly);
    QCOMPARE(overOnly->surface().pixel(overOnly->imagePosition() + QPoint(2, 1)) | 0xFF000000u,
             rgbOf(overOnly->colors().faceColor));
}

// Covers the two ways a button depends on its parent: scheme 4 derives its palette from the
// parent's colours, and look 11 takes the parent's painted background.
void TestChameleonButton::parentColoursAndBackdrop()
{
    m_host->setAutoFillBackground(true);
    QPalette pal = m_host->palette();
    pal.setColor(QPalette::Window, QColor(30, 140, 60));
    pal.setColor(QPalette::WindowText, QColor(250, 250, 0));
    m_host->setPalette(pal);

    // Scheme 4 takes the parent's colours.
    chameleonButton *b = make(2);
    b->setColorScheme(4);
    QCOMPARE(b->colors().faceColor, rgbValue(30, 140, 60));
    QCOMPARE(b->colors().textColor, rgbValue(250, 250, 0));
    // Shadow is the face less 64, clamped: 30 gives 0, 140 gives 76 and 60 gives 0.
    QCOMPARE(b->colors().shadowColor, rgbValue(0, 76, 0));
    // The next button takes the same place, and nothing but the host may lie behind it.
    delete b;

    // Look 11 shows what lies behind it, whatever its own face.
    chameleonButton *see = make(11);
    QCOMPARE(at(*see, 2, 2), qRgb(30, 140, 60));
    QCOMPARE(at(*see, kW - 2, kH - 2), qRgb(30, 140, 60));
}

// With no width, no height or neither, the button goes through each look, hover, focus and the
// space bar, and must end with no surface at all.
void TestChameleonButton::zeroSizeNeverPaints()
{
    for (const QSize size : {QSize(kW, 0), QSize(0, kH), QSize(0, 0)}) {
        chameleonButton *b = make(13, size);
        b->setCaption(QStringLiteral("Zero"));
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        b->setPictureNormal(picture);
        // 0 and 15 lie just outside the looks 1 to 14, so out-of-range numbers are tried as well.
        for (int type = 0; type <= 15; ++type) {
            b->setButtonType(type);
        }
        sendEnter(*b);
        sendFocus(*b, true);
        QTest::keyClick(b, Qt::Key_Space);
        QVERIFY(b->surface().isNull());
        delete b;
    }
}

QTEST_MAIN(TestChameleonButton)
#include "tst_chameleonbutton.moc"
