/*
 * Checks how a backup set file is loaded into the state shared by the program, core::shared(). The
 * tests write a set's text as a .sbd file through m_home, call app::LoadSet or app::LoadSetToMend,
 * and compare the returned result with the shared record, text, path and lists. Since a load
 * leaves its effect in that shared state, several tests load a good set first and then look at
 * what a second load kept or replaced. The last test goes the whole way round: it writes a set
 * with the program's own writer, records a run in it, and loads it again.
 */
#include <QDir>
#include <QFile>
#include <QTest>

#include "AppFakes.h"
#include "SetFixture.h"
#include "app/BackupSetList.h"
#include "app/SetLoader.h"
#include "core/LeftOutNote.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/VersionPruner.h"
#include "core/modGeneral.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using fixture::SetFile;

namespace
{

// Line ending of a set file, needed where a text kept in memory and the file on disk differ by
// their final line end.
const QString kCrLf = QStringLiteral("\r\n");

// Gives n version lines in descending order, as the pruning checks need. One arg(i) fills every
// %1, so versionLines(2) starts with /b/2 dated 02/12/2026 and ends with /b/1 dated 01/12/2026.
// The fixed "0" before the day keeps the date two digits wide for n up to 9 only; n = 0 gives an
// empty list.
QStringList versionLines(int n)
{
    QStringList lines;
    for (int i = n; i >= 1; --i) {
        lines.append(QStringLiteral("LAN|/b/%1|/b/%1/docs.zip|0%1/12/2026 10:00:00|12|1|0|").arg(i));
    }
    return lines;
}

// Where a value that comes from outside the program (a chosen path, a typed mask or field, a name
// a run left out, a server's reason) ends up in a set file.
enum class Place
{
    // ChosenPath, LeftOutEntry and StatusText are no fields of the record: setHolding leaves the
    // plain values for them, and valuesFromOutsideMoveNoSection puts the text in itself. A new
    // place needs a use in one of the two, or its rows test nothing.
    ChosenPath,
    ExcludeMask,
    IncludeMask,
    ArchiveName,
    Passphrase,
    TimeStampFormat,
    // Covers host, user, password and folder together, so one row puts the text into four values
    // at once.
    FtpFields,
    MailFields,
    LocalFolder,
    LeftOutEntry,
    VersionLine,
    StatusText,
    LastFolder,
    SetName,
};

// A set of three destinations that delivers to all of them, with the text put into one value.
core::BackupSetRecord setHolding(Place place, const QString &text)
{
    // Picks the text for the one place under test and the harmless plain value for the others. The
    // text is captured by reference, so the lambda must not outlive this call.
    const auto in = [place, &text](Place here, const QString &plain) {
        return place == here ? text : plain;
    };
    core::BackupSetRecord p;
    p.ItemName = in(Place::SetName, QStringLiteral("Docs"));
    p.Exclude = in(Place::ExcludeMask, QStringLiteral("*.tmp"));
    p.Include = in(Place::IncludeMask, QStringLiteral("*.*"));
    // Flags are stored as -1 for on and 0 for off, not as 1.
    p.ExcludeFolders = -1;
    p.LastFolder = in(Place::LastFolder, QStringLiteral("2026-12-16"));
    p.UseTimeStamp = -1;
    p.Accurancy = 1;
    p.TimeStampFormat = in(Place::TimeStampFormat, QStringLiteral("yyyy-mm-dd"));
    p.FormatIndex = 2;
    p.KeepVersions = 3;
    p.Compression = 1;
    p.ProtectData = 1;
    p.BFPassword = in(Place::Passphrase, QStringLiteral("pw"));
    p.ZIPName = in(Place::ArchiveName, QStringLiteral("docs.zip"));
    p.Quality = QStringLiteral("5");
    p.Schedule.StartDate = QStringLiteral("20/12/2026");
    p.Schedule.StartTime = QStringLiteral("08:00:00");
    p.Schedule.Period = QStringLiteral("mon");
    p.CurrentDestination = 1;
    p.DestCount = 3;
    // Together with the three destinations below, this is what the set list later shows as "All
    // (LAN, FTP, Email)".
    p.RotationType = 2;
    // Destinations count from 1, so DestCount = 3 means Dest[1] to Dest[3], and Dest[0] stays as
    // constructed. The type decides which fields matter: 1 a local folder, 2 FTP, 3 mail.
    p.Dest[1].Type = 1;
    p.Dest[1].LocalFolder = in(Place::LocalFolder, QStringLiteral("/backups/one"));
    p.Dest[2].Type = 2;
    p.Dest[2].FTPHost = in(Place::FtpFields, QStringLiteral("ftp.example.org"));
    p.Dest[2].FTPPort = QStringLiteral("21");
    p.Dest[2].FTPUser = in(Place::FtpFields, QStringLiteral("alice"));
    p.Dest[2].FTPPass = in(Place::FtpFields, QStringLiteral("secret"));
    p.Dest[2].FTPFolder = in(Place::FtpFields, QStringLiteral("/up"));
    p.Dest[2].FTPPassive = -1;
    p.Dest[3].Type = 3;
    p.Dest[3].EmailID = in(Place::MailFields, QStringLiteral("bob@example.org"));
    p.Dest[3].Subject = in(Place::MailFields, QStringLiteral("Backup"));
    p.Dest[3].Body = in(Place::MailFields, QStringLiteral("Attached"));
    // The target ends up in the version line a run records, not in a field that is loaded back,
    // which is why the test clears RunTarget in the record it expects.
    p.RunTarget.Type = 1;
    p.RunTarget.TargetFolder = in(Place::VersionLine, QStringLiteral("/backups/one")) + QStringLiteral("/2026-12-16");
    return p;
}

} // namespace

