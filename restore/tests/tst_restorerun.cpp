/*
 * Runs whole restores in a throwaway home folder and checks what reached the disk, the window,
 * status.log and the working folder. A typical test makes sample files, has them backed up, writes
 * the choice file named in the resulting job, then changes the job or the disk to stage its case
 * and calls the helper restore(), which keeps the run's failure list in members for the checks.
 * FakeWindow plays the user: it supplies answers, raises Cancel and records what it was shown. The
 * log switches, the shared cancel flag and the read hook belong to the whole process, so tests
 * that change them depend on init(), cleanup() or their own reset.
 */
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <tuple>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "archive/BlowfishImage.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/FtpTestServer.h"
#include "core/testsupport/Leftovers.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "platform/ReadOnlyFile.h"
#include "restore/FtpFetcher.h"
#include "restore/RestorePaths.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;
using restore::RestoreRun;

namespace
{

// A run without failures shows exactly this text. An incomplete one starts with it and adds the
// failure list, which is why some checks compare for equality and others look at the beginning.
const QString kDone = QStringLiteral("Done!");
const QString kCancelledText = QStringLiteral("The restore was cancelled.");
const QString kHeading = QStringLiteral("The following files could not be restored:");
// Qt also reports what the current user may do, as bits of their own. Masking with the nine owner,
// group and other bits drops those, so that a mode read back can equal the mode that was set.
constexpr QFile::Permissions kAllBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                        | QFile::ExeOther;
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
// The sample files' permission bits, in their order: private, a program, read-only for owner and
// group, common.
const QFile::Permissions kSampleModes[] = {
    kOwnerOnly,
    kOwnerOnly | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther,
    QFile::ReadOwner | QFile::ReadGroup,
    kOwnerOnly | QFile::ReadGroup | QFile::ReadOther,
};
using Ends = std::vector<restore::RestoreEnd>;
const QString kComplete = QStringLiteral("================Restore Complete==============");
// Years in the past, so a restored file that got the time of the restore cannot be mistaken for
// one that got its own time back.
const QDateTime kOldTime(QDate(2021, 3, 4), QTime(5, 6, 7));

// The restores' staging folders still in "tmp".
QStringList stagingLeft()
{
    // Files count as well as folders, and hidden entries too, so anything whose name starts with
    // "restore-" shows up as left behind.
    return QDir(modGeneral::TmpFolder()).entryList({QStringLiteral("restore-*")}, QDir::AllEntries | QDir::Hidden);
}

// Makes the folder refuse new entries (or lets it take them again). Access rights do not bind the
// super-user, so there the folder is made immutable instead.
bool lockFolder(const QString &folder, bool locked)
{
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(folder, locked ? QFileDevice::ReadOwner | QFileDevice::ExeOwner : open);
    // The exit code is ignored: an ordinary user may not set this flag, and the permission bits
    // above do the work then. The probe file below decides whether the folder really is in the
    // wanted state.
    QProcess::execute(QStringLiteral("chattr"), {locked ? QStringLiteral("+i") : QStringLiteral("-i"), folder});
    QFile probe(folder + QStringLiteral("/probe"));
    const bool writable = probe.open(QIODevice::WriteOnly);
    if (writable) {
        probe.remove();
    }
    // True when the folder behaves as asked. With locked true, a probe that could be created means
    // the lock did not take, so the result is false and the caller skips its test.
    return writable != locked;
}

// The hashes are keyed by the original's absolute path. The list keeps the order in which the
// files were made, which the tests reuse as the order of the choice and therefore of the expected
// prompts and failures.
struct Corpus
{
    QStringList files;
    QHash<QString, QByteArray> bytes;
    QHash<QString, QDateTime> times;
    QHash<QString, QFile::Permissions> modes;
};

QFile::Permissions modeOf(const QString &path)
{
    return QFileInfo(path).permissions() & kAllBits;
}

// The bytes this process has read from files so far, by the system's count (-1: not known).
qint64 bytesReadSoFar()
{
    // The "rchar" count covers what read calls returned, even when the data came from the system's
    // cache, so it shows what the process asked for and not what the disk delivered. Without this
    // file the result is -1 and the caller skips its test.
    QFile io(QStringLiteral("/proc/self/io"));
    if (io.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : io.readAll().split('\n')) {
            if (line.startsWith("rchar:")) {
                // "rchar:" is six characters long; what follows is a blank and the number.
                return line.mid(6).trimmed().toLongLong();
            }
        }
    }
    return -1;
}

// Sets a file's or folder's time without following a link.
void setTime(const QString &path, const QDateTime &when)
{
    std::error_code code;
    // The file clock may count from another epoch than QDateTime, so the time is carried over as
    // an age: eight days ago becomes 691200 seconds, taken off the file clock's own now. The error
    // code keeps a failure from throwing.
    const auto age = std::chrono::seconds(when.secsTo(QDateTime::currentDateTime()));
    std::filesystem::last_write_time(path.toStdString(), std::filesystem::file_time_type::clock::now() - age, code);
}

} // namespace

class tst_RestoreRun : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void replaceAnswers_data();
    void replaceAnswers();
    void failures_data();
    void failures();
    void permissionsWithoutStoredModes();
    void timeAtTheEpochIsKept_data();
    void timeAtTheEpochIsKept();
    void pathListedTwice_data();
    void pathListedTwice();
    void brokenLinkAtTarget_data();
    void brokenLinkAtTarget();
    void cancelAtThePrompt_data();
    void cancelAtThePrompt();
    void runsCancelIsNotTheRestores_data();
    void runsCancelIsNotTheRestores();
    void oldStagingFoldersGo();
    void failedPlacementKeepsTheOriginal();
    void otherFileSystem();
    void leftoversGoBeforeAFolderIsWritten_data();
    void leftoversGoBeforeAFolderIsWritten();
    void namesLikeTemporaryFilesComeBack_data();
    void namesLikeTemporaryFilesComeBack();
    void stagingIsPrivate();
    void archiveEntriesStayInStaging();
    void stagingRemovalKeepsToItself();
    void cancel_data();
    void cancel();
    void cancelWhileDecrypting_data();
    void cancelWhileDecrypting();
    void unpacksStraightToTargets();
    void cancelWhileUnpacking();
    void noLimitOnEntries();
    void ftp_data();
    void ftp();
    void ftpCancelDuringConnect();

private:
    // Needs m_home, so it works between init() and cleanup() but not in a _data slot, which Qt
    // Test calls before the first init().
    QString path(const QString &relative) const { return m_home->file(relative); }
    /// A few files of different sizes, names and permission bits below "src", each with its own time.
    Corpus makeCorpus();
    /// `count` files of `size` bytes each below "src/many", every one with bytes of its own.
    Corpus makeManyFiles(int count, int size);
    /// The corpus backed up by the engine into "backup" in the mode given.
    restore::RestoreJob backUpCorpus(const QString &setName, const Corpus &corpus, int compression, bool encrypted)
    {
        // The job comes back without a new root, which means the previous location; a test that
        // wants the files elsewhere sets newRoot itself. It also has to write the choice file
        // before the restore.
        return backUp(setName,
                      corpus.files,
                      path(QStringLiteral("backup")),
                      static_cast<qint16>(compression),
                      encrypted);
    }
    /// A one-archive version whose archive is the test data file `fixture`, restored to "new".
    restore::RestoreJob fixtureArchiveJob(const QString &name, const char *fixture, const QStringList &choice)
    {
        // No backup run stands behind this job, so each field the restore needs is filled by hand.
        // The folder has to exist before the copy, because QFile::copy makes no folders.
        const QString backup = path(QStringLiteral("backup"));
        QDir().mkpath(backup);
        restore::RestoreJob job;
        job.setName = name;
        job.backupFolder = backup;
        job.compression = 1;
        job.archiveName = name + QStringLiteral(".zip");
        job.choiceFile = path(QStringLiteral("data/") + name + QStringLiteral(".restore"));
        job.newRoot = path(QStringLiteral("new"));
        // The fixture is stored under the name the job gives its archive, since the restore looks
        // for backupFolder plus archiveName. The choice then lists entries as absolute paths:
        // "/good.txt" stands for the archive's "good.txt".
        QFile::copy(QFINDTESTDATA(fixture), backup + QLatin1Char('/') + job.archiveName);
        writeChoice(job.choiceFile, choice);
        return job;
    }
    /// Rows of the packing modes: compression code and encryption.
    static void addModeRows(std::initializer_list<std::tuple<const char *, int, bool>> modes)
    {
        // Columns have to be there before the first row. A test that uses this helper gets just
        // these two columns and must fetch them under these names.
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("encrypted");
        for (const auto &[name, compression, encrypted] : modes) {
            QTest::newRow(name) << compression << encrypted;
        }
    }
    RestoreRun::End restore(const restore::RestoreJob &job,
                            FakeWindow &window,
                            restore::RemoteFetcher *fetcher = nullptr);
    // Reads the whole log of the current home. A backup made earlier in the same test has written
    // to it as well, so tests that compare the complete list delete status.log before they
    // restore.
    QStringList log() const { return logTexts(path(QStringLiteral("status.log"))); }

    std::unique_ptr<testsupport::TestHome> m_home;
    // Both results are overwritten by each call of restore(), so a test that restores several
    // times has to check them before its next call. m_kept is empty when no staging folder was
    // kept.
    QStringList m_notRestored;
    QString m_kept;
};

