/*
 * Drives whole backup runs inside a temporary program folder and checks what they leave: the lists
 * in "data", status.log, the set file, the texts in the window and the calls to the main window. A
 * typical case writes source files, lets makeSet() write a set file naming them, calls
 * RunBackup(), which has finished when it returns, and reads the results back from disk.
 * FakeDelivery takes the place of packing, so a step can look at the run while its working lists
 * still exist. Test and run share core::shared(), so a callback can raise a cancel in mid-run. The
 * last cases check list reading, duration texts and mask matching without a run.
 */
#include <algorithm>
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/DateText.h"
#include "core/LeftOutNote.h"
#include "core/LikeMatch.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/testsupport/FailDevice.h"
#include "core/testsupport/FileSizeLimit.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/ListFile.h"
#include "engine/tests/RunFixture.h"

using namespace enginetest;

namespace
{

// Compared as a whole entry of log(). logTexts() has already cut the first 20 characters, the date
// and time, from each line, so the number of "=" signs must match exactly.
const QString kCancelledLine = QStringLiteral("=============BACKUP WAS CANCELLED (By error or user)=============");

// The smallest set a run accepts here: one destination, a local folder. A case changes just the
// fields it is about and passes the record to makeSet(), which writes the set file. A case that
// really delivers has to replace the "/backups" folder by one inside the program folder, as
// logLinesPrecedeTheRecordedResult() does.
core::BackupSetRecord record(const QString &name = QStringLiteral("Daily"))
{
    core::BackupSetRecord set;
    set.ItemName = name;
    set.ItemType = 1;
    set.DestCount = 1;
    set.RotationType = 1;
    // Destinations count from 1, as do the position given to addDestinationResult() and the
    // "Destination1" texts in a failure reason.
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = QStringLiteral("/backups");
    return set;
}

// Sets a file's modification time.
void touch(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // ReadWrite, because QFile empties a file that is opened for writing only, and the time can be
    // set only through an open file. A QVERIFY that fails here leaves just this helper: the
    // failure is recorded, but the calling case goes on.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Splits a list file at CRLF and drops the one empty piece after the final line end. "a\r\nb\r\n"
// gives a and b. A list closed by an extra empty line, as ".inc" is, keeps one empty entry, and no
// bytes at all give an empty list.
QStringList lines(const QByteArray &bytes)
{
    QStringList result = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    if (!result.isEmpty() && result.constLast().isEmpty()) {
        result.removeLast();
    }
    return result;
}

// Runs through the delivery seam: records what the run hands over and answers as told.
struct FakeDelivery final : engine::RunDelivery
{
    // Runs inside RunBackup(), at the point where packing would start. The lambdas capture locals
    // of the test case by reference, so those locals must live until the run has returned.
    std::function<Outcome(engine::BackupRun &)> step;
    // Counted apart from delivered, because the run releases its delivery once even when it ended
    // before handing anything over.
    int released = 0;
    int delivered = 0;
    // EndBlock lets the run end normally and CancelPath sends it to its failure ending. Without a
    // step the answer is EndBlock, which suits cases that look only at what the run does before
    // packing.
    Outcome deliver(engine::BackupRun &run) override
    {
        ++delivered;
        return step ? step(run) : Outcome::EndBlock;
    }
    void release() override { ++released; }
};

} // namespace

// Qt Test calls init() and cleanup() around every data row, not just around every slot. Each row
// therefore starts with an empty status.log, no lists from an earlier run and no cancel pending,
// and log() holds only what that row caused.
class tst_BackupRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listFileLines();
    void fileEntriesAndMissingFolders();
    void includeMasks();
    void maskMatchesANameThatIsAllExtension();
    void excludeMasks_data();
    void excludeMasks();
    void incrementalRule();
    void incrementalTakesAChangeInTheStartSecond();
    void incrementalNothingChanged();
    void incrementalTakesAFileMadeSinceTheLastRun();
    void logLinesPrecedeTheRecordedResult();
    void emptyFilesSection_data();
    void emptyFilesSection();
    void commasNeedNothing_data();
    void commasNeedNothing();
    void cancelAtEachPhase_data();
    void cancelAtEachPhase();
    void cancelTextsOfDestinations_data();
    void cancelTextsOfDestinations();
    void runUsesItsOwnCopyOfTheSet();
    void unreadableEntriesAreLeftOutVisibly();
    void leftOutEntriesAreListedSorted();
    void workingListsArePrivate();
    void listThatCannotBeWrittenFailsTheRun();
    void fullDiskWhileListingSaysWhy();
    void includeListThatCannotBeWrittenWhenNothingChanged();
    void listReadFailureIsNotItsEnd();
    void setDeletedDuringItsRunGetsNoLists_data();
    void setDeletedDuringItsRunGetsNoLists();
    void durationText_data();
    void durationText();
    void likeMatch_data();
    void likeMatch();

private:
    QString src(const QString &relative = QString()) const
    {
        return relative.isEmpty() ? m_run->sources->path() : m_run->sources->path() + QLatin1Char('/') + relative;
    }
    // Path of a file in the program folder's "data". The run names its lists there after the set:
    // "Daily.lst" for the full list, "Daily.inc" for the list kept for the next incremental run
    // and "Daily.inctemp" for the files chosen in this one.
    QString data(const QString &file) const { return m_run->home.file(QStringLiteral("data/") + file); }
    // Reads status.log from disk at each call, so it can also be used while a run is going on. A
    // log that does not exist gives an empty list.
    QStringList log() const { return logTexts(m_run->home.file(QStringLiteral("status.log"))); }

    // Held by pointer so that the whole environment can be torn down and built anew between rows.
    // It is null outside init() and cleanup(), and src(), data() and log() all go through it.
    std::unique_ptr<RunHome> m_run;
};

void tst_BackupRun::init()
{
    // RunHome points TMPDIR at "systmp" before it makes the source folder, so on Unix that folder
    // lies in "systmp" too, next to the run's own working folder.
    m_run = std::make_unique<RunHome>();
    // Without a valid folder the path would be empty and the cases would write to paths below the
    // root. A failure in init() keeps Qt Test from running the case.
    QVERIFY(m_run->sources->isValid());
}

// Runs after a failed case as well. Destroying RunHome puts TMPDIR back, clears the cancel flag,
// takes the fake main window out and removes the folders.
void tst_BackupRun::cleanup()
{
    m_run.reset();
}

