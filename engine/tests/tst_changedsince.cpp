#include <ctime>
#include <optional>

#include <QTest>

#include "core/DateText.h"
#include "engine/ChangedSince.h"

namespace
{

// Central European time with its summer time, written out so that no time-zone files are needed:
// the clock goes from 02:00 to 03:00 on the last Sunday of March and from 03:00 back to 02:00 on
// the last Sunday of October.
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// A moment given as UTC.
std::int64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::UTC).toSecsSinceEpoch();
}

platform::FileTimes times(std::int64_t modified, std::optional<std::int64_t> created = std::nullopt)
{
    return platform::FileTimes{true, modified, created.value_or(modified)};
}

// The rule as the run had it when file times went through their text: each side formatted as the
// local date and time, read back, and compared.
bool byText(const std::optional<QDateTime> &lastRun, const platform::FileTimes &file)
{
    const auto asText = [](std::int64_t seconds) {
        return core::datetext::parse(core::datetext::defaultDateTime(QDateTime::fromSecsSinceEpoch(seconds)));
    };
    if (!lastRun) {
        return true;
    }
    if (!file.exists) {
        return false;
    }
    const std::optional<QDateTime> modified = asText(file.modified);
    const std::optional<QDateTime> created = asText(file.created);
    return (modified && *modified >= *lastRun) || (created && *created >= *lastRun);
}

} // namespace

class tst_ChangedSince : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void rule_data();
    void rule();
    void sameAnswersAsTheTextRule_data();
    void sameAnswersAsTheTextRule();

private:
    QByteArray m_zone;
};

void tst_ChangedSince::initTestCase()
{
    m_zone = qgetenv("TZ");
    qputenv("TZ", kZone);
    tzset();
    // The zone is in force: summer time in July, two hours ahead of UTC.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(utc(2026, 7, 1, 12, 0, 0)).time(), QTime(14, 0));
}

void tst_ChangedSince::cleanupTestCase()
{
    if (m_zone.isEmpty()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", m_zone);
    }
    tzset();
}

void tst_ChangedSince::rule_data()
{
    QTest::addColumn<QString>("lastRun");
    QTest::addColumn<qint64>("modifiedMs"); ///< UTC, milliseconds: the file's time rounded down
    QTest::addColumn<qint64>("createdMs");  ///< -1: the file system keeps no creation time
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("changed");

    struct Case
    {
        const char *name;
        const char *lastRun;
        std::int64_t modified; ///< seconds, UTC
        int modifiedMs;        ///< and milliseconds
        std::int64_t created;  ///< -1 for none
        bool exists;
        bool changed;
    };
    // Winter: local time is UTC + 1.
    const std::int64_t run = utc(2026, 12, 14, 8, 5, 0); // 14/12/2026 09:05:00
    const Case cases[] = {
        {"modified in the run's second", "14/12/2026 09:05:00", run, 0, -1, true, true},
        {"late in the run's second", "14/12/2026 09:05:00", run, 999, -1, true, true},
        {"just before the run's second", "14/12/2026 09:05:00", run - 1, 999, -1, true, false},
        {"a second older", "14/12/2026 09:05:00", run - 1, 0, -1, true, false},
        {"a day newer", "14/12/2026 09:05:00", run + 86400, 0, -1, true, true},
        {"a year older", "14/12/2026 09:05:00", run - 365 * 86400, 0, -1, true, false},
        {"older, made after the run", "14/12/2026 09:05:00", run - 3600, 0, run + 5, true, true},
        {"older, made before the run", "14/12/2026 09:05:00", run - 3600, 0, run - 5, true, false},
        {"missing file", "14/12/2026 09:05:00", 0, 0, -1, false, false},
        {"never run: every file", "", run - 365 * 86400, 0, -1, true, true},
        {"never run: even a missing one", "", 0, 0, -1, false, true},
        {"never-run text", "01/01/1900 00:00:00 AM", 0, 0, -1, true, true},
        {"a run at midnight (the date alone)", "15/12/2026", utc(2026, 12, 14, 23, 0, 0), 0, -1, true, true},
        {"the second before midnight", "15/12/2026", utc(2026, 12, 14, 22, 59, 59), 0, -1, true, false},
        {"afternoon text", "14/12/2026 9:05 PM", run + 12 * 3600, 0, -1, true, true},
        // Summer: local time is UTC + 2; a text of July reads with that offset.
        {"summer, same second", "01/07/2026 14:00:00", utc(2026, 7, 1, 12, 0, 0), 0, -1, true, true},
        {"summer, second before", "01/07/2026 14:00:00", utc(2026, 7, 1, 11, 59, 59), 0, -1, true, false},
        // 29 March 2026: 02:00 CET becomes 03:00 CEST at 01:00 UTC.
        {"after the clock went forward", "29/03/2026 03:00:00", utc(2026, 3, 29, 1, 0, 0), 0, -1, true, true},
        {"the second before it went forward", "29/03/2026 03:00:00", utc(2026, 3, 29, 0, 59, 59), 0, -1, true, false},
        {"before the jump, run after it", "29/03/2026 03:30:00", utc(2026, 3, 29, 0, 45, 0), 0, -1, true, false},
        // A time the clock skipped (only a change of zone or a hand-written text gives one) says
        // nothing usable: every file counts as changed.
        {"skipped time: a file of the day before", "29/03/2026 02:30:00", utc(2026, 3, 28, 0, 0, 0), 0, -1, true, true},
        // 25 October 2026: 03:00 CEST becomes 02:00 CET at 01:00 UTC; 02:00 to 02:59:59 is shown
        // twice. A run at 02:30 may have been the first one (00:30 UTC).
        {"repeated hour: first pass, after the run",
         "25/10/2026 02:30:00",
         utc(2026, 10, 25, 0, 45, 0),
         0,
         -1,
         true,
         true},
        {"repeated hour: first pass, before the run",
         "25/10/2026 02:30:00",
         utc(2026, 10, 25, 0, 15, 0),
         0,
         -1,
         true,
         false},
        {"repeated hour: second pass, clock shows an earlier time",
         "25/10/2026 02:30:00",
         utc(2026, 10, 25, 1, 10, 0),
         0,
         -1,
         true,
         true},
        {"repeated hour: second pass, later time",
         "25/10/2026 02:30:00",
         utc(2026, 10, 25, 1, 45, 0),
         0,
         -1,
         true,
         true},
        {"before the repeated hour", "25/10/2026 02:30:00", utc(2026, 10, 24, 23, 59, 59), 0, -1, true, false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.lastRun) << qint64(c.modified * 1000 + c.modifiedMs)
                              << (c.created < 0 ? qint64(-1) : qint64(c.created * 1000)) << c.exists << c.changed;
    }
}