void tst_RestoreRun::init()
{
    // The home comes first, because the working folders are then set up inside it.
    m_home = std::make_unique<testsupport::TestHome>();
    modGeneral::EnsureWorkingFolders();
    // These switches outlive a test. Some tests turn LogEnabled off and do not turn it back on, so
    // each row starts by setting both again.
    core::shared().LogEnabled = true;
    core::shared().FtpLogEnabled = true;
}

void tst_RestoreRun::cleanup()
{
    // A failed check returns from the test at once, before the test can take its hook away. The
    // hook refers to that test's local variables, so it has to be gone before another test reads a
    // file.
    platform::ReadOnlyFile::setReadHookForTesting({});
    m_home.reset();
}

Corpus tst_RestoreRun::makeCorpus()
{
    Corpus corpus;
    int n = 0;
    for (const SampleFile &f : kSampleFiles) {
        const QString file = path(QString::fromUtf8(f.name));
        const QByteArray bytes = sampleBytes(n, f.size);
        // The step of 3601 seconds changes the hour and the second together: the first three files
        // get 05:06:08, 06:06:09 and 07:06:10. Two files with swapped times are therefore noticed.
        // The index n also picks the bytes and the mode, so kSampleModes needs an entry for each
        // sample file.
        const QDateTime time = kOldTime.addSecs(n * 3601 + 1);
        writeFile(file, bytes, time);
        // The mode goes on last, because one of them takes away the owner's right to write and
        // would stand in the way of writing the content.
        QFile::setPermissions(file, kSampleModes[n]);
        corpus.modes.insert(file, kSampleModes[n]);
        corpus.files << file;
        corpus.bytes.insert(file, bytes);
        corpus.times.insert(file, time);
        ++n;
    }
    return corpus;
}

Corpus tst_RestoreRun::makeManyFiles(int count, int size)
{
    Corpus corpus;
    for (int n = 0; n < count; ++n) {
        // Spreads the files over seven folders: number 8 becomes "d1/f8.txt". The number in the
        // name keeps paths unique although the folders repeat.
        const QString file = path(QStringLiteral("src/many/d%1/f%2.txt").arg(n % 7).arg(n));
        QByteArray bytes = sampleBytes(n, size);
        // Stamps the file's number over its first eight bytes, 12 as "00000012", so no two files
        // are alike and a mix-up shows in the content. The size has to be at least eight for the
        // file to keep its length. Times and modes stay unset, so tests with this corpus do not
        // compare them.
        bytes.replace(0, 8, QByteArray::number(n).rightJustified(8, '0'));
        writeFile(file, bytes);
        corpus.files << file;
        corpus.bytes.insert(file, bytes);
    }
    return corpus;
}

RestoreRun::End tst_RestoreRun::restore(const restore::RestoreJob &job,
                                        FakeWindow &window,
                                        restore::RemoteFetcher *fetcher)
{
    // The run lives just for this call. Its failure list and kept folder are copied to members
    // before it goes, so tests can look at them afterwards. Jobs that read from a folder pass no
    // fetcher.
    RestoreRun run(job, &window, fetcher);
    const RestoreRun::End end = run.RestoreBackup();
    m_notRestored = run.notRestored();
    m_kept = run.keptStagingFolder();
    return end;
}

// ---- Round trips ------------------------------------------------------------------------------

namespace
{

/// Every way a version packs its files.
struct PackingMode
{
    const char *name;
    // 0 stores files without packing them, 1 puts all files into one archive, and 2 makes an
    // archive for each file.
    int compression;
    bool encrypted;
};
// Two tables are built from this list, so a new entry here adds two rows to roundTrip and two to
// the test of names that look temporary.
constexpr PackingMode kPackingModes[] = {
    {"one archive", 1, false},
    {"one archive, encrypted", 1, true},
    {"archive per file", 2, false},
    {"archive per file, encrypted", 2, true},
    {"no compression", 0, false},
    {"no compression, encrypted", 0, true},
};

} // namespace

void tst_RestoreRun::roundTrip_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("newLocation");
    // Six packing modes times two locations make twelve rows.
    for (const PackingMode &m : kPackingModes) {
        for (const bool newLocation : {false, true}) {
            QTest::addRow("%s, %s", m.name, newLocation ? "new location" : "previous location")
                << m.compression << m.encrypted << newLocation;
        }
    }
}

void tst_RestoreRun::roundTrip()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    QFETCH(bool, newLocation);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Round"), corpus, compression, encrypted);
    // An empty choice file path means the backup recorded no version, and then there is nothing to
    // restore from.
    QVERIFY(!job.choiceFile.isEmpty());
    writeChoice(job.choiceFile, corpus.files);
    if (newLocation) {
        job.newRoot = path(QStringLiteral("elsewhere"));
    } else {
        // Without the originals the restore has to make the folders again, and it finds nothing to
        // ask about. A new location starts out empty too, so both kinds of row expect no prompt.
        QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());
    }

    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(window.status, kDone);
    QCOMPARE(m_notRestored, QStringList());
    QCOMPARE(window.prompts, QStringList());
    QCOMPARE(window.ends, (Ends{restore::RestoreEnd::Completed}));
    const QStringList lines = log();
    // The log already holds the backup's lines, so the restore's part is found by its heading and
    // not by position.
    const qsizetype header =
        lines.indexOf(QStringLiteral("======================Performing Restore======================"));
    // A missing heading gives -1, and the comparison below would then quietly look at the first
    // five lines of the log.
    QVERIFY(header >= 0);
    QCOMPARE(lines.mid(header + 1, 5),
             (QStringList{QStringLiteral("Name: Round"),
                          QStringLiteral("Type: 1"),
                          QStringLiteral("Compression: %1").arg(compression),
                          QStringLiteral("Encryption: %1").arg(encrypted ? 1 : 0),
                          QStringLiteral("Backup Folder: ") + job.backupFolder}));
    QCOMPARE(lines.last(), kComplete);

    for (const QString &file : corpus.files) {
        // At a new location the original's whole path is rebuilt below the new root, without its
        // leading separator.
        const QString target = newLocation ? job.newRoot + QLatin1Char('/') + restore::relativePart(file) : file;
        QCOMPARE(readAll(target), corpus.bytes.value(file));
        // Every mode gives back the bits it stored: the archives keep each file's, and a copy or
        // ".bf" file at the destination carries its file's own.
        QCOMPARE(modeOf(target), corpus.modes.value(file));
        // A ".bf" file of an uncompressed version carries no time of the file inside it.
        if (!(compression == 0 && encrypted)) {
            QCOMPARE(QFileInfo(target).lastModified(), corpus.times.value(file));
        }
    }
    // Nothing of the restore is left behind in the working folder.
    QCOMPARE(stagingLeft(), QStringList());
}

// ---- The replace prompt -------------------------------------------------------------------------

void tst_RestoreRun::replaceAnswers_data()
{
    QTest::addColumn<QList<qint16>>("answers");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QString>("replaced"); // per file: R replaced by the restored copy, K kept
    QTest::addColumn<QStringList>("lines");
    using restore::answer::kCancel;
    using restore::answer::kNo;
    using restore::answer::kNoToAll;
    using restore::answer::kYes;
    using restore::answer::kYesToAll;
    // Source paths contain a staging folder whose name is not known beforehand, so the test turns
    // everything before " > " into "*" and cuts the "src" folder off the target. The number left
    // over is the file's name.
    QTest::newRow("yes, no, yes") << QList<qint16>{kYes, kNo, kYes} << 3 << QStringLiteral("RKR")
                                  << QStringList{QStringLiteral("Copying File: * > 1"),
                                                 QStringLiteral("Skipping File (User): 2"),
                                                 QStringLiteral("Copying File: * > 3")};
    // All three files are replaced, yet a single line is expected: an answer for all is logged for
    // the file it was given on, not for those it covers afterwards. The same holds for "no to all"
    // below.
    QTest::newRow("yes to all") << QList<qint16>{kYesToAll} << 1 << QStringLiteral("RRR")
                                << QStringList{QStringLiteral("Copying File: * > 1")};
    QTest::newRow("no to all") << QList<qint16>{kNoToAll} << 1 << QStringLiteral("KKK")
                               << QStringList{QStringLiteral("Skipping File (NoToAll): 1")};
    QTest::newRow("no, then yes to all") << QList<qint16>{kNo, kYesToAll} << 2 << QStringLiteral("KRR")
                                         << QStringList{QStringLiteral("Skipping File (User): 1"),
                                                        QStringLiteral("Copying File: * > 2")};
    // The first file was answered and replaced before the Cancel, and that stays so. The cancelled
    // file and the one after it keep their changed content.
    QTest::newRow("cancel") << QList<qint16>{kYes, kCancel} << 2 << QStringLiteral("RKK")
                            << QStringList{
                                   QStringLiteral("Copying File: * > 1"),
                                   QStringLiteral("========Replace File Cancel Button Pressed by User==========")};
}