// Qt Test runs the private slots as tests, with init and cleanup around each one. A slot ending in
// _data is no test itself: it fills the table for the slot of the same name, which then runs once
// per row, again with init and cleanup around it.
class TestSetLoader : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyDestinationType();
    void nextRunText_data();
    void nextRunText();
    void recordIsResetBetweenSets();
    void failuresKeepThePreviousSet_data();
    void failuresKeepThePreviousSet();
    void emptyFileKeepsThePreviousSet();
    void pruning_data();
    void pruning();
    void longTextLoadsWhole();
    void damagedSetNamedAndLoadedToMend_data();
    void damagedSetNamedAndLoadedToMend();
    void valuesFromOutsideMoveNoSection_data();
    void valuesFromOutsideMoveNoSection();

private:
    // Takes the set's name without folder or extension: "Docs" becomes data/Docs.sbd. The text is
    // written as UTF-8, so tests that compare bytes on disk convert with toUtf8() as well.
    void write(const QString &name, const QString &text) const
    {
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".sbd"), text.toUtf8());
    }

    // Declared before the clock, so that even without cleanup the clock is destroyed first.
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

void TestSetLoader::init()
{
    // A new home for every test and every data row keeps the files of one row from being found by
    // the next.
    m_home = std::make_unique<testsupport::TestHome>();
    // The date lies before the fixture's start date of 20/12/2026, so the next run expected in
    // nextRunText is that start itself. The hour also goes into the version line that
    // valuesFromOutsideMoveNoSection expects.
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
}

void TestSetLoader::cleanup()
{
    // Released in the reverse of the order in init.
    m_clock.reset();
    m_home.reset();
}

