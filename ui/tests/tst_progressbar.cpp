/*
 * Checks Xp_ProgressBar by reading pixels from the image it paints and by the messages it shows
 * when a value is refused. init() gives each row a new visible bar of fixed size with look 0, and
 * the test then moves the bounds, the value or the style. White counts as unpainted, so
 * blocksShown() and columnPainted() turn the picture into numbers. The expected positions follow
 * from the fixed size and have to change along with it.
 */
#include <cstdlib>
#include <memory>

#include <QTest>

#include "core/Prompts.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "ui/ProgressPictures.h"
#include "ui/PropertyBag.h"
#include "ui/Xp_ProgressBar.h"

using ui::PropertyBag;
using ui::Xp_ProgressBar;

namespace
{

// With 3 pixels of frame on each side, a width of 100 leaves the inner width of 94 that the
// expected block counts are worked out from.
constexpr int kWidth = 100;
constexpr int kHeight = 16;

// The mask drops the alpha byte, so a white pixel counts as white whatever its opacity.
bool isWhite(QRgb p)
{
    return (p & 0xFFFFFF) == 0xFFFFFF;
}

// Number of blocks in the row: blocks stand every 10 pixels from x = 4 (the last one may be
// squeezed against the right border at x = 97).
int blocksShown(const Xp_ProgressBar &bar)
{
    const QImage &img = bar.surface();
    int count = 0;
    // Samples one pixel inside each block's left edge: 5, 15, up to 95 on a bar 100 wide, ten
    // samples in all. It stops at the first white one, so blocks beyond a hole are not counted.
    for (int x = 5; x < img.width() - 3; x += 10) {
        if (isWhite(img.pixel(x, img.height() / 2))) {
            break;
        }
        ++count;
    }
    return count;
}

bool columnPainted(const Xp_ProgressBar &bar, int x)
{
    return !isWhite(bar.surface().pixel(x, bar.surface().height() / 2));
}

} // namespace

class TestProgressBar final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void blocksFollowTheShare_data();
    void blocksFollowTheShare();
    void fullRowMeetsTheBorder();
    void marqueeSteps();
    void refusals_data();
    void refusals();
    void boundsMovePastValue();
    void looksAndPieces();
    void propertiesRoundTrip();
    void zeroSizeAndEmptyRangeNeverPaint();

private:
    // Built anew by init() for each row, so no value, style or picture carries over.
    std::unique_ptr<Xp_ProgressBar> m_bar;
};

// Test mode has boxes recorded instead of waiting for a click, and the record is emptied so that
// counts start at zero. A failed check here makes Qt Test skip the row.
void TestProgressBar::init()
{
    core::MessageBox::setTestMode(true);
    core::MessageBox::clearShown();
    modLanguages::CreateLanguageEngine();
    m_bar = std::make_unique<Xp_ProgressBar>();
    // A new bar has no pieces to draw with until a look is set, so without this line each row
    // would stay empty.
    m_bar->setProgressLook(0);
    m_bar->resize(kWidth, kHeight);
    m_bar->show();
    QVERIFY(!m_bar->surface().isNull());
}

void TestProgressBar::blocksFollowTheShare_data()
{
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("blocks");
    // Inner width 94 from x = 3: a block shows once its left edge lies below 3 + 94 * share.
    struct Case
    {
        const char *name;
        int min;
        int max;
        QList<int> values;
        int blocks;
        // At -1 the listed values are used as they are. Zero or more appends the counted steps to
        // them.
        int countTo = -1; // when set, the values are 0, 1, 2, ... up to it
    };
    // For 500 of 1000 the limit is 3 + 94 * 0.5 = 50, and the left edges 4, 14, 24, 34 and 44 lie
    // below it: 5 blocks. For 40000 of 70000 it is about 56.7, which also lets in 54: 6 blocks.
    const Case cases[] = {
        {"one step to half of a large range", 0, 1000, {500}, 5},
        {"steps of ten", 0, 100, {10, 20, 30}, 3},
        {"with a minimum", 50, 150, {100}, 5},
        {"the same value again does not grow", 0, 100, {30, 30, 30, 30}, 3},
        {"a lower value rebuilds to it", 0, 100, {80, 20}, 2},
        {"a lower value with a minimum", 10, 110, {90, 30}, 2},
        {"the minimum clears", 0, 100, {50, 0}, 0},
        {"the maximum fills", 0, 7, {7}, 10},
        {"a range beyond 16 bits", 0, 100000, {50000}, 5},
        {"more steps of one than 16 bits count", 0, 70000, {}, 6, 40000},
        {"one by one to the end", 0, 100, {}, 10, 100},
    };
    for (const Case &c : cases) {
        QList<int> values = c.values;
        if (c.countTo >= 0) {
            for (int v = 0; v <= c.countTo; ++v) {
                values.append(v);
            }
        }
        QTest::newRow(c.name) << c.min << c.max << values << c.blocks;
    }
}