void tst_RestoreRun::replaceAnswers()
{
    QFETCH(QList<qint16>, answers);
    QFETCH(int, prompts);
    QFETCH(QString, replaced);
    QFETCH(QStringList, lines);
    // Both modes run inside one row, each with a backup folder of its own. The sources are removed
    // at the end of a pass so that the next one starts from newly written files.
    for (const int compression : {1, 2}) {
        QStringList files;
        for (int n = 1; n <= 3; ++n) {
            files << path(QStringLiteral("src/%1").arg(n));
            writeFile(files.last(), QByteArrayLiteral("saved ") + QByteArray::number(n));
        }
        restore::RestoreJob job = backUp(QStringLiteral("Answers"),
                                         files,
                                         path(QStringLiteral("backup%1").arg(compression)),
                                         static_cast<qint16>(compression),
                                         false);
        writeChoice(job.choiceFile, files);
        for (const QString &file : files) {
            // Changing the files after the backup leaves something at each target to ask about,
            // and content that tells a kept file from a replaced one.
            writeFile(file, QByteArrayLiteral("changed"));
        }
        // The backup wrote to the log too. With the file gone, what is read later comes from the
        // restore alone.
        QFile::remove(path(QStringLiteral("status.log")));

        FakeWindow window;
        window.answers.assign(answers.cbegin(), answers.cend());
        const bool cancelled = answers.contains(restore::answer::kCancel);
        QCOMPARE(restore(job, window), cancelled ? RestoreRun::End::Cancelled : RestoreRun::End::Completed);
        QCOMPARE(window.prompts.size(), prompts);
        // The first question is about the first file of the choice in both modes.
        QCOMPARE(window.prompts.value(0), files.at(0));
        for (int n = 0; n < 3; ++n) {
            // Positions count from 0 but file names from 1: the letter at position 0 speaks for
            // file "1", whose saved content is "saved 1".
            const QByteArray expected = replaced.at(n) == QLatin1Char('R')
                                            ? QByteArray("saved " + QByteArray::number(n + 1))
                                            : QByteArray("changed");
            QCOMPARE(readAll(files.at(n)), expected);
        }
        QStringList actual;
        for (QString line : log()) {
            // Keeps the lines about copying, skipping and the Cancel button. The comparison
            // respects case, so "The restore was cancelled." does not slip in through the word
            // "Cancel".
            if (!line.startsWith(QLatin1String("Copying File: ")) && !line.startsWith(QLatin1String("Skipping"))
                && !line.contains(QLatin1String("Cancel"))) {
                continue;
            }
            const qsizetype arrow = line.indexOf(QLatin1String(" > "));
            if (arrow >= 0) {
                // The separator is three characters long, so the target starts at arrow + 3.
                line = QStringLiteral("Copying File: * > ") + line.mid(arrow + 3);
            }
            actual << line.replace(path(QStringLiteral("src/")), QString());
        }
        QCOMPARE(actual, lines);
        if (cancelled) {
            QVERIFY(window.status.startsWith(kCancelledText));
        } else {
            QCOMPARE(window.status, kDone);
        }
        // However the run ended, the window is told once.
        QCOMPARE(window.ends.size(), std::size_t(1));
        QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());
    }
}

// ---- Failures -----------------------------------------------------------------------------------

void tst_RestoreRun::failures_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("reason");
    // The damage column names a branch in failures(), which stages the trouble; the reason is text
    // that has to appear in the failure line. Where one archive holds everything, the damage hits
    // all files, which is why several kinds appear once per packing mode.
    const struct
    {
        const char *name;
        int compression;
        bool encrypted;
        const char *damage;
        const char *reason;
    } cases[] = {
        {"wrong password, per file",
         2,
         true,
         "password",
         "could not be decrypted: the password is wrong or the file is damaged"},
        {"wrong password, one archive",
         1,
         true,
         "password",
         "could not be decrypted: the password is wrong or the file is damaged"},
        {"wrong password, uncompressed",
         0,
         true,
         "password",
         "could not be decrypted: the password is wrong or the file is damaged"},
        {"damaged archive, per file", 2, false, "archive", "could not be unpacked"},
        {"damaged archive, one archive", 1, false, "archive", "could not be unpacked"},
        {"missing file, per file", 2, false, "missing", "file not found"},
        {"missing archive", 1, false, "missing", "file not found"},
        {"parent parts in the choice", 2, false, "traversal", "it holds a \".\" or \"..\" part"},
        {"new location in tmp", 1, false, "tmp root", "the new location lies in the program's working folder"},
        {"a file where a folder must go", 2, false, "blocked", "could not be put in place: "},
        {"unreadable choice file", 2, false, "no choice", "the list of files to restore could not be read"},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << c.compression << c.encrypted << QString::fromUtf8(c.damage)
                              << QString::fromUtf8(c.reason);
    }
}

void tst_RestoreRun::failures()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    QFETCH(QString, damage);
    QFETCH(QString, reason);
    const Corpus corpus = makeCorpus();
    const QString backup = path(QStringLiteral("backup"));
    restore::RestoreJob job =
        backUp(QStringLiteral("Fail"), corpus.files, backup, static_cast<qint16>(compression), encrypted);
    QStringList choice = corpus.files;
    const QString victim = corpus.files.at(1);
    QStringList backedUp = filesBelow(backup);
    QString victimSource;
    // Finds the stored file that holds the victim. With one archive there is nothing to choose;
    // otherwise the stored path contains the victim's relative path, with ".zip" or ".bf" possibly
    // behind it.
    for (const QString &file : backedUp) {
        if (compression == 1 || file.contains(restore::relativePart(victim))) {
            victimSource = file;
        }
    }
    QVERIFY(!victimSource.isEmpty());
    job.newRoot = path(QStringLiteral("new"));
    // The path that the failure line is expected to begin with. It is the victim unless a branch
    // below says that the trouble is reported against the stored file, the new location or the
    // choice file.
    QString listed = victim;
    if (damage == QLatin1String("password")) {
        job.bfPassword = QStringLiteral("wrong");
        // A single archive is decrypted as a whole, so the failure names the archive. In the other
        // modes each file is decrypted separately and the line names the file the user chose.
        listed = compression == 1 ? victimSource : victim;
    } else if (damage == QLatin1String("archive")) {
        // Forty bytes leave a file that exists but cannot be unpacked: a zip archive keeps its
        // directory at the end, and the end is gone.
        writeFile(victimSource, readAll(victimSource).left(40));
    } else if (damage == QLatin1String("missing")) {
        QVERIFY(QFile::remove(victimSource));
        listed = victimSource;
    } else if (damage == QLatin1String("traversal")) {
        // Resolved, this would be an ordinary path below "src". It is refused for the ".." in it,
        // not for where it leads. The real files stay in the choice beside it and still come back.
        listed = path(QStringLiteral("src/../src/a.txt"));
        choice << listed;
    } else if (damage == QLatin1String("tmp root")) {
        job.newRoot = modGeneral::TmpFolder() + QStringLiteral("/inside");
        listed = job.newRoot;
    } else if (damage == QLatin1String("blocked")) {
        // section(0, -2) drops the last part of the path, leaving the victim's folder: "a/b/c.txt"
        // would give "a/b". A file takes that place, so the folder cannot be made.
        writeFile(job.newRoot + QLatin1Char('/') + restore::relativePart(victim).section(QLatin1Char('/'), 0, -2),
                  QByteArrayLiteral("a file, not a folder"));
    }
    if (damage != QLatin1String("no choice")) {
        writeChoice(job.choiceFile, choice);
    } else {
        listed = job.choiceFile;
    }
    // The victim's target exists: a file that was not produced must never be offered.
    writeFile(job.newRoot + QLatin1Char('/') + restore::relativePart(victim), QByteArrayLiteral("present"));
    if (damage == QLatin1String("blocked")) {
        QFile::remove(job.newRoot + QLatin1Char('/') + restore::relativePart(victim));
    }

    // Logging is off, as it is by default: the failures still reach status.log.
    core::shared().LogEnabled = false;
    QFile::remove(path(QStringLiteral("status.log")));
    FakeWindow window;
    // One answer covers any question that comes up, so no run is left waiting.
    window.answers = {restore::answer::kYesToAll};
    QCOMPARE(restore(job, window), RestoreRun::End::Incomplete);
    QCOMPARE(window.ends, (Ends{restore::RestoreEnd::Incomplete}));
    // Equality, not containment: the heading and the failures are the whole log while logging is
    // off.
    QCOMPARE(log(), (QStringList{kHeading} + m_notRestored));
    QVERIFY2(window.prompts.isEmpty() || damage == QLatin1String("missing") || damage == QLatin1String("traversal")
                 || damage == QLatin1String("blocked"),
             qPrintable(window.prompts.join(QLatin1Char(','))));
    // With a ".." entry in the choice the victim itself is fine. It is produced, it finds a file
    // at its target, and asking about it is right.
    QVERIFY(!window.prompts.contains(job.newRoot + QLatin1Char('/') + restore::relativePart(victim))
            || damage == QLatin1String("traversal"));
    bool found = false;
    for (const QString &line : std::as_const(m_notRestored)) {
        // Matching up to the opening parenthesis keeps a longer path that merely begins the same
        // from counting as the expected line.
        found = found || (line.startsWith(listed + QStringLiteral(" (")) && line.contains(reason));
    }
    QVERIFY2(found, qPrintable(m_notRestored.join(QLatin1Char('\n'))));
    // The summary names every failure; it is never a plain "Done!".
    QVERIFY(window.status.startsWith(kDone + QStringLiteral("\r\nThe following files could not be restored:\r\n")));
    for (const QString &line : std::as_const(m_notRestored)) {
        QVERIFY(window.status.contains(line));
    }
    // The other files still come back (unless nothing could be).
    const bool othersBack =
        damage == QLatin1String("traversal") || damage == QLatin1String("blocked")
        || (compression != 1 && (damage == QLatin1String("archive") || damage == QLatin1String("missing")));
    if (othersBack) {
        // The first file is never the damaged one, since the victim is the second. A wrong
        // password, a broken single archive or a refused location leaves no file to look for here.
        const QString other = corpus.files.at(0);
        QCOMPARE(readAll(job.newRoot + QLatin1Char('/') + restore::relativePart(other)), corpus.bytes.value(other));
    }
}

