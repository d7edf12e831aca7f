/*
 * Feeds directory listing text to clsFtpClient::ParseDirectoryListing and compares what comes
 * back, with no server involved. One test parses a single line and checks the fields of the entry
 * made from it; the other parses whole listings and checks which names were read and which lines
 * were reported as unreadable. The data functions fill tables whose columns the tests fetch by
 * name, so a column's name and type have to match on both sides. Both tests pass the same fixed
 * clock, because a line without a year is dated relative to it.
 */
#include <QTest>

#include "ftp/clsFtpClient.h"

namespace
{

// The listing clock: 14 December 2026, 09:05.
const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 5));

} // namespace

class tst_FtpListing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its table by the _data suffix: the table function runs first, then
    // the test runs once for each row.
    void lines_data();
    void lines();
    void listings_data();
    void listings();
};

void tst_FtpListing::lines_data()
{
    // Rows are streamed by position, so the order and types of these columns must match the <<
    // chain that fills them below.
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group");
    struct Case
    {
        const char *tag;
        const char *line;
        bool directory;
        qint64 size;
        // A line with a year but no time is expected at midnight: "Jan  5  2024" gives 5 January
        // 2024, 00:00. A line with a time but no year takes its year from kNow: "Dec 20 10:00"
        // lies six days ahead and becomes 2025, while "Dec 14 11:00" is two hours ahead on the
        // same day and stays 2026.
        QDateTime date;
        // One blank separates the date from a Unix name and the rest belongs to the name, blanks
        // included: three blanks after "10:30" give a name that starts with two. In a DOS line the
        // name starts at the 40th character, whatever stands there.
        const char *name;
        // The part after " -> " in a link line; an empty string for entries that are not links.
        const char *target;
        const char *owner;
        const char *group;
    };
    // The DOS rows carry a year of two digits: 26 is read as 2026 and 99 as 1999. Since the year
    // is given, 12-15-26 stays in 2026 although it is a day ahead of the clock. Hours are turned
    // to 24-hour time, so 03:04PM is 15:04 and 12:00PM stays 12:00. The rows with owners named
    // "may" and "jun" make sure that a month name alone is not taken for the date column. The
    // sizes 2147483648 and 3221225472 do not fit a signed 32-bit number.
    const Case cases[] = {
        {"unix folder, time, name with blanks",
         "drwxr-xr-x   2 alice staff       4096 Mar 15 10:30 two  words",
         true,
         4096,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "two  words",
         "",
         "alice",
         "staff"},
        {"unix file, year",
         "-rw-r--r--   1 alice staff       1234 Jan  5  2024 report.zip",
         false,
         1234,
         QDateTime(QDate(2024, 1, 5), QTime(0, 0)),
         "report.zip",
         "",
         "alice",
         "staff"},
        {"unix link",
         "lrwxrwxrwx   1 alice staff         11 Dec  1 09:00 latest -> backup/set.zip",
         false,
         11,
         QDateTime(QDate(2026, 12, 1), QTime(9, 0)),
         "latest",
         "backup/set.zip",
         "alice",
         "staff"},
        {"unix 3 GiB",
         "-rw-r--r--   1 alice staff 3221225472 Mar 15 10:30 big.bin",
         false,
         3221225472LL,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "big.bin",
         "",
         "alice",
         "staff"},
        {"owner and group named like months",
         "-rw-r--r--   1 may      dec              42 Mar 15 10:30 odd.txt",
         false,
         42,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "odd.txt",
         "",
         "may",
         "dec"},
        {"owner like a month, numeric group",
         "-rw-r--r--   1 jun 1000 7 Jun  3 08:00 a jun 3 file",
         false,
         7,
         QDateTime(QDate(2026, 6, 3), QTime(8, 0)),
         "a jun 3 file",
         "",
         "jun",
         "1000"},
        {"no group column",
         "-rw-r--r--   1 alice        42 Mar 15 10:30 nogroup.txt",
         false,
         42,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "nogroup.txt",
         "",
         "alice",
         ""},
        {"year-less date ahead of now is last year",
         "-rw-r--r--   1 alice staff 5 Dec 20 10:00 future.txt",
         false,
         5,
         QDateTime(QDate(2025, 12, 20), QTime(10, 0)),
         "future.txt",
         "",
         "alice",
         "staff"},
        {"year-less date today stays this year",
         "-rw-r--r--   1 alice staff 5 Dec 14 11:00 today.txt",
         false,
         5,
         QDateTime(QDate(2026, 12, 14), QTime(11, 0)),
         "today.txt",
         "",
         "alice",
         "staff"},
        {"unix name starting with blanks",
         "-rw-r--r--   1 alice staff 9 Mar 15 10:30   two blanks first",
         false,
         9,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "  two blanks first",
         "",
         "alice",
         "staff"},
        {"unix name that looks like a date column",
         "-rw-r--r--   1 alice staff 9 Mar 15  2024 10 Mar 15 10:30 x",
         false,
         9,
         QDateTime(QDate(2024, 3, 15), QTime(0, 0)),
         "10 Mar 15 10:30 x",
         "",
         "alice",
         "staff"},
        {"unix name of blanks only",
         "drwxr-xr-x   2 alice staff       4096 Mar 15 10:30    ",
         true,
         4096,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "   ",
         "",
         "alice",
         "staff"},
        {"unix without owner and group",
         "drwxr-xr-x   2     4096 Jan  5  2024 repo",
         true,
         4096,
         QDateTime(QDate(2024, 1, 5), QTime(0, 0)),
         "repo",
         "",
         "",
         ""},
        {"unix link without owner and group",
         "lrwxrwxrwx 1 7 Mar 15 10:30 latest -> 2026-03-15",
         false,
         7,
         QDateTime(QDate(2026, 3, 15), QTime(10, 30)),
         "latest",
         "2026-03-15",
         "",
         ""},
        {"dos folder named with blanks only",
         "12-15-26  10:30AM       <DIR>             ",
         true,
         0,
         QDateTime(QDate(2026, 12, 15), QTime(10, 30)),
         "   ",
         "",
         "",
         ""},
        {"dos file named with blanks only",
         "07-04-25  12:00PM                  100   ",
         false,
         100,
         QDateTime(QDate(2025, 7, 4), QTime(12, 0)),
         "  ",
         "",
         "",
         ""},
        {"dos name starting with blanks",
         "12-15-26  10:30AM       <DIR>            lead",
         true,
         0,
         QDateTime(QDate(2026, 12, 15), QTime(10, 30)),
         "  lead",
         "",
         "",
         ""},
        {"dos folder",
         "12-15-26  10:30AM       <DIR>          Folder Name",
         true,
         0,
         QDateTime(QDate(2026, 12, 15), QTime(10, 30)),
         "Folder Name",
         "",
         "",
         ""},
        {"dos file above 2 GiB, afternoon, old century",
         "01-02-99  03:04PM           2147483648 big.dat",
         false,
         2147483648LL,
         QDateTime(QDate(1999, 1, 2), QTime(15, 4)),
         "big.dat",
         "",
         "",
         ""},
        {"dos noon",
         "07-04-25  12:00PM                  100 noon.txt",
         false,
         100,
         QDateTime(QDate(2025, 7, 4), QTime(12, 0)),
         "noon.txt",
         "",
         "",
         ""},
    };
    for (const Case &c : cases) {
        // The literals are decoded as UTF-8 here, and an empty literal becomes an empty string,
        // which is what the parser must give for a missing target, owner or group.
        QTest::newRow(c.tag) << QString::fromUtf8(c.line) << c.directory << c.size << c.date
                             << QString::fromUtf8(c.name) << QString::fromUtf8(c.target) << QString::fromUtf8(c.owner)
                             << QString::fromUtf8(c.group);
    }
}

