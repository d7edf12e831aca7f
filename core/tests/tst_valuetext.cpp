/*
 * Runs one table of texts through four conversions to 16-bit values, so that their differences
 * stand side by side in a row. Three of them can fail and return a Result; toFlag always gives a
 * value.
 */
#include <QTest>

#include "core/ValueText.h"

using namespace core::valuetext;

namespace
{

// Expected value, or kFails when the conversion must fail.
constexpr int kFails = 99999;

// kFails lies outside the qint16 range, so no converted value can equal it. It has no meaning in
// flag, which is compared directly.
struct Case
{
    const char *name;
    const char *text;
    int number;  ///< toNumber
    int integer; ///< toInteger
    int boolean; ///< toBoolean
    int flag;    ///< toFlag
};

// True is -1. For "12abc" toNumber takes the leading 12 while toInteger fails; "0.25" rounds to 0
// but is still true; "32768" is too large for a number yet a valid flag. The word "True" counts
// only for toBoolean: toFlag goes by the numeric part, which is 0.
const Case cases[] = {
    {"empty", "", 0, kFails, kFails, 0},
    {"plain", "12", 12, 12, -1, -1},
    {"zero", "0", 0, 0, 0, 0},
    {"negative flag", "-1", -1, -1, -1, -1},
    {"blanks around", " 7 ", 7, 7, -1, -1},
    {"leading part only", "12abc", 12, kFails, kFails, -1},
    {"no numeric part", "abc", 0, kFails, kFails, 0},
    {"half to even down", "2.5", 2, 2, -1, -1},
    {"half to even up", "3.5", 4, 4, -1, -1},
    {"negative half", "-2.5", -2, -2, -1, -1},
    {"fraction flag", "0.25", 0, 0, -1, -1},
    {"blank inside number", "1 2", 12, kFails, kFails, -1},
    {"exponent", "1e3", 1000, 1000, -1, -1},
    {"top of range", "32767", 32767, 32767, -1, -1},
    {"beyond range", "32768", kFails, kFails, -1, -1},
    {"below range", "-32769", kFails, kFails, -1, -1},
    {"True any case", "tRUE", 0, kFails, -1, 0},
    {"False", "False", 0, kFails, 0, 0},
};

} // namespace

class TestValueText : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data();
    void conversions();
};

void TestValueText::conversions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("integer");
    QTest::addColumn<int>("boolean");
    QTest::addColumn<int>("flag");
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromLatin1(c.text) << c.number << c.integer << c.boolean << c.flag;
    }
}

void TestValueText::conversions()
{
    QFETCH(QString, text);
    QFETCH(int, number);
    QFETCH(int, integer);
    QFETCH(int, boolean);
    QFETCH(int, flag);

    // A failed QVERIFY2 returns from this lambda only: the value is never read from a failed
    // Result, but the checks after it still run.
    const auto check = [](const core::Result<qint16> &got, int expected, const char *what) {
        if (expected == kFails) {
            QVERIFY2(!got.ok(), what);
        } else {
            QVERIFY2(got.ok(), what);
            QCOMPARE(int(*got), expected);
        }
    };
    check(toNumber(text), number, "number");
    check(toInteger(text), integer, "integer");
    check(toBoolean(text), boolean, "boolean");
    QCOMPARE(int(toFlag(text)), flag);
}

QTEST_GUILESS_MAIN(TestValueText)
#include "tst_valuetext.moc"