// Pins down the list, the log and the window texts of a full run. A full run writes one DIR= line
// for the set's folder and names files in sub-folders relative to it, unlike the incremental list
// in incrementalRule(), where each sub-folder has a DIR= line of its own.
void tst_BackupRun::listFileLines()
{
    // One file and one sub-folder per folder, so the file system's listing order cannot matter.
    writeFile(src(QStringLiteral("docs/a.txt")));
    writeFile(src(QStringLiteral("docs/sub/b.txt")));
    writeFile(src(QStringLiteral("docs/sub/deeper/c.txt")));
    core::BackupSetRecord set = record();
    set.ItemType = 2;
    set.Compression = 1;
    set.ProtectData = 1;
    engine::RunSet run = makeSet(set, {src(QStringLiteral("docs"))});

    FakeWindow window;
    // No delivery is passed, so nothing is packed and the run goes from its list straight to its
    // ending.
    engine::BackupRun backup(run, &window);
    backup.RunBackup();

    const QString root = src(QStringLiteral("docs"));
    // Compared byte for byte: the CRLF line ends count, and ".lst" has no empty line at its end,
    // which ".inc" does have.
    QCOMPARE(readAll(data(QStringLiteral("Daily.lst"))),
             (QStringLiteral("DIR=") + root
              + QStringLiteral("\r\n[DIR]/a.txt\r\n[DIR]/sub/b.txt\r\n[DIR]/sub/deeper/c.txt\r\n"))
                 .toUtf8());
    // The case sets no include mask. The run puts this one into its own copy of the set, and every
    // file is listed under it.
    QCOMPARE(backup.project().Include, QStringLiteral("*.*;"));

    // The whole log in order, not just some of its lines. Any line added to or dropped from a
    // plain run shows up here, as would a filter line for a filter the set does not use.
    const QStringList expectedLog = {
        QStringLiteral("======================Running Backup======================"),
        QStringLiteral("Name: Daily"),
        QStringLiteral("Type: 2"),
        QStringLiteral("Compression: 1"),
        QStringLiteral("Encryption: 1"),
        QStringLiteral("Destinations: 1"),
        QStringLiteral("Getting Files"),
        QStringLiteral("Overall Status: Success"),
    };
    QCOMPARE(log(), expectedLog);
    QVERIFY(window.statuses.contains(QStringLiteral("[Organizing files]")));
    QVERIFY(window.statuses.contains(QStringLiteral("[Creating Index File]")));
    QCOMPARE(window.status, QStringLiteral("Backup Successful\r\n"));
    QCOMPARE(window.listCleared, 1);
    QCOMPARE(window.countdownSteps, 1);
    // The reload at the end names the run's own set, whatever row is selected by then.
    QCOMPARE(m_run->link.loadedNames, QStringList{QStringLiteral("Daily")});
    QCOMPARE(m_run->link.loads, 1);
    // Whoever started a hidden run waits for this flag, so it has to be set at the end of the run.
    QVERIFY(core::shared().RunFinished);
    // A full run leaves neither of the two incremental lists behind.
    QVERIFY(!QFile::exists(data(QStringLiteral("Daily.inctemp"))));
    QVERIFY(!QFile::exists(data(QStringLiteral("Daily.inc"))));
}

void tst_BackupRun::fileEntriesAndMissingFolders()
{
    writeFile(src(QStringLiteral("one.txt")));
    writeFile(src(QStringLiteral("tree/x.txt")));
    // A FILES line may carry further fields after a tab. Just the part before the first tab is the
    // path, and only that may reach the list.
    const QString fileWithFields = src(QStringLiteral("one.txt")) + QStringLiteral("\t14/12/2026 09:00:00\t1");
    const QString missing = src(QStringLiteral("gone"));
    engine::RunSet run = makeSet(record(), {fileWithFields, missing, src(QStringLiteral("tree"))});

    FakeWindow window;
    engine::BackupRun(run, &window).RunBackup();

    // The entries keep the order of the set. A path that does not exist is still listed, as a
    // plain line without DIR=, because it cannot be recognised as a folder. It is not dropped
    // silently at this stage.
    QCOMPARE(lines(readAll(data(QStringLiteral("Daily.lst")))),
             QStringList({src(QStringLiteral("one.txt")),
                          missing,
                          QStringLiteral("DIR=") + src(QStringLiteral("tree")),
                          QStringLiteral("[DIR]/x.txt")}));
}

void tst_BackupRun::includeMasks()
{
    writeFile(src(QStringLiteral("m/a.doc")));
    writeFile(src(QStringLiteral("m/b.xls")));
    writeFile(src(QStringLiteral("m/c.txt")));
    core::BackupSetRecord set = record();
    // Blanks are dropped and "," and ";" both separate masks; the second mask's files follow the
    // first's.
    set.Include = QStringLiteral("*.xls, *.doc;");
    engine::RunSet run = makeSet(set, {src(QStringLiteral("m"))});
    FakeWindow window;
    engine::BackupRun(run, &window).RunBackup();
    // An exact order can be expected because each mask matches one file: "*.xls" comes first in
    // the set, so b.xls precedes a.doc. c.txt matches neither mask and is missing.
    QCOMPARE(lines(readAll(data(QStringLiteral("Daily.lst")))),
             QStringList({QStringLiteral("DIR=") + src(QStringLiteral("m")),
                          QStringLiteral("[DIR]/b.xls"),
                          QStringLiteral("[DIR]/a.doc")}));
}

// The "*" of a mask may stand for nothing at all, so "*.txt" takes a file named just ".txt". On
// Unix that is a hidden file, so the case also shows that hidden files are listed.
void tst_BackupRun::maskMatchesANameThatIsAllExtension()
{
    writeFile(src(QStringLiteral("d/.txt")));
    writeFile(src(QStringLiteral("d/a.doc")));
    core::BackupSetRecord set = record();
    set.Include = QStringLiteral("*.txt");
    engine::RunSet run = makeSet(set, {src(QStringLiteral("d"))});
    FakeWindow window;
    engine::BackupRun(run, &window).RunBackup();
    QCOMPARE(lines(readAll(data(QStringLiteral("Daily.lst")))),
             QStringList({QStringLiteral("DIR=") + src(QStringLiteral("d")), QStringLiteral("[DIR]/.txt")}));
}

void tst_BackupRun::excludeMasks_data()
{
    QTest::addColumn<QString>("exclude");
    // The lines that stay, with "@" for the path of the folder "main". excludeMasks() puts the
    // real path in, since the temporary folder's name is not known here.
    QTest::addColumn<QStringList>("kept");

    struct Case
    {
        const char *name;
        const char *exclude;
        QStringList kept;
    };
    const Case cases[] = {
        {"tmp, case counts",
         "*.tmp",
         {"DIR=@", "[DIR]/B.TMP", "[DIR]/c.doc", "[DIR]/d.xls", "[DIR]/cache/e.txt", "DIR=@skip", "[DIR]/f.txt"}},
        {"two masks with blanks",
         "*.doc; *.xls",
         {"DIR=@", "[DIR]/a.tmp", "[DIR]/B.TMP", "[DIR]/cache/e.txt", "DIR=@skip", "[DIR]/f.txt"}},
        {"folder below",
         "*/cache/*",
         {"DIR=@", "[DIR]/a.tmp", "[DIR]/B.TMP", "[DIR]/c.doc", "[DIR]/d.xls", "DIR=@skip", "[DIR]/f.txt"}},
        // A folder line that a mask drops takes its files with it.
        {"folder entry",
         "DIR=*skip",
         {"DIR=@", "[DIR]/a.tmp", "[DIR]/B.TMP", "[DIR]/c.doc", "[DIR]/d.xls", "[DIR]/cache/e.txt"}},
        {"list and digit",
         "*[ab].tmp;*/?.#xx",
         {"DIR=@", "[DIR]/B.TMP", "[DIR]/c.doc", "[DIR]/d.xls", "[DIR]/cache/e.txt", "DIR=@skip", "[DIR]/f.txt"}},
        {"only blanks and separators",
         " ; ",
         {"DIR=@",
          "[DIR]/a.tmp",
          "[DIR]/B.TMP",
          "[DIR]/c.doc",
          "[DIR]/d.xls",
          "[DIR]/cache/e.txt",
          "DIR=@skip",
          "[DIR]/f.txt"}},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.exclude) << c.kept;
    }
}