void TestSetLoader::everyDestinationType()
{
    QString password = QStringLiteral("s3cret|ü");
    // The file carries the password in this converted form, while the loaded record must hold the
    // plain text again. The "|" and the "ü" cover a separator used in version lines and a
    // character beyond ASCII.
    const QString stored = modGeneral::ToggleCharHighBit(password);
    SetFile file;
    // Must agree with the number of blocks in destinations below; their order gives the index, so
    // the second block is read into Dest[2].
    file.destCount = QStringLiteral("5");
    file.files = {QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/docs\t01/12/2026\t123")};
    file.versions = versionLines(2);
    file.destinations = {fixture::folderBlock(QStringLiteral("/mnt/backup")),
                         fixture::ftpBlock(stored),
                         fixture::mailBlock(),
                         QStringLiteral("Type=4\r\nLocalFolder=/nowhere\r\n"),
                         fixture::ftpBlock(QString())};
    write(QStringLiteral("Docs"), file.text());

    const auto loaded = app::LoadSet(QStringLiteral("Docs"));
    QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
    QCOMPARE(loaded->outcome, app::LoadOutcome::Loaded);

    const core::SharedState &state = core::shared();
    const core::BackupSetRecord &p = state.CurrentProject;
    QCOMPARE(state.CurrentProjectText, file.text());
    QCOMPARE(state.CurrentProjectFile, m_home->file(QStringLiteral("data/Docs.sbd")));
    QCOMPARE(p.ItemName, QStringLiteral("Docs"));
    QCOMPARE(p.Ran, qint16(-1));
    QCOMPARE(p.ArchiveCount, qint16(2));
    QCOMPARE(p.CurrentDestination, qint16(1));
    QCOMPARE(p.Compression, qint16(1));
    QCOMPARE(p.ZIPName, QStringLiteral("docs.zip"));
    QCOMPARE(p.Quality, QStringLiteral("5"));
    QCOMPARE(p.DestCount, qint16(5));
    QCOMPARE(p.RotationType, qint16(1));
    QCOMPARE(p.Incremental, qint16(0));
    // Back to 0 once a set has loaded whole. An empty file or a damaged set leaves the flag set,
    // as the tests for those cases check.
    QCOMPARE(p.Loading, qint16(0));
    QCOMPARE(p.Schedule.StartDate, QStringLiteral("20/12/2026"));
    QCOMPARE(p.Schedule.StartTime, QStringLiteral("08:00:00"));

    QCOMPARE(p.Dest[1].Type, qint16(1));
    QCOMPARE(p.Dest[1].LocalFolder, QStringLiteral("/mnt/backup"));
    QCOMPARE(p.Dest[2].Type, qint16(2));
    QCOMPARE(p.Dest[2].FTPHost, QStringLiteral("ftp.example.org"));
    QCOMPARE(p.Dest[2].FTPPort, QStringLiteral("21"));
    QCOMPARE(p.Dest[2].FTPUser, QStringLiteral("alice"));
    QCOMPARE(p.Dest[2].FTPPass, QStringLiteral("s3cret|ü"));
    QCOMPARE(p.Dest[2].FTPFolder, QStringLiteral("/up"));
    QCOMPARE(p.Dest[2].FTPPassive, qint16(-1));
    QCOMPARE(p.Dest[3].Type, qint16(3));
    QCOMPARE(p.Dest[3].EmailID, QStringLiteral("bob@example.org"));
    QCOMPARE(p.Dest[3].Subject, QStringLiteral("Backup"));
    QCOMPARE(p.Dest[3].Body, QStringLiteral("Attached"));
    QCOMPARE(p.Dest[4], core::DestinationRecord{}); // type 4 fills nothing
    // An empty stored password stays empty instead of being turned into something by the
    // conversion.
    QCOMPARE(p.Dest[5].FTPPass, QString());

    // The list has a blank entry at each end, so the entries proper count from 1: two paths give
    // four elements. Tabs within an entry are kept, not split.
    QCOMPARE(
        state.globalfiles,
        QStringList(
            {QString(), QStringLiteral("/home/u/a.txt"), QStringLiteral("/home/u/docs\t01/12/2026\t123"), QString()}));
    // Unlike the file and version lists, the excludes have no blank entries around them.
    QCOMPARE(state.globalexcludes, QStringList({QStringLiteral("*.tmp"), QStringLiteral("*.bak")}));
    QCOMPARE(state.globalVersions, QStringList() << QString() << versionLines(2) << QString());
}

void TestSetLoader::nextRunText_data()
{
    QTest::addColumn<QString>("scheduler");
    QTest::addColumn<QString>("expected");
    // The stored start date alone must not produce a next run; the scheduler flag decides.
    QTest::newRow("off, start date stored") << "0"
                                            << "";
    QTest::newRow("on") << "-1"
                        << "20/12/2026 08:00:00";
}

void TestSetLoader::nextRunText()
{
    QFETCH(QString, scheduler);
    QFETCH(QString, expected);
    SetFile file;
    file.scheduler = scheduler;
    write(QStringLiteral("Docs"), file.text());
    const auto loaded = app::LoadSet(QStringLiteral("Docs"));
    QVERIFY(loaded.ok());
    QCOMPARE(loaded->nextRunText, expected);
}

// Nothing of the set loaded before survives: destinations beyond the new count, time-stamp values
// of a set without time stamps, the run's target, excludes.
void TestSetLoader::recordIsResetBetweenSets()
{
    // The first set is made larger than the second in each respect checked: three destinations
    // against one, nine versions against three, time stamps on, excludes present.
    SetFile first;
    first.useTimeStamp = QStringLiteral("-1");
    first.keepVersions = QStringLiteral("9");
    first.destCount = QStringLiteral("3");
    first.destinations = {fixture::mailBlock(), fixture::mailBlock(), fixture::ftpBlock(QStringLiteral("x"))};
    write(QStringLiteral("First"), first.text());
    SetFile second;
    // An empty exclude value must give an empty list, not a list with one blank mask.
    second.exclude = QString();
    write(QStringLiteral("Second"), second.text());

    QVERIFY(app::LoadSet(QStringLiteral("First")).ok());
    // Proves that the first set's values really were in the shared record, since otherwise their
    // absence after the second load would show nothing.
    QCOMPARE(core::shared().CurrentProject.KeepVersions, qint16(9));
    QCOMPARE(core::shared().CurrentProject.Dest[3].Type, qint16(2));
    // Set by hand, because loading a set does not fill the run's target.
    core::shared().CurrentProject.RunTarget.FTPHost = QStringLiteral("ftp.example.org");

    QVERIFY(app::LoadSet(QStringLiteral("Second")).ok());
    // A freshly constructed record supplies the blank RunTarget to compare with.
    core::BackupSetRecord expected;
    const core::BackupSetRecord &p = core::shared().CurrentProject;
    // Its own time-stamp options, read though time stamps are off: nothing of the first set's.
    QCOMPARE(p.KeepVersions, qint16(3));
    QCOMPARE(p.TimeStampFormat, QStringLiteral("yyyy-mm-dd#hh-nn"));
    QCOMPARE(p.RunTarget, expected.RunTarget);
    QCOMPARE(p.Dest[1].Type, qint16(1));
    QCOMPARE(p.Dest[2], core::DestinationRecord{});
    QCOMPARE(p.Dest[3], core::DestinationRecord{});
    QVERIFY(core::shared().globalexcludes.isEmpty());
}

void TestSetLoader::failuresKeepThePreviousSet_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); ///< "" writes no file
    // One above the limit: a set holds 0 to 30 destinations.
    SetFile tooMany;
    tooMany.destCount = QStringLiteral("31");
    QTest::newRow("more than 30 destinations") << "Broken" << tooMany.text();
    SetFile negative;
    negative.destCount = QStringLiteral("-1");
    QTest::newRow("negative destination count") << "Broken" << negative.text();
    SetFile repeat;
    repeat.repeat = QStringLiteral("maybe");
    QTest::newRow("Repeat not a Boolean") << "Broken" << repeat.text();
    SetFile current;
    current.currentDestination = QString();
    QTest::newRow("empty current destination") << "Broken" << current.text();
    // Time stamps are switched on here so that the unreadable number belongs to a set that uses
    // it.
    SetFile stamped;
    stamped.useTimeStamp = QStringLiteral("-1");
    stamped.keepVersions = QStringLiteral("lots");
    QTest::newRow("unreadable time-stamp value, time stamps on") << "Broken" << stamped.text();
    QTest::newRow("missing file") << "Absent" << QString();
    QTest::newRow("name leaving the data folder") << "../Docs" << QString();
}