void tst_RestoreRun::failedPlacementKeepsTheOriginal()
{
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Keep"), corpus, 2, false);
    writeChoice(job.choiceFile, corpus.files);
    const QString original = corpus.files.at(1);
    writeFile(original, QByteArrayLiteral("the user's newer text"));
    const QString folder = QFileInfo(original).absolutePath();
    // Locking the folder lets the restore produce its copy in staging and fails it at the last
    // step, the placement. That is the moment at which the user's own file could be lost.
    if (!lockFolder(folder, true)) {
        QSKIP("no way to make a folder unwritable here");
    }
    FakeWindow window;
    window.answers = {restore::answer::kYesToAll};
    const RestoreRun::End end = restore(job, window);
    // Unlocked before the first check: a failed check leaves the test at once, and the home folder
    // could not be removed with a locked folder in it.
    lockFolder(folder, false);
    QCOMPARE(end, RestoreRun::End::Incomplete);
    QCOMPARE(readAll(original), QByteArrayLiteral("the user's newer text"));
    // One line for the file and one for the kept folder. The other chosen files were placed, so
    // the lock reached just the one folder.
    QCOMPARE(m_notRestored.size(), 2);
    QVERIFY(m_notRestored.at(0).startsWith(original + QStringLiteral(" (could not be put in place: ")));
    QVERIFY(!m_kept.isEmpty());
    // The kept folder is named in the failure list.
    QCOMPARE(m_notRestored.at(1),
             m_kept + QStringLiteral(" (restored copies that could not be put in place are kept here)"));
    // Kept copies lie in "files" below the staging folder under their relative path, so the user
    // can tell which original each belongs to.
    QCOMPARE(readAll(m_kept + QStringLiteral("/files/") + restore::relativePart(original)),
             corpus.bytes.value(original));
    QVERIFY(window.status.contains(m_kept));
}

void tst_RestoreRun::otherFileSystem()
{
    // Files restored onto another file system are copied whole beside their target first.
    QTemporaryDir memory(QStringLiteral("/dev/shm/korvane-restore-XXXXXX"));
    // /dev/shm is usually a file system in memory, apart from the one with the home folder. A
    // rename cannot cross from one to the other, which is what forces the copy.
    if (!memory.isValid()) {
        QSKIP("no second file system at /dev/shm");
    }
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Other"), corpus, 1, true);
    writeChoice(job.choiceFile, corpus.files);
    job.newRoot = memory.path();
    const QString existing = job.newRoot + QLatin1Char('/') + restore::relativePart(corpus.files.at(0));
    writeFile(existing, QByteArrayLiteral("older"));
    FakeWindow window;
    // A single Yes is enough because just the first file's target exists; the others are placed
    // without a question.
    window.answers = {restore::answer::kYes};
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(m_notRestored, QStringList());
    for (const QString &file : corpus.files) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        QCOMPARE(readAll(target), corpus.bytes.value(file));
        QCOMPARE(QFileInfo(target).lastModified(), corpus.times.value(file));
    }
    // The count would be higher if a copy made beside a target had stayed there.
    QCOMPARE(filesBelow(job.newRoot).size(), corpus.files.size());
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::leftoversGoBeforeAFolderIsWritten_data()
{
    addModeRows({{"one archive", 1, false}, {"archive per file", 2, false}, {"no compression, encrypted", 0, true}});
}

void tst_RestoreRun::leftoversGoBeforeAFolderIsWritten()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Left"), corpus, compression, encrypted);
    writeChoice(job.choiceFile, corpus.files);
    job.newRoot = path(QStringLiteral("elsewhere"));
    // The leftovers must lie in a folder the restore will write to, so the folder is taken from
    // where the first chosen file is going to end up.
    const QString folder =
        QFileInfo(job.newRoot + QLatin1Char('/') + restore::relativePart(corpus.files.first())).absolutePath();
    const testsupport::PlantedLeftovers planted(folder, path(QStringLiteral("outside")));

    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(m_notRestored, QStringList());
    // An empty text means the check found nothing to report. It runs after the restore, while the
    // planted files' folders still exist.
    QCOMPARE(planted.check(), QString());
}

void tst_RestoreRun::namesLikeTemporaryFilesComeBack_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("incremental");
    QTest::addColumn<bool>("overFtp");
    // Twelve rows without a server: six modes, each with one full run or with an incremental run
    // as the second.
    for (const PackingMode &m : kPackingModes) {
        for (const bool incremental : {false, true}) {
            QTest::addRow("%s, %s", m.name, incremental ? "incremental" : "full")
                << m.compression << m.encrypted << incremental << false;
        }
    }
    // The same runs to a real FTP server, restored from it.
    QTest::newRow("FTP: no compression, full") << 0 << false << false << true;
    QTest::newRow("FTP: no compression, incremental") << 0 << false << true << true;
    QTest::newRow("FTP: no compression, encrypted, incremental") << 0 << true << true << true;
    QTest::newRow("FTP: archive per file, encrypted, incremental") << 2 << true << true << true;
    QTest::newRow("FTP: one archive, incremental") << 1 << false << true << true;
}