// Each row has to yield exactly one entry and no unreadable line, so a line that is split or
// dropped fails before its fields are compared.
void tst_FtpListing::lines()
{
    QFETCH(QString, line);
    QFETCH(bool, directory);
    QFETCH(qint64, size);
    QFETCH(QDateTime, date);
    QFETCH(QString, name);
    QFETCH(QString, target);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QStringList unreadable;
    // The CR LF is added here and not in the table. The parser has to take off the line end
    // without trimming further, or the names that consist of blanks would be lost.
    const auto files = clsFtpClient::ParseDirectoryListing(line + QStringLiteral("\r\n"), kNow, &unreadable);
    // The result is empty when nothing could be read; the message then shows the lines the parser
    // refused.
    QVERIFY2(files, qPrintable(unreadable.join(QLatin1Char('\n'))));
    QVERIFY(unreadable.isEmpty());
    QCOMPARE(files->Count(), 1);
    // Positions count from 1, not from 0.
    const clsFtpFile &file = *files->Item(1);
    QCOMPARE(file.IsDirectory, directory);
    QCOMPARE(file.FileSize, size);
    QCOMPARE(file.LastWriteTime, date);
    QCOMPARE(file.Filename, name);
    // For a link, FilePath holds the target and not the entry's own path.
    QCOMPARE(file.FilePath, target);
    QCOMPARE(file.Owner, owner);
    QCOMPARE(file.Group, group);
    // Finding an entry by name must lead to the same entry as finding it by position, blanks in
    // the name included.
    QCOMPARE(files->Item(name), files->Item(1));
}

