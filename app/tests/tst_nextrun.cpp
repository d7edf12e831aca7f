/*
 * Checks app::CalculateDate against a table of schedules, each with a fixed current time and the
 * exact text expected back. The data method turns a row into the section text that the function
 * reads, and the test method sets a mock clock to the row's time before it calls the function. The
 * same section gives different answers at different moments, so the clock must be in place first.
 * A further rule to check needs only another row.
 */
#include <QTest>

#include "app/NextRun.h"
#include "core/testsupport/MockClock.h"

namespace
{

// All fields are text, so a row can also hold what a number or date could not, such as "someday"
// or "x".
struct Case
{
    const char *name;
    const char *now; ///< "dd/MM/yyyy HH:mm:ss"
    // A date still ahead is the answer itself, joined with the start time. An unreadable one comes
    // back as stored, as in "someday 09:00:00". Once the date has passed, the repeat fields
    // decide.
    const char *startDate;
    // Weighed by the minute, not the second: at 09:00:00 a start of 09:00:59 is already the
    // current minute, so a daily set moves to tomorrow and keeps its 59 seconds. A date in front
    // of the time is ignored, and an empty text stands for the current time.
    const char *startTime;
    // "-1" and "True" switch repeating on; "0" and "yes" leave it off, and then a start that has
    // passed has no next run.
    const char *repeat;
    // "0" is daily, "1" weekly and "2" monthly. "x" is taken as daily, but the number "3" gives no
    // run.
    const char *accuracy;
    // Weekly rows list lower-case day names in free order: from Wednesday the 16th, "sun,fri,tue"
    // gives Friday the 18th. Monthly rows list days: "-2147483648,0,32,5" leaves only the 5, gone
    // by on the 16th, hence 05/01/2027. A day the next month lacks runs on: 31 after 31 March
    // gives 1 May.
    const char *period;
    // Empty when there is no next run.
    const char *expected;
};

// 16/12/2026 is a Wednesday.
const Case cases[] = {
    {"future start date: stored texts",
     "16/12/2026 10:00:00",
     "20/12/2026",
     "08:00:00",
     "0",
     "0",
     "",
     "20/12/2026 08:00:00"},
    {"start today, minute ahead", "16/12/2026 10:00:00", "16/12/2026", "10:01:00", "0", "0", "", "16/12/2026 10:01:00"},
    {"passed, no repeat", "16/12/2026 10:00:00", "01/12/2026", "09:00:00", "0", "0", "", ""},
    {"repeat not a Boolean counts as off", "16/12/2026 10:00:00", "01/12/2026", "09:00:00", "yes", "0", "", ""},
    {"daily, minute ahead: today",
     "16/12/2026 08:59:59",
     "01/12/2026",
     "09:00:00",
     "-1",
     "0",
     "",
     "16/12/2026 09:00:00"},
    {"daily, current minute: tomorrow",
     "16/12/2026 09:00:30",
     "01/12/2026",
     "09:00:00",
     "-1",
     "0",
     "",
     "17/12/2026 09:00:00"},
    {"daily, start today in current minute: tomorrow",
     "16/12/2026 09:00:00",
     "16/12/2026",
     "09:00:59",
     "True",
     "0",
     "",
     "17/12/2026 09:00:59"},
    {"accuracy not a number counts as daily",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "x",
     "",
     "17/12/2026 09:00:00"},
    {"unknown accuracy", "16/12/2026 10:00:00", "01/12/2026", "09:00:00", "-1", "3", "1", ""},
    {"weekly mon,wed on Wednesday before start: today",
     "16/12/2026 08:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "1",
     "mon,wed",
     "16/12/2026 09:00:00"},
    {"weekly mon,wed on Wednesday after start: next Monday",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "1",
     "mon,wed",
     "21/12/2026 09:00:00"},
    {"weekly wed only after start: a week on",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "1",
     "wed",
     "23/12/2026 09:00:00"},
    {"weekly later in the week",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "1",
     "sun,fri,tue",
     "18/12/2026 09:00:00"},
    {"weekly day name in other case is ignored",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "09:00:00",
     "-1",
     "1",
     "Fri,mon",
     "21/12/2026 09:00:00"},
    {"weekly empty period", "16/12/2026 10:00:00", "01/12/2026", "09:00:00", "-1", "1", "", ""},
    {"monthly 15 on the 10th", "10/04/2026 10:00:00", "01/01/2026", "09:00:00", "-1", "2", "15", "15/04/2026 09:00:00"},
    {"monthly 5,20 on the 25th: 5th of next month",
     "25/04/2026 10:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "5,20",
     "05/05/2026 09:00:00"},
    {"monthly 31 on 31 March after start: 1 May",
     "31/03/2026 10:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "31",
     "01/05/2026 09:00:00"},
    {"monthly 5 on 31 January: 5 February",
     "31/01/2026 10:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "5",
     "05/02/2026 09:00:00"},
    {"monthly 31 on the 16th: this month",
     "16/12/2026 10:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "31",
     "31/12/2026 09:00:00"},
    {"monthly today before start",
     "16/12/2026 08:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "3,16",
     "16/12/2026 09:00:00"},
    {"monthly empty period", "16/12/2026 10:00:00", "01/01/2026", "09:00:00", "-1", "2", "", ""},
    // Days no month has are left out, the lowest int among them (a hostile set file).
    {"monthly days outside 1-31 ignored",
     "16/12/2026 10:00:00",
     "01/01/2026",
     "09:00:00",
     "-1",
     "2",
     "-2147483648,0,32,5",
     "05/01/2027 09:00:00"},
    {"monthly only days outside 1-31", "16/12/2026 10:00:00", "01/01/2026", "09:00:00", "-1", "2", "-2147483648", ""},
    {"start time with a date is read by its time",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "30/12/1899 09:00:00",
     "-1",
     "0",
     "",
     "17/12/2026 09:00:00"},
    {"start time with a date, future start",
     "16/12/2026 10:00:00",
     "20/12/2026",
     "30/12/1899 07:30:00",
     "-1",
     "0",
     "",
     "20/12/2026 07:30:00"},
    {"unreadable start date: stored texts",
     "16/12/2026 10:00:00",
     "someday",
     "09:00:00",
     "-1",
     "0",
     "",
     "someday 09:00:00"},
    {"empty start time: the current time, tomorrow",
     "16/12/2026 10:00:00",
     "01/12/2026",
     "",
     "-1",
     "0",
     "",
     "17/12/2026 10:00:00"},
};

} // namespace