void tst_RestoreRun::namesLikeTemporaryFilesComeBack()
{
    // The user's files named like temporary files (".korvane-part" and the like) are backed up
    // by a run and the run after it, copied, packed, extracted and decrypted, and come back whole:
    // no step takes one for a leftover of its own, and none leaves anything. Over FTP the runs'
    // uploads meet the user's copies on the server, and the restore fetches them back.
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    QFETCH(bool, incremental);
    QFETCH(bool, overFtp);
    QStringList names = {QStringLiteral("a.txt"),
                         QStringLiteral("a.txt.korvane-part"),
                         QStringLiteral("b.txt"),
                         QStringLiteral("b.txt.2.korvane-part"),
                         QStringLiteral("korvane-1.korvane-part"),
                         QStringLiteral(".korvane-abc123.korvane-part"),
                         QStringLiteral("keep.korvane-Ab12Cd.korvane-part"),
                         QStringLiteral(".korvane-unzip-aB3dE9.korvane-part"),
                         QStringLiteral(".korvane-restore-Q1w2E3.korvane-part"),
                         QStringLiteral(".korvane-work-abcdefghij"),
                         QStringLiteral("lock")};
    // Names of the longest lengths, where the version keeps a file under its own name (a per-file
    // archive or a ".bf" file adds to it).
    if (compression == 1 || (compression == 0 && !encrypted)) {
        // 251 letters and ".txt" make 255, the longest name common Linux file systems take. Adding
        // ".zip" or ".bf" would go over that, which is why such modes leave these names out.
        names << QString(251, QLatin1Char('n')) + QStringLiteral(".txt") << QString(239, QLatin1Char('m'))
              << QStringLiteral("sub/") + QString(255, QLatin1Char('s'));
    }
    QStringList files;
    QHash<QString, QByteArray> bytes;
    int n = 0;
    for (const QString &name : names) {
        const QString file = path(QStringLiteral("src/odd/") + name);
        bytes.insert(file, sampleBytes(n, 100 + n));
        // The counter moves on here, after the bytes were made: the first file has 100 bytes and a
        // time one second after kOldTime, the next 101 bytes and two seconds.
        writeFile(file, bytes.value(file), kOldTime.addSecs(++n));
        files << file;
    }
    const QString a = files.first();
    std::optional<core::DestinationRecord> remote;
    std::unique_ptr<testsupport::FtpTestServer> server;
    if (overFtp) {
        server = std::make_unique<testsupport::FtpTestServer>(testsupport::FtpTestServer::Anonymous::None);
        // The server has to be running before its host and port are copied into the destination
        // record below.
        QVERIFY2(server->start(), qPrintable(server->error()));
        remote.emplace();
        remote->Type = 2;
        remote->FTPHost = server->host();
        remote->FTPPort = QString::number(server->port());
        remote->FTPUser = server->user();
        remote->FTPPass = server->password();
        remote->FTPFolder = QStringLiteral("/backup");
        remote->FTPPassive = 1;
    }
    // For FTP this is the server's own folder on disk, the same one the record calls "/backup".
    // The test can therefore inspect what was uploaded without going through FTP.
    const QString destination = overFtp ? server->file(QStringLiteral("backup")) : path(QStringLiteral("backup"));
    // The files were there long before the first run; only a.txt changes after it.
    const QDateTime firstRun = QDateTime::currentDateTime().addSecs(3600);
    // The runs take their time from this clock. The files are dated 2021, the first run an hour
    // from now, the change to a.txt 60 seconds later and the second run at 120 seconds, so a.txt
    // alone is newer than the first run.
    testsupport::MockClock clock(firstRun);
    restore::RestoreJob job = backUp(
        QStringLiteral("Odd"),
        files,
        destination,
        static_cast<qint16>(compression),
        encrypted,
        QStringLiteral("My Archive.zip"),
        [&] {
            // Called between the two runs. The expected bytes change along with the file, because
            // the restore has to bring back what the second run saw.
            bytes.insert(a, "changed since the first run");
            writeFile(a, bytes.value(a), firstRun.addSecs(60));
            clock.set(firstRun.addSecs(120));
        },
        incremental ? 1 : 0,
        remote);
    QVERIFY2(!job.choiceFile.isEmpty(), "a run recorded no version");
    QCOMPARE(job.source, overFtp ? restore::SourceKind::Ftp : restore::SourceKind::Folder);
    // Nothing of the runs' own stays at the destination.
    QDirIterator folders(destination, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    // Hidden folders have to be listed, as the names start with a dot. The user's own entry with
    // this prefix is a file, so the folder filter leaves it out.
    while (folders.hasNext()) {
        const QString folder = folders.next();
        QVERIFY2(!QFileInfo(folder).fileName().startsWith(QLatin1String(".korvane-work-")), qPrintable(folder));
    }
    // An incremental run's single archive holds what changed; copies and per-file archives of
    // both runs lie side by side.
    const QStringList chosen = incremental && compression == 1 ? QStringList{a} : files;
    writeChoice(job.choiceFile, chosen);
    job.newRoot = path(QStringLiteral("elsewhere"));
    if (overFtp) {
        // The server holds the user's files and nothing else: the step's temporary files are gone
        // and none of the user's copies was taken for one. The changed a.txt's upload left the
        // copy of "a.txt.korvane-part" beside it alone.
        const QString ending = QString(compression == 2 ? QStringLiteral(".zip") : QString())
                               + (encrypted ? QStringLiteral(".bf") : QString());
        // The exact list of stored files. A per-file archive that is encrypted ends in ".zip.bf".
        // The single-archive name is taken without ".bf", which fits because the one FTP row of
        // that mode is not encrypted.
        QStringList expected;
        if (compression == 1) {
            expected << destination + QLatin1Char('/') + job.archiveName;
        } else {
            for (const QString &file : std::as_const(files)) {
                expected << destination + QLatin1Char('/') + restore::relativePart(file) + ending;
            }
        }
        expected.sort();
        QCOMPARE(filesBelow(server->home()), expected);
        // In this mode alone a stored file equals its source byte for byte, so the server's copy
        // can be read and compared directly.
        if (compression == 0 && !encrypted) {
            QCOMPARE(readAll(destination + QLatin1Char('/') + restore::relativePart(files.at(1))),
                     bytes.value(files.at(1)));
        }
    }
    FakeWindow window;
    restore::FtpFetcher fetcher;
    QCOMPARE(restore(job, window, overFtp ? &fetcher : nullptr), RestoreRun::End::Completed);
    QCOMPARE(m_notRestored, QStringList());
    QStringList restored;
    for (const QString &file : chosen) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        QVERIFY2(readAll(target) == bytes.value(file), qPrintable(file));
        restored << target;
    }
    restored.sort();
    // Both lists are sorted and must match entirely, so a temporary file left beside a target
    // fails the test just as a missing file does.
    QCOMPARE(filesBelow(job.newRoot), restored);
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::stagingIsPrivate()
{
    // A backup run's archive of the same name waits in "tmp"; the version's own is gone.
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Private"), corpus, 1, false);
    writeChoice(job.choiceFile, corpus.files);
    const QString runArchive = modGeneral::TmpFolder() + QLatin1Char('/') + job.archiveName;
    // QFile::copy refuses to overwrite, and the backup may have left an archive of this name here.
    QFile::remove(runArchive);
    QVERIFY(QFile::copy(path(QStringLiteral("backup/")) + job.archiveName, runArchive));
    QVERIFY(QFile::remove(path(QStringLiteral("backup/")) + job.archiveName));
    // Without the originals, the check below that the first file does not exist can tell whether
    // the restore took its data from the wrong archive.
    QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());

    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Incomplete);
    QCOMPARE(m_notRestored.size(), 1);
    // A single line names the missing archive; the files inside it are not listed one by one.
    QVERIFY(m_notRestored.at(0).contains(QStringLiteral("(file not found)")));
    QVERIFY(!QFileInfo::exists(corpus.files.at(0)));
    // The run's archive is left alone, and the restore's own folder is gone.
    QVERIFY(QFileInfo::exists(runArchive));
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::archiveEntriesStayInStaging()
{
    // A version archive with an entry that climbs out: the rest is restored, the entry lands nowhere.
    const restore::RestoreJob job = fixtureArchiveJob(QStringLiteral("Trav"),
                                                      "data/traversal.zip",
                                                      {QStringLiteral("/good.txt"), QStringLiteral("/sub/inner.txt")});
    FakeWindow window;
    // The climbing entry was not chosen, so dropping it is no failure and the run still counts as
    // completed.
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(m_notRestored, QStringList());
    QCOMPARE(readAll(job.newRoot + QStringLiteral("/good.txt")), QByteArrayLiteral("good\n"));
    QCOMPARE(readAll(job.newRoot + QStringLiteral("/sub/inner.txt")), QByteArrayLiteral("inner\n"));
    // Searches the whole home folder, not just the new location, since an entry that climbs out
    // would land beside or above the place it was unpacked to.
    QCOMPARE(filesBelow(m_home->path()).filter(QStringLiteral("evil")), QStringList());
}

void tst_RestoreRun::stagingRemovalKeepsToItself()
{
    // A link that turns up in the staging folder is removed as a link: what it points at stays.
    QTemporaryDir outside;
    writeFile(outside.filePath(QStringLiteral("keep.txt")), QByteArrayLiteral("keep"));
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Links"), corpus, 2, false);
    writeChoice(job.choiceFile, corpus.files);
    job.newRoot = path(QStringLiteral("new"));
    FakeWindow window;
    bool planted = false;
    // The staging folder's name is unknown and the folder exists just during the run. A status
    // message is the first chance to look for it, and the flag makes sure the links are planted
    // once.
    window.onStatus = [&](const QString &) {
        const QStringList staging = stagingLeft();
        if (!planted && !staging.isEmpty()) {
            const QString folder = modGeneral::TmpFolder() + QLatin1Char('/') + staging.at(0);
            // One link leads to a folder and one to a file, because a removal that follows links
            // would empty the first and delete or change the second.
            planted =
                QFile::link(outside.path(), folder + QStringLiteral("/link"))
                && QFile::link(outside.filePath(QStringLiteral("keep.txt")), folder + QStringLiteral("/file-link"));
        }
    };
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    // If no status message had come while the folder was there, the remaining checks would hold
    // without having tested anything.
    QVERIFY(planted);
    QCOMPARE(stagingLeft(), QStringList());
    QCOMPARE(readAll(outside.filePath(QStringLiteral("keep.txt"))), QByteArrayLiteral("keep"));
}

// ---- Cancel -------------------------------------------------------------------------------------

void tst_RestoreRun::cancel_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("when");
    QTest::addColumn<int>("restored"); // files that reached their place
    // Eight rows. The last column counts files that are back when the run ends: a Cancel at the
    // second entry comes after the first was placed, so 1; at the first prompt or before the
    // start, 0.
    for (const int compression : {1, 2}) {
        const char *mode = compression == 1 ? "one archive" : "per file";
        QTest::addRow("%s: between entries", mode) << compression << QStringLiteral("second entry") << 1;
        QTest::addRow("%s: waiting for the prompt", mode) << compression << QStringLiteral("prompt") << 0;
        QTest::addRow("%s: with yes to all in force", mode) << compression << QStringLiteral("yes to all") << 1;
        QTest::addRow("%s: at the start", mode) << compression << QStringLiteral("start") << 0;
    }
}

