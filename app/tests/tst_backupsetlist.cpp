/*
 * Feeds set file texts, most of them slightly altered, to the code that builds the rows of the
 * backup set list and compares the resulting column texts. A table of cases drives the main test:
 * a default SetFile is changed by the case, turned into text and built into a row under a fixed
 * clock. The other tests cover an empty text and the listing of a data folder on disk, where
 * sorting, filtering and unreadable files matter. A damaged set still yields a row, marked invalid
 * and showing "Invalid file" as its location.
 */
#include <QFile>
#include <QTest>

#include "SetFixture.h"
#include "app/BackupSetList.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using app::SetColumn;
using fixture::SetFile;

namespace
{

using Change = void (*)(SetFile &);

// A case holds just what differs from the default set and what the row must then show. The changes
// are lambdas without captures, since these alone convert to the plain function pointer used here.
struct Case
{
    const char *name;
    Change change;
    // An invalid row still has texts to show, so this flag is checked apart from the columns.
    bool valid;
    // Item type, last run, next run, next location, status, creation time, duration.
    const char *columns[7];
};

// Dates are shown with the day first, as 15/12/2026 proves. Cases that expect a valid row expect
// both of these unchanged.
const char *const kCreated = "01/12/2026 10:00:00";
const char *const kLastRun = "15/12/2026 22:00:00";

// The first case leaves the default set alone and is the baseline for the others: in the valid
// cases, a column that differs from it is the effect of the change.
const Case cases[] = {
    {"full backup to a folder",
     [](SetFile &) {},
     true,
     {"Full Backup", kLastRun, "", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"incremental",
     [](SetFile &f) {
         f.backupType = QStringLiteral("1");
     },
     true,
     {"Incremental Backup", kLastRun, "", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"backup type 2 is full",
     [](SetFile &f) {
         f.backupType = QStringLiteral("2");
     },
     true,
     {"Full Backup", kLastRun, "", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"current destination FTP",
     [](SetFile &f) {
         f.destinations = {fixture::folderBlock(QStringLiteral("/a")), fixture::ftpBlock(QString())};
         f.destCount = QStringLiteral("2");
         // The current destination counts from 1, so "2" picks the FTP block, the second in the
         // list.
         f.currentDestination = QStringLiteral("2");
     },
     true,
     {"Full Backup", kLastRun, "", "FTP", "Success", kCreated, "0:00:05"}},
    {"current destination e-mail",
     [](SetFile &f) {
         f.destinations = {fixture::mailBlock()};
     },
     true,
     {"Full Backup", kLastRun, "", "Email", "Success", kCreated, "0:00:05"}},
    {"current destination without a section",
     [](SetFile &f) {
         // A number without a matching section is no damage: the row stays valid and the location
         // is blank.
         f.currentDestination = QStringLiteral("4");
     },
     true,
     {"Full Backup", kLastRun, "", "", "Success", kCreated, "0:00:05"}},
    {"current destination of no known type",
     [](SetFile &f) {
         // An empty block has no type at all. That too gives a blank location, unlike the
         // unreadable type in a later case, which makes the row invalid.
         f.destinations = {QString()};
     },
     true,
     {"Full Backup", kLastRun, "", "", "Success", kCreated, "0:00:05"}},
    {"all destinations, in order of first appearance",
     [](SetFile &f) {
         // Two FTP blocks and a folder give "FTP, LAN": a repeated kind is named once, at its
         // first place. A folder is "LAN" inside this list but "Local/LAN" when it stands alone.
         f.destinations = {fixture::ftpBlock(QString()),
                           fixture::ftpBlock(QString()),
                           fixture::folderBlock(QStringLiteral("/a"))};
         f.destCount = QStringLiteral("3");
         // Rotation type 2 makes the column name the kinds of all destinations instead of the
         // current one.
         f.rotationType = QStringLiteral("2");
     },
     true,
     {"Full Backup", kLastRun, "", "All (FTP, LAN)", "Success", kCreated, "0:00:05"}},
    {"all destinations of all types",
     [](SetFile &f) {
         f.destinations = {fixture::folderBlock(QStringLiteral("/a")),
                           fixture::ftpBlock(QString()),
                           fixture::mailBlock()};
         f.destCount = QStringLiteral("3");
         f.rotationType = QStringLiteral("2");
     },
     true,
     {"Full Backup", kLastRun, "", "All (LAN, FTP, Email)", "Success", kCreated, "0:00:05"}},
    {"all destinations without a section",
     [](SetFile &f) {
         // With no sections to name, the brackets stay empty and the row is still valid.
         f.destinations = {};
         f.rotationType = QStringLiteral("2");
     },
     true,
     {"Full Backup", kLastRun, "", "All ()", "Success", kCreated, "0:00:05"}},
    {"more destinations than a set holds",
     [](SetFile &f) {
         f.destinations = {fixture::folderBlock(QStringLiteral("/a"))};
         // 32767 is the largest signed 16-bit number, so it is a readable count that must be
         // refused for its size.
         f.destCount = QStringLiteral("32767");
         f.rotationType = QStringLiteral("2");
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"empty status",
     [](SetFile &f) {
         // "Unknown" in the status column does not mean a damaged file; the row remains valid.
         f.status = QString();
     },
     true,
     {"Full Backup", kLastRun, "", "Local/LAN", "Unknown", kCreated, "0:00:05"}},
    {"scheduled",
     [](SetFile &f) {
         // -1 is the stored form of yes. The next run then appears, and it lies after the test's
         // clock.
         f.scheduler = QStringLiteral("-1");
     },
     true,
     {"Full Backup", kLastRun, "20/12/2026 08:00:00", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"Scheduler True",
     [](SetFile &f) {
         // The word is accepted as well as the number, with the same result as -1.
         f.scheduler = QStringLiteral("True");
     },
     true,
     {"Full Backup", kLastRun, "20/12/2026 08:00:00", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"Scheduler absent",
     [](SetFile &f) {
         // A missing value counts as switched off, whereas an unreadable one, as in "damaged
         // Scheduler", makes the row invalid.
         f.scheduler = QString();
     },
     true,
     {"Full Backup", kLastRun, "", "Local/LAN", "Success", kCreated, "0:00:05"}},
    {"no STATS section",
     [](SetFile &f) {
         f.withStats = false;
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"no STATS section, still scheduled",
     [](SetFile &f) {
         f.withStats = false;
         // The next run does not depend on STATS, so it is filled in even though the row is
         // invalid and the last run is blank.
         f.scheduler = QStringLiteral("-1");
     },
     false,
     {"Unknown", "", "20/12/2026 08:00:00", "Invalid file", "", "", ""}},
    {"damaged current destination",
     [](SetFile &f) {
         // Text that is not a number spoils the whole row, while the number 4 without a section
         // merely blanks the location.
         f.currentDestination = QStringLiteral("first");
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"damaged destination count",
     [](SetFile &f) {
         f.rotationType = QStringLiteral("2");
         // An empty count is damage here, not zero destinations.
         f.destCount = QString();
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"damaged destination type",
     [](SetFile &f) {
         f.destinations = {QStringLiteral("Type=folder\r\n")};
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"damaged Scheduler",
     [](SetFile &f) {
         f.scheduler = QStringLiteral("maybe");
     },
     false,
     {"Unknown", "", "", "Invalid file", "", "", ""}},
    {"thousands of version lines before the destinations",
     [](SetFile &f) {
         // The e-mail section comes after 5000 version lines, so the location is right only if the
         // search gets past them.
         for (int i = 0; i < 5000; ++i) {
             f.versions.append(
                 QStringLiteral("LAN|/backups/%1|/backups/%1/docs.zip|01/12/2026 10:00:00|12|1|0|").arg(i));
         }
         f.destinations = {fixture::mailBlock()};
     },
     true,
     {"Full Backup", kLastRun, "", "Email", "Success", kCreated, "0:00:05"}},
};

} // namespace

class TestBackupSetList : public QObject
{
    Q_OBJECT

private slots:
    void row_data();
    void row();
    void emptyText();
    void listing();
    void noSets();
};

// Puts the item name "Docs" before the seven texts of a case, which makes the eight columns a row
// is compared with.
void TestBackupSetList::row_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("columns");
    for (const Case &c : cases) {
        // A new SetFile for each case keeps one change from leaking into the next.
        SetFile file;
        c.change(file);
        QStringList columns{QStringLiteral("Docs")};
        for (const char *column : c.columns) {
            columns.append(QString::fromLatin1(column));
        }
        QTest::newRow(c.name) << file.text() << c.valid << columns;
    }
}

void TestBackupSetList::row()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, columns);
    // The time lies between the last run on the 15th and the next run on the 20th, so the
    // scheduled date is still to come whenever the test runs.
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));

    const app::SetListRow row = app::BuildSetListRow(QStringLiteral("Docs"), text);
    // The texts are compared first: on a mismatch the test stops here and reports the differing
    // column rather than just the flag.
    QCOMPARE(QStringList(row.columns.begin(), row.columns.end()), columns);
    QCOMPARE(row.valid, valid);
}

// A text with nothing in it ends as the same kind of invalid row as a damaged one, not as an error
// or a blank row.
void TestBackupSetList::emptyText()
{
    const app::SetListRow row = app::BuildSetListRow(QStringLiteral("Empty"), QString());
    QVERIFY(!row.valid);
    QCOMPARE(row.text(SetColumn::ItemType), QStringLiteral("Unknown"));
    QCOMPARE(row.text(SetColumn::NextLocation), QStringLiteral("Invalid file"));
}

// Sets are listed by name; an unreadable or damaged file becomes an invalid row and the files after
// it are still listed. Hidden files and other extensions are left out.
void TestBackupSetList::listing()
{
    testsupport::TestHome home;
    testsupport::MockClock clock(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    SetFile damaged;
    damaged.currentDestination = QStringLiteral("x");
    // The files are written out of order, b before a, so that the expected order must come from
    // sorting by name.
    home.write(QStringLiteral("data/b-damaged.sbd"), damaged.text().toUtf8());
    home.write(QStringLiteral("data/a-good.sbd"), SetFile().text().toUtf8());
    home.write(QStringLiteral("data/d-last.sbd"), SetFile().text().toUtf8());
    // This file and the next two must be absent from the list: a leading dot, an upper-case
    // extension and a different extension.
    home.write(QStringLiteral("data/.hidden.sbd"), SetFile().text().toUtf8());
    home.write(QStringLiteral("data/upper.SBD"), SetFile().text().toUtf8());
    home.write(QStringLiteral("data/a-good.sfl"), QByteArray("x|||||\r\n\r\n"));
    // Opens, then fails to read (even for root): the kernel refuses reads at offset 0.
    QVERIFY(QFile::link(QStringLiteral("/proc/self/mem"), home.file(QStringLiteral("data/c-unreadable.sbd"))));

    const QList<app::SetListRow> rows = app::ListBackupSets();
    QStringList names;
    for (const app::SetListRow &row : rows) {
        names.append(row.text(SetColumn::ItemName));
    }
    QCOMPARE(names,
             QStringList({QStringLiteral("a-good"),
                          QStringLiteral("b-damaged"),
                          QStringLiteral("c-unreadable"),
                          QStringLiteral("d-last")}));
    QVERIFY(rows.at(0).valid);
    QVERIFY(!rows.at(1).valid);
    QCOMPARE(rows.at(1).text(SetColumn::NextLocation), QStringLiteral("Invalid file"));
    QVERIFY(!rows.at(2).valid);
    QCOMPARE(rows.at(2).text(SetColumn::NextLocation), QStringLiteral("Invalid file"));
    // The last row proves that the listing went on past both bad files and read this one properly.
    QVERIFY(rows.at(3).valid);
    QCOMPARE(rows.at(3).text(SetColumn::NextLocation), QStringLiteral("Local/LAN"));
}

// Nothing is written into the home, so the result must be an empty list rather than a failure.
void TestBackupSetList::noSets()
{
    testsupport::TestHome home;
    QVERIFY(app::ListBackupSets().isEmpty());
}

QTEST_GUILESS_MAIN(TestBackupSetList)
#include "tst_backupsetlist.moc"