void TestProgressBar::blocksFollowTheShare()
{
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(QList<int>, values);
    QFETCH(int, blocks);
    // The maximum goes first: it just has to exceed the starting minimum of 0, and the new minimum
    // is then checked against the row's own maximum.
    QVERIFY(m_bar->setMax(max));
    QVERIFY(m_bar->setMin(min));
    for (int v : values) {
        // Each value is set in turn because the bar may add to what it has already drawn. Repeats,
        // steps back and long counts have to end in the same picture as a single jump.
        QVERIFY(m_bar->setValue(v));
    }
    QCOMPARE(blocksShown(*m_bar), blocks);
    QVERIFY(core::MessageBox::shown().isEmpty());
}

void TestProgressBar::fullRowMeetsTheBorder()
{
    for (int v = 0; v <= 100; ++v) {
        m_bar->setValue(v);
    }
    // The last block is squeezed into x 94 to 96; the frame's border starts at 97.
    QVERIFY(columnPainted(*m_bar, 96));
    // Compares the border column at mid-height with the same column near the top. If the last
    // block ran over the frame, the two would differ.
    QCOMPARE(m_bar->surface().pixel(97, kHeight / 2), m_bar->surface().pixel(97, 3));
    // The ninth block starts at 84 and is 8 wide, so it ends at 91 and leaves 92 and 93 white.
    QVERIFY(!columnPainted(*m_bar, 92)); // the gap before the last block
    // A full row stays full when the value stays at the maximum.
    m_bar->setValue(100);
    QCOMPARE(blocksShown(*m_bar), 10);
}

// In style 1 each call draws the chunk at marqueeStart() and then moves the start on by 5. The
// start read after a call is therefore where the next chunk goes: 4 before the first call, 9 after
// it.
void TestProgressBar::marqueeSteps()
{
    m_bar->resize(40, kHeight);
    m_bar->setStyle(1);
    QCOMPARE(m_bar->marqueeStart(), 4);
    m_bar->setValue(1);
    // Pieces 0, 1, 2 from x = 4, 9, 14, each four pixels wide.
    for (int x : {4, 7, 9, 12, 14, 17}) {
        QVERIFY2(columnPainted(*m_bar, x), qPrintable(QString::number(x)));
    }
    for (int x : {8, 13, 18}) {
        QVERIFY2(!columnPainted(*m_bar, x), qPrintable(QString::number(x)));
    }
    QCOMPARE(m_bar->marqueeStart(), 9);
    m_bar->setValue(2);
    QVERIFY(!columnPainted(*m_bar, 4)); // the trailing piece is erased
    QVERIFY(columnPainted(*m_bar, 9));
    QCOMPARE(m_bar->marqueeStart(), 14);

    // Steps of 5 to the right end, where the chunk starts again at x = 2.
    const QList<int> starts = {19, 24, 29, 34, 39, 2, 7};
    for (int expected : starts) {
        // The same value each time: the chunk moves with the number of calls, not with the value,
        // so a repeated value must not be skipped.
        m_bar->setValue(3);
        QCOMPARE(m_bar->marqueeStart(), expected);
    }
    // The maximum clears the bar.
    m_bar->setValue(100);
    QCOMPARE(m_bar->marqueeStart(), 4);
    // Columns 3 to 36 are the inside of a bar 40 wide, without its 3-pixel borders.
    for (int x = 3; x < 37; ++x) {
        QVERIFY(!columnPainted(*m_bar, x));
    }
}