void tst_RestoreRun::cancel()
{
    QFETCH(int, compression);
    QFETCH(QString, when);
    QFETCH(int, restored);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Cancel"), corpus, compression, false);
    writeChoice(job.choiceFile, corpus.files);
    for (const QString &file : corpus.files) {
        // Each target now holds something else, so each placement would ask, and content tells a
        // restored file from an untouched one.
        writeFile(file, QByteArrayLiteral("changed"));
    }
    FakeWindow window;
    // The status text shown when the second file's turn comes. Matching it exactly places the
    // Cancel after the first file and before the second is placed.
    const QString second = QStringLiteral("[Restoring Files]\r\n") + corpus.files.at(1);
    if (when == QLatin1String("second entry") || when == QLatin1String("yes to all")) {
        // With "yes to all" in force no further question comes up in which a Cancel could be
        // noticed, so the run has to look for it between files.
        window.answers = {when == QLatin1String("second entry") ? restore::answer::kYes : restore::answer::kYesToAll};
        window.onStatus = [&](const QString &text) {
            if (text == second) {
                window.userCancel = true;
            }
        };
    } else if (when == QLatin1String("prompt")) {
        // No answer is queued here. The prompt has to end because of the Cancel alone.
        window.onPrompt = [&] {
            window.userCancel = true;
        };
    } else {
        window.userCancel = true;
    }
    QCOMPARE(restore(job, window), RestoreRun::End::Cancelled);
    QVERIFY(!window.statuses.contains(kDone));
    QCOMPARE(window.ends, (Ends{restore::RestoreEnd::Cancelled}));
    QVERIFY(window.status.startsWith(kCancelledText));
    QVERIFY(!log().contains(kComplete));
    int back = 0;
    QStringList notBack;
    for (const QString &file : corpus.files) {
        const bool isBack = readAll(file) == corpus.bytes.value(file);
        back += isBack ? 1 : 0;
        if (!isBack) {
            notBack << file + QStringLiteral(" (the restore was cancelled)");
        }
    }
    QCOMPARE(back, restored);
    // Everything that did not come back is listed, unless the list was never read.
    QCOMPARE(m_notRestored, when == QLatin1String("start") ? QStringList() : notBack);
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::cancelWhileDecrypting_data()
{
    addModeRows({{"one archive", 1, true}, {"archive per file", 2, true}, {"no compression", 0, true}});
}

void tst_RestoreRun::cancelWhileDecrypting()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    // The test measures how much is read after the Cancel, so it means nothing where the system
    // does not count.
    if (bytesReadSoFar() < 0) {
        QSKIP("needs the system's count of the bytes this process read");
    }
    // More pieces than a decryption keeps in flight, so what is read after the cancel shows
    // whether the cancel reached the decryption. Random bytes keep an archive of them as large.
    constexpr qint64 kPiece = archive::kImageChunkBytes;
    const qint64 inFlight = archive::decryptWorkers() + archive::kDecryptPiecesAhead;
    const QString big = path(QStringLiteral("src/big.bin"));
    // 24 pieces more than can be under way at once. Were inFlight 8, the file would span 32
    // pieces, and most of it would still be unread when an early Cancel arrives.
    QByteArray bytes((inFlight + 24) * kPiece, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run. The generator fills 32-bit words, hence the
    // cast and the division by four.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    writeFile(big, bytes);
    restore::RestoreJob job = backUp(QStringLiteral("Big"),
                                     {big},
                                     path(QStringLiteral("backup")),
                                     static_cast<qint16>(compression),
                                     encrypted);
    writeChoice(job.choiceFile, {big});
    job.newRoot = path(QStringLiteral("new"));

    // The user presses Cancel at the third look at the window after the decryption began (its
    // line is the last in status.log); from then on the test itself reads nothing.
    FakeWindow window;
    const QString logFile = path(QStringLiteral("status.log"));
    int decryptingLooks = 0;
    qint64 readAtCancel = -1;
    QTimer watch;
    // An interval of 0 fires whenever the event loop has nothing else to do, so the watch gets its
    // turn while the restore waits for the decryption and lets events through.
    watch.setInterval(0);
    connect(&watch, &QTimer::timeout, this, [&] {
        // Reading the log counts as reading too. Returning here keeps the test's own reads out of
        // the measurement once the Cancel is given.
        if (readAtCancel >= 0) {
            return;
        }
        const QStringList lines = logTexts(logFile);
        if (lines.isEmpty() || lines.constLast() != QLatin1String("Decrypting File")) {
            return;
        }
        if (++decryptingLooks == 3) {
            // Taken before the Cancel is raised, so whatever the restore reads because it reacts
            // late falls into the measured part.
            readAtCancel = bytesReadSoFar();
            window.userCancel = true;
        }
    });
    watch.start();
    const RestoreRun::End end = restore(job, window);
    watch.stop();
    const qint64 readAfterCancel = bytesReadSoFar() - readAtCancel;

    QCOMPARE(end, RestoreRun::End::Cancelled);
    // Without a Cancel during the decryption the figure above would start from -1 and say nothing.
    QVERIFY2(readAtCancel >= 0, "the cancel came while the image was decrypted");
    // At most the pieces already handed out when the cancel came were read, not the image's rest.
    QVERIFY2(readAfterCancel <= (inFlight + 1) * kPiece,
             qPrintable(QStringLiteral("%1 bytes read after the cancel").arg(readAfterCancel)));
    QCOMPARE(m_notRestored, QStringList(big + QStringLiteral(" (the restore was cancelled)")));
    QVERIFY(!QFileInfo::exists(job.newRoot + QLatin1Char('/') + restore::relativePart(big)));
    QCOMPARE(stagingLeft(), QStringList());
    // The window's Cancel must not spill into the flag that backup runs watch.
    QVERIFY(!core::shared().CancelRequested);
}

void tst_RestoreRun::unpacksStraightToTargets()
{
    // Half of a version's files are chosen; a few of them are at their targets already.
    const Corpus corpus = makeManyFiles(120, 3000);
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Straight"), corpus, 1, false);
    job.newRoot = path(QStringLiteral("new"));
    const auto target = [&job](const QString &file) -> QString {
        return job.newRoot + QLatin1Char('/') + restore::relativePart(file);
    };
    QStringList chosen;
    QStringList present;
    // Every second file is chosen, 60 of 120, so the archive also holds entries that must not be
    // unpacked anywhere.
    for (int n = 0; n < corpus.files.size(); n += 2) {
        chosen << corpus.files.at(n);
        // The first file to be asked about comes after a few new ones.
        if (n % 6 == 0 && n > 0) {
            present << target(corpus.files.at(n));
            writeFile(present.last(), QByteArrayLiteral("older"));
        }
    }
    writeChoice(job.choiceFile, chosen);

    FakeWindow window;
    // One Yes for each existing target. "Yes to all" would end the questions after the first, and
    // the order of the prompts could not be checked.
    window.answers.assign(static_cast<std::size_t>(present.size()), restore::answer::kYes);
    // At the first question the new files listed before it are in place already (they went
    // straight to their targets while the archive was unpacked) and those listed after it are
    // not: they wait for the answers before them, so a Cancel there would leave them out.
    QStringList wrongAtFirstPrompt;
    window.onPrompt = [&] {
        if (window.prompts.size() > 1) {
            return;
        }
        // Turns false at the first existing target, file 6. Until then a new file has to be
        // complete; after it, files such as 8 and 10 must not be there yet.
        bool before = true;
        for (const QString &file : chosen) {
            if (present.contains(target(file))) {
                before = false;
            } else if ((readAll(target(file)) == corpus.bytes.value(file)) != before) {
                wrongAtFirstPrompt << file;
            }
        }
    };
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(wrongAtFirstPrompt, QStringList());
    QCOMPARE(window.prompts, present);
    QCOMPARE(m_notRestored, QStringList());
    for (const QString &file : corpus.files) {
        // Reading a file that does not exist gives an empty result, which is what the files left
        // out of the choice are compared with.
        QCOMPARE(readAll(target(file)), chosen.contains(file) ? corpus.bytes.value(file) : QByteArray());
    }
    QCOMPARE(filesBelow(job.newRoot).size(), chosen.size());
    // Both places get the same number, "60 of 60 files": progress counts the chosen entries, not
    // the 120 in the archive.
    QVERIFY(
        window.statuses.contains(QStringLiteral("Status: Unzipping Files...\r\n%1 of %1 files").arg(chosen.size())));
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::cancelWhileUnpacking()
{
    // About 19 MB in 300 entries, enough to still be unpacking when the twentieth read comes.
    const Corpus corpus = makeManyFiles(300, 64 * 1024);
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Unpack"), corpus, 1, false);
    job.newRoot = path(QStringLiteral("new"));
    writeChoice(job.choiceFile, corpus.files);

    // The Cancel comes while the workers read the archive: the one that makes the twentieth read
    // presses it and waits until the restore has seen it.
    FakeWindow window;
    // Guards the flag and the counter below, which the test's thread and the workers share.
    std::mutex mutex;
    std::condition_variable changed;
    bool seen = false;
    int reads = 0;
    // Wakes the workers held in the hook once the restore has noticed the Cancel.
    window.onCancelSeen = [&] {
        const std::lock_guard lock(mutex);
        seen = true;
        changed.notify_all();
    };
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &, std::int64_t) {
        // The main thread must not wait here. It is the one that has to notice the Cancel, and
        // holding it would leave the workers waiting for a signal that cannot come.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            return;
        }
        std::unique_lock lock(mutex);
        if (++reads == 20) {
            window.cancelFromAnyThread = true;
        }
        // Workers that read after the twentieth read wait as well, so the unpacking cannot run to
        // its end before the Cancel is seen.
        if (window.cancelFromAnyThread) {
            // The limit of ten seconds turns a restore that misses the Cancel into a failed test
            // instead of a hang. The condition is tested first, so a worker arriving after the
            // signal does not wait.
            changed.wait_for(lock, std::chrono::seconds(10), [&seen] {
                return seen;
            });
        }
    });
    QCOMPARE(restore(job, window), RestoreRun::End::Cancelled);
    // The hook uses local variables of this test and has to go before they do. cleanup() repeats
    // this for the case that a check above fails.
    platform::ReadOnlyFile::setReadHookForTesting({});
    QCOMPARE(window.ends, (Ends{restore::RestoreEnd::Cancelled}));
    QVERIFY(!window.statuses.contains(QStringLiteral("Status: Finished Extracting ") + job.archiveName));

    // What came back is whole and named in the log; the rest is listed; nothing half-made stays.
    QStringList notBack;
    const QStringList lines = log();
    int back = 0;
    for (const QString &file : corpus.files) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        // How many files came back depends on the workers' timing, so the test does not expect a
        // number. It demands that a file at its target is whole and logged, and that any other is
        // listed.
        if (QFileInfo::exists(target)) {
            QCOMPARE(readAll(target), corpus.bytes.value(file));
            QVERIFY(!lines.filter(QStringLiteral(" > ") + target).isEmpty());
            ++back;
        } else {
            notBack << file + QStringLiteral(" (the restore was cancelled)");
        }
    }
    // Fewer than 150 of 300: if the Cancel had taken effect only after the unpacking, nearly all
    // would be there.
    QVERIFY2(back < corpus.files.size() / 2, qPrintable(QString::number(back)));
    QCOMPARE(m_notRestored, notBack);
    // More files than were counted would mean that a partly written or temporary one was left.
    QCOMPARE(filesBelow(job.newRoot).size(), back);
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::noLimitOnEntries()
{
    // More entries than 101 slots of 500 lines would hold; the last one is the only real file.
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Many"), corpus, 1, false);
    QStringList choice;
    for (int n = 0; n < 50600; ++n) {
        choice << QStringLiteral("/nowhere/%1").arg(n);
        // True for 0, 1000 and so on up to 50000, which adds 51 pairs of an empty line and a blank
        // one. They are no entries and must not appear among the failures.
        if (n % 1000 == 0) {
            choice << QString() << QStringLiteral(" ");
        }
    }
    choice << corpus.files.at(0);
    writeChoice(job.choiceFile, choice);
    job.newRoot = path(QStringLiteral("new"));
    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Incomplete);
    // Exactly the invented paths: neither the blank lines nor the one real file are counted.
    QCOMPARE(m_notRestored.size(), 50600);
    QCOMPARE(readAll(job.newRoot + QLatin1Char('/') + restore::relativePart(corpus.files.at(0))),
             corpus.bytes.value(corpus.files.at(0)));
}