void tst_FtpListing::listings_data()
{
    QTest::addColumn<QString>("listing");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QStringList>("names");
    // The refused lines joined with LF in the order they came; empty when none is reported.
    QTest::addColumn<QString>("unreadable");
    const QString a = QStringLiteral("-rw-r--r--   1 alice staff 1 Mar 15 10:30 a.txt");
    const QString b = QStringLiteral("drwxr-xr-x   2 alice staff 4096 Mar 15 10:30 b");
    // Empty text is a valid listing of an empty directory, so it gives a result without entries
    // and not a failure.
    QTest::newRow("empty") << QString() << true << QStringList() << QString();
    // A total line is passed over without a report when it comes first, in capitals too; the row
    // below shows that the same line further down is reported.
    QTest::newRow("total line, CR LF") << "TOTAL 8\r\n" + a + "\r\n" + b + "\r\n"
                                       << true << QStringList{"a.txt", "b"} << QString();
    QTest::newRow("LF alone") << a + "\n" + b + "\n" << true << QStringList{"a.txt", "b"} << QString();
    // What follows the empty line is neither read nor reported: b appears in neither column.
    QTest::newRow("an empty line ends it") << a + "\r\n\r\n" + b + "\r\n" << true << QStringList{"a.txt"} << QString();
    // A line that cannot be read is skipped and named; the others are still read.
    QTest::newRow("total later is skipped") << a + "\r\ntotal 8\r\n" + b + "\r\n"
                                            << true << QStringList{"a.txt", "b"} << "total 8";
    QTest::newRow("a bare name is skipped") << "plain-name.txt\r\n" + a + "\r\n"
                                            << true << QStringList{"a.txt"} << "plain-name.txt";
    // With lines present but none of them readable, the whole listing fails and both lines are
    // named.
    QTest::newRow("no line readable") << "plain-name.txt\r\nother\r\n"
                                      << false << QStringList() << "plain-name.txt\nother";
    // A hostile line is refused, and read in time that grows with its length only (the figures
    // are in bench_ftpreplies).
    const QString blanks(60000, QLatin1Char(' '));
    // 14 + 60000 + 1 = 60015 characters, under the 65536 of the bound, so it is the line's form
    // that gets it refused and not its length.
    const QString manyBlanks = QStringLiteral("-rw-r--r-- 1 a") + blanks + QLatin1Char('b');
    QTest::newRow("a line of blanks under the bound") << manyBlanks + "\r\n" << false << QStringList() << manyBlanks;
    const QString dosBlanks = QStringLiteral("12-15-26  10:30") + blanks + QLatin1Char('x');
    QTest::newRow("a dos line of blanks") << dosBlanks + "\n" << false << QStringList() << dosBlanks;
    // A good line made too long only by its name, so here the length alone is the reason to refuse
    // it.
    const QString tooLong = a + QString(70000, QLatin1Char('n'));
    QTest::newRow("a line longer than 64 KiB") << tooLong + "\n" << false << QStringList() << tooLong;
    // Nothing after the date, or only the blank before a name: no entry with an empty name.
    const QString bare = QStringLiteral("-rw-r--r--   1 alice staff 1 Mar 15 10:30");
    QTest::newRow("nothing after the date") << a + "\r\n" + bare + "\r\n" << true << QStringList{"a.txt"} << bare;
    QTest::newRow("only a blank after the date") << a + "\r\n" + bare + " \r\n"
                                                 << true << QStringList{"a.txt"} << bare + " ";
    // A DOS line whose name column (the 40th character) is not there.
    const QString dosShort = QStringLiteral("12-15-26  10:30AM       <DIR>").leftJustified(39, QLatin1Char(' '));
    QTest::newRow("a dos line of 39 characters") << a + "\r\n" + dosShort + "\r\n"
                                                 << true << QStringList{"a.txt"} << dosShort;
    // The size must be a number as a whole: "12x4" may not be read as 12.
    QTest::newRow("a size that is no number")
        << "-rw-r--r--   1 alice staff 12x4 Mar 15 10:30 c\r\n"
        << false << QStringList() << "-rw-r--r--   1 alice staff 12x4 Mar 15 10:30 c";
}

void tst_FtpListing::listings()
{
    QFETCH(QString, listing);
    QFETCH(bool, readable);
    QFETCH(QStringList, names);
    QFETCH(QString, unreadable);
    QStringList bad;
    // The refused lines are compared whether or not a result came back, since a listing can be
    // read in part.
    const auto files = clsFtpClient::ParseDirectoryListing(listing, kNow, &bad);
    QCOMPARE(bool(files), readable);
    QCOMPARE(bad.join(QLatin1Char('\n')), unreadable);
    // Without a result there is nothing to walk through, and the rows that expect this have no
    // names.
    if (files) {
        QStringList found;
        for (const clsFtpFile &file : *files) {
            found << file.Filename;
        }
        QCOMPARE(found, names);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included
// because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(tst_FtpListing)
#include "tst_ftplisting.moc"