void TestSetLoader::failuresKeepThePreviousSet()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    write(QStringLiteral("Docs"), SetFile().text());
    // Rows with an empty text stand for names without a file, so nothing is written for them.
    if (!text.isEmpty()) {
        write(name, text);
    }
    QVERIFY(app::LoadSet(QStringLiteral("Docs")).ok());
    // A copy, not a reference: a reference would follow the failed load and the comparisons below
    // would hold whatever it changed.
    const core::SharedState before = core::shared();

    QVERIFY(!app::LoadSet(name).ok());
    QCOMPARE(core::shared().CurrentProject, before.CurrentProject);
    QCOMPARE(core::shared().CurrentProjectText, before.CurrentProjectText);
    QCOMPARE(core::shared().CurrentProjectFile, before.CurrentProjectFile);
    QCOMPARE(core::shared().globalfiles, before.globalfiles);
}

void TestSetLoader::emptyFileKeepsThePreviousSet()
{
    write(QStringLiteral("Docs"), SetFile().text());
    m_home->write(QStringLiteral("data/Empty.sbd"), QByteArray());
    QVERIFY(app::LoadSet(QStringLiteral("Docs")).ok());
    const QString text = core::shared().CurrentProjectText;

    const auto loaded = app::LoadSet(QStringLiteral("Empty"));
    QVERIFY(loaded.ok());
    // An empty file is no error: the result is ok, and callers must look at the outcome to learn
    // that no set was loaded.
    QCOMPARE(loaded->outcome, app::LoadOutcome::EmptyFile);
    // The shared state is a mixture here: the flag says a load is under way, while the record and
    // text are still those of the set before.
    QCOMPARE(core::shared().CurrentProject.Loading, qint16(-1));
    QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Docs"));
    QCOMPARE(core::shared().CurrentProjectText, text);
}

