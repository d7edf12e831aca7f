/*
 * Checks the conversions between date-times and text, day numbers and name patterns. The data
 * functions feed rows to the test function of the same name, and each row is compared with a fixed
 * date-time, so no result depends on the clock.
 */
#include <QTest>

#include "core/DateText.h"

using namespace core::datetext;

class TestDateText : public QObject
{
    Q_OBJECT

private slots:
    void format();
    void parse_data();
    void parse();
    void dateValue();
    void pattern_data();
    void pattern();
};

// The day comes first and each part is padded with zeros. A time of exactly midnight is left out,
// so such a text holds the date alone.
void TestDateText::format()
{
    QCOMPARE(defaultDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3))), QStringLiteral("14/12/2026 09:05:03"));
    QCOMPARE(defaultDateTime(QDateTime(QDate(2026, 1, 2), QTime(0, 0))), QStringLiteral("02/01/2026"));
}

// Text is read day first, so 3/2/2026 is 3 February. An invalid QDateTime in the second column
// means that parsing must give no result. An hour of 00 is accepted together with AM.
void TestDateText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("never run") << "01/01/1900 00:00:00 AM" << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    QTest::newRow("written by us") << "14/12/2026 09:05:03" << QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3));
    QTest::newRow("date alone") << "3/2/2026" << QDateTime(QDate(2026, 2, 3), QTime(0, 0));
    QTest::newRow("PM") << "14/12/2026 9:05 PM" << QDateTime(QDate(2026, 12, 14), QTime(21, 5));
    QTest::newRow("12 AM is midnight") << "14/12/2026 12:30:00 AM" << QDateTime(QDate(2026, 12, 14), QTime(0, 30));
    QTest::newRow("no date") << "hello" << QDateTime();
    QTest::newRow("31 February") << "31/02/2026" << QDateTime();
    QTest::newRow("bad time") << "14/12/2026 25:00:00" << QDateTime();
}

void TestDateText::parse()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = core::datetext::parse(text);
    // Both sides must agree on whether there is a date at all; only then is the value compared,
    // since an empty optional must not be dereferenced.
    QCOMPARE(parsed.has_value(), expected.isValid());
    if (parsed) {
        QCOMPARE(*parsed, expected);
    }
}

// Day 0 is 30 December 1899 and the fraction is the part of the day: 1 January 1900 is two days
// later and noon adds one half, hence 2.5.
void TestDateText::dateValue()
{
    QCOMPARE(toDateValue(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    QCOMPARE(toDateValue(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    QCOMPARE(fromDateValue(2.5), QDateTime(QDate(1900, 1, 1), QTime(12, 0)));
}

// The letter m is a month or a minute depending on its neighbours: in hh_mm and mm:ss it is the
// minute, 05, elsewhere the month, 12. The letter n is always the minute.
void TestDateText::pattern_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    struct Case
    {
        const char *name;
        const char *pattern;
        const char *expected;
    };
    // Every pattern the set editor offers, on 14 December 2026 at 09:05:07.
    const Case cases[] = {
        {"month dashes", "-yyyy_mm-", "-2026_12-"},
        {"year month name", "yyyy mmmm", "2026 December"},
        {"month name year", "mmmm yyyy", "December 2026"},
        {"day dashes", "-yyyy_mm_dd-", "-2026_12_14-"},
        {"day name order", "dd mmmm yyyy", "14 December 2026"},
        {"day default", "mmmm dd, yyyy", "December 14, 2026"},
        {"hour part", "-hh-", "-09-"},
        {"minute after hour", "-hh_mm-", "-09_05-"},
        {"minute in brackets", " (hh.mm)", " (09.05)"},
        {"minute before second", "mm:ss", "05:07"},
        {"short forms", "d/m/yy h:n:s", "14/12/26 9:5:7"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.pattern) << QString::fromUtf8(c.expected);
    }
}

void TestDateText::pattern()
{
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(core::datetext::formatPattern(pattern, QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7))), expected);
}

QTEST_GUILESS_MAIN(TestDateText)
#include "tst_datetext.moc"