void tst_BackupRun::excludeMasks()
{
    QFETCH(QString, exclude);
    QFETCH(QStringList, kept);

    for (const char *file :
         {"main/a.tmp", "main/B.TMP", "main/c.doc", "main/d.xls", "main/cache/e.txt", "skip/f.txt"}) {
        writeFile(src(QString::fromUtf8(file)));
    }
    core::BackupSetRecord set = record();
    set.Exclude = exclude;
    engine::RunSet run = makeSet(set, {src(QStringLiteral("main")), src(QStringLiteral("skip"))});
    FakeWindow window;
    engine::BackupRun(run, &window).RunBackup();

    QStringList expected;
    for (QString line : std::as_const(kept)) {
        // With the sources in "/s", "DIR=@" becomes "DIR=/s/main". "DIR=@skip" first becomes
        // "DIR=/s/mainskip", and the second replacement turns it into "DIR=/s/skip".
        expected << line.replace(QLatin1Char('@'), src(QStringLiteral("main")))
                        .replace(QStringLiteral("mainskip"), QStringLiteral("skip"));
    }
    QStringList listed = lines(readAll(data(QStringLiteral("Daily.lst"))));
    // Within a folder the listing order is the file system's: compare the groups' contents.
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    QCOMPARE(listed, expected);
    // The log line depends on the mask text not being blank, not on a mask being found in it. " ;
    // " trims to ";", so the line is expected in that row too although every file is kept.
    QCOMPARE(log().contains(QStringLiteral("Applying Exclude Filter")), !exclude.trimmed().isEmpty());
}