void tst_ChangedSince::rule()
{
    QFETCH(QString, lastRun);
    QFETCH(qint64, modifiedMs);
    QFETCH(qint64, createdMs);
    QFETCH(bool, exists);
    QFETCH(bool, changed);

    // File times are whole seconds rounded down, as the file system's reader gives them.
    const auto seconds = [](qint64 ms) {
        return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    };
    platform::FileTimes file;
    file.exists = exists;
    file.modified = seconds(modifiedMs);
    file.created = createdMs >= 0 ? seconds(createdMs) : file.modified;
    const engine::ChangedSince rule(lastRun.isEmpty() ? std::nullopt : core::datetext::parse(lastRun));
    QCOMPARE(rule(file), changed);
}

void tst_ChangedSince::sameAnswersAsTheTextRule_data()
{
    QTest::addColumn<QString>("lastRun");
    QTest::addColumn<bool>("shownTwice"); ///< the clock showed the last run's time twice

    QTest::newRow("winter") << QStringLiteral("14/12/2026 09:05:00") << false;
    QTest::newRow("summer") << QStringLiteral("01/07/2026 23:59:59") << false;
    QTest::newRow("an hour before the clock goes forward") << QStringLiteral("29/03/2026 01:00:00") << false;
    QTest::newRow("right after it went forward") << QStringLiteral("29/03/2026 03:00:00") << false;
    QTest::newRow("a time the clock skipped") << QStringLiteral("29/03/2026 02:30:00") << false;
    QTest::newRow("an hour before the clock goes back") << QStringLiteral("25/10/2026 01:30:00") << false;
    QTest::newRow("right after the repeated hour") << QStringLiteral("25/10/2026 03:00:00") << false;
    QTest::newRow("in the repeated hour") << QStringLiteral("25/10/2026 02:30:00") << true;
}

void tst_ChangedSince::sameAnswersAsTheTextRule()
{
    QFETCH(QString, lastRun);
    QFETCH(bool, shownTwice);

    // Every second of the three hours around the last run, as the time a file was modified and
    // as the time a file was made (modified two hours before): the two rules agree wherever the
    // clock showed the last run's time once. Where it showed it twice, the text compare read the
    // ambiguous times as the C library's guess of the moment (which depends on the time it read
    // before), so its answers for files of that hour varied; the rule counts from the first
    // reading and answers alike for every file of that hour.
    const std::optional<QDateTime> last = core::datetext::parse(lastRun);
    QVERIFY(last);
    const engine::ChangedSince rule(last);
    const std::int64_t around = QDateTime(last->date(), last->time()).toSecsSinceEpoch();
    const std::int64_t repeatedStart = utc(2026, 10, 25, 0, 0, 0);
    const std::int64_t repeatedEnd = utc(2026, 10, 25, 2, 0, 0);
    for (std::int64_t t = around - 3 * 3600; t <= around + 3 * 3600; ++t) {
        for (const platform::FileTimes &file : {times(t), times(t - 7200, t)}) {
            const bool now = rule(file);
            if (now == byText(last, file)) {
                continue;
            }
            const QByteArray when = QDateTime::fromSecsSinceEpoch(t).toString(Qt::ISODate).toUtf8();
            QVERIFY2(shownTwice, when.constData());
            QVERIFY2(t >= repeatedStart && t < repeatedEnd, when.constData());
            // Taken exactly when changed at or after the run's first reading.
            QCOMPARE(now, t >= *rule.from());
        }
    }
}

QTEST_GUILESS_MAIN(tst_ChangedSince)
#include "tst_changedsince.moc"