void TestSetLoader::pruning_data()
{
    QTest::addColumn<QString>("useTimeStamp");
    QTest::addColumn<int>("versions");
    QTest::addColumn<bool>("pruned");
    // The limit of three comes from the fixture's default. The second row sits exactly on it,
    // where nothing is to be removed yet; the third has more versions than the limit, but time
    // stamps are off.
    QTest::newRow("five versions, keep three") << "-1" << 5 << true;
    QTest::newRow("three versions, keep three") << "-1" << 3 << false;
    QTest::newRow("no time stamps") << "0" << 5 << false;
}

void TestSetLoader::pruning()
{
    QFETCH(QString, useTimeStamp);
    QFETCH(int, versions);
    QFETCH(bool, pruned);
    // Made before the load so that it can record the calls the load causes.
    fakes::FakePruner pruner;
    SetFile file;
    file.useTimeStamp = useTimeStamp;
    file.versions = versionLines(versions);
    write(QStringLiteral("Docs"), file.text());

    QVERIFY(app::LoadSet(QStringLiteral("Docs")).ok());
    const QByteArray onDisk = m_home->read(QStringLiteral("data/Docs.sbd"));
    // Without pruning the load must not write at all: the file keeps its bytes and no .bak copy
    // appears.
    if (!pruned) {
        QVERIFY(pruner.calls.isEmpty());
        QCOMPARE(onDisk, file.text().toUtf8());
        QVERIFY(!QFile::exists(m_home->file(QStringLiteral("data/Docs.sbd.bak"))));
        return;
    }
    // Exactly one call, with 3 versions to keep out of 5.
    QCOMPARE(pruner.calls, (QList<QPair<qint16, qint16>>{{3, 5}}));
    SetFile kept = file;
    // The lines run from 5 down to 1, so the first three are versions 5, 4 and 3, and versions 2
    // and 1 go.
    kept.versions = versionLines(5).mid(0, 3);
    // The save drops the text's final CR LF and writes one: the file keeps its shape.
    QCOMPARE(QString::fromUtf8(onDisk), kept.text());
    // The text in memory lacks the final CR LF that the file has, so it is added before comparing.
    QCOMPARE(core::shared().CurrentProjectText + kCrLf, kept.text());
    // Starts at 1 to skip the blank first entry.
    QCOMPARE(core::shared().globalVersions.mid(1, 3), versionLines(5).mid(0, 3));
    // The copy holds the file as it was before pruning, with all five versions.
    QCOMPARE(m_home->read(QStringLiteral("data/Docs.sbd.bak")), file.text().toUtf8());
}