// ---- FTP ---------------------------------------------------------------------------------------

void tst_RestoreRun::ftp_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("trouble");
    // Ten rows: five kinds of trouble for each of the two packing modes.
    for (const int compression : {1, 2}) {
        const char *mode = compression == 1 ? "one archive" : "per file";
        QTest::addRow("%s: clean", mode) << compression << QStringLiteral("none");
        QTest::addRow("%s: recovers within its retries", mode) << compression << QStringLiteral("flaky");
        QTest::addRow("%s: fails for good", mode) << compression << QStringLiteral("broken");
        QTest::addRow("%s: partial files prove nothing", mode) << compression << QStringLiteral("partial");
        QTest::addRow("%s: server unreachable", mode) << compression << QStringLiteral("unreachable");
    }
}

void tst_RestoreRun::ftp()
{
    QFETCH(int, compression);
    QFETCH(QString, trouble);
    const Corpus corpus = makeCorpus();
    const QString served = path(QStringLiteral("server"));
    restore::RestoreJob job =
        backUp(QStringLiteral("Remote"), corpus.files, served, static_cast<qint16>(compression), true);
    writeChoice(job.choiceFile, corpus.files);
    // The backup was made to a plain folder; from here the job claims that folder is on a server,
    // and FakeFetcher stands in for the connection. No network is used.
    job.source = restore::SourceKind::Ftp;
    // In order: host, port, user, password, folder and passive mode. The password mixes a letter
    // outside ASCII with signs and a blank, so a change on its way to the login would show.
    job.ftp = {QStringLiteral("127.0.0.1"), 2121, QStringLiteral("ann"), QStringLiteral("ÿ$-_ +="), served, false};
    job.newRoot = path(QStringLiteral("new"));

    FakeFetcher fetcher;
    const QStringList remote = filesBelow(served);
    const QString first = remote.at(0);
    // value() gives an empty text where there is no second file, as with a single archive; at()
    // would not allow that.
    const QString second = remote.value(1);
    if (trouble == QLatin1String("flaky")) {
        // Each file has a budget of its own: two files using most of theirs both come through.
        fetcher.failures.insert(first, 9);
        if (!second.isEmpty()) {
            fetcher.failures.insert(second, 9);
        }
    } else if (trouble == QLatin1String("broken") || trouble == QLatin1String("partial")) {
        // -1 makes each download of this file fail, however often it is repeated.
        fetcher.failures.insert(first, -1);
        fetcher.leavePartial = trouble == QLatin1String("partial");
    } else if (trouble == QLatin1String("unreachable")) {
        fetcher.reachable = false;
    }

    FakeWindow window;
    const bool clean = trouble == QLatin1String("none") || trouble == QLatin1String("flaky");
    QCOMPARE(restore(job, window, &fetcher), clean ? RestoreRun::End::Completed : RestoreRun::End::Incomplete);
    QVERIFY(window.status.startsWith(kDone));
    for (const restore::FtpLogin &login : std::as_const(fetcher.logins)) {
        QCOMPARE(login.password, job.ftp.password);
        QCOMPARE(login.folder, served);
        QCOMPARE(login.passive, false);
        QCOMPARE(login.port, 2121);
    }
    const QStringList lines = log();
    // The log holds the lines of the whole run, including the failed attempts, and none may show
    // the password.
    QVERIFY(!lines.join(QLatin1Char('\n')).contains(job.ftp.password));

    if (trouble == QLatin1String("unreachable")) {
        QCOMPARE(fetcher.connects, RestoreRun::kConnectAttempts);
        QCOMPARE(fetcher.downloads, QStringList());
        // With one archive a single line stands for everything; otherwise each chosen file is
        // listed.
        QCOMPARE(m_notRestored.size(), compression == 1 ? 1 : corpus.files.size());
        QVERIFY(m_notRestored.at(0).endsWith(QStringLiteral("(the FTP server could not be reached)")));
        // No download took place, so the counts and contents checked below do not apply.
        return;
    }
    const bool failing = trouble == QLatin1String("broken") || trouble == QLatin1String("partial");
    if (failing) {
        // The first try and the retries together make the ten that the messages speak of.
        QCOMPARE(fetcher.downloads.count(first), 1 + RestoreRun::kDownloadRetries);
        QCOMPARE(m_notRestored.value(0), first + QStringLiteral(" (download failed (tried 10 times))"));
        // The two modes use texts that differ in the last word's capital letter, and the log is
        // compared exactly.
        QVERIFY(lines.contains(
            compression == 1 ? QStringLiteral("Download Failed (tried 10 times) - Check Login and FTP Server Status")
                             : QStringLiteral("Download Failed (tried 10 times) - Check Login and FTP Server status")));
    } else {
        QCOMPARE(m_notRestored, QStringList());
    }
    // One session for the whole run, a new one only after each failed download.
    const int failedDownloads =
        static_cast<int>(fetcher.downloads.size()) - (static_cast<int>(remote.size()) - (failing ? 1 : 0));
    // A flaky single archive needs ten downloads, nine of them failed, so there are ten connects.
    // When it is broken all ten fail, and there are still ten connects: the failure after which
    // the restore gives up opens no new session.
    QCOMPARE(fetcher.connects, 1 + failedDownloads - (failing ? 1 : 0));
    for (const QString &file : corpus.files) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        // Losing the single archive loses all files. With an archive per file just the one whose
        // relative path occurs in the failing name is gone.
        const bool lost = failing && (compression == 1 || first.contains(restore::relativePart(file)));
        QCOMPARE(readAll(target), lost ? QByteArray() : corpus.bytes.value(file));
        if (!lost) {
            QCOMPARE(QFileInfo(target).lastModified(), corpus.times.value(file));
        }
    }
}

void tst_RestoreRun::ftpCancelDuringConnect()
{
    // A cancel while connecting is the user's: no further attempt clears it.
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUp(QStringLiteral("Remote"), corpus.files, path(QStringLiteral("server")), 2, false);
    writeChoice(job.choiceFile, corpus.files);
    job.source = restore::SourceKind::Ftp;
    FakeWindow window;
    FakeFetcher fetcher;
    // An unreachable server alone would lead to kConnectAttempts tries. The Cancel raised during
    // the first has to end the run there, hence the count of one.
    fetcher.reachable = false;
    fetcher.onConnect = [&window] {
        window.userCancel = true;
    };
    QCOMPARE(restore(job, window, &fetcher), RestoreRun::End::Cancelled);
    QCOMPARE(fetcher.connects, 1);
    // The restore's cancel stays its own: a backup run is not told to stop.
    QVERIFY(!core::shared().CancelRequested);
}

// ---- Permissions, duplicates, links -------------------------------------------------------------

void tst_RestoreRun::timeAtTheEpochIsKept_data()
{
    addModeRows({{"no compression", 0, false}, {"no compression, encrypted", 0, true}});
}

void tst_RestoreRun::timeAtTheEpochIsKept()
{
    // A version file dated 1970-01-01 00:00:00 UTC gives that time to the restored file, not the
    // time of the restore.
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Epoch"), corpus, compression, encrypted);
    writeChoice(job.choiceFile, corpus.files);
    job.newRoot = path(QStringLiteral("elsewhere"));
    // The seconds since the epoch are 0 here, a real time that must not be taken for a missing
    // one.
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    for (const QString &file : corpus.files) {
        // The stored copy lies under the original's relative path, with ".bf" added when
        // encrypted. Its own date is what the restored file is going to get.
        QFile stored(job.backupFolder + QLatin1Char('/') + restore::relativePart(file)
                     + (encrypted ? QStringLiteral(".bf") : QString()));
        QVERIFY2(stored.open(QIODevice::ReadWrite), qPrintable(stored.fileName()));
        QVERIFY(stored.setFileTime(epoch, QFileDevice::FileModificationTime));
    }
    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    for (const QString &file : corpus.files) {
        const QString target = job.newRoot + QLatin1Char('/') + restore::relativePart(file);
        QCOMPARE(readAll(target), corpus.bytes.value(file));
        // The file clock need not count from 1970. to_sys converts to the system clock, which
        // does, so the expected number of seconds is 0.
        const auto modified = std::chrono::file_clock::to_sys(std::filesystem::last_write_time(target.toStdString()));
        QCOMPARE(std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count(), 0);
    }
}