// A file is taken when it changed since the last run or when the last run's list does not know it.
// old.txt meets neither condition, changed.txt the first and new.txt the second.
void tst_BackupRun::incrementalRule()
{
    // An hour ahead, so that the files made now were all created before the last run. Their
    // creation time then chooses none of them, and only modification time and list decide.
    const QDateTime lastRun = QDateTime::currentDateTime().addSecs(3600);
    writeFile(src(QStringLiteral("inc/old.txt")));
    writeFile(src(QStringLiteral("inc/sub/changed.txt")));
    writeFile(src(QStringLiteral("inc/sub/sub2/new.txt")));
    touch(src(QStringLiteral("inc/old.txt")), lastRun.addDays(-2));
    touch(src(QStringLiteral("inc/sub/changed.txt")), lastRun.addSecs(60));
    // Two days older than the last run. Only its absence from ".inc" can bring this file into the
    // backup.
    touch(src(QStringLiteral("inc/sub/sub2/new.txt")), lastRun.addDays(-2));
    core::BackupSetRecord set = record();
    set.BackupType = 1;

    // The list of the last run knows old.txt and changed.txt, not new.txt.
    const QString root = src(QStringLiteral("inc"));
    writeFile(data(QStringLiteral("Daily.inc")),
              (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/old.txt\r\nDIR=") + root
               + QStringLiteral("/sub\r\n[DIR]/changed.txt\r\n\r\n"))
                  .toUtf8());

    engine::RunSet run = makeSet(set, {root});
    // makeSet() leaves the last run's time empty, which means a set that never ran. It has to be
    // filled in for the date rule to apply.
    run.lastRunText = core::datetext::defaultDateTime(lastRun);
    FakeDelivery delivery;
    QByteArray chosen;
    QString runList;
    // The list has to be copied here. The run removes ".inctemp" before RunBackup() returns.
    delivery.step = [&](engine::BackupRun &r) {
        runList = r.runListFile();
        chosen = readAll(r.runListFile());
        return engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    QCOMPARE(runList, data(QStringLiteral("Daily.inctemp")));
    // Folder lines stay even when none of the folder's own files was chosen: the root's line is
    // there although old.txt was skipped.
    QCOMPARE(lines(chosen),
             QStringList({QStringLiteral("DIR=") + root,
                          QStringLiteral("DIR=") + root + QStringLiteral("/sub"),
                          QStringLiteral("[DIR]/changed.txt"),
                          QStringLiteral("DIR=") + root + QStringLiteral("/sub/sub2"),
                          QStringLiteral("[DIR]/new.txt")}));
    const QStringList all = {QStringLiteral("DIR=") + root,
                             QStringLiteral("[DIR]/old.txt"),
                             QStringLiteral("DIR=") + root + QStringLiteral("/sub"),
                             QStringLiteral("[DIR]/changed.txt"),
                             QStringLiteral("DIR=") + root + QStringLiteral("/sub/sub2"),
                             QStringLiteral("[DIR]/new.txt")};
    // ".lst" names all the files of the set, including the skipped one. Only the list handed to
    // the delivery is reduced.
    QCOMPARE(lines(readAll(data(QStringLiteral("Daily.lst")))), all);
    // ".inc" holds the whole list and one empty line; ".inctemp" is gone.
    QCOMPARE(readAll(data(QStringLiteral("Daily.inc"))),
             (all.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n")).toUtf8());
    QVERIFY(!QFile::exists(data(QStringLiteral("Daily.inctemp"))));

    const QStringList texts = log();
    QVERIFY(texts.contains(QStringLiteral("Applying Incremental Filter: Last Run Time = ") + run.lastRunText));
    QVERIFY(texts.contains(QStringLiteral("Skipping Incremental Backup File: ") + root + QStringLiteral("/old.txt")));
    QVERIFY(
        texts.contains(QStringLiteral("Adding Incremental Backup File: ") + root + QStringLiteral("/sub/changed.txt")));
    QVERIFY(texts.contains(QStringLiteral("Adding Incremental Backup File: ") + root
                           + QStringLiteral("/sub/sub2/new.txt")));

    // A set that never ran takes every file, whatever the dates.
    QFile::remove(m_run->home.file(QStringLiteral("status.log")));
    // An empty time makes this second run the first one of the set. The old log was removed just
    // before, so the checks below cannot be met by lines of the first run, and ".inc" now knows
    // all three files, so the list is no reason to take them.
    run.lastRunText.clear();
    delivery.step = [&](engine::BackupRun &r) {
        chosen = readAll(r.runListFile());
        return engine::RunDelivery::Outcome::EndBlock;
    };
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    // Three folder lines and three file lines.
    QCOMPARE(lines(chosen).size(), 6);
    QVERIFY(log().contains(
        QStringLiteral("This backup has not been run yet.  Backing up all files and ignoring incremental status.")));
    // The empty time is taken as a date in 1900. Files made by this test are later than that, so
    // the ordinary date comparison chooses them without a rule of its own.
    QVERIFY(log().contains(QStringLiteral("Applying Incremental Filter: Last Run Time = 01/01/1900 00:00:00 AM")));
}

void tst_BackupRun::incrementalTakesAChangeInTheStartSecond()
{
    // The last run started at hh:mm:ss.000 and may have read the file before a change at
    // hh:mm:ss.600: the next run takes it again, although the list knows it. The last run lies
    // after the files were made, so their creation time does not choose them.
    QDateTime lastRun = QDateTime::currentDateTime().addSecs(3600);
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds. The offsets of
    // +600 and -400 ms below are then sure to fall in the start second and in the one before.
    lastRun.setTime(QTime(lastRun.time().hour(), lastRun.time().minute(), lastRun.time().second()));
    const QString root = src(QStringLiteral("s"));
    writeFile(root + QStringLiteral("/same.txt"));
    touch(root + QStringLiteral("/same.txt"), lastRun.addMSecs(600));
    // The second before is older than the last run: that one is skipped.
    writeFile(root + QStringLiteral("/before.txt"));
    touch(root + QStringLiteral("/before.txt"), lastRun.addMSecs(-400));
    // Both files are known to the last list, so only their times can tell them apart. With a last
    // run at 10:00:05, same.txt has 10:00:05.600 and is taken, while before.txt has 10:00:04.600
    // and is skipped.
    writeFile(data(QStringLiteral("Daily.inc")),
              (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/same.txt\r\n[DIR]/before.txt\r\n")).toUtf8());
    core::BackupSetRecord set = record();
    set.BackupType = 1;
    engine::RunSet run = makeSet(set, {root});
    run.lastRunText = core::datetext::defaultDateTime(lastRun);
    FakeDelivery delivery;
    QByteArray chosen;
    delivery.step = [&](engine::BackupRun &r) {
        chosen = readAll(r.runListFile());
        return engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    QCOMPARE(lines(chosen), QStringList({QStringLiteral("DIR=") + root, QStringLiteral("[DIR]/same.txt")}));
    QVERIFY(
        log().contains(QStringLiteral("Skipping Incremental Backup File: ") + root + QStringLiteral("/before.txt")));
}

void tst_BackupRun::incrementalNothingChanged()
{
    // As in incrementalRule(), a time ahead of the clock keeps the creation time of the new file
    // from choosing it.
    const QDateTime lastRun = QDateTime::currentDateTime().addSecs(3600);
    writeFile(src(QStringLiteral("same/a.txt")));
    touch(src(QStringLiteral("same/a.txt")), lastRun.addDays(-1));
    const QString root = src(QStringLiteral("same"));
    writeFile(data(QStringLiteral("Daily.inc")),
              (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/a.txt\r\n\r\n")).toUtf8());

    core::BackupSetRecord set = record();
    set.BackupType = 1;
    engine::RunSet run = makeSet(set, {root});
    run.lastRunText = core::datetext::defaultDateTime(lastRun);
    // Taken after makeSet() has written the file. A run that finds nothing to do must leave the
    // set file as it is, byte for byte, with no new status or time in it.
    const QByteArray setBefore = readAll(run.setFile);
    // The ".inc" is written anew even though nothing changed: make the old one differ.
    writeFile(data(QStringLiteral("Daily.inc")),
              (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/a.txt\r\n")).toUtf8());

    FakeDelivery delivery;
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // The run ends before the delivery is asked, and yet it counts as a success.
    QCOMPARE(delivery.delivered, 0);
    QVERIFY(log().contains(QStringLiteral("No files have changed since the last backup.  Aborting.")));
    QVERIFY(log().contains(QStringLiteral("Overall Status: Success")));
    QCOMPARE(window.status, QStringLiteral("Backup Successful\r\n"));
    QCOMPARE(readAll(run.setFile), setBefore);
    // The old list written above lacked the empty line at the end. Finding it here proves that the
    // run wrote the list again.
    QCOMPARE(readAll(data(QStringLiteral("Daily.inc"))),
             (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/a.txt\r\n\r\n")).toUtf8());
}

void tst_BackupRun::incrementalTakesAFileMadeSinceTheLastRun()
{
    const QString root = src(QStringLiteral("made"));
    writeFile(root + QStringLiteral("/kept.txt"));
    writeFile(root + QStringLiteral("/remade.txt"));
    const QDateTime born = QFileInfo(root + QStringLiteral("/remade.txt")).birthTime();
    if (!born.isValid()) {
        QSKIP("The file system keeps no creation times");
    }
    // The last run started in the second after the files were made ...
    const QDateTime lastRun = QDateTime::fromSecsSinceEpoch(born.toSecsSinceEpoch() + 1);
    // Files made from here on must be created in a second later than the last run, or the creation
    // time could not tell them from the old ones. The wait is bounded by five seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > lastRun.toSecsSinceEpoch(), 5000);
    // ... and since then one was made again with its old time, as a restore or an unpacked archive
    // leaves it, and one was made anew, also with an old time.
    QVERIFY(QFile::remove(root + QStringLiteral("/remade.txt")));
    // The file was removed first because writing over it would keep its creation time, and then
    // nothing would distinguish it from kept.txt.
    writeFile(root + QStringLiteral("/remade.txt"));
    writeFile(root + QStringLiteral("/new.txt"));
    // All three get the same time, three days before the last run. kept.txt and remade.txt are
    // both in ".inc", so only the creation time separates them, and new.txt is the one the list
    // does not know.
    for (const char *name : {"/kept.txt", "/remade.txt", "/new.txt"}) {
        touch(root + QLatin1String(name), lastRun.addDays(-3));
    }
    writeFile(
        data(QStringLiteral("Daily.inc")),
        (QStringLiteral("DIR=") + root + QStringLiteral("\r\n[DIR]/kept.txt\r\n[DIR]/remade.txt\r\n\r\n")).toUtf8());

    core::BackupSetRecord set = record();
    set.BackupType = 1;
    engine::RunSet run = makeSet(set, {root});
    run.lastRunText = core::datetext::defaultDateTime(lastRun);
    FakeDelivery delivery;
    QStringList chosen;
    delivery.step = [&](engine::BackupRun &r) {
        chosen = lines(readAll(r.runListFile()));
        return engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // One folder line and two file lines. The files are looked up one by one below because their
    // order is the file system's.
    QCOMPARE(chosen.size(), 3);
    QCOMPARE(chosen.constFirst(), QStringLiteral("DIR=") + root);
    QVERIFY(chosen.contains(QStringLiteral("[DIR]/remade.txt")));
    QVERIFY(chosen.contains(QStringLiteral("[DIR]/new.txt")));
    QVERIFY(log().contains(QStringLiteral("Skipping Incremental Backup File: ") + root + QStringLiteral("/kept.txt")));
    QVERIFY(log().contains(QStringLiteral("Adding Incremental Backup File: ") + root + QStringLiteral("/remade.txt")));
}

void tst_BackupRun::logLinesPrecedeTheRecordedResult()
{
    // Whoever reads a destination's result in the set file finds in status.log every line the
    // run logged before it: the line for each file, and each copy to the destinations so far.
    constexpr int kFiles = 300;
    const QString root = src(QStringLiteral("many"));
    for (int i = 0; i < kFiles; ++i) {
        writeFile(root + QStringLiteral("/file %1.txt").arg(i));
    }
    core::BackupSetRecord set = record();
    set.BackupType = 1;
    set.DestCount = 2;
    // Type 2 sends each run to all destinations, so this run records two results.
    set.RotationType = 2;
    for (int n = 1; n <= 2; ++n) {
        set.Dest[static_cast<size_t>(n)].Type = 1;
        // These folders lie beside the source folder's tree, not in it, so the copies cannot
        // become part of what is listed.
        set.Dest[static_cast<size_t>(n)].LocalFolder = m_run->home.file(QStringLiteral("dest%1").arg(n));
    }
    engine::RunSet run = makeSet(set, {root});

    QList<int> added;
    QList<int> copied;
    // Called once per destination, just after its result has gone into the set file. Reading the
    // log from disk at that moment finds lines still held back in memory missing, which a look
    // after the run could not.
    m_run->link.onUpdate = [&] {
        const QStringList texts = log();
        added << static_cast<int>(std::count_if(texts.cbegin(), texts.cend(), [](const QString &text) {
            return text.startsWith(QStringLiteral("Adding Incremental Backup File: "));
        }));
        copied << static_cast<int>(std::count_if(texts.cbegin(), texts.cend(), [](const QString &text) {
            return text.startsWith(QStringLiteral("Backing Up: "));
        }));
    };
    // The real delivery, not the fake: the "Backing Up" lines come from actual copying.
    engine::BackupDelivery delivery;
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    // The lambda refers to locals of this function, but the link lives in m_run until cleanup().
    m_run->link.onUpdate = nullptr;

    QCOMPARE(window.status, QStringLiteral("Backup Successful\r\n"));
    // The files are chosen once, before the first destination, so both readings find 300 such
    // lines. Copy lines grow with each destination: 300 after the first and 600 after the second.
    QCOMPARE(added, QList<int>({kFiles, kFiles}));
    QCOMPARE(copied, QList<int>({kFiles, 2 * kFiles}));
}

void tst_BackupRun::emptyFilesSection_data()
{
    QTest::addColumn<qint16>("backupType");
    // How often the delivery is asked. A full run goes on to it even with nothing listed, while an
    // incremental run takes an empty list as "nothing changed" and stops first.
    QTest::addColumn<int>("delivered");
    QTest::newRow("full") << qint16(0) << 1;
    QTest::newRow("incremental") << qint16(1) << 0;
}

void tst_BackupRun::emptyFilesSection()
{
    QFETCH(qint16, backupType);
    QFETCH(int, delivered);
    core::BackupSetRecord set = record();
    set.BackupType = backupType;
    engine::RunSet run = makeSet(set, {});
    FakeDelivery delivery;
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    QCOMPARE(delivery.delivered, delivered);
    // Holds for the incremental row too, where the delivery was never asked to deliver.
    QCOMPARE(delivery.released, 1);
    // Nothing changed ends an incremental run before the list file.
    QCOMPARE(QFile::exists(data(QStringLiteral("Daily.lst"))), backupType == 0);
    // readAll() gives no bytes for a missing file either, so this holds in both rows. The check
    // for existence above is what tells an empty list from none.
    QCOMPARE(readAll(data(QStringLiteral("Daily.lst"))), QByteArray());
    QCOMPARE(log().contains(QStringLiteral("No files have changed since the last backup.  Aborting.")),
             backupType == 1);
    QVERIFY(log().contains(QStringLiteral("Overall Status: Success")));
}

void tst_BackupRun::commasNeedNothing_data()
{
    QTest::addColumn<qint16>("compression");
    QTest::newRow("copies") << qint16(0);
    QTest::newRow("one archive") << qint16(1);
    QTest::newRow("archive per file") << qint16(2);
}

void tst_BackupRun::commasNeedNothing()
{
    // A scheduled run is hidden: a question would hang it, and a rename would change the user's
    // files. Names with commas are listed as they are.
    QFETCH(qint16, compression);
    writeFile(src(QStringLiteral("c/a,b.txt")));
    writeFile(src(QStringLiteral("c/sub/c,d.txt")));
    core::BackupSetRecord set = record();
    set.Compression = compression;
    engine::RunSet run = makeSet(set, {src(QStringLiteral("c"))});
    // The record of shown message boxes is shared by the whole program, so boxes from earlier
    // cases must not count here.
    core::MessageBox::clearShown();

    FakeWindow window;
    engine::BackupRun(run, &window).RunBackup();

    QCOMPARE(core::MessageBox::shown().size(), 0);
    QVERIFY(QFile::exists(src(QStringLiteral("c/a,b.txt"))));
    QVERIFY(QFile::exists(src(QStringLiteral("c/sub/c,d.txt"))));
    const QStringList listed = lines(readAll(data(QStringLiteral("Daily.lst"))));
    QVERIFY(listed.contains(QStringLiteral("[DIR]/a,b.txt")));
    QVERIFY(listed.contains(QStringLiteral("[DIR]/sub/c,d.txt")));
    QVERIFY(log().contains(QStringLiteral("Overall Status: Success")));
}

void tst_BackupRun::cancelAtEachPhase_data()
{
    // The status text at which the cancel is raised. It has to equal what the run writes exactly,
    // or the cancel never happens and the row fails.
    QTest::addColumn<QString>("atStatus");
    QTest::addColumn<qint16>("backupType");
    QTest::newRow("search") << QStringLiteral("[Organizing files]") << qint16(0);
    QTest::newRow("index lines") << QStringLiteral("[Creating Index File]") << qint16(0);
    QTest::newRow("incremental filter") << QStringLiteral("[Checking for Incremental Updates]") << qint16(1);
}

void tst_BackupRun::cancelAtEachPhase()
{
    QFETCH(QString, atStatus);
    QFETCH(qint16, backupType);

    writeFile(src(QStringLiteral("k/a.txt")));
    writeFile(src(QStringLiteral("k/sub/b.txt")));
    core::BackupSetRecord set = record();
    set.BackupType = backupType;
    engine::RunSet run = makeSet(set, {src(QStringLiteral("k"))});

    // The incremental filter has no cancel test of its own: packing's first one sees the cancel.
    FakeDelivery delivery;
    // Stands in for the first cancel test of packing. Only the incremental row gets this far; the
    // other two notice the cancel while the list is being made.
    delivery.step = [](engine::BackupRun &r) {
        return r.cancelTest() ? engine::RunDelivery::Outcome::CancelPath : engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    // The fake window calls this from within setStatusText(), so the flag is set before the run
    // goes on with the step it has just announced.
    window.onStatus = [&](const QString &text) {
        if (text == atStatus) {
            core::shared().CancelRequested = true;
        }
    };
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // One delivery for the incremental row and none for the full ones, which shows where each run
    // stopped.
    QCOMPARE(delivery.delivered, backupType == 1 ? 1 : 0);
    QCOMPARE(delivery.released, 1);
    const QStringList texts = log();
    QVERIFY(texts.contains(kCancelledLine));
    QVERIFY(texts.contains(QStringLiteral("FAILURE REASON: (CANCELLED)")));
    QVERIFY(!texts.contains(QStringLiteral("Overall Status: Success")));
    QCOMPARE(m_run->link.failures, QStringList({QStringLiteral("Daily|FAILURE (CANCELLED)")}));
    // The duration is 0:00:00 because the mock clock stands still unless a test moves it.
    QCOMPARE(m_run->link.updates,
             QStringList({QStringLiteral("Daily|") + run.setFile + QStringLiteral("|FAILURE (CANCELLED)|0:00:00")}));
    QCOMPARE(m_run->link.loads, 1);
    QCOMPARE(window.countdownSteps, 1);
    // The window counts down to its closing over the failure, not over the last step's text.
    QCOMPARE(window.headline, QStringLiteral("The backup could not be completed successfully."));
    QCOMPARE(window.status, QStringLiteral("(CANCELLED)"));
    QVERIFY(window.failed);
    QVERIFY(core::shared().RunFinished);
    // The reason is shared state. If it stayed set, it would be there when the next run starts.
    QVERIFY(core::shared().FailureReason.isEmpty());

    const QString saved = QString::fromUtf8(readAll(run.setFile));
    QCOMPARE(modGeneral::GetValue(saved, QStringLiteral("Status")), QStringLiteral("FAILURE (CANCELLED)"));
    QCOMPARE(modGeneral::GetValue(saved, QStringLiteral("Duration")), QStringLiteral("0:00:00"));
    QVERIFY(QFile::exists(run.setFile + QStringLiteral(".bak")));
}

void tst_BackupRun::cancelTextsOfDestinations_data()
{
    // The destination the run has reached when it stops; 0 means that it had not begun with any. A
    // negative number means the same position, but with destination 2 failed before it.
    QTest::addColumn<int>("position");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<QString>("reason");

    // Destinations: 1 folder, 2 FTP, 3 e-mail, 4 none; all of them each run.
    QTest::newRow("before the loop") << 0 << true << QStringLiteral("(CANCELLED)");
    QTest::newRow("first, cancelled") << 1 << true << QStringLiteral("(Destination1 LAN = CANCELLED)");
    // Not cancelled, so the destination in work reads FAILURE instead of CANCELLED.
    QTest::newRow("second, failed") << 2 << false
                                    << QStringLiteral("(Destination1 LAN = Success) (Destination2 FTP = FAILURE)");
    // The destination in work reads "EMAIL" while one that is already finished reads "Email", as
    // the next row shows. Both spellings are part of the recorded text.
    QTest::newRow("third, cancelled")
        << 3 << true
        << QStringLiteral("(Destination1 LAN = Success) (Destination2 FTP = Success) (Destination3 EMAIL = CANCELLED)");
    // Destination 4 has no kind and adds no text of its own, so the reason ends in the blank that
    // follows the third result.
    QTest::newRow("fourth, no kind, failed")
        << 4 << false
        << QStringLiteral("(Destination1 LAN = Success) (Destination2 FTP = Success) (Destination3 Email = Success) ");
    // An earlier destination that did not receive the run is named as failed, never as a success.
    QTest::newRow("third, cancelled after a failure")
        << -3 << true
        << QStringLiteral("(Destination1 LAN = Success) (Destination2 FTP = FAILURE, 530 Login incorrect.) "
                          "(Destination3 EMAIL = CANCELLED)");
}

void tst_BackupRun::cancelTextsOfDestinations()
{
    QFETCH(int, position);
    QFETCH(bool, cancelled);
    QFETCH(QString, reason);

    // record() has made destination 1 a folder. Destination 4 is counted but gets no type, which
    // makes it the one without a kind.
    core::BackupSetRecord set = record();
    set.DestCount = 4;
    set.RotationType = 2;
    set.Dest[2].Type = 2;
    set.Dest[3].Type = 3;
    engine::RunSet run = makeSet(set, {});
    FakeDelivery delivery;
    // Negative: destination 2 failed.
    const bool secondFailed = position < 0;
    // For -3 this gives position 3 with secondFailed set: the loop reports destination 1 as a
    // success and destination 2 with the 530 text, and the run then stops at 3. For 0 the loop
    // does nothing.
    position = std::abs(position);
    delivery.step = [&](engine::BackupRun &r) {
        for (int k = 1; k < position; ++k) {
            const bool failed = secondFailed && k == 2;
            r.addDestinationResult(k, !failed, failed ? QStringLiteral("530 Login incorrect.") : QString());
        }
        r.setDestinationPosition(position);
        // 3725 seconds are 1 hour (3600), 2 minutes (120) and 5 seconds, which the set file must
        // show as 1:02:05.
        m_run->clock.advanceSecs(3725);
        core::shared().CancelRequested = cancelled;
        // The answer is the same whether the run was cancelled or failed. The run tells the two
        // apart by the cancel flag set just above.
        return engine::RunDelivery::Outcome::CancelPath;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    QVERIFY(log().contains(QStringLiteral("FAILURE REASON: ") + reason));
    QCOMPARE(window.status, reason);
    QVERIFY(window.failed);
    const QString saved = QString::fromUtf8(readAll(run.setFile));
    // The set file stores the same reason the window shows, with "FAILURE " in front.
    QCOMPARE(modGeneral::GetValue(saved, QStringLiteral("Status")), QStringLiteral("FAILURE ") + reason);
    QCOMPARE(modGeneral::GetValue(saved, QStringLiteral("Duration")), QStringLiteral("1:02:05"));
}

void tst_BackupRun::runUsesItsOwnCopyOfTheSet()
{
    writeFile(src(QStringLiteral("own/a.txt")));
    engine::RunSet run = makeSet(record(QStringLiteral("Mine")), {src(QStringLiteral("own"))});
    engine::RunSet other = makeSet(record(QStringLiteral("Other")), {});
    const QByteArray otherBefore = readAll(other.setFile);

    // The shared state holds the run's set when it starts; the user then selects another one.
    core::shared().CurrentProject = run.project;
    core::shared().CurrentProjectText = run.text;
    core::shared().CurrentProjectFile = run.setFile;
    // A copy taken from the shared state at the start. Everything the run reads or writes later
    // has to come from this copy.
    const engine::RunSet taken = engine::RunSet::fromShared();
    FakeWindow window;
    // The selection changes in mid-run and a cancel follows. The cancel makes the run record a
    // result, so a run that looked at the shared state again would write it into the other set's
    // file.
    window.onStatus = [&](const QString &text) {
        if (text == QLatin1String("[Creating Index File]")) {
            core::shared().CurrentProject = other.project;
            core::shared().CurrentProjectText = other.text;
            core::shared().CurrentProjectFile = other.setFile;
            core::shared().CancelRequested = true;
        }
    };
    engine::BackupRun(taken, &window).RunBackup();

    QCOMPARE(readAll(other.setFile), otherBefore);
    QVERIFY(!QFile::exists(data(QStringLiteral("Other.lst"))));
    QCOMPARE(modGeneral::GetValue(QString::fromUtf8(readAll(run.setFile)), QStringLiteral("Status")),
             QStringLiteral("FAILURE (CANCELLED)"));
}

void tst_BackupRun::unreadableEntriesAreLeftOutVisibly()
{
    writeFile(src(QStringLiteral("u/a.txt")));
    const QString broken = src(QStringLiteral("u/broken.txt"));
    // A link to nothing cannot be read by anyone, even by a user with all rights. Taking read
    // permission away would not have that effect for such a user.
    QVERIFY(QFile::link(src(QStringLiteral("u/nowhere")), broken));
    engine::RunSet run = makeSet(record(), {src(QStringLiteral("u"))});
    FakeDelivery delivery;
    QString destinationStatus;
    delivery.step = [&](engine::BackupRun &r) {
        destinationStatus = r.destinationSuccessText();
        return engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    const QStringList texts = log();
    bool named = false;
    for (const QString &text : texts) {
        // The line goes on with the system's reason after the path, so its beginning and the path
        // are checked instead of the whole text.
        named = named || (text.startsWith(QStringLiteral("Left out, could not be read: ")) && text.contains(broken));
    }
    QVERIFY2(named, qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(texts.contains(QStringLiteral("1 entries could not be read and were left out")));
    QVERIFY(texts.contains(QStringLiteral("Overall Status: Success, 1 entries left out")));
    // The list is searched for whole lines, so the longer "Success, 1 entries left out" does not
    // count as this one.
    QVERIFY(!texts.contains(QStringLiteral("Overall Status: Success")));
    // The window names what was left out, whatever the logging switch says.
    QVERIFY2(window.status.startsWith(
                 QStringLiteral("Backup Successful, but 1 entry could not be read and was left out:\r\n") + broken
                 + QStringLiteral(" (")),
             qPrintable(window.status));
    // What was left out is already known when the delivery starts, so each destination can be
    // given the weaker status.
    QCOMPARE(destinationStatus, QStringLiteral("Partial Success"));
    QCOMPARE(lines(readAll(data(QStringLiteral("Daily.lst")))),
             QStringList({QStringLiteral("DIR=") + src(QStringLiteral("u")), QStringLiteral("[DIR]/a.txt")}));
}

// Entries left out are named sorted by path wherever they are listed, not in the order the
// folder happened to give them: the window's status, the set's note and the status.log block.
void tst_BackupRun::leftOutEntriesAreListedSorted()
{
    // With logging off the ordinary log lines are not wanted, but the block naming the entries
    // left out must still reach status.log, as the last check of this case shows.
    core::shared().LogEnabled = false;
    writeFile(src(QStringLiteral("s/keep.txt")));
    QStringList expected;
    // Neither in order nor all in lower case. Sorting by character code would put B and Q before
    // a; the expected order is a, B, c and so on.
    for (const char *name : {"m", "c", "Q", "x", "a", "k", "B", "t", "e", "p", "h", "z"}) {
        const QString link = src(QStringLiteral("s/") + QLatin1String(name) + QStringLiteral(".lnk"));
        QVERIFY(QFile::link(src(QStringLiteral("s/nowhere")), link));
        expected << link;
    }
    // Ignores case first and uses the exact characters only between names that differ in nothing
    // but case, so the order is always definite.
    std::sort(expected.begin(), expected.end(), [](const QString &a, const QString &b) {
        const int folded = a.compare(b, Qt::CaseInsensitive);
        return folded != 0 ? folded < 0 : a < b;
    });
    engine::RunSet run = makeSet(record(), {src(QStringLiteral("s"))});
    FakeDelivery delivery;
    // The fake delivery records no result by itself, so the step does it. The change it passes is
    // empty: only the note that goes along with it matters here.
    delivery.step = [](engine::BackupRun &r) {
        // A destination's result goes into the set file with the note of what was left out.
        r.recordInSetFile([](QString &) {});
        return engine::RunDelivery::Outcome::EndBlock;
    };
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // Picks the paths out of three differently worded texts. A line counts when it begins with "/"
    // and has " (" further on: "/s/a.lnk (reason)" gives "/s/a.lnk". Headings and other lines are
    // passed over.
    const auto pathsIn = [](const QStringList &lines) {
        QStringList paths;
        for (const QString &line : lines) {
            const qsizetype reason = line.lastIndexOf(QStringLiteral(" ("));
            if (line.startsWith(QLatin1Char('/')) && reason > 0) {
                paths << line.left(reason);
            }
        }
        return paths;
    };
    QCOMPARE(pathsIn(window.status.split(QStringLiteral("\r\n"))), expected);
    const QString stored = modGeneral::GetValue(QString::fromUtf8(readAll(run.setFile)), QStringLiteral("LeftOut"));
    // The set file keeps only the first kNamedInSet names, and they must be the first in sorted
    // order, not the first ones met.
    QCOMPARE(pathsIn(core::leftout::noteOfStoredValue(stored).split(QLatin1Char('\n'))),
             expected.mid(0, core::leftout::kNamedInSet));
    QCOMPARE(pathsIn(log()), expected);
}

void tst_BackupRun::workingListsArePrivate()
{
    writeFile(src(QStringLiteral("w/a.txt")));
    engine::RunSet run = makeSet(record(), {src(QStringLiteral("w"))});
    const QDir systemTmp(m_run->home.file(QStringLiteral("systmp")));
    FakeDelivery delivery;
    QStringList during;
    QDateTime started;
    delivery.step = [&](engine::BackupRun &r) {
        // Looks while the run is going on, since its folder is removed at the end. The name filter
        // keeps out the source folder, which lies in the same temporary folder.
        during = systemTmp.entryList({QStringLiteral("korvane-run-*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
        // Adds the names of the files inside the run's folder. value(0) gives an empty text when
        // there is no such folder, so the case then fails in the comparisons below and does not
        // crash here.
        during << QDir(systemTmp.filePath(during.value(0))).entryList(QDir::Files);
        started = r.startTime();
        // Moves the clock so that start and end differ by ten minutes; otherwise the check of the
        // start time would also hold for the end time.
        m_run->clock.advanceSecs(600);
        return engine::RunDelivery::Outcome::EndBlock;
    };
    const QDateTime atStart = m_run->clock.now();
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // One folder of the run's own with its working list and the lock that keeps other runs' starts
    // from removing it; nothing under shared fixed names.
    QCOMPARE(during.size(), 3);
    QCOMPARE(during.mid(1), QStringList({QStringLiteral("filestemp2.lst"), QStringLiteral("run.lock")}));
    QVERIFY(!QFile::exists(systemTmp.filePath(QStringLiteral("filestemp2.lst"))));
    QVERIFY(systemTmp.entryList({QStringLiteral("korvane-run-*")}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // The reference time of the next incremental run is the start, not the end.
    QCOMPARE(started, atStart);
}

void tst_BackupRun::listThatCannotBeWrittenFailsTheRun()
{
    // A folder in the list file's place: the list cannot be written, whoever runs the test.
    writeFile(src(QStringLiteral("l/a.txt")));
    // Creates "Daily.lst" as a folder with something in it, so it can neither be opened as a file
    // nor be replaced by one.
    QVERIFY(QDir().mkpath(data(QStringLiteral("Daily.lst/blocked"))));
    engine::RunSet run = makeSet(record(), {src(QStringLiteral("l"))});
    FakeDelivery delivery;
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    QCOMPARE(delivery.delivered, 0);
    QVERIFY(log().contains(QStringLiteral("Overall Status: FAILURE")) || log().contains(kCancelledLine));
    QVERIFY(!log().contains(QStringLiteral("Overall Status: Success")));
    // Reported to the main window exactly once, with the reason in the text.
    QCOMPARE(m_run->link.failures.size(), 1);
    QVERIFY2(m_run->link.failures.constFirst().contains(QStringLiteral("A file list could not be written")),
             qPrintable(m_run->link.failures.constFirst()));
}

void tst_BackupRun::fullDiskWhileListingSaysWhy()
{
    // The working list outgrows what the "disk" takes; the failure names the system's reason.
    const QString folder = src(QStringLiteral("many"));
    // The names alone have at least 53 bytes each, so 300 of them come to more than 15,000 bytes,
    // well over the limit of 8192 set below.
    for (int i = 0; i < 300; ++i) {
        writeFile(folder + QStringLiteral("/a file with a name long enough to fill the list %1.txt").arg(i));
    }
    engine::RunSet run = makeSet(record(), {folder});
    FakeDelivery delivery;
    FakeWindow window;
    {
        // Set only after the source files exist, and lifted at the end of the block so that the
        // checks below are not subject to it.
        testsupport::FileSizeLimit full(8 * 1024);
        engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();
    }
    QCOMPARE(delivery.delivered, 0);
    QCOMPARE(m_run->link.failures.size(), 1);
    QVERIFY2(m_run->link.failures.constFirst().contains(
                 QStringLiteral("A file list could not be written: File too large (")),
             qPrintable(m_run->link.failures.constFirst()));
}

void tst_BackupRun::includeListThatCannotBeWrittenWhenNothingChanged()
{
    // Nothing changed (nothing listed), and the list for the next run cannot be written (a folder
    // in its place): the set records a failure instead of keeping its last status.
    core::BackupSetRecord set = record();
    set.BackupType = 1;
    engine::RunSet run = makeSet(set, {});
    // A folder with content where ".inc" belongs, as in listThatCannotBeWrittenFailsTheRun(). It
    // is made after makeSet(), which needs the folder "data" free for its own file only.
    QVERIFY(QDir().mkpath(data(QStringLiteral("Daily.inc/blocked"))));
    FakeDelivery delivery;
    FakeWindow window;
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    QCOMPARE(delivery.delivered, 0);
    QVERIFY(window.failed);
    const QString status = modGeneral::GetValue(QString::fromUtf8(readAll(run.setFile)), QStringLiteral("Status"));
    QVERIFY2(status.startsWith(QStringLiteral("FAILURE (A file list could not be written: ")), qPrintable(status));
    QVERIFY(!log().contains(QStringLiteral("Overall Status: Success")));
}

void tst_BackupRun::listReadFailureIsNotItsEnd()
{
    // A disk that fails in the middle of the second file line: the reader must not hand out the
    // half line, nor end as if the list were whole.
    const QByteArray list = "DIR=/data\r\n[DIR]/one.txt\r\n[DIR]/two.txt\r\n[DIR]/three.txt\r\n";
    // The device fails two bytes into "two", so "[DIR]/tw" is all that arrives of that line.
    // Handing it out would give "/data/tw", a file that does not exist.
    auto device = std::make_unique<testsupport::FailDevice>(list, list.indexOf("two") + 2);
    QVERIFY(device->open(QIODevice::ReadOnly));
    engine::listfile::RunListReader reader(std::move(device));
    bool isFolder = false;
    QString path;
    QStringList read;
    // next() returns false both at the end and on a failure. A caller has to ask failed() after
    // the loop before it may treat the list as complete.
    while (reader.next(isFolder, path)) {
        read << path;
    }
    // The reader puts the current folder in for "[DIR]", so a caller gets full paths.
    QCOMPARE(read, QStringList({QStringLiteral("/data"), QStringLiteral("/data/one.txt")}));
    QVERIFY(reader.failed());
    QCOMPARE(reader.error(), QStringLiteral("Input/output error"));

    // A list that cannot be opened is no empty list either.
    engine::listfile::Reader missing(src(QStringLiteral("no such list")));
    QString line;
    QVERIFY(!missing.next(line));
    QVERIFY(missing.failed());
    QVERIFY2(missing.error().startsWith(QStringLiteral("No such file or directory (")), qPrintable(missing.error()));

    // A whole list read to its end, its last line without a line end.
    auto whole = std::make_unique<testsupport::FailDevice>(QByteArray("a\r\nb"), 100);
    // The list has 4 bytes and the device would fail only at byte 100, so this one is read to its
    // true end.
    QVERIFY(whole->open(QIODevice::ReadOnly));
    engine::listfile::Reader reader2(std::move(whole));
    QStringList lines2;
    while (reader2.next(line)) {
        lines2 << line;
    }
    QCOMPARE(lines2, QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    QVERIFY(!reader2.failed());
}

void tst_BackupRun::setDeletedDuringItsRunGetsNoLists_data()
{
    QTest::addColumn<qint16>("backupType");
    QTest::newRow("full") << qint16(0);
    QTest::newRow("incremental") << qint16(1);
}

void tst_BackupRun::setDeletedDuringItsRunGetsNoLists()
{
    QFETCH(qint16, backupType);
    writeFile(src(QStringLiteral("d/a.txt")));
    core::BackupSetRecord set = record();
    set.BackupType = backupType;
    engine::RunSet run = makeSet(set, {src(QStringLiteral("d"))});
    FakeWindow window;
    // Deletes the file from within the run's own status call, at the start of the index step. The
    // lists have not been written to "data" yet at that point.
    window.onStatus = [&run](const QString &text) {
        // The user deletes the set while its files are gathered.
        if (text == QLatin1String("[Creating Index File]")) {
            QFile::remove(run.setFile);
        }
    };
    FakeDelivery delivery;
    QStringList listed;
    delivery.step = [&](engine::BackupRun &r) {
        listed = lines(readAll(r.runListFile()));
        return engine::RunDelivery::Outcome::EndBlock;
    };
    engine::BackupRun(run, &window, nullptr, &delivery).RunBackup();

    // The run still had its list; nothing of the set came back beside where it was.
    QCOMPARE(listed, QStringList({QStringLiteral("DIR=") + src(QStringLiteral("d")), QStringLiteral("[DIR]/a.txt")}));
    // The folder has to be entirely empty: no ".lst", ".inc" or ".inctemp" and no set file written
    // again by the run.
    QCOMPARE(QDir(m_run->home.file(QStringLiteral("data"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

void tst_BackupRun::durationText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << QStringLiteral("0:00:00");
    QTest::newRow("minutes") << qint64(65) << QStringLiteral("0:01:05");
    // 36059 seconds: the hours are not padded and may have two digits, while minutes and seconds
    // always take two.
    QTest::newRow("hours") << qint64(36000 + 59) << QStringLiteral("10:00:59");
    // A clock set back during a run makes the end earlier than the start. Such a negative span is
    // shown as zero.
    QTest::newRow("clock set back") << qint64(-5) << QStringLiteral("0:00:00");
}

void tst_BackupRun::durationText()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(engine::BackupRun::durationText(seconds), text);
}

void tst_BackupRun::likeMatch_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    struct Case
    {
        const char *text;
        const char *pattern;
        bool matches;
    };
    // "*" stands for any run of characters, "?" for one, "#" for a digit and "[...]" for one of a
    // list, with "!" to negate it. A "-" at the end of a list is an ordinary character. An
    // unclosed "[" and a range written backwards match nothing. "abcabd" against "*abd" needs a
    // second try: the "abd" fails at the first "ab", and the star must then take "abc".
    const Case cases[] = {
        {"[DIR]/a.tmp", "*.tmp", true},
        {"[DIR]/B.TMP", "*.tmp", false},
        {"/x/cache/y", "*/cache/*", true},
        {"/x/cachey", "*/cache/*", false},
        {"file7.txt", "file#.txt", true},
        {"filex.txt", "file#.txt", false},
        {"b.txt", "[a-c].txt", true},
        {"d.txt", "[a-c].txt", false},
        {"d.txt", "[!a-c].txt", true},
        {"-.txt", "[a-].txt", true},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"a", "[a", false},
        {"b", "[c-a]", false},
        {"", "", true},
        {"a", "", false},
        {"aXbXc", "*b*c", true},
        {"abcabd", "*abd", true},
    };
    for (const Case &c : cases) {
        // The row is named after its text and pattern, so a failure shows which pair it was. The
        // temporary that holds the name lives until the end of the statement, after newRow() has
        // used it.
        QTest::newRow(QByteArray(c.text).append(" / ").append(c.pattern).constData())
            << QString::fromUtf8(c.text) << QString::fromUtf8(c.pattern) << c.matches;
    }
}

void tst_BackupRun::likeMatch()
{
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    QCOMPARE(core::likeMatch(text, pattern), matches);
}

// Supplies main(). Because the test class with Q_OBJECT is declared in a .cpp file, the moc output
// has to be included after it, as the next line does; without it the program does not link.
QTEST_MAIN(tst_BackupRun)
#include "tst_backuprun.moc"