void TestSetLoader::longTextLoadsWhole()
{
    SetFile file;
    for (int i = 0; i < 3000; ++i) {
        file.files.append(QStringLiteral("/home/user/some/long/folder/file-%1.txt").arg(i));
    }
    file.destinations = {fixture::mailBlock()};
    // Guards the test itself: each path is at least 38 characters, so 3000 of them pass 100000,
    // and a shorter fixture would no longer test a long text.
    QVERIFY(file.text().size() > 100000);
    write(QStringLiteral("Docs"), file.text());

    QVERIFY(app::LoadSet(QStringLiteral("Docs")).ok());
    // 3000 paths plus the blank entry at each end.
    QCOMPARE(core::shared().globalfiles.size(), 3002);
    QCOMPARE(core::shared().CurrentProject.Dest[1].EmailID, QStringLiteral("bob@example.org"));
}

void TestSetLoader::damagedSetNamedAndLoadedToMend_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("namedByEditor"); ///< the editor names it itself when it opens
    // The CR LF is replaced by an X, which joins two lines into "StartTime=08:00:00XRepeat=0". The
    // message names both keys.
    QTest::newRow("line run into the next")
        << "StartTime=08:00:00\r\n"
        << "StartTime=08:00:00X"
        << "the line of StartTime in the section <SCHEDULER> runs into the line of Repeat "
           "(StartTime=08:00:00XRepeat=0)"
        << true;
    QTest::newRow("value that is no Boolean") << "Repeat=0\r\n"
                                              << "Repeat=maybe\r\n"
                                              << "the value of Repeat in the section <SCHEDULER> cannot be read "
                                                 "(Not a Boolean: \"maybe\")"
                                              << false;
    QTest::newRow("too many destinations") << "DestCount=1\r\n"
                                           << "DestCount=31\r\n"
                                           << "A set holds 0 to 30 destinations, not 31" << false;
}

// A set that cannot be read says which one and what of it; loaded to be mended, it is what can be
// read of it, marked as not whole.
void TestSetLoader::damagedSetNamedAndLoadedToMend()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QString, named);
    QFETCH(bool, namedByEditor);
    SetFile file;
    file.files = {QStringLiteral("/home/u/a.txt")};
    QString text = file.text();
    // If the fixture no longer held this line, the replacement would do nothing and the set would
    // load whole.
    QVERIFY(text.contains(from));
    // replace() changes text in place, so from here on it is the damaged text, which the
    // comparison with CurrentProjectText relies on.
    write(QStringLiteral("Damaged"), text.replace(from, to));

    const core::Result<app::LoadedSet> loaded = app::LoadSet(QStringLiteral("Damaged"));
    QVERIFY(!loaded.ok());
    QCOMPARE(loaded.error(), QStringLiteral("The backup set \"Damaged\" cannot be read: ") + named + u'.');

    const core::Result<QString> toMend = app::LoadSetToMend(QStringLiteral("Damaged"));
    QVERIFY2(toMend.ok(), qPrintable(toMend.error()));
    // The call succeeds and hands back the message to show, or an empty string where the editor
    // reports the damage itself.
    QCOMPARE(*toMend, namedByEditor ? QString() : loaded.error());
    // A reference, so the last check in this test sees the state after the second load.
    const core::SharedState &state = core::shared();
    QCOMPARE(state.CurrentProjectFile, m_home->file(QStringLiteral("data/Damaged.sbd")));
    QCOMPARE(state.CurrentProjectText, text);
    QCOMPARE(state.CurrentProject.ItemName, QStringLiteral("Docs"));
    // This flag is the mark that the record is only what could be read of the file.
    QCOMPARE(state.CurrentProject.Loading, core::kYes);
    QCOMPARE(state.CurrentProject.Dest[1].LocalFolder, QStringLiteral("/backups"));
    QCOMPARE(state.globalfiles, QStringList({QString(), QStringLiteral("/home/u/a.txt"), QString()}));

    // A set that reads whole loads to be mended as it loads.
    write(QStringLiteral("Whole"), SetFile().text());
    QCOMPARE(*app::LoadSetToMend(QStringLiteral("Whole")), QString());
    QCOMPARE(state.CurrentProject.Loading, core::kNo);
}