// The expected text is the bare bound because no lead-in has been set in the language engine;
// boundsMovePastValue() sets one. Equal bounds are refused as well, so the setters cannot produce
// an empty range.
void TestProgressBar::refusals_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("value above max") << "Value" << 150 << "100";
    QTest::newRow("value below min") << "Value" << -1 << "0";
    QTest::newRow("min below zero") << "Min" << -1 << "";
    QTest::newRow("min above max") << "Min" << 101 << "100";
    QTest::newRow("min equal to max") << "Min" << 100 << "100";
    QTest::newRow("max below min") << "Max" << -5 << "0";
    QTest::newRow("max equal to min") << "Max" << 0 << "0";
}

void TestProgressBar::refusals()
{
    QFETCH(QString, property);
    QFETCH(int, value);
    QFETCH(QString, message);
    // A value other than the default puts blocks on the surface, so a refusal that redraws or
    // clears would show up in the comparison.
    m_bar->setValue(40);
    // QImage shares its data until one side is written to, so this copy keeps the old picture if
    // the bar paints again.
    const QImage before = m_bar->surface();
    bool accepted = true;
    if (property == QLatin1String("Value")) {
        accepted = m_bar->setValue(value);
    } else if (property == QLatin1String("Min")) {
        accepted = m_bar->setMin(value);
    } else {
        accepted = m_bar->setMax(value);
    }
    QVERIFY(!accepted);
    QCOMPARE(m_bar->Value(), 40);
    QCOMPARE(m_bar->Min(), 0);
    QCOMPARE(m_bar->Max(), 100);
    QCOMPARE(m_bar->surface(), before);
    const auto shown = core::MessageBox::shown();
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().icon, core::MessageBox::Icon::Critical);
    QCOMPARE(shown.first().title, QStringLiteral("Error"));
    QCOMPARE(shown.first().text, message);
}

void TestProgressBar::boundsMovePastValue()
{
    // A translated lead-in is followed directly by the bound.
    modLanguages::LanguageEngine().setMessage(QStringLiteral("MSG_SMALLER"), QStringLiteral("must not exceed "));
    m_bar->setValue(30);
    // Bounds are checked against each other and not against the current value, which stays at 30,
    // below the new minimum, and is not pulled up to it.
    QVERIFY(m_bar->setMin(50));
    QCOMPARE(m_bar->Value(), 30);
    QVERIFY(m_bar->setMax(60));
    QVERIFY(!m_bar->setValue(61));
    // The lead-in was set in lower case and comes out with a capital letter.
    QCOMPARE(core::MessageBox::shown().constLast().text, QStringLiteral("Must not exceed 60"));
    // With the value below the new minimum, the next accepted value draws from an empty frame.
    QVERIFY(m_bar->setValue(55));
    // 55 lies halfway between 50 and 60, so the limit is 50 again and 5 blocks show.
    QCOMPARE(blocksShown(*m_bar), 5);
}

void TestProgressBar::looksAndPieces()
{
    // Each look's block averages to its colour.
    for (int look = 0; look < ui::progress::kLookCount; ++look) {
        const QImage block = ui::progress::lookPieces(look)[2];
        QCOMPARE(block.size(), QSize(8, 10));
        long r = 0, g = 0, b = 0;
        for (int y = 0; y < block.height(); ++y) {
            for (int x = 0; x < block.width(); ++x) {
                r += qRed(block.pixel(x, y));
                g += qGreen(block.pixel(x, y));
                b += qBlue(block.pixel(x, y));
            }
        }
        const QColor want = ui::progress::lookColour(look);
        // The block has 8 * 10 = 80 pixels. The tolerance of 1 covers the fraction that integer
        // division drops.
        QVERIFY(std::abs(r / 80 - want.red()) <= 1);
        QVERIFY(std::abs(g / 80 - want.green()) <= 1);
        QVERIFY(std::abs(b / 80 - want.blue()) <= 1);
    }

    // A look outside 0 to 7 keeps the pieces in use: none on a new instance.
    Xp_ProgressBar fresh;
    fresh.resize(kWidth, kHeight);
    fresh.show();
    fresh.setProgressLook(8);
    fresh.setValue(50);
    QCOMPARE(blocksShown(fresh), 0);
    fresh.setProgressLook(1);
    // The invalid look leaves look 1 in use, so blocks still appear: for 60 the limit is 59.4,
    // which takes in the edges 4 to 54.
    fresh.setProgressLook(8);
    fresh.setValue(60);
    QCOMPARE(blocksShown(fresh), 6);
    const QRgb blue = fresh.surface().pixel(5, 1 + kHeight / 2);
    QVERIFY(qBlue(blue) > qRed(blue));
}