class TestNextRun : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the two by name: the _data slot fills the table, then calculateDate runs once
    // for each row.
    void calculateDate_data();
    void calculateDate();
};

void TestNextRun::calculateDate_data()
{
    // Column names and types must match the QFETCH lines of calculateDate.
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("expected");
    for (const Case &c : cases) {
        // The line break in front sets the first key on a line of its own like the others. The
        // values go in through one arg call, so a percent sign in a value would not be taken for a
        // placeholder. RunOnStart and RunOnEnd stay 0 in all rows.
        const QString section = QStringLiteral("\r\nStartDate=%1\r\nStartTime=%2\r\nRepeat=%3\r\nSAccurancy=%4\r\n"
                                               "Period=%5\r\nRunOnStart=0\r\nRunOnEnd=0\r\n")
                                    .arg(QLatin1String(c.startDate),
                                         QLatin1String(c.startTime),
                                         QLatin1String(c.repeat),
                                         QLatin1String(c.accuracy),
                                         QLatin1String(c.period));
        QTest::newRow(c.name) << QString::fromLatin1(c.now) << section << QString::fromLatin1(c.expected);
    }
}

void TestNextRun::calculateDate()
{
    QFETCH(QString, now);
    QFETCH(QString, section);
    QFETCH(QString, expected);
    // Day comes before month, so 10/04/2026 is 10 April. The clock is a local variable and so
    // lasts through the call below.
    testsupport::MockClock clock(QDateTime::fromString(now, QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    QCOMPARE(app::CalculateDate(section), expected);
}

// No widget is used, so the test runs without a GUI application object.
QTEST_GUILESS_MAIN(TestNextRun)
#include "tst_nextrun.moc"