void TestSetLoader::valuesFromOutsideMoveNoSection_data()
{
    QTest::addColumn<int>("place");
    QTest::addColumn<QString>("text");
    // Pairs each place with a readable name, which becomes part of the row's name.
    const struct
    {
        Place place;
        const char *name;
    } places[] = {
        {Place::ChosenPath, "chosen path"},
        {Place::ExcludeMask, "exclude mask"},
        {Place::IncludeMask, "include mask"},
        {Place::ArchiveName, "archive name"},
        {Place::Passphrase, "passphrase"},
        {Place::TimeStampFormat, "time-stamp format"},
        {Place::FtpFields, "FTP host, user, password and folder"},
        {Place::MailFields, "mail address, subject and body"},
        {Place::LocalFolder, "destination folder"},
        {Place::LeftOutEntry, "left-out entry"},
        {Place::VersionLine, "version line"},
        {Place::StatusText, "server's reason in the status"},
        {Place::LastFolder, "time-stamp folder"},
        {Place::SetName, "set name"},
    };
    const QStringList sections{QStringLiteral("STATS"),
                               QStringLiteral("GENERAL"),
                               QStringLiteral("TIMESTAMP"),
                               QStringLiteral("SCHEDULER"),
                               QStringLiteral("FILES"),
                               QStringLiteral("VERSIONS"),
                               QStringLiteral("DEST1"),
                               QStringLiteral("DEST2"),
                               QStringLiteral("DEST3")};
    // 14 places with 9 sections and 2 tags each make 252 rows, less the 9 closing tags skipped for
    // the set name: 243.
    for (const auto &p : places) {
        for (const QString &section : sections) {
            const QStringList tags{QLatin1Char('<') + section + QLatin1Char('>'),
                                   QStringLiteral("</") + section + QLatin1Char('>')};
            for (const QString &tag : tags) {
                // A set's name cannot hold a "/".
                if (p.place == Place::SetName && tag.contains(QLatin1Char('/'))) {
                    // The name is also the file's name, where a "/" would separate folders.
                    continue;
                }
                // The enum goes through the table as an int, matching the column's type, and is
                // cast back in the test.
                QTest::addRow("%s %s", p.name, qPrintable(tag)) << int(p.place) << tag;
            }
        }
    }
}