void tst_RestoreRun::permissionsWithoutStoredModes()
{
    // An archive that stores no permission bits (made on a system without them): owner-only.
    const restore::RestoreJob job =
        fixtureArchiveJob(QStringLiteral("NoModes"), "data/nomodes.zip", {QStringLiteral("/private.txt")});
    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(readAll(job.newRoot + QStringLiteral("/private.txt")), QByteArrayLiteral("private\n"));
    // Readable and writable for the owner and nothing for anyone else, instead of whatever the
    // process would give a new file by default.
    QCOMPARE(modeOf(job.newRoot + QStringLiteral("/private.txt")), kOwnerOnly);
}

void tst_RestoreRun::pathListedTwice_data()
{
    addModeRows({{"one archive", 1, false},
                 {"one archive, encrypted", 1, true},
                 {"archive per file", 2, false},
                 {"no compression", 0, false}});
}

void tst_RestoreRun::pathListedTwice()
{
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Twice"), corpus, compression, encrypted);
    const QString twice = corpus.files.at(0);
    // The first file now stands in the choice twice in a row, once added here and once from the
    // corpus.
    writeChoice(job.choiceFile, QStringList{twice} + corpus.files);
    // With the originals gone, a prompt could come from nothing but the copy this restore placed
    // itself.
    QVERIFY(QDir(path(QStringLiteral("src"))).removeRecursively());
    FakeWindow window;
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    // Restored once: no failure, and no prompt for the copy just put there.
    QCOMPARE(m_notRestored, QStringList());
    QCOMPARE(window.prompts, QStringList());
    QCOMPARE(window.status, kDone);
    for (const QString &file : corpus.files) {
        QCOMPARE(readAll(file), corpus.bytes.value(file));
    }
}

void tst_RestoreRun::brokenLinkAtTarget_data()
{
    QTest::addColumn<qint16>("answer");
    QTest::newRow("kept") << restore::answer::kNo;
    QTest::newRow("replaced") << restore::answer::kYes;
}

void tst_RestoreRun::brokenLinkAtTarget()
{
    // A link at the target counts as a file there even when it names nothing: the user is asked,
    // and a Yes replaces the link itself.
    QFETCH(qint16, answer);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Link"), corpus, 2, false);
    writeChoice(job.choiceFile, {corpus.files.at(0)});
    const QString target = corpus.files.at(0);
    // Neither the file nor its folder exists, so a test for existence that follows the link would
    // report the target as free.
    const QString pointee = path(QStringLiteral("nowhere/pointee"));
    // The link takes the file's own path, and QFile::link does not overwrite, so the file has to
    // go first.
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::link(pointee, target));
    FakeWindow window;
    window.answers = {answer};
    // A No is the user's decision and not a failure, so the run completes with either answer.
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    QCOMPARE(window.prompts, QStringList{target});
    QVERIFY(!QFileInfo::exists(pointee));
    if (answer == restore::answer::kNo) {
        // After a No the link is still there and still names the same path.
        QCOMPARE(QFileInfo(target).symLinkTarget(), pointee);
    } else {
        QVERIFY(!QFileInfo(target).isSymLink());
        QCOMPARE(readAll(target), corpus.bytes.value(target));
    }
}

// ---- Ends -----------------------------------------------------------------------------------------

void tst_RestoreRun::cancelAtThePrompt_data()
{
    addModeRows({{"one archive", 1, false}, {"archive per file, encrypted", 2, true}, {"no compression", 0, false}});
}

void tst_RestoreRun::cancelAtThePrompt()
{
    // The first file needs no prompt, the second does and is cancelled there, the third would
    // need none: the window says the restore was cancelled and lists the second and the third,
    // and the third stays missing in every mode (from one archive too, although it is new).
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("CancelAt"), corpus, compression, encrypted);
    const QStringList chosen = corpus.files.mid(0, 3);
    writeChoice(job.choiceFile, chosen);
    // Sets up the three cases in order: absent, so placed without a question; changed, so asked
    // about; absent, but behind the cancelled question.
    QVERIFY(QFile::remove(chosen.at(0)));
    writeFile(chosen.at(1), QByteArrayLiteral("changed"));
    QVERIFY(QFile::remove(chosen.at(2)));
    // With logging off, the cancel text and the list have to reach status.log all the same.
    core::shared().LogEnabled = false;
    QFile::remove(path(QStringLiteral("status.log")));
    FakeWindow window;
    window.answers = {restore::answer::kCancel};
    QCOMPARE(restore(job, window), RestoreRun::End::Cancelled);
    QCOMPARE(window.prompts, QStringList{chosen.at(1)});
    QCOMPARE(readAll(chosen.at(0)), corpus.bytes.value(chosen.at(0)));
    QCOMPARE(readAll(chosen.at(1)), QByteArrayLiteral("changed"));
    QVERIFY(!QFileInfo::exists(chosen.at(2)));
    const QStringList listed{chosen.at(1) + QStringLiteral(" (the restore was cancelled)"),
                             chosen.at(2) + QStringLiteral(" (the restore was cancelled)")};
    QCOMPARE(m_notRestored, listed);
    // The window's text is the cancel line, the heading and one line per file, parted by carriage
    // return and line feed. The log has the same lines as separate entries.
    QCOMPARE(window.status,
             kCancelledText + QStringLiteral("\r\n") + kHeading + QStringLiteral("\r\n")
                 + listed.join(QStringLiteral("\r\n")));
    QVERIFY(!window.statuses.contains(kDone));
    QCOMPARE(window.ends, (Ends{restore::RestoreEnd::Cancelled}));
    QCOMPARE(log(), (QStringList{kCancelledText, kHeading} + listed));
    QCOMPARE(stagingLeft(), QStringList());
}

void tst_RestoreRun::runsCancelIsNotTheRestores_data()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("when");
    // Six rows: three packing modes, each with the flag raised at the prompt or before the restore
    // begins. The backups are encrypted in all of them, so decryption also runs with the flag up.
    for (const int compression : {0, 1, 2}) {
        QTest::addRow("%d: while the prompt waits", compression) << compression << QStringLiteral("prompt");
        QTest::addRow("%d: from the start", compression) << compression << QStringLiteral("start");
    }
}

void tst_RestoreRun::runsCancelIsNotTheRestores()
{
    // A backup run's cancel (a run window closing itself sets it) is not the restore's: the
    // restore goes on, waits for its prompt's answer and completes.
    QFETCH(int, compression);
    QFETCH(QString, when);
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Shared"), corpus, compression, true);
    writeChoice(job.choiceFile, corpus.files);
    for (const QString &file : corpus.files) {
        writeFile(file, QByteArrayLiteral("changed"));
    }
    FakeWindow window;
    window.answers = {restore::answer::kYesToAll};
    if (when == QLatin1String("prompt")) {
        // The flag goes up while the question is open. A prompt that took it for its own Cancel
        // would end before the queued answer is used.
        window.onPrompt = [] {
            core::shared().CancelRequested = true;
        };
    } else {
        core::shared().CancelRequested = true;
    }
    const RestoreRun::End end = restore(job, window);
    // Reset before the checks, because a failed check leaves the test at once and the flag would
    // stay up for the tests that follow.
    core::shared().CancelRequested = false;
    QCOMPARE(end, RestoreRun::End::Completed);
    QCOMPARE(window.prompts.size(), 1);
    QCOMPARE(window.status, kDone);
    for (const QString &file : corpus.files) {
        QCOMPARE(readAll(file), corpus.bytes.value(file));
    }
}

void tst_RestoreRun::oldStagingFoldersGo()
{
    // Staging folders kept after failures go once they are older than a week; younger ones and
    // other folders stay.
    const QString tmp = modGeneral::TmpFolder();
    const QDateTime now = QDateTime::currentDateTime();
    // One day to either side of the limit, and a third folder that is old enough but has another
    // name. It shows that both age and name decide.
    const struct
    {
        const char *name;
        int days;
        bool stays;
    } folders[] = {
        {"restore-old111", RestoreRun::kKeptStagingDays + 1, false},
        {"restore-new111", RestoreRun::kKeptStagingDays - 1, true},
        {"other-old111", RestoreRun::kKeptStagingDays + 1, true},
    };
    for (const auto &f : folders) {
        const QString folder = tmp + QLatin1Char('/') + QString::fromUtf8(f.name);
        writeFile(folder + QStringLiteral("/files/kept.txt"), QByteArrayLiteral("kept"));
        // Set after the file was written, because creating entries inside a folder renews the
        // folder's own time.
        setTime(folder, now.addDays(-f.days));
    }
    const Corpus corpus = makeCorpus();
    restore::RestoreJob job = backUpCorpus(QStringLiteral("Old"), corpus, 1, false);
    writeChoice(job.choiceFile, corpus.files);
    job.newRoot = path(QStringLiteral("new"));
    FakeWindow window;
    // No separate call clears the old folders; an ordinary restore does it along the way.
    QCOMPARE(restore(job, window), RestoreRun::End::Completed);
    for (const auto &f : folders) {
        QVERIFY2(QFileInfo::exists(tmp + QLatin1Char('/') + QString::fromUtf8(f.name)) == f.stays, f.name);
    }
}

// Creates a QCoreApplication without a GUI, which the timer and the main-thread test in the read
// hook rely on. The moc output is included below because the class with Q_OBJECT is defined in
// this source file.
QTEST_GUILESS_MAIN(tst_RestoreRun)
#include "tst_restorerun.moc"
