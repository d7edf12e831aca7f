/*
 * Checks the rules behind the set pages as plain functions, without building a page. A table test
 * gets its rows from the function with the `_data` ending, and QtTest runs the test once for each
 * row, with the columns fetched by name. The conversion tests go from a choice or record to its
 * stored or listed form and back, then compare whole records, so a field lost on the way shows up.
 * The tests share no state; each builds its own values.
 */
#include <QtTest>

#include "core/modGeneral.h"
#include "editor/DestinationItem.h"
#include "editor/SetPageRules.h"

using namespace editor;

class TestSetPageRules final : public QObject
{
    Q_OBJECT

private slots:
    void duplicateRule_data();
    void duplicateRule();
    void zipNames();
    void destinationFields();
    void scheduleStored_data();
    void scheduleStored();
    void scheduleReadBack();
    void destinationRows();
};

void TestSetPageRules::duplicateRule_data()
{
    // Column names and types have to match the QFETCH lines in duplicateRule, and the order here
    // is the order in which each row streams its values.
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("overlap");
    struct Case
    {
        const char *name;
        const char *first;
        const char *second;
        bool caseSensitive;
        bool overlap;
    };
    // A folder covers a path only at a separator: "/data" and "/data2/x.txt" share five
    // characters, but the next one is "2", so they do not overlap. The first two rows swap folder
    // and file, because the rule has to hold in both directions. An empty path overlaps nothing.
    const Case cases[] = {
        {"folder holds its file", "/data", "/data/a.txt", true, true},
        {"file below an added folder", "/data/a.txt", "/data", true, true},
        {"deeper file", "/data", "/data/sub/b.txt", true, true},
        {"same path", "/data/a.txt", "/data/a.txt", true, true},
        {"trailing separator", "/data/", "/data/a.txt", true, true},
        {"root holds everything", "/", "/etc/hosts", true, true},
        {"sibling with a longer name", "/data", "/data2/x.txt", true, false},
        {"file and its backup copy", "/home/a.txt", "/home/a.txt.bak", true, false},
        {"names sharing a start", "/home/a", "/home/ab", true, false},
        {"letter case on a case-sensitive system", "/Data", "/data/a.txt", true, false},
        {"letter case ignored where the system does", "C:\\Data\\a.txt", "c:\\data\\A.TXT", false, true},
        {"empty path", "", "/data", true, false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.first) << QString::fromUtf8(c.second) << c.caseSensitive
                              << c.overlap;
    }
}

void TestSetPageRules::duplicateRule()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, overlap);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    // QFETCH makes local copies, so they can be rewritten here. With "/" as separator the row
    // becomes "C:/Data/a.txt" against "c:/data/A.TXT", which differ in letter case alone.
    if (!caseSensitive && QDir::separator() != QLatin1Char('\\')) {
        // Backslashes separate paths only where the system says so; compare the case rule alone.
        first.replace(QLatin1Char('\\'), QLatin1Char('/'));
        second.replace(QLatin1Char('\\'), QLatin1Char('/'));
    }
    QCOMPARE(pathsOverlap(first, second, cs), overlap);
}

void TestSetPageRules::zipNames()
{
    // The typing rule only swaps the space for an underscore; the ending waits for zipNameLeft, or
    // it would get in the way of the next key.
    QCOMPARE(zipNameTyped(QStringLiteral("My Backup")), QStringLiteral("My_Backup"));
    QCOMPARE(zipNameLeft(QStringLiteral("My_Backup")), QStringLiteral("My_Backup.zip"));
    QCOMPARE(zipNameLeft(QStringLiteral("  backup  ")), QStringLiteral("backup.zip"));
    // The ending is recognised in any letter case, so no second one is added. The next check shows
    // that ".zip" followed by another ending also keeps the name as it is.
    QCOMPARE(zipNameLeft(QStringLiteral("DATA.ZIP")), QStringLiteral("DATA.ZIP"));
    QCOMPARE(zipNameLeft(QStringLiteral("a.zip.old")), QStringLiteral("a.zip.old"));
    // Trimming leaves nothing here, and an empty name stays empty instead of turning into a bare
    // ".zip".
    QCOMPARE(zipNameLeft(QStringLiteral("   ")), QString());
    QCOMPARE(zipNameForSet(QStringLiteral("My Docs")), QStringLiteral("My_Docs.zip"));
}

