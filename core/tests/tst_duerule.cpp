#include <algorithm>

#include <QTest>

#include "core/DueRule.h"

using core::DueRule;

namespace
{

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second));
}

qint64 minute(int hour, int minute)
{
    return DueRule::minuteOf(at(hour, minute));
}

} // namespace

Q_DECLARE_METATYPE(DueRule::Due)

/// The one due rule: a next-run text against now, and the kept minutes of the set list's rows.
class TestDueRule : public QObject
{
    Q_OBJECT

private slots:
    void textAgainstNow_data();
    void textAgainstNow();
    void earliestFollowsTheRows();
    void removingRowsKeepsTheOthers_data();
    void removingRowsKeepsTheOthers();
};

void TestDueRule::textAgainstNow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<DueRule::Due>("due");
    QTest::newRow("its minute, seconds apart") << "14/12/2026 09:05:00" << at(9, 5, 59) << DueRule::Due::Now;
    QTest::newRow("a minute before") << "14/12/2026 09:05:00" << at(9, 4, 59) << DueRule::Due::No;
    QTest::newRow("gone by") << "14/12/2026 09:05:00" << at(9, 6) << DueRule::Due::Passed;
    QTest::newRow("PM in the morning") << "14/12/2026 09:05:00 PM" << at(9, 5) << DueRule::Due::No;
    QTest::newRow("PM in the evening") << "14/12/2026 09:05:00 PM" << at(21, 5) << DueRule::Due::Now;
    QTest::newRow("AM at noon's hour after midnight") << "14/12/2026 12:05:00 AM" << at(0, 5) << DueRule::Due::Now;
    QTest::newRow("no schedule") << "" << at(9, 5) << DueRule::Due::No;
    QTest::newRow("not a time") << "14/12/2026 later" << at(9, 5) << DueRule::Due::Unreadable;
}

void TestDueRule::textAgainstNow()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, now);
    QFETCH(DueRule::Due, due);
    QCOMPARE(DueRule::check(text, now), due);
}

// The earliest kept minute is what the precise timer is armed for: when the row that held it
// changes, the next earliest row takes its place.
void TestDueRule::earliestFollowsTheRows()
{
    DueRule rule;
    rule.reset(3);
    QVERIFY(rule.keep(0, QStringLiteral("14/12/2026 09:20:00")));
    QVERIFY(rule.keep(1, QStringLiteral("14/12/2026 09:05:00")));
    QVERIFY(!rule.keep(2, QStringLiteral("14/12/2026 09:10:00")));
    QCOMPARE(rule.earliest(), minute(9, 5));

    // The earliest row's set joined the queue: its minute is kept no more.
    QVERIFY(!rule.keepMinute(1, DueRule::kNoRun));
    QCOMPARE(rule.earliest(), minute(9, 10));
    QCOMPARE(rule.at(2, minute(9, 10)), DueRule::Due::Now);
    // It moved later than the others.
    QVERIFY(!rule.keep(2, QStringLiteral("14/12/2026 10:00:00")));
    QCOMPARE(rule.earliest(), minute(9, 20));
    // And one earlier than all is the earliest at once.
    QVERIFY(rule.keepMinute(1, minute(9, 1)));
    QCOMPARE(rule.earliest(), minute(9, 1));
}

void TestDueRule::removingRowsKeepsTheOthers_data()
{
    QTest::addColumn<QList<int>>("rows"); ///< minutes past 09:00 of the rows
    QTest::addColumn<int>("first");
    QTest::addColumn<QList<int>>("left"); ///< ... of the rows left, in order
    QTest::newRow("two in the middle") << QList<int>{5, 20, 30, 40} << 1 << QList<int>{5, 40};
    QTest::newRow("the first two, the earliest first") << QList<int>{5, 20, 30, 40} << 0 << QList<int>{30, 40};
    QTest::newRow("the first two, the earliest second") << QList<int>{20, 5, 30, 40} << 0 << QList<int>{30, 40};
    QTest::newRow("the last two") << QList<int>{5, 20, 30, 40} << 2 << QList<int>{5, 20};
}

// Rows removed together in one change of the list: the rows after them keep their own minutes,
// and the earliest is among those left.
void TestDueRule::removingRowsKeepsTheOthers()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, first);
    QFETCH(QList<int>, left);
    DueRule rule;
    rule.reset(int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) {
        rule.keepMinute(row, minute(9, rows.at(row)));
    }
    rule.removeRows(first, 2);
    QCOMPARE(rule.rowCount(), int(left.size()));
    for (int row = 0; row < left.size(); ++row) {
        QCOMPARE(rule.at(row, minute(9, left.at(row))), DueRule::Due::Now);
    }
    QCOMPARE(rule.earliest(), minute(9, *std::min_element(left.begin(), left.end())));
}

QTEST_GUILESS_MAIN(TestDueRule)
#include "tst_duerule.moc"
