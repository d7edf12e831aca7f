/*
 * Runs whole backup sets against temporary folders and checks what lands at the destinations, what
 * the set file, the log and the window say afterwards, and which older versions pruning takes
 * away. A test describes a set with record() or stamped(), makeSet() turns it into a set file, and
 * run() sends it through a BackupRun with a BackupDelivery, then reads the file back so that a
 * further run or prune() starts from what the last one recorded. Some tests drive CopyStep,
 * LockFile or the stamp and folder functions directly. Disk failures, little room and slow disks
 * are simulated through static hooks and a file size limit; cleanup() takes the hooks back after
 * each test row. Clock, folders and row updates live in m_run, which init() builds anew each time.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include "archive/modHEX.h"
#include "core/DateText.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/testsupport/FileSizeLimit.h"
#include "core/testsupport/Leftovers.h"
#include "core/testsupport/Umask.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/ListFile.h"
#include "engine/Packing.h"
#include "engine/VersionPruning.h"
#include "engine/tests/RunFixture.h"
#include "platform/FileSync.h"
#include "platform/HeldFolder.h"
#include "platform/LockFile.h"
#include "platform/NewFile.h"
#include "platform/ReadOnlyFile.h"
#include "platform/StepSync.h"

using namespace enginetest;

namespace
{

// prune() splits the VERSIONS section on this, so it has to match the line ending the set text
// uses. With another separator the whole section would come out as one piece and the count handed
// to the pruning would be wrong.
const QString kCrLf = QStringLiteral("\r\n");
// The folder name a run gets at the fixture's starting time, 09.05, with the pattern and accuracy
// of stamped(). The word at its end is the ItemName from record(). Tests use it both to find a
// run's folder and to plant something where that folder will go, so clock, pattern and set name
// must change together with it.
const QString kStamp = QStringLiteral("December 14, 2026 (09.05) Daily");
// Shared by record(), which puts it into the set, and decrypted(), which opens what the run
// delivered. If the two differed, each check of an encrypted delivery would fail at the decryption
// instead of at the thing it tests.
const QString kPassword = QStringLiteral("s3cret");

// Returns the path of the plain file, or an empty string when the cipher refuses the input, so the
// call can stand directly where a path is expected. The delivered ".bf" itself stays where it is;
// the plain form goes to a place the caller names, outside the destination being compared.
QString decrypted(const QString &bf, const QString &into)
{
    return modHEX::BlowfishDecryptFile(bf, into, kPassword) ? into : QString();
}

/// Every file below the folder with its bytes.
QHash<QString, QByteArray> contents(const QString &folder)
{
    // Keys are paths relative to the folder, so two snapshots are equal when the same names hold
    // the same bytes. That makes one comparison enough to show both that older copies kept their
    // bytes and that no extra file appeared. A folder with nothing in it leaves no entry; a test
    // that cares about an empty leftover folder has to list the directory itself.
    QHash<QString, QByteArray> result;
    for (const QString &relative : filesBelow(folder)) {
        result.insert(relative, readAll(folder + QLatin1Char('/') + relative));
    }
    return result;
}

} // namespace

// Tests of the delivery of a run and of the pruning of its versions. The private helpers below
// keep one RunSet usable over several runs: run() refreshes it from the set file, runTimes() moves
// the clock between runs, and prune() works on the text the last run left. A test that calls
// BackupRun itself skips that refresh and must read the set file on its own.
class tst_Delivery : public RunTestCase
{
    Q_OBJECT

private slots:
    // Qt Test calls these two around each data row, not once per test function, so every row
    // starts with empty folders and a clock at its starting time.
    void init();
    void cleanup();

    void packingModes_data();
    void packingModes();
    void timeStampFolderAndVersionLine();
    void stampPatterns_data();
    void stampPatterns();
    void targetFolderMirrorsSource_data();
    void targetFolderMirrorsSource();
    void rotationOnePerRun();
    void allDestinations();
    void perFileArchivesForEveryDestination();
    void successTexts();
    void failedDestinationTexts();
    void failedCopyFailsTheStep();
    void goodCopyKeptWhenReplacementFails();
    void longNamesDeliverTheRest_data();
    void longNamesDeliverTheRest();
    void userFilesBesideSourcesUntouched();
    void incrementalKeepsLastRunWhenADestinationFailed();
    void staleEncryptedArchiveNeverDelivered();
    void failedEncryptionDeliversNothing();
    void secondFullRunDeliversANewFile();
    void destinationWithoutFolder();
    void setWithoutDestinations();
    void cancelDuringDelivery_data();
    void cancelDuringDelivery();
    void recordsIntoTheFileAsItIsNow_data();
    void recordsIntoTheFileAsItIsNow();
    void runsInOneMinuteKeepTheirOwnFolders();
    void includeListThatCannotBeWrittenIsRecorded();
    void runListUnreadableWhenTheStepStarts_data();
    void runListUnreadableWhenTheStepStarts();
    void fullDiskWhileEncryptingSaysWhy();
    void fullDiskWhileCopyingSaysWhy();
    void fullDiskWhileZippingSaysWhy();
    void leftOutFilesLetEventsThrough();
    void thirtyDestinations();
    void copiesOnTheDiskBeforeTheResult_data();
    void copiesOnTheDiskBeforeTheResult();
    void copiesNamedLikeTemporaryFiles_data();
    void copiesNamedLikeTemporaryFiles();
    void failedSyncKeepsTheOlderCopies_data();
    void failedSyncKeepsTheOlderCopies();
    void eachCopySyncedWhereTheLayerSyncsFiles();
    void waitForTheDiskEnds_data();
    void waitForTheDiskEnds();
    void leftoversOfAKilledStepAreRemoved_data();
    void leftoversOfAKilledStepAreRemoved();
    void twoWritersIntoOneFolderBothSucceed_data();
    void twoWritersIntoOneFolderBothSucceed();
    void folderSwappedDuringAStepKeepsItsCopies_data();
    void folderSwappedDuringAStepKeepsItsCopies();
    void unlockLeavesAFileRenamedOverTheLock_data();
    void unlockLeavesAFileRenamedOverTheLock();
    void workFoldersOfEndedRunsAreRemoved();
    void workFolderLockIsOwnerOnlyFromItsCreation();
    void replacementsNeedRoomForOneRound_data();
    void replacementsNeedRoomForOneRound();
    void linksOnTheWayAreNeverFollowed_data();
    void linksOnTheWayAreNeverFollowed();
    void temporaryNamesNeverTakeAFilesPlace_data();
    void temporaryNamesNeverTakeAFilesPlace();

    void pruneKeepsThreeAfterFiveRuns();
    void pruneOnlyRunFolders_data();
    void pruneOnlyRunFolders();
    void pruneKeepsTheNewestAtEachDestination();
    void pruneAllDestinationsKeepsEachNewest();
    void pruneKeepsTheNewestWithoutLastFolder_data();
    void pruneKeepsTheNewestWithoutLastFolder();
    void pruneAllDestinationsByRatio();
    void pruneKeepsAFolderAKeptLineNames_data();
    void pruneKeepsAFolderAKeptLineNames();
    void pruneFtpLines();

private:
    // Removes the log file so that log() afterwards shows just the lines of the next run. Needed
    // where one test runs a set several times and asks whether a line is absent, since an earlier
    // run's lines would answer for the later one.
    void clearLog() const { QFile::remove(m_run->home.file(QStringLiteral("status.log"))); }

    // A set of plain copies to the given number of folders, one destination per run. Destinations
    // count from 1, so Dest[0] stays untouched and CurrentDestination starts at 1. The folders are
    // named here but not made; the run has to make them. ZIPName holds a space, and the archive is
    // delivered as "My_Backup.zip", so tests look for the name with the underscore. With 0
    // destinations the loop adds nothing, which setWithoutDestinations() relies on.
    core::BackupSetRecord record(int destinations = 1) const
    {
        core::BackupSetRecord set;
        set.ItemName = QStringLiteral("Daily");
        set.ItemType = 1;
        set.DestCount = static_cast<qint16>(destinations);
        set.RotationType = 1;
        set.CurrentDestination = 1;
        set.ZIPName = QStringLiteral("My Backup.zip");
        set.BFPassword = kPassword;
        for (int i = 1; i <= destinations; ++i) {
            set.Dest[static_cast<size_t>(i)].Type = 1;
            set.Dest[static_cast<size_t>(i)].LocalFolder = home(QStringLiteral("dest%1").arg(i));
        }
        return set;
    }

    /// Runs the set once through the frame with the delivery; the set's copy is brought up to date
    /// from its file afterwards, as the main window's reload does.
    void run(engine::RunSet &set, FakeWindow *window = nullptr)
    {
        // Stands in when the caller does not look at the window, so the run has one to report to
        // either way.
        FakeWindow own;
        engine::BackupDelivery delivery;
        engine::BackupRun backup(set, window != nullptr ? window : &own, nullptr, &delivery);
        backup.RunBackup();
        // The four assignments carry the run's results over to the next call. Without the new
        // CurrentDestination a second run would go to the first destination again, and without the
        // new text prune() would not see the version line just added. LastFolder comes from the
        // run's own project, the other values from the file as it was saved.
        set.text = QString::fromUtf8(readAll(set.setFile));
        set.project.CurrentDestination = static_cast<qint16>(stats(set.text, "CurrentDestination").toInt());
        set.project.LastFolder = backup.project().LastFolder;
        set.lastRunText = stats(set.text, "LastRunTime");
    }

    // The base for version tests: one archive per run, in a folder stamped to the minute. Accuracy
    // 3 uses the pattern's part after "#" as well, so a run at 09:05 ends in "(09.05)" and one an
    // hour later in "(10.05)". UseTimeStamp is -1 for on; stampPatterns() shows that 0 gives no
    // stamp at all.
    core::BackupSetRecord stamped(int destinations = 1) const
    {
        core::BackupSetRecord set = record(destinations);
        set.Compression = 1;
        set.UseTimeStamp = -1;
        set.Accurancy = 3;
        set.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
        set.DeleteBackups = 1;
        return set;
    }

    /// Runs the set `runs` times, an hour apart.
    void runTimes(engine::RunSet &set, int runs)
    {
        // The clock moves before each run except the first and stays at the last one. Five runs
        // are therefore stamped 09.05, 10.05, 11.05, 12.05 and 13.05, each in a folder of its own,
        // and those hours are what the pruning tests expect to find or miss.
        for (int i = 0; i < runs; ++i) {
            if (i > 0) {
                m_run->clock.set(m_run->clock.now().addSecs(3600));
            }
            run(set);
        }
    }

    /// The folders a destination folder holds.
    QStringList foldersIn(const char *destination) const
    {
        // Looks at the direct subfolders and not below them, sorted by name. Stamps of one day
        // differ in the hour alone, so the order by name is also the order in time. A destination
        // that does not exist gives an empty list.
        return QDir(home(QLatin1String(destination))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    }

    /// Prunes as the set loader does after loading the set; returns the lines left.
    QStringList prune(engine::RunSet &set, qint16 keep)
    {
        // Splitting the section yields two pieces more than there are version lines, so the count
        // is the number of pieces less two: three versions give five pieces and present = 3.
        // SyncVersions works on the set text and on this count together, and both are compared
        // below. The text must be the current one, which run() or AddVersion provides.
        QStringList versions = modGeneral::CutSection(set.text, QStringLiteral("VERSIONS")).split(kCrLf);
        qint16 present = static_cast<qint16>(versions.size() - 2);
        engine::VersionPruning::instance().SyncVersions(set.project, versions, keep, present, set.text);
        const QStringList left = versionLines(set.text);
        // The count the pruning hands back has to agree with the lines in the text. When it does
        // not, the caller gets one entry with both numbers in place of the lines, so a comparison
        // with the expected lines fails and shows them.
        if (present != left.size()) {
            return {QStringLiteral("count %1 for %2 lines").arg(present).arg(left.size())};
        }
        return left;
    }
};

void tst_Delivery::init()
{
    // A new home for each row, so that files, log and set files of an earlier row cannot answer a
    // later check. The sources have a temporary folder of their own, and a row does not start when
    // it could not be made, because Qt Test skips the test function after a failure in init().
    m_run = std::make_unique<RunHome>();
    QVERIFY(m_run->sources->isValid());
}

void tst_Delivery::cleanup()
{
    // These overrides are static and would carry over into the next row. A test cannot be relied
    // on to take them back itself, as a failed QVERIFY returns from it at once, while cleanup()
    // still runs. Several of the hooks also capture local variables of the test by reference, and
    // those are gone by now, so a hook left in place would write to dead storage. The -1 and the 0
    // mean that no override is set.
    platform::StepSync::setSyncHookForTesting({});
    platform::setFileSyncHookForTesting({});
    platform::NewFile::setNamedFromTheStartForTesting(false);
    platform::LockFile::setCreatedHookForTesting({});
    platform::setFreeSpaceForTesting(-1);
    engine::packing::CopyStep::setRoundBytesForTesting(0);
    m_run.reset();
}

void tst_Delivery::packingModes_data()
{
    addPackingModeRows();
}

// The same two files in each packing mode, with the delivery undone step by step until the plain
// files can be compared. Compression 0 means copies, 1 one archive for the run and 2 an archive
// per file; protect adds the encryption and its ".bf" ending.
void tst_Delivery::packingModes()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    writeFile(src(QStringLiteral("docs/a.txt")), "alpha");
    writeFile(src(QStringLiteral("docs/sub/b.txt")), "bravo");
    core::BackupSetRecord set = record();
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("docs"))});
    FakeWindow window;
    run(runSet, &window);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    if (compression == 1) {
        // Long steps show how far they are.
        QVERIFY(window.statuses.contains(QStringLiteral("[Compressing data... please wait...]\r\n1 of 2 files")));
        QVERIFY(window.statuses.contains(QStringLiteral("[Compressing data... please wait...]\r\n2 of 2 files")));
        QCOMPARE(window.statuses.contains(QStringLiteral("[Encrypting data...]\r\n100%")), protect == 1);
    }

    // What the destination holds, turned back into the plain files.
    const QString dest = home(QStringLiteral("dest1"));
    // A destination mirrors the full source path, so the expected names start with that path
    // without its leading slash. Sources in /tmp/x give "tmp/x/docs/", and a.txt is looked for as
    // "tmp/x/docs/a.txt". The archives use the same path for their entries, which is why this
    // string serves for both.
    const QString mirrored = QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/docs/");
    const QString out = home(QStringLiteral("out"));
    QStringList expectedNames;
    if (compression == 1) {
        const QString archive =
            dest + (protect ? QStringLiteral("/My_Backup.zip.bf") : QStringLiteral("/My_Backup.zip"));
        QCOMPARE(filesBelow(dest), QStringList{QFileInfo(archive).fileName()});
        QString zip = archive;
        if (protect) {
            zip = decrypted(archive, home(QStringLiteral("plain.zip")));
        }
        QCOMPARE(unzipped(zip, out),
                 QStringList({mirrored + QStringLiteral("a.txt"), mirrored + QStringLiteral("sub/b.txt")}));
        // Only the delivered form stays in "tmp".
        QCOMPARE(QDir(home(QStringLiteral("tmp"))).entryList(QDir::Files), QStringList{QFileInfo(archive).fileName()});
    } else {
        // The endings are added in the order the steps are done, first packing and then
        // encryption: a.txt becomes "a.txt", "a.txt.zip", "a.txt.bf" or "a.txt.zip.bf". The loop
        // below undoes them the other way round and has to decrypt before it can unzip.
        const QString ending = QString(compression == 2 ? QStringLiteral(".zip") : QString())
                               + (protect ? QStringLiteral(".bf") : QString());
        QCOMPARE(filesBelow(dest),
                 QStringList(
                     {mirrored + QStringLiteral("a.txt") + ending, mirrored + QStringLiteral("sub/b.txt") + ending}));
        for (const char *name : {"a.txt", "sub/b.txt"}) {
            QString delivered = dest + QLatin1Char('/') + mirrored + QLatin1String(name) + ending;
            if (protect) {
                delivered = decrypted(delivered, home(QStringLiteral("plain")));
            }
            if (compression == 2) {
                // Both files are unpacked into the same folder, so it is emptied first. What is
                // found there afterwards then belongs to this archive, which must hold its one
                // file and nothing more.
                QDir(out).removeRecursively();
                QCOMPARE(unzipped(delivered, out), QStringList{mirrored + QLatin1String(name)});
                delivered = out + QLatin1Char('/') + mirrored + QLatin1String(name);
            }
            QCOMPARE(readAll(delivered), readAll(src(QStringLiteral("docs/") + QLatin1String(name))));
            // A plain copy takes over the time of its source. The archives and ".bf" files of the
            // other modes are files of their own, so no such equality is asked of them.
            if (compression == 0 && !protect) {
                QCOMPARE(QFileInfo(delivered).lastModified(),
                         QFileInfo(src(QStringLiteral("docs/") + QLatin1String(name))).lastModified());
            }
        }
    }
    // Nothing was made beside the sources.
    QCOMPARE(filesBelow(src(QStringLiteral("docs"))),
             QStringList({QStringLiteral("a.txt"), QStringLiteral("sub/b.txt")}));
}

// One encrypted archive in a stamped folder, followed through to the line recorded for it.
// Encryption is switched on so that the name in the line can be told from the plain archive's: the
// third field has to end in ".zip.bf", the form that was delivered, because a restore starts from
// that field.
void tst_Delivery::timeStampFolderAndVersionLine()
{
    writeFile(src(QStringLiteral("a.txt")), "alpha");
    core::BackupSetRecord set = record();
    set.Compression = 1;
    set.ProtectData = 1;
    set.UseTimeStamp = -1;
    set.Accurancy = 3;
    set.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);

    const QString folder = home(QStringLiteral("dest1/")) + kStamp;
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/My_Backup.zip.bf")));
    // LastFolder holds the stamp alone and not the full path, while the version line holds the
    // path. The pruning tests set LastFolder in this short form as well.
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("LastFolder")), kStamp);
    const QStringList versions = versionLines(runSet.text);
    QCOMPARE(versions.size(), 1);
    // A line for a folder destination starts with its kind, the folder, the file in it and the
    // time of the run, with the size as the fifth field. Lines for FTP have other fields between
    // kind and folder, so an index used here does not fit them.
    const QStringList fields = modGeneral::VersionLineFields(versions.first());
    QCOMPARE(fields.mid(0, 4),
             QStringList({QStringLiteral("LAN"),
                          folder,
                          folder + QStringLiteral("/My_Backup.zip.bf"),
                          QStringLiteral("14/12/2026 09:05:00")}));
    // The archive field names the file that was delivered.
    QVERIFY(QFileInfo(fields.at(2)).isFile());
    // The size of what was delivered, in kilobytes.
    QCOMPARE(fields.at(4).toDouble(), QFileInfo(folder + QStringLiteral("/My_Backup.zip.bf")).size() / 1024.0);
}

void tst_Delivery::stampPatterns_data()
{
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    struct Case
    {
        const char *name;
        int accuracy;
        const char *pattern;
        const char *expected;
    };
    // The "#" parts the date from the time of day and is dropped from the result. It also decides
    // what "mm" means: before it the month, after it the minutes, so "-yyyy_mm_dd-#-hh-" ends in
    // "--09-" at nine o'clock. A pattern without it, even at minute accuracy, gives just its date
    // part. An accuracy outside 0 to 3 gives an empty stamp, without even the set's name. Slashes
    // turn into dashes, so "../../yyyy" stays a single folder name starting with "..-..-".
    const Case cases[] = {
        {"month", 0, "mmmm yyyy", "December 2026 Daily"},
        {"day", 1, "-yyyy_mm_dd-", "-2026_12_14- Daily"},
        {"hour", 2, "-yyyy_mm_dd-#-hh-", "-2026_12_14--09- Daily"},
        {"minute", 3, "mmmm dd, yyyy# (hh.mm)", "December 14, 2026 (09.05) Daily"},
        {"minute without hash", 3, "yyyy", "2026 Daily"},
        {"unknown accuracy", 7, "yyyy", ""},
        // A pattern edited by hand never makes the stamp more than one folder.
        {"separators stay in the name", 1, "dd/mm/yyyy", "14-12-2026 Daily"},
        {"no climbing out", 1, "../../yyyy", "..-..-2026 Daily"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.accuracy << QString::fromUtf8(c.pattern) << QString::fromUtf8(c.expected);
    }
}

void tst_Delivery::stampPatterns()
{
    QFETCH(int, accuracy);
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    core::BackupSetRecord set = record();
    set.UseTimeStamp = -1;
    set.Accurancy = static_cast<qint16>(accuracy);
    set.TimeStampFormat = pattern;
    QCOMPARE(engine::packing::timeStamp(set, core::Clock::instance().now()), expected);
    // With the switch off the result is empty whatever pattern and accuracy the row has, and that
    // includes the rows which gave a stamp a line earlier.
    set.UseTimeStamp = 0;
    QCOMPARE(engine::packing::timeStamp(set, core::Clock::instance().now()), QString());
}

void tst_Delivery::targetFolderMirrorsSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("rest");
    struct Case
    {
        const char *name;
        const char *source;
        const char *expected;
        const char *rest;
    };
    // Each row gives the source, the folder expected back and what the path argument has become
    // after the call. In the second row the file lies directly in the root: there is no folder to
    // mirror, so the function hands back the bare file name. In the third the ".." parts are
    // resolved at the root, which leaves "x/a.txt" below the stamp and nothing above it.
    const Case cases[] = {
        {"nested", "/Data/Sub/a.txt", "B/stamp/Data/Sub/", "Data/Sub/a.txt"},
        {"root file", "/a.txt", "a.txt", "a.txt"},
        {"climbing parts cleaned", "/../../x/a.txt", "B/stamp/x/", "x/a.txt"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.source) << QString::fromUtf8(c.expected)
                              << QString::fromUtf8(c.rest);
    }
}

void tst_Delivery::targetFolderMirrorsSource()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QFETCH(QString, rest);
    const QString base = home(QStringLiteral("B/stamp/"));
    // "B" is made here and "B/stamp" is not, so the function has to make the stamp folder and the
    // mirrored folders below it. The row with the root file then shows that the stamp folder is
    // not made when nothing needs it.
    QDir().mkpath(home(QStringLiteral("B")));
    QString path = source;
    // The path is changed by the call: it goes in as the full source and comes out relative to the
    // base, cleaned and without the leading slash. That is why a copy is passed and then compared
    // with the row's third value.
    const QString folder = engine::packing::MakeTargetFolder(path, base);
    QCOMPARE(path, rest);
    // The expected value tells the two outcomes apart. One with a slash is a folder that must
    // exist now, and one without is the bare name from the root row, where nothing may have been
    // made.
    if (expected.contains(QLatin1Char('/'))) {
        QCOMPARE(folder, home(expected));
        QVERIFY(QFileInfo(folder).isDir());
    } else {
        QCOMPARE(folder, expected);
        QVERIFY(!QFileInfo::exists(base));
    }
}

// Three runs of a set with three destinations and one destination per run. It rests on run()
// bringing CurrentDestination back from the set file, as each run starts from the number the one
// before it recorded.
void tst_Delivery::rotationOnePerRun()
{
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = record(3);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    QStringList destinationLines;
    for (int i = 1; i <= 3; ++i) {
        clearLog();
        run(runSet);
        for (int d = 1; d <= 3; ++d) {
            // Each run reaches exactly one more destination, in turn.
            QCOMPARE(QFileInfo::exists(home(QStringLiteral("dest%1").arg(d))), d <= i);
        }
        // The number moves on by one and wraps after the last: after run 1 it is 2, after run 2 it
        // is 3, and after run 3 it is 3 % 3 + 1 = 1 again.
        QCOMPARE(stats(runSet.text, "CurrentDestination"), QString::number(i % 3 + 1));
        destinationLines << log().filter(QStringLiteral("---------Destination: "));
        QVERIFY(log().contains(QStringLiteral("Finished - No Rotation")));
        QVERIFY(!log().contains(QStringLiteral("Moving to next backup")));
    }
    QCOMPARE(destinationLines,
             QStringList({QStringLiteral("---------Destination: 1"),
                          QStringLiteral("---------Destination: 2"),
                          QStringLiteral("---------Destination: 3")}));
    QCOMPARE(m_run->link.updates.size(), 3);
}

void tst_Delivery::allDestinations()
{
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = record(3);
    set.RotationType = 2;
    // Starting from the last destination shows that the stored number does not cut the round short
    // when all destinations are served: 1 and 2 receive their files as well, and the number stands
    // at 1 afterwards.
    set.CurrentDestination = 3;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    for (int d = 1; d <= 3; ++d) {
        QVERIFY(!filesBelow(home(QStringLiteral("dest%1").arg(d))).isEmpty());
    }
    QCOMPARE(stats(runSet.text, "CurrentDestination"), QStringLiteral("1"));
    QCOMPARE(log().filter(QStringLiteral("Rotating to Next Backup")).size(), 3);
    QCOMPARE(log().filter(QStringLiteral("Moving to next backup")).size(), 3);
    QCOMPARE(versionLines(runSet.text).size(), 3);
    // One result per destination, each saved.
    QCOMPARE(m_run->link.updates.size(), 3);
}

// Compares the whole log of a plain run, line by line and in order. A line added, dropped or moved
// anywhere in a run of this kind shows up here, so this list has to be kept in step with any
// change of the log texts.
void tst_Delivery::successTexts()
{
    writeFile(src(QStringLiteral("a.txt")));
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.txt"))});
    FakeWindow window;
    run(runSet, &window);
    const QStringList expected = {
        QStringLiteral("======================Running Backup======================"),
        QStringLiteral("Name: Daily"),
        QStringLiteral("Type: 1"),
        QStringLiteral("Compression: 0"),
        QStringLiteral("Encryption: 0"),
        QStringLiteral("Destinations: 1"),
        QStringLiteral("Getting Files"),
        QStringLiteral("---------Destination: 1"),
        QStringLiteral("---------Type: 1"),
        QStringLiteral("Performing Local/LAN Backup"),
        QStringLiteral("Backing Up: ") + src(QStringLiteral("a.txt")) + QStringLiteral(" > ")
            + home(QStringLiteral("dest1/")) + QDir::cleanPath(m_run->sources->path()).mid(1)
            + QStringLiteral("/a.txt"),
        QStringLiteral("Finished - No Rotation"),
        QStringLiteral("Backup Complete: Success!"),
        QStringLiteral("Overall Status: Success"),
    };
    QCOMPARE(log(), expected);
    QCOMPARE(window.status, QStringLiteral("Backup Successful\r\n"));
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(stats(runSet.text, "LastRunTime"), QStringLiteral("14/12/2026 09:05:00"));
    // The fixture's clock stands still during the run, so start and end are the same and the
    // duration is exactly zero in the set file and in the row update.
    QCOMPARE(stats(runSet.text, "Duration"), QStringLiteral("0:00:00"));
    // A row update holds the set's name, its file, the status and the duration, separated by bars.
    // Other tests in this class cut the status out as section 2 of such a string.
    QCOMPARE(m_run->link.updates,
             QStringList{QStringLiteral("Daily|") + runSet.setFile + QStringLiteral("|Success|0:00:00")});
}

// The failing destination is the middle one of three, so that the test sees both what was done
// before it and that the run goes on after it. The status grows with each destination: the second
// update names two results, the third all three, and the set file ends with the longest text.
void tst_Delivery::failedDestinationTexts()
{
    writeFile(src(QStringLiteral("a.txt")));
    // A plain file where a parent folder is expected. Making a folder below it fails with "Not a
    // directory" for any user, which a folder without write permission would not do for an
    // administrator.
    writeFile(home(QStringLiteral("blocker")));
    core::BackupSetRecord set = record(3);
    set.RotationType = 2;
    // A folder below a plain file can never be made: every copy to it fails.
    set.Dest[2].LocalFolder = home(QStringLiteral("blocker/dest2"));
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    FakeWindow window;
    run(runSet, &window);

    // The status says why, not only the log.
    const QString reason = QStringLiteral("(Destination1 LAN = Success) (Destination2 LAN = FAILURE, ")
                           + home(QStringLiteral("blocker/dest2"))
                           + QStringLiteral(" cannot be made: Not a directory)");
    QVERIFY(log().contains(QStringLiteral("Backup Complete: FAILURE ") + reason));
    QCOMPARE(log().filter(QStringLiteral("Backup Complete: Success!")).size(), 2);
    QCOMPARE(log().constLast(), QStringLiteral("Overall Status: FAILURE"));
    QCOMPARE(m_run->link.updates.at(1),
             QStringLiteral("Daily|") + runSet.setFile + QStringLiteral("|FAILURE ") + reason
                 + QStringLiteral("|0:00:00"));
    // Destination 3 was still delivered; what the set records after it names the failure too.
    QVERIFY(!filesBelow(home(QStringLiteral("dest3"))).isEmpty());
    const QString whole = reason + QStringLiteral(" (Destination3 LAN = Success)");
    QCOMPARE(m_run->link.updates.at(2).section(QLatin1Char('|'), 2, 2), QStringLiteral("FAILURE ") + whole);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("FAILURE ") + whole);
    QCOMPARE(window.headline, QStringLiteral("The backup could not be completed successfully."));
    QCOMPARE(window.status, whole);
    QVERIFY(window.failed);
    QCOMPARE(versionLines(runSet.text).size(), 2);

    // A destination below a folder that is not there.
    set = record();
    // Here the parent folder is missing altogether. The run makes the destination folder itself,
    // as the other tests show, but not the folders above it, so a path that is not there ends in
    // an error instead of a new tree in the wrong place.
    set.Dest[1].LocalFolder = home(QStringLiteral("nowhere/dest"));
    runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = FAILURE, ") + home(QStringLiteral("nowhere/dest"))
                 + QStringLiteral(" cannot be made: No such file or directory)"));
}

void tst_Delivery::failedCopyFailsTheStep()
{
    // The copy cannot be written: a folder stands where it goes.
    writeFile(src(QStringLiteral("a.txt")));
    const QString missing = src(QStringLiteral("blocked.txt"));
    writeFile(missing);
    // Makes a folder at the very path where the copy of blocked.txt belongs. A file cannot take
    // the place of a folder, so this one copy fails while the destination as a whole works and
    // a.txt arrives.
    QVERIFY(QDir().mkpath(home(QStringLiteral("dest1/")) + QDir::cleanPath(missing).mid(1)));
    core::BackupSetRecord set = record();
    // Incremental, because such a set has something to lose: if the last-run time moved on or the
    // list named blocked.txt, the next run would pass over a file that no destination holds.
    set.BackupType = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt")), missing});
    FakeWindow window;
    run(runSet, &window);

    const QString status = stats(runSet.text, "Status");
    QVERIFY2(
        status.startsWith(QStringLiteral("FAILURE (Destination1 LAN = FAILURE, 1 file(s) not delivered: ") + missing),
        qPrintable(status));
    // Neither the last-run time nor the incremental list moves past the file that did not arrive.
    QCOMPARE(stats(runSet.text, "LastRunTime"), QString());
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("data/Daily.inc"))));
    QVERIFY(versionLines(runSet.text).isEmpty());
    QVERIFY(log().contains(QStringLiteral("Overall Status: FAILURE")));
    // The delivered file is there all the same, and the copy error is in the log.
    QVERIFY(!filesBelow(home(QStringLiteral("dest1"))).isEmpty());
    QVERIFY(!log().filter(QStringLiteral("Not delivered: Error")).isEmpty());
}

void tst_Delivery::longNamesDeliverTheRest_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("ending");
    // The file systems in common use take names of up to 255 bytes, and it is the delivered name
    // that must fit. 251 bytes with ".zip" make 255 and fit, 255 with ".zip" make 259 and do not.
    // 252 with ".bf" fit exactly, 253 are one byte too many, and 248 with ".zip.bf" come to 255
    // again.
    QTest::addColumn<bool>("fits");
    QTest::newRow("copy, 255 bytes") << 0 << 0 << 255 << "" << true;
    QTest::newRow("archive per file, 245 bytes") << 2 << 0 << 245 << ".zip" << true;
    QTest::newRow("archive per file, 251 bytes") << 2 << 0 << 251 << ".zip" << true;
    QTest::newRow("archive per file, 255 bytes") << 2 << 0 << 255 << ".zip" << false;
    QTest::newRow("encrypted copy, 252 bytes") << 0 << 1 << 252 << ".bf" << true;
    QTest::newRow("encrypted copy, 253 bytes") << 0 << 1 << 253 << ".bf" << false;
    QTest::newRow("encrypted archive per file, 248 bytes") << 2 << 1 << 248 << ".zip.bf" << true;
}

void tst_Delivery::longNamesDeliverTheRest()
{
    // What is made for a file with a long name is made under a name of the run's own; a file
    // whose delivered name the destination cannot take is named with the reason, and the others
    // still arrive.
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(int, length);
    QFETCH(QString, ending);
    QFETCH(bool, fits);
    // Four bytes go to ".txt", so the name is exactly as long as the row says. All characters are
    // ASCII, which makes characters and bytes the same number.
    const QString longName = QString(length - 4, QLatin1Char('l')) + QStringLiteral(".txt");
    writeFile(src(QStringLiteral("docs/a.txt")), "alpha");
    writeFile(src(QStringLiteral("docs/") + longName), "long");
    writeFile(src(QStringLiteral("docs/z.txt")), "zulu");
    core::BackupSetRecord set = record();
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("docs"))});
    run(runSet);

    const QString status = stats(runSet.text, "Status");
    const QString mirrored = QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/docs/");
    // The short names must arrive in both outcomes. They sort before and after the long one, and
    // the long name is added to the expected list just in the rows where it fits.
    QStringList expected = {mirrored + QStringLiteral("a.txt") + ending, mirrored + QStringLiteral("z.txt") + ending};
    if (fits) {
        QCOMPARE(status, QStringLiteral("Success"));
        expected << mirrored + longName + ending;
    } else {
        QVERIFY2(status.startsWith(QStringLiteral("FAILURE (Destination1 LAN = FAILURE, 1 file(s) not delivered: ")
                                   + src(QStringLiteral("docs/")) + longName + QStringLiteral(" ("))
                     && status.contains(QLatin1String("File name too long")),
                 qPrintable(status));
    }
    expected.sort();
    QStringList got = filesBelow(home(QStringLiteral("dest1")));
    got.sort();
    QCOMPARE(got, expected);
    // The delivered archive holds the file.
    if (fits && compression == 2 && protect == 0) {
        QCOMPARE(unzipped(home(QStringLiteral("dest1/")) + mirrored + longName + ending, home(QStringLiteral("out"))),
                 QStringList{mirrored + longName});
    }
}

// Calls CopyStep directly to see the state between its two stages. copy() writes the new bytes,
// and a copy that replaces an older one waits until finish() puts it in place. In between, the
// older copy has to be complete and readable.
void tst_Delivery::goodCopyKeptWhenReplacementFails()
{
    writeFile(src(QStringLiteral("a.txt")), "first");
    core::BackupSetRecord set = record();
    set.Compression = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    const QString target = home(QStringLiteral("dest1/My_Backup.zip"));
    const QByteArray good = readAll(target);
    QVERIFY(!good.isEmpty());

    // The next archive cannot reach the folder (its place is taken by a folder of that name,
    // which a rename can never replace); the older copy must stay as it was.
    const QString archive = engine::packing::singleArchivePath(set);
    // The step needs a run to belong to. This one is never started; it serves as the frame,
    // without a window or a delivery.
    engine::BackupRun frame(runSet, nullptr);
    int number = 0;
    QString error;
    QList<engine::packing::CopyStep::NotPlaced> notPlaced;
    QDir().mkpath(home(QStringLiteral("blocked/My_Backup.zip")));
    writeFile(home(QStringLiteral("blocked/My_Backup.zip/keep")), "keep");
    {
        engine::packing::CopyStep step(frame, home(QStringLiteral("blocked")));
        // copy() succeeds although the name is taken by a folder, because the conflict first shows
        // when the waiting copy is renamed. finish() then still ends as Done and reports the file
        // in notPlaced, so a caller has to look at that list as well as at the result.
        QVERIFY(step.copy(archive, home(QStringLiteral("blocked/My_Backup.zip")), number, error));
        QCOMPARE(step.finish(notPlaced, error), engine::packing::CopyStep::End::Done);
        QCOMPARE(notPlaced.size(), 1);
        // What could not be put in place was not delivered.
        QCOMPARE(step.bytes(), qint64(0));
    }
    QCOMPARE(readAll(home(QStringLiteral("blocked/My_Backup.zip/keep"))), QByteArray("keep"));
    QCOMPARE(QDir(home(QStringLiteral("blocked"))).entryList(QDir::Files), QStringList());

    // A replacement made whole takes the old copy's place once it is on the disk; a failed source
    // leaves it alone.
    engine::packing::CopyStep step(frame, home(QStringLiteral("dest1")));
    // The source does not exist, so copy() fails at once, before the target is touched. The same
    // step object remains usable and takes the next file.
    QVERIFY(!step.copy(home(QStringLiteral("none.zip")), target, number, error));
    QCOMPARE(readAll(target), good);
    QCOMPARE(QDir(home(QStringLiteral("dest1"))).entryList(QDir::Files), QStringList{QStringLiteral("My_Backup.zip")});
    writeFile(home(QStringLiteral("newer.zip")), "newer");
    // The new bytes are written at this point, yet the target still reads as the older archive. It
    // changes over in finish() below, and the temporary form is gone after that.
    QVERIFY(step.copy(home(QStringLiteral("newer.zip")), target, number, error));
    QCOMPARE(readAll(target), good);
    notPlaced.clear();
    QCOMPARE(step.finish(notPlaced, error), engine::packing::CopyStep::End::Done);
    QVERIFY(notPlaced.isEmpty());
    QCOMPARE(readAll(target), QByteArray("newer"));
    QCOMPARE(QDir(home(QStringLiteral("dest1"))).entryList(QDir::Files), QStringList{QStringLiteral("My_Backup.zip")});
}

void tst_Delivery::perFileArchivesForEveryDestination()
{
    // Per-file archives are made ahead, several at a time: files of one name from two folders
    // must each arrive as their own archive, at every destination, logged in the list's order.
    QStringList names;
    // Even numbers go to folder a and odd ones to b, with i / 2 in the name, so a/n0.txt and
    // b/n0.txt share a name, as do the other eleven pairs. Each file starts with its own path,
    // which shows up an archive holding the wrong twin. The sizes grow by 3,000 bytes a file up to
    // about 69,000, so archives made side by side need different amounts of work.
    for (int i = 0; i < 24; ++i) {
        const QString name = QStringLiteral("%1/n%2.txt").arg(i % 2 == 0 ? "a" : "b").arg(i / 2);
        writeFile(src(name), QByteArray("file ") + name.toUtf8() + QByteArray(".").repeated(i * 3000));
        names.append(name);
    }
    core::BackupSetRecord set = record(2);
    set.RotationType = 2;
    set.Compression = 2;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a")), src(QStringLiteral("b"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));

    const QString mirrored = QDir::cleanPath(m_run->sources->path()).mid(1) + QLatin1Char('/');
    for (int d = 1; d <= 2; ++d) {
        for (const QString &name : std::as_const(names)) {
            const QString out = home(QStringLiteral("out"));
            QDir(out).removeRecursively();
            const QString archive = home(QStringLiteral("dest%1/").arg(d)) + mirrored + name + QStringLiteral(".zip");
            QCOMPARE(unzipped(archive, out), QStringList{mirrored + name});
            QCOMPARE(readAll(out + QLatin1Char('/') + mirrored + name), readAll(src(name)));
        }
    }
    // The log lines for packing are cut after the 8 characters of "Zipping ", which leaves the
    // source path. They are collected over the whole run and thus cover both destinations.
    QStringList zipping;
    for (const QString &line : log()) {
        if (line.startsWith(QStringLiteral("Zipping "))) {
            zipping.append(line.mid(8));
        }
    }
    // Each step packs in the run list's order, the second from the top again.
    QStringList listed;
    // Reads the run's own list file back, so the expected order is the one the run had and not one
    // the test assumes. The entries for folders are passed over, as no archive is made for them.
    // Two destinations mean the 24 paths appear twice in a row, 48 lines in all.
    engine::listfile::RunListReader list(
        modGeneral::SetCompanionFile(runSet.setFile, set.ItemName, QStringLiteral(".lst")),
        true);
    bool isFolder = false;
    QString path;
    while (list.next(isFolder, path)) {
        if (!isFolder) {
            listed.append(path);
        }
    }
    QCOMPARE(listed.size(), 24);
    QCOMPARE(zipping, listed + listed);
}

// The user's own files carry the very names an encrypted archive per file would use if it were
// made beside its source. They must keep their bytes, while the delivered "a.txt.zip.bf" is the
// run's and opens with the set's password.
void tst_Delivery::userFilesBesideSourcesUntouched()
{
    writeFile(src(QStringLiteral("d/a.txt")), "alpha");
    writeFile(src(QStringLiteral("d/a.txt.zip")), "user zip");
    writeFile(src(QStringLiteral("d/a.txt.bf")), "user bf");
    writeFile(src(QStringLiteral("d/a.txt.zip.bf")), "user zip bf");
    core::BackupSetRecord set = record();
    set.Compression = 2;
    set.ProtectData = 1;
    // Takes a.txt alone from the folder. Without the filter the three other files would be packed
    // too, under names of their own, and would hide whether the run had touched them.
    set.Include = QStringLiteral("*.txt");
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("d"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(readAll(src(QStringLiteral("d/a.txt.zip"))), QByteArray("user zip"));
    QCOMPARE(readAll(src(QStringLiteral("d/a.txt.bf"))), QByteArray("user bf"));
    QCOMPARE(readAll(src(QStringLiteral("d/a.txt.zip.bf"))), QByteArray("user zip bf"));
    const QString mirrored =
        home(QStringLiteral("dest1/")) + QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/d/");
    const QString plain = decrypted(mirrored + QStringLiteral("a.txt.zip.bf"), home(QStringLiteral("a.zip")));
    QVERIFY(!plain.isEmpty());
    QCOMPARE(unzipped(plain, home(QStringLiteral("out"))).size(), 1);
}

void tst_Delivery::incrementalKeepsLastRunWhenADestinationFailed()
{
    writeFile(src(QStringLiteral("a.txt")));
    writeFile(home(QStringLiteral("blocker")));
    core::BackupSetRecord set = record(2);
    set.RotationType = 2;
    // Incremental, with the first destination working and the second blocked by a plain file. One
    // good result is not enough to move the last-run time on, since the set keeps a single time
    // for all its destinations.
    set.BackupType = 1;
    set.Dest[2].LocalFolder = home(QStringLiteral("blocker/dest2"));
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    QVERIFY(!filesBelow(home(QStringLiteral("dest1"))).isEmpty());
    // Destination 1 got the file and destination 2 did not: the next run takes it again.
    QCOMPARE(stats(runSet.text, "LastRunTime"), QString());
    QVERIFY(stats(runSet.text, "Status").startsWith(QStringLiteral("FAILURE (Destination1 LAN = Success) ")));
}

void tst_Delivery::staleEncryptedArchiveNeverDelivered()
{
    core::BackupSetRecord set = record();
    set.Compression = 1;
    set.ProtectData = 1;
    // The only listed file is missing: zipping fails and the run takes its cancel path, never
    // delivering a ".bf" left from an earlier run.
    writeFile(engine::packing::singleArchivePath(set) + QStringLiteral(".bf"), "old");
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("gone.txt"))});
    FakeWindow window;
    run(runSet, &window);
    // The run ends before the delivery begins, so the destination folder has not even been made.
    // Status, log and window are then checked in turn, because each has its own text for this
    // failure.
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("dest1"))));
    // The texts name the writer's reason.
    const QString why =
        QStringLiteral(" (Nothing to do! (") + engine::packing::singleArchivePath(set) + QStringLiteral("))");
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE An error occurred while zipping the files, please try again") + why);
    QVERIFY(log().contains(QStringLiteral("zip warning: name not matched: ") + src(QStringLiteral("gone.txt"))));
    QVERIFY(window.statuses.contains(QStringLiteral("Error Zipping Files - A restart might help") + why));
}

void tst_Delivery::failedEncryptionDeliversNothing()
{
    // A folder where this run's ".bf" belongs: it cannot be written, and what stands there must
    // never be delivered in its place.
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = record();
    set.Compression = 1;
    set.ProtectData = 1;
    // Writing a file below the ".bf" name makes that name a folder, and one that is not empty. The
    // cipher can neither open it as its output nor have it replaced by a rename.
    writeFile(engine::packing::singleArchivePath(set) + QStringLiteral(".bf/stale"), "old");
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    QVERIFY(filesBelow(home(QStringLiteral("dest1"))).isEmpty());
    QVERIFY2(stats(runSet.text, "Status").startsWith(QStringLiteral("FAILURE Could not encrypt the archive: ")),
             qPrintable(stats(runSet.text, "Status")));
    // The plain archive does not stay behind.
    QVERIFY(!QFileInfo::exists(engine::packing::singleArchivePath(set)));
}

// Two full runs into the same folder without a time stamp. The second finds a.txt already there
// and b.txt not, so one step has to replace a copy and add a new one, and the result must be these
// two files with nothing temporary beside them.
void tst_Delivery::secondFullRunDeliversANewFile()
{
    writeFile(src(QStringLiteral("f/a.txt")), "a");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    run(runSet);
    writeFile(src(QStringLiteral("f/b.txt")), "b");
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QString mirrored = QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/f/");
    QCOMPARE(filesBelow(home(QStringLiteral("dest1"))),
             QStringList({mirrored + QStringLiteral("a.txt"), mirrored + QStringLiteral("b.txt")}));
}

// A destination without a folder fails with no reason behind the word, unlike a folder that cannot
// be made. The text is compared whole, so a reason added here later would have to be added to this
// test.
void tst_Delivery::destinationWithoutFolder()
{
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = record();
    set.Dest[1].LocalFolder.clear();
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("FAILURE (Destination1 LAN = FAILURE)"));
}

void tst_Delivery::setWithoutDestinations()
{
    // Nothing reached any place: the run must not call that a success.
    writeFile(src(QStringLiteral("a.txt")));
    engine::RunSet runSet = makeSet(record(0), {src(QStringLiteral("a.txt"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("FAILURE The set has no destination to deliver to"));
    QCOMPARE(m_run->link.failures.size(), 1);
    QCOMPARE(versionLines(runSet.text), QStringList());
}

void tst_Delivery::cancelDuringDelivery_data()
{
    QTest::addColumn<bool>("incremental");
    QTest::newRow("full") << false;
    QTest::newRow("incremental") << true;
}

void tst_Delivery::cancelDuringDelivery()
{
    QFETCH(bool, incremental);
    writeFile(src(QStringLiteral("a.txt")));
    writeFile(src(QStringLiteral("b.txt")));
    core::BackupSetRecord set = record(2);
    set.RotationType = 2;
    set.BackupType = incremental ? 1 : 0;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt")), src(QStringLiteral("b.txt"))});
    // Kept for the check at the end. After a cancel a full set does record a new last-run time,
    // while an incremental set must not, so the two values are equal in the incremental row and
    // differ in the other.
    const QString lastRunBefore = stats(runSet.text, "LastRunTime");
    FakeWindow window;
    // Counts the status texts that name a file; the bracket followed by a space marks them, while
    // the step's opening text ends at the bracket. With two files per destination, 1 and 2 belong
    // to the first destination, so the third is the first file of the second.
    int moved = 0;
    window.onStatus = [&moved](const QString &text) {
        // Cancel while the second destination copies its first file.
        if (text.startsWith(QStringLiteral("[Moving files to the backup location] ")) && ++moved == 3) {
            core::shared().CancelRequested = true;
        }
    };
    run(runSet, &window);
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = Success) (Destination2 LAN = CANCELLED)"));
    // Destination 1's result stands and the next destination is not advanced past 2.
    QCOMPARE(versionLines(runSet.text).size(), 1);
    QCOMPARE(stats(runSet.text, "CurrentDestination"), QStringLiteral("2"));
    // An incremental set keeps its earlier last-run time: destination 2 never got these files,
    // and the next run must bring them.
    QCOMPARE(stats(runSet.text, "LastRunTime") == lastRunBefore, incremental);
}

// What happens to the set file between makeSet() and the start of the run. The run still holds the
// text from before, so writing that text back would undo the edit in the first case and bring a
// deleted set back in the second.
enum class Meanwhile
{
    Edited,    ///< the editor applied a change after the run was armed
    Deleted,   ///< the set was deleted
    SaveFails, ///< the set file cannot be replaced
};

void tst_Delivery::recordsIntoTheFileAsItIsNow_data()
{
    QTest::addColumn<Meanwhile>("meanwhile");
    QTest::newRow("edited") << Meanwhile::Edited;
    QTest::newRow("deleted") << Meanwhile::Deleted;
    QTest::newRow("save fails") << Meanwhile::SaveFails;
}

void tst_Delivery::recordsIntoTheFileAsItIsNow()
{
    QFETCH(Meanwhile, meanwhile);
    writeFile(src(QStringLiteral("a.txt")));
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.txt"))});
    const QString before = QString::fromUtf8(readAll(runSet.setFile));
    switch (meanwhile) {
    case Meanwhile::Edited: {
        QString edited = before;
        edited.replace(QStringLiteral("Exclude="), QStringLiteral("Exclude=*.tmp"));
        writeFile(runSet.setFile, edited.toUtf8());
        break;
    }
    case Meanwhile::Deleted:
        QVERIFY(QFile::remove(runSet.setFile));
        break;
    case Meanwhile::SaveFails:
        // A folder where the save puts its ".bak" file, with something in it so that it cannot
        // simply be replaced. The save fails for any user, and the set file has to keep the bytes
        // it had before the run.
        QVERIFY(QDir().mkpath(runSet.setFile + QStringLiteral(".bak/x")));
        break;
    }

    FakeWindow window;
    // Uses the run's classes directly and reads the set file once afterwards. runSet stays as it
    // was armed, with the text from before the change, and in the deleted case readAll() is given
    // a file that is no longer there.
    engine::BackupDelivery delivery;
    engine::BackupRun backup(runSet, &window, nullptr, &delivery);
    backup.RunBackup();
    const QString text = QString::fromUtf8(readAll(runSet.setFile));

    switch (meanwhile) {
    case Meanwhile::Edited:
        QCOMPARE(stats(text, "Status"), QStringLiteral("Success"));
        QVERIFY(text.contains(QLatin1String("\r\nExclude=*.tmp\r\n")));
        break;
    case Meanwhile::Deleted:
        QVERIFY(!QFile::exists(runSet.setFile));
        QVERIFY(log().contains(QStringLiteral("The set file is gone; this run's results are not recorded: ")
                               + runSet.setFile));
        break;
    case Meanwhile::SaveFails:
        QCOMPARE(text, before);
        QVERIFY(window.failed);
        QVERIFY2(window.status.contains(QLatin1String("could not be saved")), qPrintable(window.status));
        // The last row update must carry the failure too. The copies did arrive, but a set whose
        // results are not recorded would show an older state the next time it is loaded.
        QVERIFY(m_run->link.updates.constLast().contains(QLatin1String("|FAILURE (The results could not be saved")));
        QVERIFY(log().constLast().startsWith(QStringLiteral("Overall Status: FAILURE")));
        break;
    }
}

void tst_Delivery::runsInOneMinuteKeepTheirOwnFolders()
{
    // Three runs in one minute with the default stamp: each version line names a folder of its
    // own holding that run's files, so restoring any of them gives what that run saved.
    const QStringList contents = {QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")};
    core::BackupSetRecord set = stamped();
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    for (const QString &content : contents) {
        writeFile(src(QStringLiteral("a.txt")), content.toUtf8());
        run(runSet);
        // Ten seconds between runs put them at 09:05:00, 09:05:10 and 09:05:20, three times with
        // one and the same minute stamp. Without a number in the name the second run would write
        // into the first one's folder.
        m_run->clock.advanceSecs(10);
    }
    const QStringList lines = versionLines(runSet.text);
    QCOMPARE(lines.size(), 3);
    // New lines go to the top, so the third run comes first: "(3)" at index 0, "(2)" at 1 and the
    // plain stamp at 2. The contents are listed in the order they were saved, hence contents.at(2
    // - i) for line i.
    const QStringList folders = {home(QStringLiteral("dest1/December 14, 2026 (09.05) (3) Daily")),
                                 home(QStringLiteral("dest1/December 14, 2026 (09.05) (2) Daily")),
                                 home(QStringLiteral("dest1/") + kStamp)};
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = modGeneral::VersionLineFields(lines.at(i));
        QCOMPARE(fields.at(1), folders.at(i));
        QCOMPARE(fields.at(2), folders.at(i) + QStringLiteral("/My_Backup.zip"));
        const QString out = home(QStringLiteral("out%1").arg(i));
        const QStringList files = unzipped(fields.at(2), out);
        QCOMPARE(files.size(), 1);
        QCOMPARE(QString::fromUtf8(readAll(out + QLatin1Char('/') + files.first())), contents.at(2 - i));
    }
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("LastFolder")),
             QStringLiteral("December 14, 2026 (09.05) (3) Daily"));

    // The pruning knows such a folder as the run's own and keeps the one the kept line names.
    const QStringList left = prune(runSet, 1);
    QCOMPARE(left, lines.mid(0, 1));
    QCOMPARE(QDir(home(QStringLiteral("dest1"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("December 14, 2026 (09.05) (3) Daily")});
}

void tst_Delivery::includeListThatCannotBeWrittenIsRecorded()
{
    // A folder in the ".inc"'s place: the list for the next incremental run cannot be written,
    // whoever runs the test. The set and its row must not say "Success".
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = record(2);
    set.RotationType = 2;
    set.BackupType = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    // The inner folder keeps the ".inc" name from being cleared like an empty folder. The copies
    // themselves are not affected, so both destinations read Success and the failed list is added
    // to the status after them.
    QVERIFY(QDir().mkpath(home(QStringLiteral("data/Daily.inc/blocked"))));
    FakeWindow window;
    run(runSet, &window);

    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QStringLiteral("FAILURE (Destination1 LAN = Success) (Destination2 LAN = Success) "
                                              "(A file list could not be written: ")),
             qPrintable(status));
    QCOMPARE(m_run->link.updates.constLast().section(QLatin1Char('|'), 2, 2), status);
    QVERIFY(window.failed);
    QCOMPARE(log().constLast(), QStringLiteral("Overall Status: FAILURE"));
    // Both destinations received the run and keep their versions.
    QCOMPARE(versionLines(runSet.text).size(), 2);
}

void tst_Delivery::runListUnreadableWhenTheStepStarts_data()
{
    addPackingModeRows();
}

void tst_Delivery::runListUnreadableWhenTheStepStarts()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    writeFile(src(QStringLiteral("docs/a.txt")));
    core::BackupSetRecord set = record();
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("docs"))});
    const QString list = home(QStringLiteral("data/Daily.lst"));
    FakeWindow window;
    window.onStatus = [&list](const QString &text) {
        // Packing's or the folder step's first status: the list is gone before they read it.
        if (text == QLatin1String("[Compressing data... please wait...]")
            || text == QLatin1String("[Moving files to the backup location]")) {
            QFile::remove(list);
        }
    };
    run(runSet, &window);

    const QString status = stats(runSet.text, "Status");
    // The modes read the list at different stages. One archive is packed before any destination is
    // served, so its failure stands alone in the status. The other modes read the list inside the
    // destination's step, and the reason appears as part of that destination's result.
    const QString expected = compression == 1 ? QStringLiteral("FAILURE (A file list could not be read: ")
                                              : QStringLiteral("FAILURE (Destination1 LAN = FAILURE, the file list "
                                                               "could not be read: No such file or directory (");
    QVERIFY2(status.startsWith(expected), qPrintable(status));
    QVERIFY(filesBelow(home(QStringLiteral("dest1"))).isEmpty());
    QVERIFY(!log().contains(QStringLiteral("Overall Status: Success")));
    QCOMPARE(versionLines(runSet.text), QStringList());
}

void tst_Delivery::fullDiskWhileEncryptingSaysWhy()
{
    if (!testsupport::FileSizeLimit::kAvailable) {
        QSKIP("this system has no file size limit to stand in for a full disk");
    }
    // Data that does not compress, larger than what the "disk" takes once the archive is made.
    const QByteArray noise = randomBytes(256 * 1024);
    writeFile(src(QStringLiteral("a.bin")), noise);
    core::BackupSetRecord set = record();
    set.Compression = 1;
    set.ProtectData = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.bin"))});
    std::unique_ptr<testsupport::FileSizeLimit> full;
    FakeWindow window;
    // The limit starts with the encryption's first status, when the archive of about 256 KiB is
    // already complete; the ".bf" then stops at 64 KiB. Set earlier, it would stop the packing and
    // the test would see another error. The check of the pointer makes one limit and keeps it
    // until the run is over.
    window.onStatus = [&full](const QString &text) {
        if (text == QLatin1String("[Encrypting data...]") && !full) {
            full = std::make_unique<testsupport::FileSizeLimit>(64 * 1024);
        }
    };
    run(runSet, &window);
    full.reset();

    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QStringLiteral("FAILURE Could not encrypt the archive: File too large (")),
             qPrintable(status));
    QVERIFY(filesBelow(home(QStringLiteral("dest1"))).isEmpty());
}

void tst_Delivery::fullDiskWhileCopyingSaysWhy()
{
    if (!testsupport::FileSizeLimit::kAvailable) {
        QSKIP("this system has no file size limit to stand in for a full disk");
    }
    // A plain copy larger than what the "disk" takes: the write is first cut short without an
    // error, and the reason must still reach the window and the log.
    const QByteArray noise = randomBytes(256 * 1024);
    writeFile(src(QStringLiteral("a.bin")), noise);
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.bin"))});
    std::unique_ptr<testsupport::FileSizeLimit> full;
    FakeWindow window;
    // Compares the whole text, so the limit starts as the step opens, before its first file. It is
    // lifted right after the run, before the checks.
    window.onStatus = [&full](const QString &text) {
        if (text == QLatin1String("[Moving files to the backup location]") && !full) {
            full = std::make_unique<testsupport::FileSizeLimit>(64 * 1024);
        }
    };
    run(runSet, &window);
    full.reset();

    QVERIFY(stats(runSet.text, "Status").startsWith(QStringLiteral("FAILURE")));
    const QString logged = log().join(QLatin1Char('\n'));
    QVERIFY2(logged.contains(QStringLiteral("File too large")), qPrintable(logged));
    // A write cut short reports fewer bytes and no error, so a message built from the error value
    // at that moment could say nothing useful. The reason appears once the rest is written again
    // and refused, and the log has to show that one.
    QVERIFY2(!logged.contains(QStringLiteral("Unknown error")), qPrintable(logged));
    QVERIFY(!QFileInfo::exists(home(QStringLiteral("dest1")) + src(QStringLiteral("a.bin"))));
}

void tst_Delivery::fullDiskWhileZippingSaysWhy()
{
    // The writer fails as the program folder fills up: the fixed texts keep their words and get
    // the writer's reason wherever the user reads them.
    writeFile(src(QStringLiteral("a.bin")), randomBytes(256 * 1024));
    core::BackupSetRecord set = record();
    set.Compression = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.bin"))});
    std::unique_ptr<testsupport::FileSizeLimit> full;
    FakeWindow window;
    // The limit starts before the archive is written, so the writer itself runs into it. The
    // reason is then looked for in the set's status, the window, the list of failures and the log,
    // because each of these has a fixed text the reason must be added to.
    window.onStatus = [&full](const QString &text) {
        if (text == QLatin1String("[Compressing data... please wait...]") && !full) {
            full = std::make_unique<testsupport::FileSizeLimit>(64 * 1024);
        }
    };
    run(runSet, &window);
    full.reset();

    const QString reason = QStringLiteral("File too large");
    const QString status = stats(runSet.text, "Status");
    QVERIFY2(status.startsWith(QStringLiteral("FAILURE An error occurred while zipping the files, please try again ("))
                 && status.contains(reason),
             qPrintable(status));
    QVERIFY2(window.status.startsWith(QStringLiteral("Error Zipping Files - A restart might help ("))
                 && window.status.contains(reason),
             qPrintable(window.status));
    QVERIFY(window.failed);
    QCOMPARE(m_run->link.failures.size(), 1);
    QVERIFY2(m_run->link.failures.constFirst().contains(reason), qPrintable(m_run->link.failures.constFirst()));
    const QStringList lines = log();
    QVERIFY2(std::any_of(lines.cbegin(),
                         lines.cend(),
                         [&reason](const QString &line) {
                             return line.startsWith(QStringLiteral("An error occurred while zipping the files"))
                                    && line.contains(reason);
                         }),
             qPrintable(lines.join(QLatin1Char('\n'))));
    QVERIFY(filesBelow(home(QStringLiteral("dest1"))).isEmpty());
}

void tst_Delivery::leftOutFilesLetEventsThrough()
{
    // Files deleted after the list was made are left out of the one archive, each named in the
    // log. However many there are, the run lets events through for each of them as it does for a
    // file it packs, and the incremental list forgets each of them.
    constexpr int kPerFolder = 30;
    for (int i = 0; i < kPerFolder; ++i) {
        writeFile(src(QStringLiteral("docs/a/f%1.txt").arg(i)), "a");
        writeFile(src(QStringLiteral("docs/b/g%1.txt").arg(i)), "b");
    }
    QStringList doomed;
    // Steps 0, 3, 6 up to 27 make ten rounds of three files, 30 of the 60. In folder b two
    // neighbours go each time, in folder a one, so the run meets single gaps as well as pairs.
    for (int i = 0; i < kPerFolder; i += 3) {
        doomed << src(QStringLiteral("docs/a/f%1.txt").arg(i)) << src(QStringLiteral("docs/b/g%1.txt").arg(i))
               << src(QStringLiteral("docs/b/g%1.txt").arg(i + 1));
    }
    // Each set is run once, in full: the first loses nothing, the second the doomed files.
    const auto yieldsOfARun = [&](const QString &name, const QStringList &deleted) {
        // Each call has a set name and a destination of its own, so the incremental list of the
        // first set cannot change what the second one takes. The run is made here and not through
        // run(), because the number of yields has to be asked of the BackupRun object.
        core::BackupSetRecord set = record();
        set.ItemName = name;
        set.Compression = 1;
        set.BackupType = 1;
        set.Dest[1].LocalFolder = home(name);
        engine::RunSet runSet = makeSet(set, {src(QStringLiteral("docs"))});
        FakeWindow window;
        window.onStatus = [&deleted](const QString &text) {
            // Matches the opening text of the packing and not the later ones with a count below
            // it. The list is complete by then, so the run still looks for the files that are
            // deleted here.
            if (text == QLatin1String("[Compressing data... please wait...]")) {
                for (const QString &path : deleted) {
                    QFile::remove(path);
                }
            }
        };
        engine::BackupDelivery delivery;
        engine::BackupRun backup(runSet, &window, nullptr, &delivery);
        backup.RunBackup();
        return backup.yieldsAsked();
    };
    const qint64 whole = yieldsOfARun(QStringLiteral("Whole"), {});
    const qint64 partial = yieldsOfARun(QStringLiteral("Partial"), doomed);
    // Both sets list the same 60 files, so the difference comes from the files left out: with 30
    // of them the second run must have asked at least 30 times more. Without that, a long row of
    // missing files would leave the window without events.
    QVERIFY2(
        partial - whole >= doomed.size(),
        qPrintable(QStringLiteral("%1 more yields for %2 files left out").arg(partial - whole).arg(doomed.size())));

    const QString setText = QString::fromUtf8(readAll(home(QStringLiteral("data/Partial.sbd"))));
    QCOMPARE(stats(setText, "Status"), QStringLiteral("Partial Success"));
    const QStringList lines = log();
    for (const QString &path : std::as_const(doomed)) {
        QVERIFY2(std::any_of(lines.cbegin(),
                             lines.cend(),
                             [&path](const QString &line) {
                                 return line.startsWith(QStringLiteral("Left out, could not be read: ") + path
                                                        + QStringLiteral(" ("));
                             }),
                 qPrintable(path));
    }
    // The list names every file taken, under its folder, and none of those left out.
    QStringList listed;
    // The list made for the next incremental run. A deleted file named in it would count as taken,
    // and should it come back with an older time, no later run would bring it. Of the 60 files
    // exactly the 30 that were packed may stand here.
    engine::listfile::RunListReader inc(home(QStringLiteral("data/Partial.inc")));
    bool isFolder = false;
    QString path;
    while (inc.next(isFolder, path)) {
        if (!isFolder) {
            listed << path;
        }
    }
    QStringList expected;
    for (int i = 0; i < kPerFolder; ++i) {
        for (const QString &file :
             {src(QStringLiteral("docs/a/f%1.txt").arg(i)), src(QStringLiteral("docs/b/g%1.txt").arg(i))}) {
            if (!doomed.contains(file)) {
                expected << file;
            }
        }
    }
    listed.sort();
    expected.sort();
    QCOMPARE(listed, expected);
}

// Shows that nothing along the way is cut off or counted wrongly at the upper limit: Dest[30] is
// served, each destination has its version line and its row update, and the current number wraps
// from 30 to 1.
void tst_Delivery::thirtyDestinations()
{
    // The most a set may have, every one of them each run.
    writeFile(src(QStringLiteral("a.txt")), "alpha");
    core::BackupSetRecord set = record(core::kMaxDestinations);
    set.RotationType = 2;
    set.Compression = 1;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    QCOMPARE(modGeneral::GetValue(runSet.text, QStringLiteral("DestCount")), QStringLiteral("30"));
    run(runSet);

    for (int d = 1; d <= core::kMaxDestinations; ++d) {
        QCOMPARE(filesBelow(home(QStringLiteral("dest%1").arg(d))), QStringList{QStringLiteral("My_Backup.zip")});
    }
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(stats(runSet.text, "CurrentDestination"), QStringLiteral("1"));
    QCOMPARE(versionLines(runSet.text).size(), core::kMaxDestinations);
    QCOMPARE(m_run->link.updates.size(), core::kMaxDestinations);
    QVERIFY(log().contains(QStringLiteral("---------Destination: 30")));
    QCOMPARE(log().constLast(), QStringLiteral("Overall Status: Success"));
}

void tst_Delivery::copiesOnTheDiskBeforeTheResult_data()
{
    // The two rows decide how a new file starts its life: without a name until it is complete, or
    // with a temporary one from the beginning. Other tests call this function for their own rows,
    // so a change here reaches them as well.
    QTest::addColumn<bool>("named");
    // Where the system writes a file without a name first, and where every file starts with one.
    QTest::newRow("unnamed first") << false;
    QTest::newRow("named first") << true;
}

// Checks the order of copying, syncing, renaming and recording by looking at the files from inside
// the sync. A crash at any of these moments must leave either the older copy or the complete new
// one, and no version line for a run whose copies are not on the disk.
void tst_Delivery::copiesOnTheDiskBeforeTheResult()
{
    // What the disk was asked to hold, and what the set file and the destination said then.
    struct Round
    {
        int files = 0;
        int versions = 0;
        QByteArray copy;
    };
    QFETCH(bool, named);
    platform::NewFile::setNamedFromTheStartForTesting(named);
    writeFile(src(QStringLiteral("f/a.txt")), "first");
    writeFile(src(QStringLiteral("f/b.txt")), "b");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    const QString copy =
        home(QStringLiteral("dest1/")) + QDir::cleanPath(m_run->sources->path()).mid(1) + QStringLiteral("/f/a.txt");
    std::mutex mutex;
    QList<Round> rounds;
    // Runs on a thread other than the test's, as waitForTheDiskEnds() shows, so the list is filled
    // under a mutex. The argument is the number of files the sync is asked to cover. Returning 0
    // reports success; failedSyncKeepsTheOlderCopies() returns an error number instead.
    platform::StepSync::setSyncHookForTesting([&](int files) {
        const QString text = QString::fromUtf8(readAll(runSet.setFile));
        const std::lock_guard lock(mutex);
        rounds.append({files, static_cast<int>(versionLines(text).size()), readAll(copy)});
        return 0;
    });

    // New copies: one wait for the disk, before the run is recorded.
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(rounds.size(), 1);
    QCOMPARE(rounds.at(0).files, 2);
    QCOMPARE(rounds.at(0).versions, 0);
    QCOMPARE(rounds.at(0).copy, QByteArray("first"));

    // Copies over older ones: they are on the disk while the older ones are still in place, then
    // the renames are.
    writeFile(src(QStringLiteral("f/a.txt")), "second");
    // Starts the count again for the second run. Both files have older copies now, so each of its
    // two syncs covers 2 files. The single version line seen in both is the first run's, which
    // shows that the second run has not been recorded yet.
    rounds.clear();
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(rounds.size(), 2);
    QCOMPARE(rounds.at(0).files, 2);
    QCOMPARE(rounds.at(0).versions, 1);
    QCOMPARE(rounds.at(0).copy, QByteArray("first"));
    QCOMPARE(rounds.at(1).files, 2);
    QCOMPARE(rounds.at(1).versions, 1);
    QCOMPARE(rounds.at(1).copy, QByteArray("second"));
    QCOMPARE(versionLines(runSet.text).size(), 2);
    QCOMPARE(readAll(copy), QByteArray("second"));
    // No temporary file stays behind.
    QCOMPARE(filesBelow(QFileInfo(copy).absolutePath()),
             QStringList({QStringLiteral("a.txt"), QStringLiteral("b.txt")}));
}

void tst_Delivery::copiesNamedLikeTemporaryFiles_data()
{
    copiesOnTheDiskBeforeTheResult_data();
}

void tst_Delivery::copiesNamedLikeTemporaryFiles()
{
    // A new file of the user's may have the name an older copy's replacement waits under: each
    // copy still ends up under its own name, and nothing else stays.
    QFETCH(bool, named);
    platform::NewFile::setNamedFromTheStartForTesting(named);
    const QString a = src(QStringLiteral("f/a.txt"));
    const QString part = src(QStringLiteral("f/a.txt.part"));
    writeFile(a, "first");
    // The first run takes a.txt alone. In the second its copy is a replacement that has to wait,
    // while a.txt.part is new and can go straight to its name, so the two could meet if the
    // waiting copy used that name.
    engine::RunSet runSet = makeSet(record(), {a});
    run(runSet);
    writeFile(a, "second");
    writeFile(part, "part");
    runSet = makeSet(record(), {a, part});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QHash<QString, QByteArray> expected = {{QStringLiteral("a.txt"), "second"},
                                                 {QStringLiteral("a.txt.part"), "part"}};
    QCOMPARE(contents(home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1)), expected);
}

void tst_Delivery::failedSyncKeepsTheOlderCopies_data()
{
    addPackingModeRows();
}

void tst_Delivery::failedSyncKeepsTheOlderCopies()
{
    QFETCH(int, compression);
    QFETCH(int, protect);
    writeFile(src(QStringLiteral("f/a.txt")), "first");
    writeFile(src(QStringLiteral("f/b.txt")), "b");
    core::BackupSetRecord set = record();
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("f"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QHash<QString, QByteArray> older = contents(home(QStringLiteral("dest1")));
    QVERIFY(!older.isEmpty());

    writeFile(src(QStringLiteral("f/a.txt")), "second");
    // Set after the first run, so there are good copies to lose. From here on every sync fails
    // with an input/output error, and the system's text for it must end up in the status behind
    // the destination's result.
    platform::StepSync::setSyncHookForTesting([](int) {
        return EIO;
    });
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = FAILURE, the copies could not be written to the disk: ")
                 + qt_error_string(EIO) + QLatin1Char(')'));
    // The version line of the first run still describes what is in the destination. A second one
    // would promise a version that is not there.
    QCOMPARE(versionLines(runSet.text).size(), 1);
    QVERIFY(log().contains(QStringLiteral("Overall Status: FAILURE")));
    // The older copies, as they were, and nothing beside them.
    QCOMPARE(contents(home(QStringLiteral("dest1"))), older);
}

void tst_Delivery::eachCopySyncedWhereTheLayerSyncsFiles()
{
#if !defined(KORVANE_GENERIC_PLATFORM_LAYER)
    QSKIP("this platform layer syncs whole file systems, not file by file");
#else
    // Without a sync of a whole file system, every copy and the folders holding it go to the disk
    // one by one before the step counts as done.
    writeFile(src(QStringLiteral("f/a.txt")), "first");
    writeFile(src(QStringLiteral("f/b.txt")), "b");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    const QString folder = home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1);
    const QString a = folder + QStringLiteral("/a.txt");
    const QString b = folder + QStringLiteral("/b.txt");
    std::mutex mutex;
    QHash<QString, QByteArray> synced;
    int answer = 0;
    // Only the destination's disk refuses: the set file, synced before it is saved, lies elsewhere.
    const QString dest = home(QStringLiteral("dest1"));
    // Notes what each path held at the moment it was synced, with the word "folder" for
    // directories. A folder has to be synced besides its files, because a new name is an entry in
    // the folder and can be lost even when the file's bytes are on the disk.
    platform::setFileSyncHookForTesting([&](const QString &path) {
        const QByteArray bytes = QFileInfo(path).isFile() ? readAll(path) : QByteArray("folder");
        const std::lock_guard lock(mutex);
        synced.insert(path, bytes);
        return path.startsWith(dest) ? answer : 0;
    });
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(synced.value(a), QByteArray("first"));
    QCOMPARE(synced.value(b), QByteArray("b"));
    QCOMPARE(synced.value(folder), QByteArray("folder"));
    QCOMPARE(synced.value(dest), QByteArray("folder"));

    // The system refuses: the step fails with its reason and the older copies stay.
    writeFile(src(QStringLiteral("f/a.txt")), "second");
    {
        // The hook reads the answer under the same mutex, and it may run on another thread. From
        // here on the paths below the destination fail, while the set file can still be synced and
        // saved with the failure in it.
        const std::lock_guard lock(mutex);
        answer = EIO;
    }
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = FAILURE, the copies could not be written to the disk: ")
                 + qt_error_string(EIO) + QLatin1Char(')'));
    QCOMPARE(readAll(a), QByteArray("first"));
#endif
}

void tst_Delivery::waitForTheDiskEnds_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("status");
    QTest::newRow("cancelled") << true << QStringLiteral("FAILURE (Destination1 LAN = CANCELLED)");
    QTest::newRow("disk silent") << false
                                 << QStringLiteral("FAILURE (Destination1 LAN = FAILURE, the copies could not be "
                                                   "written to the disk: the disk did not answer within 30 minutes)");
}

// Three semaphores show where the hook stands: entered once it has begun, answer to let it go on,
// left when it is done. After the run, one entered and none left prove that the run gave up while
// the sync was still blocked.
void tst_Delivery::waitForTheDiskEnds()
{
    // The disk does not answer until the test lets it: the run must end without it, the window's
    // events going on meanwhile.
    QFETCH(bool, cancel);
    QFETCH(QString, status);
    writeFile(src(QStringLiteral("f/a.txt")), "first");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    run(runSet);
    const QHash<QString, QByteArray> older = contents(home(QStringLiteral("dest1")));
    writeFile(src(QStringLiteral("f/a.txt")), "second");

    QSemaphore entered;
    QSemaphore answer;
    QSemaphore left;
    testsupport::MockClock &clock = m_run->clock;
    platform::StepSync::setSyncHookForTesting([&](int) {
        entered.release();
        // Queued to the application's thread, so this runs only if the waiting run goes on
        // handling events. It then asks for the cancel or moves the clock by 30 * 60 = 1,800
        // seconds, which reaches the time limit without any real waiting.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [cancel, &clock] {
                if (cancel) {
                    core::shared().CancelRequested = true;
                } else {
                    clock.advanceSecs(30 * 60);
                }
            },
            Qt::QueuedConnection);
        // Blocks the sync as a silent disk would. The 30 seconds are real time and bound the wait,
        // so a run that does not give up ends in a failed check and not in a hang.
        const bool answered = answer.tryAcquire(1, 30'000);
        left.release();
        return answered ? 0 : EIO;
    });
    run(runSet);
    // The run ended while the disk was still silent.
    QCOMPARE(entered.available(), 1);
    QCOMPARE(left.available(), 0);
    // Lets the hook finish and waits for it before the test returns. It uses the semaphores
    // declared above by reference, so they must not go out of scope while it is still inside.
    answer.release();
    QVERIFY(left.tryAcquire(1, 30'000));

    QCOMPARE(stats(runSet.text, "Status"), status);
    QCOMPARE(versionLines(runSet.text).size(), 1);
    QCOMPARE(contents(home(QStringLiteral("dest1"))), older);
}

void tst_Delivery::leftoversOfAKilledStepAreRemoved_data()
{
    copiesOnTheDiskBeforeTheResult_data();
}

void tst_Delivery::leftoversOfAKilledStepAreRemoved()
{
    // A step killed while its replacements waited leaves its working folder in the target folder:
    // the next step into that folder removes it by its lock, and nothing else, whatever the names
    // of the user's files there (".korvane-part" names among them).
    QFETCH(bool, named);
    platform::NewFile::setNamedFromTheStartForTesting(named);
    // 245 bytes are a valid name, but with a 13-byte suffix such as the one in
    // temporaryNamesNeverTakeAFilesPlace() it would be 258 and too long. The waiting copy
    // therefore cannot simply take the target's name with something added.
    const QString longName = QString(245, QLatin1Char('l'));
    writeFile(src(QStringLiteral("f/a.txt")), "first");
    writeFile(src(QStringLiteral("f/b.txt")), "b");
    writeFile(src(QStringLiteral("f/") + longName), "long");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));

    const QString folder = home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1);
    // Puts the remains of a killed step, together with files that look similar, into the target
    // folder and prepares a folder outside it. check() returns an empty string when the right
    // things are gone and the rest is still there, and a description otherwise.
    const testsupport::PlantedLeftovers planted(folder, home(QStringLiteral("outside")));

    writeFile(src(QStringLiteral("f/a.txt")), "second");
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(planted.check(), QString());
    QCOMPARE(readAll(folder + QStringLiteral("/a.txt")), QByteArray("second"));
    QCOMPARE(readAll(folder + QLatin1Char('/') + longName), QByteArray("long"));
}

void tst_Delivery::twoWritersIntoOneFolderBothSucceed_data()
{
    copiesOnTheDiskBeforeTheResult_data();
}

void tst_Delivery::twoWritersIntoOneFolderBothSucceed()
{
    // Two steps (two program folders, or two users) replace the same copies in one folder at the
    // same time: neither takes the other's waiting copies, and both put theirs in place.
    QFETCH(bool, named);
    platform::NewFile::setNamedFromTheStartForTesting(named);
    writeFile(src(QStringLiteral("a.txt")), "a");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.txt"))});
    engine::BackupRun firstRun(runSet, nullptr);
    engine::BackupRun secondRun(runSet, nullptr);
    const QString dest = home(QStringLiteral("shared"));
    const QStringList names = {QStringLiteral("a.txt"), QStringLiteral("b.txt")};
    for (const QString &name : names) {
        writeFile(dest + QLatin1Char('/') + name, "older");
        writeFile(home(QStringLiteral("one/")) + name, "one's " + name.toUtf8());
        writeFile(home(QStringLiteral("two/")) + name, "two's " + name.toUtf8());
    }
    engine::packing::CopyStep one(firstRun, dest);
    engine::packing::CopyStep two(secondRun, dest);
    int number = 0;
    QString error;
    // The two steps take turns file by file, so both have copies waiting for the same two names
    // before either of them finishes. Names derived from the target alone would clash here.
    for (const QString &name : names) {
        QVERIFY2(one.copy(home(QStringLiteral("one/")) + name, dest + QLatin1Char('/') + name, number, error),
                 qPrintable(error));
        QVERIFY2(two.copy(home(QStringLiteral("two/")) + name, dest + QLatin1Char('/') + name, number, error),
                 qPrintable(error));
    }
    QList<engine::packing::CopyStep::NotPlaced> notPlaced;
    QCOMPARE(one.finish(notPlaced, error), engine::packing::CopyStep::End::Done);
    QCOMPARE(notPlaced.size(), 0);
    QCOMPARE(readAll(dest + QStringLiteral("/a.txt")), QByteArray("one's a.txt"));
    QCOMPARE(two.finish(notPlaced, error), engine::packing::CopyStep::End::Done);
    QCOMPARE(notPlaced.size(), 0);
    // The text "one's a.txt" is 6 + 5 = 11 bytes long, and so are the three others, which makes 22
    // for each step. The first step's bytes still count as delivered, although the second has
    // replaced its files since.
    QCOMPARE(one.bytes(), qint64(22));
    QCOMPARE(two.bytes(), qint64(22));
    // The later step's copies, and nothing of either step beside them.
    const QHash<QString, QByteArray> expected = {{QStringLiteral("a.txt"), "two's a.txt"},
                                                 {QStringLiteral("b.txt"), "two's b.txt"}};
    QCOMPARE(contents(dest), expected);
    // Hidden entries and folders are listed too, which contents() alone would not show when they
    // are empty. Both steps still exist at this point, so their working folders must have been
    // removed by finish() and not by a destructor.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), names);
}

void tst_Delivery::folderSwappedDuringAStepKeepsItsCopies_data()
{
    copiesOnTheDiskBeforeTheResult_data();
}

void tst_Delivery::folderSwappedDuringAStepKeepsItsCopies()
{
    // Someone who may write in the destination swaps a target folder for a link to a folder outside
    // between two files of a step: the copies still go into the folder the step entered, wherever
    // it was moved, and nothing reaches the outside.
    QFETCH(bool, named);
    // A folder held by an open handle stays the same folder when it is moved. A layer that keeps
    // the path instead would follow the name to whatever stands there now, and the checks below
    // could not hold.
    if (!platform::HeldFolder::holdsHandles()) {
        QSKIP("this platform layer holds folders by their paths");
    }
    platform::NewFile::setNamedFromTheStartForTesting(named);
    for (const char *name : {"f/a.txt", "f/b.txt", "f/c.txt"}) {
        writeFile(src(QLatin1String(name)), name);
    }
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    const QString folder = home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1);
    const QString outside = home(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    bool swapped = false;
    // As b.txt is read, a.txt is in place and b.txt's copy begun.
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &path, std::int64_t) {
        if (!swapped && path.endsWith(QStringLiteral("/b.txt"))) {
            // Moves the real folder aside and puts a link to the outside at its old name. The flag
            // is set when both steps worked, so the test cannot pass without the swap, and it also
            // keeps the swap from being done twice.
            swapped = QDir().rename(folder, folder + QStringLiteral("-moved")) && QFile::link(outside, folder);
        }
    });
    run(runSet);
    platform::ReadOnlyFile::setReadHookForTesting({});
    QVERIFY(swapped);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(filesBelow(outside), QStringList());
    QCOMPARE(filesBelow(folder + QStringLiteral("-moved")),
             (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
    QCOMPARE(readAll(folder + QStringLiteral("-moved/c.txt")), QByteArray("f/c.txt"));
}

void tst_Delivery::unlockLeavesAFileRenamedOverTheLock_data()
{
    QTest::addColumn<bool>("inHeldFolder");
    QTest::newRow("by its path") << false;
    QTest::newRow("in a held folder") << true;
}

void tst_Delivery::unlockLeavesAFileRenamedOverTheLock()
{
    // A file put at the lock's name after the lock was taken is not the lock's: unlocking leaves it.
    QFETCH(bool, inHeldFolder);
#if defined(KORVANE_GENERIC_PLATFORM_LAYER)
    QSKIP("the generic layer's lock is Qt's, which removes its name whatever file has it");
#endif
    const QString folder = home(QStringLiteral("locks"));
    QVERIFY(QDir().mkpath(folder));
    QString error;
    // Declared before the lock and therefore destroyed after it, so the handle the lock was given
    // in the second row outlasts the lock.
    const auto held = platform::HeldFolder::open(folder, error);
    QVERIFY(held);
    const QString path = folder + QStringLiteral("/run.lock");
    auto lock = inHeldFolder ? std::make_unique<platform::LockFile>(path, held->handle())
                             : std::make_unique<platform::LockFile>(path);
    QVERIFY(lock->lock());
    QCOMPARE(platform::lockState(path), platform::LockState::Held);
    writeFile(folder + QStringLiteral("/other"), "other");
    std::error_code code;
    // Replaces a file that already has the name, which Qt's own rename functions refuse. The lock
    // is still held at this moment, on a file that no longer has a name.
    std::filesystem::rename(QFile::encodeName(folder + QStringLiteral("/other")).toStdString(),
                            QFile::encodeName(path).toStdString(),
                            code);
    QVERIFY(!code);
    lock->unlock();
    QCOMPARE(readAll(path), QByteArray("other"));
    // The file at the path is still there but nobody holds it, so it reads as left and not as
    // held. The lock went with the file it was taken on.
    QCOMPARE(platform::lockState(path), platform::LockState::Left);
}

void tst_Delivery::workFoldersOfEndedRunsAreRemoved()
{
    // Working folders in the system's temporary folder: those of runs that died are removed by the
    // next run's start; one in use, one without a lock however old, and whatever is not ours stay.
    const QDir temp(home(QStringLiteral("systmp")));
    const auto folder = [&temp](const char *name) {
        const QString path = temp.filePath(QLatin1String(name));
        writeFile(path + QStringLiteral("/filestemp1.lst"), "list");
        return path;
    };
    const QString killed = folder("korvane-run-work-killed");
    {
        // Qt's own lock file, left by a process that is gone.
        QLockFile lock(killed + QStringLiteral("/run.lock"));
        QVERIFY(lock.tryLock(0));
        const QByteArray text = readAll(lock.fileName());
        lock.unlock();
        // Starts a short process and waits for its end to get the number of a process that really
        // existed and is gone. A number made up here could belong to a running process, and the
        // lock would then look as if it were in use.
        QProcess gone;
        gone.start(QStringLiteral("true"), {});
        QVERIFY(gone.waitForStarted());
        const qint64 pid = gone.processId();
        QVERIFY(gone.waitForFinished());
        // The first line of the lock's text is the process number. It is exchanged and the rest is
        // kept from the newline on, so everything but the owner matches a real lock of this
        // machine. The file has to be written again because unlock() removed it.
        writeFile(killed + QStringLiteral("/run.lock"), QByteArray::number(pid) + text.mid(text.indexOf('\n')));
    }
    const QString going = folder("korvane-run-work-going");
    QLockFile held(going + QStringLiteral("/run.lock"));
    QVERIFY(held.tryLock(0));
    // A run of this program in another process holds its lock the same way.
    const QString ours = folder("korvane-run-work-ours");
    platform::LockFile heldHere(ours + QStringLiteral("/run.lock"));
    QVERIFY(heldHere.lock());
    {
        // An older program, which checks with QLockFile, sees it held as well.
        QLockFile probe(heldHere.path());
        // With 0 the probe does not call a lock stale because of its age, so the refusal comes
        // from the holder being alive. tryLock(0) answers at once without waiting.
        probe.setStaleLockTime(0);
        QVERIFY(!probe.tryLock(0));
        QCOMPARE(probe.error(), QLockFile::LockFailedError);
    }
    const QString unlocked = folder("korvane-run-work-unlocked");
    std::filesystem::last_write_time(QFile::encodeName(unlocked).toStdString(),
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    // Without a lock like the one before it, but just made, as a run looks between making its
    // folder and locking it. The two after it differ in their names: one lacks the "work" part,
    // the other has a different beginning. After the run four folders with the full beginning
    // remain: going, ours, unlocked and this one.
    const QString starting = folder("korvane-run-work-starting");
    const QString older = folder("korvane-run-abc123");
    const QString other = folder("korvane-other");

    writeFile(src(QStringLiteral("a.txt")), "a");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.txt"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QVERIFY(!QFileInfo::exists(killed));
    // A folder without the program's lock is never judged by its name and age.
    for (const QString &kept : {going, ours, unlocked, starting, older, other}) {
        QVERIFY2(QFileInfo::exists(kept + QStringLiteral("/filestemp1.lst")), qPrintable(kept));
    }
    // The run's own folder went with it.
    QCOMPARE(temp.entryList({QStringLiteral("korvane-run-work-*")}, QDir::Dirs).size(), 4);
}

void tst_Delivery::workFolderLockIsOwnerOnlyFromItsCreation()
{
    // Whatever the umask lets through, the lock's file has no bit for others from the moment it
    // exists, and it holds the lock once it has its name.
    if (!testsupport::CommonUmask::kAvailable) {
        QSKIP("The system has no umask");
    }
#if defined(KORVANE_GENERIC_PLATFORM_LAYER)
    QSKIP("the generic layer's lock is Qt's, whose file takes the access of its folder");
#endif
    // Sets the umask for as long as it is in scope, and it spans the whole test. A lock that
    // relied on the umask to keep others out would then show bits for group and others.
    const testsupport::CommonUmask umask;
    QStringList made;
    // Every lock the run makes (its working folder's, and those of working folders at targets).
    platform::LockFile::setCreatedHookForTesting([&made](const QString &path) {
        made << QString::number(platform::fileState(path).permissions, 8);
    });
    QString lock;
    FakeWindow window;
    // Looks at the working folder while the run is going, since it is gone afterwards. The first
    // status that finds exactly one such folder fills the text, and later ones leave it as it is.
    window.onStatus = [&lock, this](const QString &) {
        if (lock.isEmpty()) {
            const QDir temp(home(QStringLiteral("systmp")));
            const QStringList folders = temp.entryList({QStringLiteral("korvane-run-work-*")}, QDir::Dirs);
            if (folders.size() == 1) {
                const QString path = temp.filePath(folders.constFirst()) + QStringLiteral("/run.lock");
                lock = QStringLiteral("%1 %2").arg(QString::number(platform::fileState(path).permissions, 8),
                                                   platform::lockState(path) == platform::LockState::Held
                                                       ? QStringLiteral("held")
                                                       : QStringLiteral("not held"));
            }
        }
    };
    writeFile(src(QStringLiteral("a.txt")), "a");
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("a.txt"))});
    run(runSet, &window);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QVERIFY(!made.isEmpty());
    QCOMPARE(made, QStringList(made.size(), QStringLiteral("600")));
    QCOMPARE(lock, QStringLiteral("600 held"));
}

void tst_Delivery::replacementsNeedRoomForOneRound_data()
{
    QTest::addColumn<qint64>("room");
    QTest::addColumn<qint64>("round");
    QTest::addColumn<bool>("diskFails");
    // Either limit can set the size of a round: the free space, or the bytes allowed per round. A
    // -1 for the room and a 0 for the round leave that limit without an override, so the first two
    // rows test one limit at a time. The third fails the second sync.
    QTest::newRow("room on the disk") << qint64(30000) << qint64(0) << false;
    QTest::newRow("bytes of a round") << qint64(-1) << qint64(30000) << false;
    QTest::newRow("disk fails in the second round") << qint64(30000) << qint64(0) << true;
}

void tst_Delivery::replacementsNeedRoomForOneRound()
{
    // Six copies of 10,000 bytes replace older ones, on a disk with room for two more: the
    // replacements are put in place in rounds, never more than the room beside the older copies.
    QFETCH(qint64, room);
    QFETCH(qint64, round);
    QFETCH(bool, diskFails);
    constexpr int kFiles = 6;
    constexpr qint64 kSize = 10000;
    for (int i = 1; i <= kFiles; ++i) {
        writeFile(src(QStringLiteral("f/%1.bin").arg(i)), QByteArray(kSize, 'a'));
    }
    engine::RunSet runSet = makeSet(record(), {src(QStringLiteral("f"))});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QString dest = home(QStringLiteral("dest1"));
    const auto bytesBelow = [](const QString &folder) {
        qint64 total = 0;
        for (const QString &file : filesBelow(folder)) {
            total += QFileInfo(folder + QLatin1Char('/') + file).size();
        }
        return total;
    };

    for (int i = 1; i <= kFiles; ++i) {
        writeFile(src(QStringLiteral("f/%1.bin").arg(i)), QByteArray(kSize, 'b'));
    }
    platform::setFreeSpaceForTesting(room);
    engine::packing::CopyStep::setRoundBytesForTesting(round);
    std::mutex mutex;
    QList<qint64> held;
    // Measures the destination at each sync, when the waiting copies lie beside the older ones and
    // it is at its fullest. The second call returns an error in the failing row; the first must
    // succeed there, so that there is a finished round to keep.
    platform::StepSync::setSyncHookForTesting([&](int) {
        const std::lock_guard lock(mutex);
        held << bytesBelow(dest);
        return diskFails && held.size() == 2 ? EIO : 0;
    });
    run(runSet);
    // The limit the row set. The older copies make 6 * 10,000 = 60,000 bytes, and with 30,000 on
    // top no measurement may exceed 90,000. Six waiting copies at once would come to 120,000.
    const qint64 limit = room > 0 ? room : round;
    for (const qint64 bytes : std::as_const(held)) {
        QVERIFY2(bytes <= kFiles * kSize + limit, qPrintable(QString::number(bytes)));
    }
    // Three rounds of two, then the renames of the last; a failed round ends the step.
    QCOMPARE(held.size(), diskFails ? 2 : 4);
    const QHash<QString, QByteArray> arrived = contents(dest);
    QCOMPARE(arrived.size(), kFiles);
    // Counts the files that hold the new bytes. The number of files is the same in all rows, since
    // a file that was not replaced keeps its older copy instead of going missing.
    const auto replaced = std::count(arrived.cbegin(), arrived.cend(), QByteArray(kSize, 'b'));
    if (diskFails) {
        QCOMPARE(stats(runSet.text, "Status"),
                 QStringLiteral("FAILURE (Destination1 LAN = FAILURE, the copies could not be written to the disk: ")
                     + qt_error_string(EIO) + QLatin1Char(')'));
        // The first round is in place; the others kept their older copies. The failure is the
        // round's: the files after it are not listed one by one as not delivered.
        QCOMPARE(replaced, 2);
        QCOMPARE(log().filter(QStringLiteral("Not delivered")), QStringList());
    } else {
        QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
        QCOMPARE(replaced, kFiles);
    }
}

void tst_Delivery::linksOnTheWayAreNeverFollowed_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    QTest::addColumn<bool>("stamp");
    struct Case
    {
        const char *name;
        int compression;
        int protect;
        bool stamp;
    };
    const Case cases[] = {
        {"copies", 0, 0, false},
        {"copies encrypted", 0, 1, false},
        {"archive per file", 2, 0, false},
        {"archive per file encrypted", 2, 1, false},
        {"copies, time-stamp folder", 0, 0, true},
        {"one archive, time-stamp folder", 1, 0, true},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.compression << c.protect << c.stamp;
    }
}

void tst_Delivery::linksOnTheWayAreNeverFollowed()
{
    // A folder of the destination replaced by a link to a folder elsewhere: the step refuses it,
    // names it, and writes nothing there.
    QFETCH(int, compression);
    QFETCH(int, protect);
    QFETCH(bool, stamp);
    writeFile(src(QStringLiteral("f/a.txt")), "a");
    core::BackupSetRecord set = stamp ? stamped() : record();
    set.Compression = static_cast<qint16>(compression);
    set.ProtectData = static_cast<qint16>(protect);
    set.DeleteBackups = 0;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("f"))});
    const QString outside = home(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    QString link;
    // Two places for the link. The stamped folder's name is known beforehand from the fixed clock,
    // so the link can be there before the first run. In the other rows a first run makes the
    // mirrored folder, which is then removed, because a link cannot be made at a name that is in
    // use.
    if (stamp) {
        // Planted where the next run's time-stamp folder goes.
        QVERIFY(QDir().mkpath(home(QStringLiteral("dest1"))));
        link = home(QStringLiteral("dest1/")) + kStamp;
    } else {
        run(runSet);
        QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
        link = home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1);
        QVERIFY(QDir(link).removeRecursively());
    }
    QVERIFY(QFile::link(outside, link));
    writeFile(src(QStringLiteral("f/a.txt")), "second");
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"),
             QStringLiteral("FAILURE (Destination1 LAN = FAILURE, ") + link
                 + QStringLiteral(" is a link: the copies would leave the destination folder)"));
    QCOMPARE(filesBelow(outside), QStringList());
    // The link is refused and also left alone: replacing it by a folder would remove something the
    // run did not make.
    QVERIFY(QFileInfo(link).isSymLink());
}

void tst_Delivery::temporaryNamesNeverTakeAFilesPlace_data()
{
    copiesOnTheDiskBeforeTheResult_data();
}

void tst_Delivery::temporaryNamesNeverTakeAFilesPlace()
{
    // The user's file named like a temporary name of another's copy is copied first: the other
    // copy starts under a name of its own, never in that file's place.
    QFETCH(bool, named);
    platform::NewFile::setNamedFromTheStartForTesting(named);
    const QString part = src(QStringLiteral("f/a.txt.korvane-part"));
    const QString a = src(QStringLiteral("f/a.txt"));
    writeFile(part, "user's");
    writeFile(a, "a");
    // The order of the sources matters: the user's file comes first, so its copy already stands in
    // the destination when the copy of a.txt looks for a temporary name.
    engine::RunSet runSet = makeSet(record(), {part, a});
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    const QHash<QString, QByteArray> expected = {{QStringLiteral("a.txt"), "a"},
                                                 {QStringLiteral("a.txt.korvane-part"), "user's"}};
    const QString folder = home(QStringLiteral("dest1/")) + QDir::cleanPath(src(QStringLiteral("f"))).mid(1);
    QCOMPARE(contents(folder), expected);
    // Again over the copies of the first run: both are replaced, neither is lost.
    run(runSet);
    QCOMPARE(stats(runSet.text, "Status"), QStringLiteral("Success"));
    QCOMPARE(contents(folder), expected);
}

// Five runs leave versions from 09.05 to 13.05, and a limit of 3 takes the two oldest. Line and
// folder have to go together: a line without its folder could not be restored, and a folder
// without its line would not be found again.
void tst_Delivery::pruneKeepsThreeAfterFiveRuns()
{
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = stamped();
    set.KeepVersions = 3;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    runTimes(runSet, 5);
    QCOMPARE(versionLines(runSet.text).size(), 5);
    QCOMPARE(QDir(home(QStringLiteral("dest1"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);

    const QStringList left = prune(runSet, 3);
    QCOMPARE(left.size(), 3);
    QCOMPARE(QDir(home(QStringLiteral("dest1"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
             QStringList({QStringLiteral("December 14, 2026 (11.05) Daily"),
                          QStringLiteral("December 14, 2026 (12.05) Daily"),
                          QStringLiteral("December 14, 2026 (13.05) Daily")}));
    QCOMPARE(modGeneral::VersionLineFields(left.first()).at(1),
             home(QStringLiteral("dest1/December 14, 2026 (13.05) Daily")));
}

void tst_Delivery::pruneOnlyRunFolders_data()
{
    QTest::addColumn<QString>("localFolder");
    QTest::addColumn<QString>("versionFolder");
    QTest::addColumn<bool>("deleted");
    struct Case
    {
        const char *name;
        const char *localFolder;
        const char *versionFolder;
        bool deleted;
    };
    // A folder goes when three things hold: it lies directly below a destination, its name is a
    // stamp with this set's name at the end, and it is not the newest version. The other rows
    // break one of these. "dest/photos" has no stamp and the "Weekly" folder belongs to another
    // set. The row with "dest/inner" has the folder beside the destination and not in it. A
    // trailing slash on the destination must not change the answer.
    const Case cases[] = {
        {"time-stamp folder of a run", "dest", "dest/December 14, 2026 (08.05) Daily", true},
        {"written without time stamp", "dest", "dest/", false},
        {"the destination itself", "dest", "dest", false},
        {"destination named like a stamp", "Old Daily", "Old Daily", false},
        {"folder of another kind", "dest", "dest/photos", false},
        {"another set's stamp", "dest", "dest/December 14, 2026 (08.05) Weekly", false},
        {"the newest version", "dest", "dest/December 14, 2026 (09.05) Daily", false},
        // Lines edited by hand: only a folder right below a destination folder is a run's.
        {"outside every destination", "dest", "elsewhere/December 14, 2026 (08.05) Daily", false},
        {"climbing out of the destination", "dest", "dest/../elsewhere/December 14, 2026 (08.05) Daily", false},
        {"deeper inside the destination", "dest", "dest/home/u/December 14, 2026 (08.05) Daily", false},
        {"a destination's parent", "dest/inner", "dest/December 14, 2026 (08.05) Daily", false},
        {"destination with a trailing separator", "dest/", "dest/December 14, 2026 (08.05) Daily", true},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.localFolder) << QString::fromUtf8(c.versionFolder) << c.deleted;
    }
}

void tst_Delivery::pruneOnlyRunFolders()
{
    QFETCH(QString, localFolder);
    QFETCH(QString, versionFolder);
    QFETCH(bool, deleted);
    core::BackupSetRecord set = stamped();
    set.Dest[1].LocalFolder = home(localFolder);
    set.LastFolder = QStringLiteral("December 14, 2026 (09.05) Daily");
    const QString folder = home(versionFolder);
    writeFile(home(localFolder) + QStringLiteral("/keep.txt"));
    writeFile(folder + QStringLiteral("/inside.txt"));
    engine::RunSet runSet = makeSet(set, {});
    const QString line = QStringLiteral("LAN|") + folder + QStringLiteral("|") + folder
                         + QStringLiteral("/My Backup.zip|14/12/2026 08:05:00|1|1|0|");
    // Two lines name the same folder, the second with an extra field so that the lines differ.
    // Both go together with the folder or both stay, which is why the rows expect 1 or 3 lines and
    // not 2.
    runSet.text = modGeneral::AddVersion(runSet.text, line);
    runSet.text = modGeneral::AddVersion(runSet.text, line + QStringLiteral("|older"));
    // The newest run's line comes first, as runs add them.
    const QString newest = home(localFolder) + QStringLiteral("/December 14, 2026 (09.05) Daily");
    runSet.text = modGeneral::AddVersion(runSet.text,
                                         QStringLiteral("LAN|") + newest + QStringLiteral("|") + newest
                                             + QStringLiteral("/My Backup.zip|14/12/2026 09:05:00|1|1|0|"));

    // A limit of 0 would take everything it may, so what is left was protected by a rule and not
    // by the number. The newest line stays in all rows.
    const QStringList left = prune(runSet, 0);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/inside.txt")), !deleted);
    QCOMPARE(QFileInfo::exists(folder), !deleted);
    QCOMPARE(left.size(), deleted ? 1 : 3);
    QVERIFY(QFileInfo::exists(home(localFolder) + QStringLiteral("/keep.txt")));
}

void tst_Delivery::pruneKeepsTheNewestAtEachDestination()
{
    // One destination per run, two folders in turn: after three runs the next run goes to
    // destination 2, whose only version is older than destination 1's newest. It stays, so that
    // losing destination 1 still leaves a version.
    writeFile(src(QStringLiteral("a.txt")));
    engine::RunSet runSet = makeSet(stamped(2), {src(QStringLiteral("a.txt"))});
    // The runs go to destination 1 at 09.05, to 2 at 10.05 and to 1 again at 11.05. Even with a
    // limit of 0 the version of 10.05 stays, because it is the newest that destination 2 has; the
    // one of 09.05 goes.
    runTimes(runSet, 3);
    QCOMPARE(runSet.project.CurrentDestination, qint16(2));

    const QStringList left = prune(runSet, 0);
    QCOMPARE(left.size(), 2);
    QCOMPARE(foldersIn("dest1"), QStringList{QStringLiteral("December 14, 2026 (11.05) Daily")});
    QCOMPARE(foldersIn("dest2"), QStringList{QStringLiteral("December 14, 2026 (10.05) Daily")});
}

void tst_Delivery::pruneAllDestinationsKeepsEachNewest()
{
    // All destinations per run, but destination 2 missed the last three runs: its newest version
    // is older than three of destination 1's and still stays.
    core::BackupSetRecord set = stamped(2);
    set.RotationType = 2;
    set.LastFolder = QStringLiteral("December 14, 2026 (13.05) Daily");
    engine::RunSet runSet = makeSet(set, {});
    const struct
    {
        const char *dest;
        const char *hour;
    } runs[] = {{"dest1", "09"}, {"dest2", "10"}, {"dest1", "11"}, {"dest1", "12"}, {"dest1", "13"}};
    // Lines and folders are made by hand, oldest first, so the 13.05 line ends up on top. The date
    // field is the same on all five and cannot decide which is newest. With a limit of 1 for two
    // destinations, 5 - 2 = 3 lines have to go. The 10.05 version of destination 2 is older than
    // two of those three and must be passed over.
    for (const auto &r : runs) {
        const QString folder =
            home(QLatin1String(r.dest)) + QStringLiteral("/December 14, 2026 (%1.05) Daily").arg(QLatin1String(r.hour));
        writeFile(folder + QStringLiteral("/My_Backup.zip"));
        runSet.text = modGeneral::AddVersion(runSet.text,
                                             QStringLiteral("LAN|") + folder + QLatin1Char('|') + folder
                                                 + QStringLiteral("/My_Backup.zip|14/12/2026 08:05:00|1|1|0|"));
    }

    // Five lines for two destinations and a limit of 1: the oldest three of destination 1 go.
    const QStringList left = prune(runSet, 1);
    QCOMPARE(left.size(), 2);
    QCOMPARE(foldersIn("dest1"), QStringList{QStringLiteral("December 14, 2026 (13.05) Daily")});
    QCOMPARE(foldersIn("dest2"), QStringList{QStringLiteral("December 14, 2026 (10.05) Daily")});
}

void tst_Delivery::pruneKeepsTheNewestWithoutLastFolder_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<QString>("lastFolder");
    struct Case
    {
        const char *name;
        int rotation;
        const char *lastFolder;
    };
    const Case cases[] = {
        {"one per run, empty", 1, ""},
        {"one per run, edited", 1, "another folder"},
        {"all destinations, empty", 2, ""},
        {"all destinations, edited", 2, "another folder"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.rotation << QString::fromUtf8(c.lastFolder);
    }
}

void tst_Delivery::pruneKeepsTheNewestWithoutLastFolder()
{
    // The set's last folder lost or edited by hand: the newest version line still names it.
    QFETCH(int, rotation);
    QFETCH(QString, lastFolder);
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = stamped();
    set.RotationType = static_cast<qint16>(rotation);
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    runTimes(runSet, 3);
    // Set after the runs, because run() copies the real last folder into the set each time. The
    // value matches no folder, so the pruning has to find the newest version from the lines alone.
    runSet.project.LastFolder = lastFolder;

    const QStringList left = prune(runSet, 0);
    QCOMPARE(left.size(), 1);
    QCOMPARE(modGeneral::VersionLineFields(left.first()).at(1),
             home(QStringLiteral("dest1/December 14, 2026 (11.05) Daily")));
    QCOMPARE(filesBelow(home(QStringLiteral("dest1"))),
             QStringList{QStringLiteral("December 14, 2026 (11.05) Daily/My_Backup.zip")});
}

void tst_Delivery::pruneKeepsAFolderAKeptLineNames_data()
{
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("secondRunAfter");
    QTest::addColumn<QString>("shared");
    // Two lines naming one folder (as runs of one minute left them before each run got a folder
    // of its own), then a newer one; one more line than kept.
    QTest::newRow("date-only stamps") << 0 << QStringLiteral("mmmm dd, yyyy") << 3600
                                      << QStringLiteral("December 14, 2026 Daily");
    QTest::newRow("two runs in one minute")
        << 3 << QStringLiteral("mmmm dd, yyyy# (hh.mm)") << 20 << QStringLiteral("December 14, 2026 (09.05) Daily");
}

void tst_Delivery::pruneKeepsAFolderAKeptLineNames()
{
    QFETCH(int, accuracy);
    QFETCH(QString, format);
    QFETCH(int, secondRunAfter);
    QFETCH(QString, shared);
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = stamped();
    set.Accurancy = static_cast<qint16>(accuracy);
    set.TimeStampFormat = format;
    set.KeepVersions = 2;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    run(runSet);
    QString line = versionLines(runSet.text).constFirst();
    const QString firstDate = modGeneral::VersionLineFields(line).at(3);
    // Builds by hand a second line for the same folder: the first line is copied and its date
    // replaced by one 20 seconds or an hour later. The folder field stays, since the stamp in it
    // is written in another form than the date field.
    m_run->clock.set(m_run->clock.now().addSecs(secondRunAfter));
    line.replace(firstDate, core::datetext::defaultDateTime(m_run->clock.now()));
    runSet.text = modGeneral::AddVersion(runSet.text, line);
    // The next run records into the set file as it finds it, so the added line has to be on the
    // disk first. In runSet.text alone it would be lost when run() reads the file back.
    QVERIFY(modGeneral::SaveProject(runSet.setFile, runSet.text));
    // A day later the stamp differs at either accuracy, so the third run gets a new folder and its
    // line goes on top of the two that share one.
    m_run->clock.set(m_run->clock.now().addDays(1));
    run(runSet);
    QCOMPARE(versionLines(runSet.text).size(), 3);

    // The oldest line goes; the folder it names stays, because the kept second line names it.
    const QStringList left = prune(runSet, 2);
    QCOMPARE(left.size(), 2);
    QCOMPARE(modGeneral::VersionLineFields(left.at(1)).at(1), home(QStringLiteral("dest1/") + shared));
    QVERIFY(QFileInfo(home(QStringLiteral("dest1/") + shared + QStringLiteral("/My_Backup.zip"))).isFile());
}

void tst_Delivery::pruneAllDestinationsByRatio()
{
    writeFile(src(QStringLiteral("a.txt")));
    core::BackupSetRecord set = stamped(2);
    set.RotationType = 2;
    engine::RunSet runSet = makeSet(set, {src(QStringLiteral("a.txt"))});
    runTimes(runSet, 5);
    // Five runs to two destinations give ten lines. The limit counts per destination, so 2 * 3 = 6
    // may stay and 4 go, which are the 09.05 and 10.05 versions of each folder.
    QCOMPARE(versionLines(runSet.text).size(), 10);

    // Ten lines for two destinations and a limit of 3: four versions go.
    QCOMPARE(prune(runSet, 3).size(), 6);
    for (const char *dest : {"dest1", "dest2"}) {
        QCOMPARE(QDir(home(QLatin1String(dest))).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 QStringList({QStringLiteral("December 14, 2026 (11.05) Daily"),
                              QStringLiteral("December 14, 2026 (12.05) Daily"),
                              QStringLiteral("December 14, 2026 (13.05) Daily")}));
    }

    // Without a folder or FTP destination nothing is pruned.
    runSet.project.Dest[1].Type = 3;
    // With both destinations of a type that is neither folder nor FTP, a limit of 1 would still
    // call for four more deletions; the six lines must stay all the same.
    runSet.project.Dest[2].Type = 3;
    QCOMPARE(prune(runSet, 1).size(), 6);
}

void tst_Delivery::pruneFtpLines()
{
    core::BackupSetRecord set = stamped();
    set.RotationType = 2;
    engine::RunSet runSet = makeSet(set, {});
    const QString complete = QStringLiteral("FTP|user|pw|host|21|/b/December 14, 2026 (08.05) Daily|x|d|1|1|0|");
    const QString anonymous = QStringLiteral("FTP||pw|host|21|/b/December 14, 2026 (07.05) Daily|x|d|1|1|0|");
    // New lines go on top, so the text ends up with the line without a server first, then the
    // newest, the one without a user and the complete one at the bottom. In these lines the folder
    // is field 5, after user, password, server and port.
    runSet.text = modGeneral::AddVersion(runSet.text, complete);
    runSet.text = modGeneral::AddVersion(runSet.text, anonymous);
    const QString newest = QStringLiteral("FTP|user|pw|host|21|/b/December 14, 2026 (09.05) Daily|x|d|1|1|0|");
    runSet.text = modGeneral::AddVersion(runSet.text, newest);
    const QString serverless = QStringLiteral("FTP|user|pw||21|/b/December 14, 2026 (06.05) Daily|x|d|1|1|0|");
    runSet.text = modGeneral::AddVersion(runSet.text, serverless);
    // A line without its server goes without contacting one; the other FTP lines stay until the
    // FTP client can delete their files.
    QCOMPARE(prune(runSet, 0), QStringList({newest, anonymous, complete}));

    // A line goes only when its files were deleted; an empty user is pruned too (anonymously).
    QStringList pruned;
    // Stands in for the FTP client and answers whether the files were deleted: yes for the line
    // without a user, no for the complete one. The first line is dropped, the second kept, so a
    // failed deletion can be tried again later. The newest version is not offered at all. The
    // calls come from the bottom of the list upwards, oldest line first.
    engine::VersionPruning::instance().setFtpPrune([&pruned](const core::BackupSetRecord &, const QStringList &fields) {
        pruned << fields.at(5);
        return fields.at(1).isEmpty();
    });
    QCOMPARE(prune(runSet, 0), QStringList({newest, complete}));
    // The pruning is one shared object that outlives the test, and the function writes to a local
    // list. It is taken back here because cleanup() does not do it.
    engine::VersionPruning::instance().setFtpPrune({});
    QCOMPARE(pruned,
             QStringList({QStringLiteral("/b/December 14, 2026 (08.05) Daily"),
                          QStringLiteral("/b/December 14, 2026 (07.05) Daily")}));
}

// Supplies main() and the application object, which waitForTheDiskEnds() needs to queue a call to.
// The class with Q_OBJECT is defined in this source file and not in a header, so the generated
// .moc is included after it; without that the meta-object with the test slots would be missing at
// link time.
QTEST_MAIN(tst_Delivery)
#include "tst_delivery.moc"