void TestProgressBar::propertiesRoundTrip()
{
    PropertyBag saved;
    m_bar->setMax(500);
    m_bar->setMin(5);
    m_bar->setValue(250);
    m_bar->setStyle(1);
    m_bar->setProgressLook(3);
    m_bar->WriteProperties(saved);
    // Compares the order of the names too, so the sequence in which they are written is part of
    // what is checked.
    QCOMPARE(saved.names(), (QStringList{"Value", "Style", "ProgressLook", "Min", "Max"}));

    Xp_ProgressBar copy;
    // A new bar ends at 100 and would refuse 250 through setValue(), so the saved value has to be
    // taken together with its bounds.
    copy.ReadProperties(saved);
    QCOMPARE(copy.Value(), 250);
    QCOMPARE(copy.Style(), 1);
    QCOMPARE(copy.ProgressLook(), 3);
    QCOMPARE(copy.Min(), 5);
    QCOMPARE(copy.Max(), 500);

    // Missing keys take their defaults, and the green look is applied.
    Xp_ProgressBar loaded;
    loaded.ReadProperties(PropertyBag(QVariantMap{{QStringLiteral("Max"), 10}}));
    QCOMPARE(loaded.Value(), 0);
    QCOMPARE(loaded.Style(), 0);
    QCOMPARE(loaded.ProgressLook(), 0);
    QCOMPARE(loaded.Min(), 0);
    QCOMPARE(loaded.Max(), 10);
    loaded.resize(kWidth, kHeight);
    loaded.show();
    // The maximum fills the row, so the pixel sampled next is sure to lie on a block.
    loaded.setValue(10);
    const QRgb green = loaded.surface().pixel(5, 1 + kHeight / 2);
    QVERIFY(qGreen(green) > qRed(green) && qGreen(green) > qBlue(green));
}

void TestProgressBar::zeroSizeAndEmptyRangeNeverPaint()
{
    for (const QSize size : {QSize(0, kHeight), QSize(kWidth, 0), QSize(0, 0)}) {
        Xp_ProgressBar bar;
        bar.setProgressLook(0);
        bar.resize(size);
        bar.show();
        for (int style : {0, 1}) {
            bar.setStyle(style);
            for (int v : {1, 50, 100, 0}) {
                // Values must be accepted in both styles even when there is nothing to paint on;
                // the surface then stays null although the bar was shown.
                QVERIFY(bar.setValue(v));
            }
        }
        QVERIFY(bar.surface().isNull());
    }

    // Bounds loaded without a range draw the empty frame, never a row.
    Xp_ProgressBar loaded;
    // Loading accepts equal bounds, which setMin() and setMax() refuse. The share would be zero
    // divided by zero, so the drawing code has to treat this range separately.
    loaded.ReadProperties(PropertyBag(QVariantMap{{QStringLiteral("Min"), 5}, {QStringLiteral("Max"), 5}}));
    loaded.resize(kWidth, kHeight);
    loaded.show();
    QVERIFY(loaded.setValue(5));
    QCOMPARE(blocksShown(loaded), 0);
}

// Widgets need the application object this main() creates, and the moc include has to follow the
// class it belongs to.
QTEST_MAIN(TestProgressBar)
#include "tst_progressbar.moc"