void TestSetPageRules::destinationFields()
{
    // Single "~" and "!" characters are allowed. Only the full run "~!~" is refused, as it is the
    // separator that tag() puts between fields.
    QVERIFY(isSafeDestinationField(QStringLiteral("/srv/backup ~ ! here")));
    QVERIFY(isSafeDestinationField(QString()));
    QVERIFY(!isSafeDestinationField(QStringLiteral("/srv~!~x")));
    QVERIFY(!isSafeDestinationField(QStringLiteral("host\r")));
    QVERIFY(!isSafeDestinationField(QStringLiteral("a\nb")));
}

void TestSetPageRules::scheduleStored_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<int>>("ticked"); // weekday positions from 0, or days of the month
    QTest::addColumn<QString>("period");
    QTest::newRow("daily") << 0 << QList<int>{} << QString();
    // Ticked as Friday, then Monday, to show that the period follows the order of the week and not
    // the order of ticking.
    QTest::newRow("weekly in list order") << 1 << QList<int>{4, 0} << QStringLiteral("mon,fri");
    QTest::newRow("monthly first and last") << 2 << QList<int>{31, 1} << QStringLiteral("1,31");
    QTest::newRow("weekly without a day") << 1 << QList<int>{} << QString();
}

void TestSetPageRules::scheduleStored()
{
    QFETCH(int, mode);
    QFETCH(QList<int>, ticked);
    QFETCH(QString, period);
    ScheduleChoice choice;
    choice.scheduler = true;
    choice.date = QDate(2026, 3, 4);
    choice.time = QTime(19, 5, 0);
    choice.repeat = true;
    choice.mode = mode;
    // Weekday positions count from 0 and index the array directly. Days of the month count from 1,
    // so day 31 sets monthDays[30].
    for (int t : ticked) {
        if (mode == 1) {
            choice.weekdays[static_cast<std::size_t>(t)] = true;
        } else {
            choice.monthDays[static_cast<std::size_t>(t - 1)] = true;
        }
    }
    // With both boxes ticked the two page modes store the same record; they part only once a box
    // is cleared, as checked further down.
    const core::ScheduleRecord stored = scheduleRecord(choice, PageMode::Wizard);
    QCOMPARE(scheduleRecord(choice, PageMode::Editor), stored);
    QCOMPARE(stored.Scheduler, core::kYes);
    QCOMPARE(stored.StartDate, QStringLiteral("04/03/2026"));
    QCOMPARE(stored.StartTime, QStringLiteral("19:05:00"));
    QCOMPARE(stored.Repeat, core::kYes);
    QCOMPARE(stored.SAccurancy, static_cast<qint16>(mode));
    QCOMPARE(stored.Period, period);
    // Daily needs no ticked day, while weekly and monthly need at least one, so the row "weekly
    // without a day" expects false.
    QCOMPARE(scheduleRunsSomeDay(choice), mode == 0 || !ticked.isEmpty());

    // Without repetition, or without the scheduler, the wizard keeps nothing of the repetition.
    choice.repeat = false;
    QCOMPARE(scheduleRecord(choice, PageMode::Wizard).Period, QString());
    QCOMPARE(scheduleRecord(choice, PageMode::Wizard).SAccurancy, qint16(0));
    // Without repetition the ticked days no longer matter, so even the weekly row without a day
    // passes.
    QVERIFY(scheduleRunsSomeDay(choice));
    choice.scheduler = false;
    QCOMPARE(scheduleRecord(choice, PageMode::Wizard), core::ScheduleRecord{});

    // The editor keeps the start, the repetition and the days whatever the two boxes say, and
    // reads them back so: unticking the scheduler forgets nothing.
    const core::ScheduleRecord kept = scheduleRecord(choice, PageMode::Editor);
    QCOMPARE(kept.Scheduler, core::kNo);
    QCOMPARE(kept.StartDate, stored.StartDate);
    QCOMPARE(kept.StartTime, stored.StartTime);
    QCOMPARE(kept.Repeat, core::kNo);
    QCOMPARE(kept.SAccurancy, stored.SAccurancy);
    QCOMPARE(kept.Period, stored.Period);
    // Storing the choice that was read back must give the same record, which shows that reading
    // loses none of the stored values.
    const ScheduleChoice back = scheduleChoice(kept, ScheduleChoice{});
    QCOMPARE(scheduleRecord(back, PageMode::Editor), kept);
    // Only these two flags changed since `stored` was made, so setting them again has to bring
    // back the same record.
    choice.scheduler = true;
    choice.repeat = true;
    QCOMPARE(scheduleRecord(choice, PageMode::Editor), stored);
}