// A section tag inside any value the set keeps (typed, chosen, or written by a run) is that
// value's text: the set saved, run and loaded again reads every section where the writer put it.
void TestSetLoader::valuesFromOutsideMoveNoSection()
{
    QFETCH(int, place);
    QFETCH(QString, text);
    const Place where = static_cast<Place>(place);
    core::BackupSetRecord set = setHolding(where, text);
    const QString path =
        where == Place::ChosenPath ? QStringLiteral("/home/u/") + text : QStringLiteral("/home/u/docs");
    // The folder must exist before WriteProject saves into it.
    QVERIFY(QDir().mkpath(modGeneral::DataFolder()));
    // WriteProject is given only the file list; the rest of the set reaches it through NewProject,
    // so this must be assigned first.
    core::shared().NewProject = set;
    QVERIFY(modGeneral::WriteProject({{true, path}, {true, QStringLiteral("/home/u/b.txt")}}));
    const QString setFile = *modGeneral::SetFilePath(set.ItemName);
    // This text is edited step by step below as a run would do it, and reaches the disk only with
    // SaveProject.
    QString written = *modGeneral::ReadSetText(setFile);

    // What a run records: the names it left out (first added), then a destination's result (the
    // first duration, a version line).
    const QString leftOut = core::leftout::storedValue(
        2,
        {(where == Place::LeftOutEntry ? QStringLiteral("/home/u/") + text : QStringLiteral("/home/u/x"))
             + QStringLiteral(" (broken link)"),
         QStringLiteral("/home/u/y (gone)")});
    written = modGeneral::ReplaceValue(written, QLatin1String(core::leftout::kKey), leftOut);
    // The text sits in the middle of the status, so a value cut off at the tag would lose
    // "Success" and be noticed.
    const QString status = where == Place::StatusText ? QStringLiteral("Partial ") + text + QStringLiteral(" Success")
                                                      : QStringLiteral("Partial Success");
    // Edits written in place. The 9:00 passed here is not the time in the version line: the line
    // expected below is built from the clock, which stands at 10:00.
    modGeneral::ReplaceProjectValues(set,
                                     written,
                                     status,
                                     QStringLiteral("0:00:05"),
                                     QString(),
                                     QDateTime(QDate(2026, 12, 16), QTime(9, 0)),
                                     2048);
    QVERIFY(modGeneral::SaveProject(setFile, written));

    const auto loaded = app::LoadSet(set.ItemName);
    QVERIFY2(loaded.ok(), qPrintable(loaded.error()));
    const core::SharedState &state = core::shared();
    // The loaded record must equal the one written except for these four fields; any other
    // difference means that a value was read from the wrong place.
    core::BackupSetRecord expected = set;
    expected.Ran = -1;
    expected.RunTarget = {};
    expected.KeepQuantity = 0;
    expected.KeepPeriodAccurancy = 0;
    // The destinations and the schedule are compared on their own first, since QCOMPARE ends the
    // test at the first mismatch and a narrower one is easier to place.
    QCOMPARE(state.CurrentProject.Dest, expected.Dest);
    QCOMPARE(state.CurrentProject.Schedule, expected.Schedule);
    QCOMPARE(state.CurrentProject, expected);
    QCOMPARE(state.globalfiles, QStringList({QString(), path, QStringLiteral("/home/u/b.txt"), QString()}));
    // Built from set, not from the loaded record, because only set still holds the run's target.
    const QString version = modGeneral::BuildVersionLine(set, core::Clock::instance().now(), 2048, QString());
    QCOMPARE(state.globalVersions, QStringList({QString(), version, QString()}));
    // The values are looked up within the cut section, so this also shows that STATS is still
    // found whole.
    const QString stats = modGeneral::CutSection(state.CurrentProjectText, QStringLiteral("STATS"));
    QCOMPARE(modGeneral::GetValue(stats, QLatin1String(core::leftout::kKey)), leftOut);
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Duration")), QStringLiteral("0:00:05"));
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Status")), status);

    // The set list and the restore's version list read the same file.
    const app::SetListRow row = app::BuildSetListRow(set.ItemName, state.CurrentProjectText);
    QVERIFY(row.valid);
    QCOMPARE(row.text(app::SetColumn::NextLocation), QStringLiteral("All (LAN, FTP, Email)"));
    QCOMPARE(row.text(app::SetColumn::Status), status);
    // The raw section, with a blank line before its closing tag.
    QCOMPARE(modGeneral::ReadVersionsSection(setFile),
             QStringLiteral("<VERSIONS>\r\n") + version + QStringLiteral("\r\n\r\n</VERSIONS>"));

    // Pruning takes out the version line and nothing else.
    QCOMPARE(modGeneral::DeleteVersions(state.CurrentProjectText, {version}),
             QString(state.CurrentProjectText).remove(version + kCrLf));
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSetLoader)
#include "tst_setloader.moc"