void TestSetPageRules::scheduleReadBack()
{
    core::ScheduleRecord stored;
    stored.Scheduler = core::kYes;
    stored.StartDate = QStringLiteral("04/03/2026");
    stored.StartTime = QStringLiteral("07:05:00");
    stored.Repeat = core::kYes;
    stored.SAccurancy = 1;
    stored.Period = QStringLiteral("mon,Fri,sun");
    const ScheduleChoice choice = scheduleChoice(stored, ScheduleChoice{});
    QCOMPARE(choice.date, QDate(2026, 3, 4));
    QCOMPARE(choice.time, QTime(7, 5, 0));
    // Keys are exact: "Fri" ticks nothing.
    QCOMPARE(choice.weekdays, (std::array<bool, 7>{true, false, false, false, false, false, true}));
    // The unknown key is gone once the choice is stored again: "mon,Fri,sun" comes back as
    // "mon,sun".
    QCOMPARE(scheduleRecord(choice, PageMode::Wizard).Period, QStringLiteral("mon,sun"));
}

void TestSetPageRules::destinationRows()
{
    core::DestinationRecord ftp;
    ftp.Type = 2;
    ftp.FTPHost = QStringLiteral("ftp.example.org");
    ftp.FTPPort = QStringLiteral("2121");
    ftp.FTPUser = QStringLiteral("anna");
    ftp.FTPPass = QStringLiteral("s3cret");
    ftp.FTPFolder = QStringLiteral("/up");
    ftp.FTPPassive = core::kYes;
    const auto row = itemFromRecord(ftp);
    QVERIFY(row);
    QCOMPARE(row->kind, kFtpKind);
    QCOMPARE(row->details, ftp.FTPHost);
    const QStringList fields = row->fields;
    QCOMPARE(fields.size(), 6);
    QCOMPARE(row->tag(), fields.join(QStringLiteral("~!~")));
    // A copy goes into the call, so ftp.FTPPass keeps its plain value for the comparison of whole
    // records below.
    QString scrambled = ftp.FTPPass;
    QCOMPARE(fields.at(3), modGeneral::ToggleCharHighBit(scrambled));
    QCOMPARE(fields.at(5), QStringLiteral("True"));
    // Equality includes the password, so recordFromItem has to undo the scrambling seen in field 3
    // and turn "True" back into the stored yes.
    QCOMPARE(recordFromItem(*row), ftp);

    // Stored values that hold the separator, or whose scrambled form does, come back whole.
    ftp.FTPUser = QStringLiteral("anna~!~x");
    // Without their high bit, U+00FE becomes 0x7E "~" and U+00A1 becomes 0x21 "!", so this
    // password scrambles to exactly "~!~" although it does not contain the separator itself.
    ftp.FTPPass = QStringLiteral("\u00fe\u00a1\u00fe");
    QVERIFY(!isSafeFtpPassword(ftp.FTPPass));
    // This works only while the separate fields are used; splitting the joined tag again would cut
    // "anna~!~x" in two.
    QCOMPARE(recordFromItem(*itemFromRecord(ftp)), ftp);
    core::DestinationRecord mail;
    mail.Type = 3;
    mail.EmailID = QStringLiteral("me@example.org");
    mail.Subject = QStringLiteral("a~!~b");
    mail.Body = QStringLiteral("Body");
    QCOMPARE(recordFromItem(*itemFromRecord(mail)), mail);

    for (const char *on : {"1", "True", "2"}) {
        QVERIFY2(passiveFromTag(QString::fromLatin1(on)), on);
    }
    for (const char *off : {"0", "False", ""}) {
        QVERIFY2(!passiveFromTag(QString::fromLatin1(off)), off);
    }
    // Neither direction invents a result: this kind gives no record even with a path in its
    // fields, and a record of type 7 gives no row.
    QVERIFY(!recordFromItem({QStringLiteral("Local Folder"), QString(), {QStringLiteral("/x")}}));
    core::DestinationRecord unknown;
    unknown.Type = 7;
    QVERIFY(!itemFromRecord(unknown));
}

// Runs with a QCoreApplication only, so a test that creates widgets cannot go here. The moc
// include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSetPageRules)
#include "tst_setpagerules.moc"
