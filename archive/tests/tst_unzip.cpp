/*
 * Tests extraction through its two ways in: cUnzip, which unpacks an archive or a selection into a
 * folder and reports by signals, and ziplib::ExtractEntries, which puts chosen entries at targets
 * of their own and returns a state for each. A typical test builds or damages an archive, extracts
 * it below a fresh temporary folder and compares names, bytes, times and messages. Hooks in
 * ReadOnlyFile and HeldFolder let a test step in while an extraction runs. Those hooks and the
 * error object outlive a test, so init() and cleanup() reset them.
 */
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "archive/mUnzip.h"
#include "archive/ziplib/ParallelInflate.h"
#include "archive/ziplib/ZipTime.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/testsupport/Leftovers.h"
#include "core/testsupport/RawZip.h"
#include "core/testsupport/TestHome.h"
#include "platform/HeldFolder.h"
#include "platform/ReadOnlyFile.h"

namespace
{

// The recipe for one entry of makeArchive(). A name ending in a slash makes a folder entry and its
// data is not used. For a symlink the data is the path it points to, and the mode is not looked
// at.
struct Entry
{
    QString name;
    QByteArray data;
    bool symlink = false;
    bool stored = false;
    quint32 mode = 0;        ///< Unix permission bits to store; 0 stores none
    QDateTime modified = {}; ///< stored as an extended timestamp when valid
    bool bzip2 = false;      ///< compressed so that only libzip reads it
};

/// Writes an archive holding exactly the given entries, names taken as they are.
void makeArchive(const QString &path, const QList<Entry> &entries)
{
    // A failed check in here leaves only this function: the test is marked as failed, but its
    // caller goes on with whatever archive there is.
    int error = 0;
    // ZIP_TRUNCATE drops the contents of a file already at the path, so the archive holds nothing
    // but the given entries.
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za != nullptr);
    for (const Entry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // The 0 leaves the buffer with the caller: libzip does not copy the bytes and reads
            // them in zip_close(). The entries must therefore stay alive and unchanged until the
            // end of this function.
            zip_source_t *source =
                zip_source_buffer(za, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
            QVERIFY(source != nullptr);
            index = zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8);
        }
        QVERIFY2(index >= 0, name.constData());
        const auto at = static_cast<zip_uint64_t>(index);
        if (e.symlink) {
            // The upper 16 bits of the attributes hold the Unix mode. 0120777 is the type of a
            // symbolic link with all permission bits, and 0100000 below is the type of a regular
            // file.
            zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
        } else if (e.mode != 0) {
            zip_file_set_external_attributes(za, at, 0, ZIP_OPSYS_UNIX, (0100000u | e.mode) << 16);
        }
        if (e.stored) {
            QCOMPARE(zip_set_file_compression(za, at, ZIP_CM_STORE, 0), 0);
        }
        if (e.bzip2) {
            QCOMPARE(zip_set_file_compression(za, at, ZIP_CM_BZIP2, 0), 0);
        }
        if (e.modified.isValid()) {
            // The field goes into the directory and the local header alike, so a reader of either
            // one finds the time.
            const QByteArray field = ziplib::extendedTimestamp(e.modified);
            QCOMPARE(zip_file_extra_field_set(za,
                                              at,
                                              ziplib::kExtendedTimestampId,
                                              ZIP_EXTRA_FIELD_NEW,
                                              reinterpret_cast<const zip_uint8_t *>(field.constData()),
                                              static_cast<zip_uint16_t>(field.size()),
                                              ZIP_FL_CENTRAL | ZIP_FL_LOCAL),
                     0);
        }
    }
    // libzip compresses and writes the archive here, so an entry that cannot be written shows up
    // in this result and not in the calls above.
    QCOMPARE(zip_close(za), 0);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The folders on the way are made first, since opening a file for writing does not create
    // them.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a file that cannot be opened apart from an empty one; tests also compare
    // with it to show that nothing was extracted.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// Every file below the folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    // Hidden files are included so that forgotten temporary files show up. Links to folders are
    // not entered, and folders themselves are not listed, so an empty one goes unnoticed. A folder
    // that does not exist gives an empty list.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    // The iterator promises no order. Lists that tests compare with this one must be sorted the
    // same way.
    files.sort();
    return files;
}

/// Bytes that deflate well (words) or not at all (random), the same for the same seed.
QByteArray sampleData(int seed, qsizetype size, bool random)
{
    QRandomGenerator rng(static_cast<quint32>(seed) + 1);
    QByteArray data(size, Qt::Uninitialized);
    if (random) {
        for (char &c : data) {
            c = static_cast<char>(rng.bounded(256));
        }
        return data;
    }
    static const char *const words[] = {"backup ", "restore ", "archive ", "folder ", "version ", "the ", "of\n"};
    qsizetype at = 0;
    while (at < size) {
        // The 7 is the number of words above and has to change along with the list.
        const char *word = words[rng.bounded(7)];
        // The last word is cut where the size is reached, so the result is exactly as long as
        // asked.
        for (const char *c = word; *c != '\0' && at < size; ++c) {
            data[at++] = *c;
        }
    }
    return data;
}

/// Many entries in nested folders: empty ones, small ones, and a few larger than the pieces the
/// workers read, stored and deflated, each with its own time and permission bits.
QList<Entry> manyEntries()
{
    // The counters below run with different periods to mix the properties. Entry 7, for example,
    // is "d7/s3/file 7.dat" with sizes[1] = 1 random byte, not stored, mode 0640. Odd numbers are
    // random, so the sizes 1, 4096 and 70000 hold random bytes and the other three hold words.
    const qsizetype sizes[] = {0, 1, 137, 4096, 20000, 70000};
    const quint32 modes[] = {0600, 0644, 0755, 0640};
    QList<Entry> entries;
    for (int i = 0; i < 300; ++i) {
        Entry e;
        e.name = QStringLiteral("d%1/s%2/file %3.dat").arg(i % 9).arg(i % 4).arg(i);
        e.data = sampleData(i, sizes[i % 6], i % 2 == 1);
        // Five shares no factor with the six sizes, so each size occurs both stored and not stored
        // within 30 entries.
        e.stored = i % 5 == 0;
        e.mode = modes[i % 4];
        // An odd step gives odd seconds for odd entries. DOS dates count in steps of two seconds,
        // so those times come back exactly only through the extended timestamp.
        e.modified = QDateTime::fromSecsSinceEpoch(1'600'000'000 + i * 3671);
        entries.append(e);
    }
    const struct
    {
        qsizetype size;
        bool random;
        bool stored;
    } large[] = {{1536 * 1024, false, false}, {2200 * 1024, true, true}, {3 * 1024 * 1024 + 7, true, false}};
    int n = 1000;
    for (const auto &l : large) {
        Entry e;
        e.name = QStringLiteral("large/%1.bin").arg(n);
        // The counter moves on here, so the name and the seed use the old number and the time
        // below the new one: 1000.bin is made from seed 1000 and dated 1'500'001'001.
        e.data = sampleData(n++, l.size, l.random);
        e.stored = l.stored;
        e.mode = 0644;
        e.modified = QDateTime::fromSecsSinceEpoch(1'500'000'000 + n);
        entries.append(e);
    }
    return entries;
}

// Qt also reports what the current user may do, as separate flags. Masking with these nine leaves
// the bits that permissionsOf() can give.
constexpr QFile::Permissions kModeBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                         | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                                         | QFile::ExeOther;

// Turns Unix mode bits into Qt's flags: 0640 becomes ReadOwner, WriteOwner and ReadGroup. Bits
// outside the nine permission bits are ignored.
QFile::Permissions permissionsOf(quint32 mode)
{
    QFile::Permissions permissions;
    const std::pair<quint32, QFile::Permission> bits[] = {{0400, QFile::ReadOwner},
                                                          {0200, QFile::WriteOwner},
                                                          {0100, QFile::ExeOwner},
                                                          {040, QFile::ReadGroup},
                                                          {020, QFile::WriteGroup},
                                                          {010, QFile::ExeGroup},
                                                          {04, QFile::ReadOther},
                                                          {02, QFile::WriteOther},
                                                          {01, QFile::ExeOther}};
    for (const auto &[bit, permission] : bits) {
        if ((mode & bit) != 0) {
            permissions |= permission;
        }
    }
    return permissions;
}

/// Where the entry's data starts in the archive, by its local header.
qint64 dataOffset(const QString &archive, int index)
{
    platform::ReadOnlyFile file;
    if (!file.open(archive)) {
        return -1;
    }
    // The offsets are indexed like the entries, so the number a test gave an entry when it built
    // the archive finds its header here.
    const std::vector<std::int64_t> headers = ziplib::localHeaderOffsets(file);
    if (index >= static_cast<int>(headers.size())) {
        return -1;
    }
    // A local header has 30 fixed bytes, followed by the name and the extra field, whose lengths
    // it holds. A shorter read means that no whole header is there.
    unsigned char header[30];
    const std::int64_t at = headers[static_cast<std::size_t>(index)];
    if (file.readAt(at, header, 30) != 30) {
        return -1;
    }
    // Both lengths are 16 bits, low byte first, at 26 and 28. With the name "f/17.txt" and no
    // extra field, the data starts 30 + 8 = 38 bytes after the header.
    return at + 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
}

/// Lets the test stop an extraction while a worker is in the middle of an entry: the worker that
/// reads between `from` and `to` raises the stop and waits until the extraction has asked for it.
class StopGate
{
public:
    // The hook is shared by the whole process and captures this object, so the gate has to be in
    // place before the extraction starts and must outlive its workers.
    StopGate(qint64 from, qint64 to)
    {
        platform::ReadOnlyFile::setReadHookForTesting([this, from, to](const QString &, std::int64_t offset) {
            // The calling thread reads the directory; only the workers' reads count.
            if (QThread::currentThread() == QCoreApplication::instance()->thread() || offset < from || offset >= to) {
                return;
            }
            // Waiting gives the mutex up, so check() can get in and set m_seen. When the ten
            // seconds run out, wait_for returns false and m_seen becomes true through the
            // negation, which lets later reads pass at once.
            std::unique_lock lock(m_mutex);
            m_raised = true;
            // An extraction that never asks is waited for once, not at every read.
            m_seen = m_seen || !m_changed.wait_for(lock, std::chrono::seconds(10), [this] {
                return m_seen;
            });
        });
    }
    // Taking the hook out keeps later reads from calling into an object that is gone.
    ~StopGate() { platform::ReadOnlyFile::setReadHookForTesting({}); }

    /// The extraction's stop check.
    bool check()
    {
        // Before a worker has raised the stop, this answers no and leaves m_seen false. The first
        // call after that answers yes and wakes the waiting workers. m_raised is not taken back,
        // so later calls also answer yes.
        const std::lock_guard lock(m_mutex);
        m_seen = m_raised;
        m_changed.notify_all();
        return m_raised;
    }
    // Lets the test make sure that a worker really reached the chosen range; otherwise a run that
    // was never stopped could look like a pass.
    bool raised()
    {
        const std::lock_guard lock(m_mutex);
        return m_raised;
    }

private:
    // Guards both flags, which the workers set in the read hook and the extraction reads and sets
    // through check().
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
    bool m_seen = false;
};

// Four entries, one of them a folder without data, so a listing shows three files. "dir/sub/" has
// no entry of its own and must be created for its file.
const QList<Entry> kTree = {
    {QStringLiteral("top.txt"), "top"},
    {QStringLiteral("dir/"), {}},
    {QStringLiteral("dir/sub/file.txt"), "file"},
    {QStringLiteral("dir/other.txt"), "other"},
};

/// Writes `archive` with one entry "doc.txt" whose DOS date is `dosSeconds` and whose extended
/// timestamp holds `flags` and the 32 bits `fieldValue`.
void writeTimedEntry(const QString &archive, quint8 flags, quint32 fieldValue, qint64 dosSeconds)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za != nullptr);
    // Static, because libzip reads the bytes only in zip_close(). The length 8 given below leaves
    // out the closing zero.
    static const char data[] = "document";
    const zip_int64_t index = zip_file_add(za, "doc.txt", zip_source_buffer(za, data, 8, 0), 0);
    QVERIFY(index >= 0);
    const auto at = static_cast<zip_uint64_t>(index);
    // The flags come first, then the value with its low byte first: flags 0x01 and the value
    // 0x12345678 give the bytes 01 78 56 34 12.
    const char bytes[] = {static_cast<char>(flags),
                          static_cast<char>(fieldValue & 0xff),
                          static_cast<char>(fieldValue >> 8 & 0xff),
                          static_cast<char>(fieldValue >> 16 & 0xff),
                          static_cast<char>(fieldValue >> 24 & 0xff)};
    QCOMPARE(zip_file_extra_field_set(za,
                                      at,
                                      ziplib::kExtendedTimestampId,
                                      ZIP_EXTRA_FIELD_NEW,
                                      reinterpret_cast<const zip_uint8_t *>(bytes),
                                      5,
                                      ZIP_FL_CENTRAL | ZIP_FL_LOCAL),
             0);
    // This sets the DOS date and leaves the extra field above as it is, so the two can disagree on
    // purpose.
    QCOMPARE(zip_file_set_mtime(za, at, static_cast<time_t>(dosSeconds), 0), 0);
    QCOMPARE(zip_close(za), 0);
}

} // namespace

// A slot ending in _data fills the rows for the slot of the same name, and init() and cleanup()
// run around each row. Rows therefore share no files.
class TestUnzip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extractsWholeArchive_data();
    void extractsWholeArchive();
    void fileTimesAreRestored_data();
    void fileTimesAreRestored();
    void wrappedTimeFieldGivesWayToDosDate_data();
    void wrappedTimeFieldGivesWayToDosDate();
    void timeFieldCountsOnlyWithItsModificationFlag_data();
    void timeFieldCountsOnlyWithItsModificationFlag();
    void listing();
    void selectedEntries();
    void packedSizeOfHostileHeaders_data();
    void packedSizeOfHostileHeaders();
    void traversalFixtureIsRefused();
    void existingLinksAreNotFollowed();
    void failuresAreReported_data();
    void failuresAreReported();
    void overwriting_data();
    void overwriting();
    void passwords();
    void passwordCallback();
    void printAndServiceCallbacks();
    void slashes_data();
    void slashes();
    void tooManyNames();
    void readsCommandLineZip();
    void manyEntriesComeBackWhole();
    void damagedEntryFailsAlone_data();
    void damagedEntryFailsAlone();
    void stopLeavesNoPartialFile_data();
    void stopLeavesNoPartialFile();
    void entriesLandAtTheirOwnTargets();
    void questionsComeInArchiveOrder();
    void directoryOfManyEntries();
    void sameNameTwice_data();
    void sameNameTwice();
    void hiddenDirectoryIsNotRead_data();
    void hiddenDirectoryIsNotRead();
    void unreadableMethodsAreRefusedBeforeOpening_data();
    void unreadableMethodsAreRefusedBeforeOpening();
    void workersReadOnlyTheEntryTheirHeaderHolds_data();
    void workersReadOnlyTheEntryTheirHeaderHolds();
    void linkAtTargetIsLeftStanding();
    void leftoversGoBeforeAFolderIsWritten_data();
    void leftoversGoBeforeAFolderIsWritten();
    void folderSwappedForALinkIsNotFollowed_data();
    void folderSwappedForALinkIsNotFollowed();
    void entryShorterThanItsDirectorySaysIsDamaged();

private:
    // Owned by the fixture: made anew in init() and deleted in cleanup(), so that each row starts
    // with empty folders.
    testsupport::TestHome *m_home = nullptr;
    QTemporaryDir *m_dir = nullptr;
    QString m_archive;
    QString m_target;
};

void TestUnzip::init()
{
    m_home = new testsupport::TestHome;
    m_dir = new QTemporaryDir;
    m_archive = m_dir->filePath(QStringLiteral("a.zip"));
    // Neither "out" nor "target" exists yet; the extraction has to create them unless the test
    // does so first.
    m_target = m_dir->filePath(QStringLiteral("out/target"));
    // The error object is shared by the whole program. Without this, a number left by an earlier
    // test could satisfy a check for it.
    modErrHandler::Err().Clear();
}

void TestUnzip::cleanup()
{
    // The hooks capture locals of the test that set them, so they go before anything else runs.
    platform::HeldFolder::setBeforeCreateHookForTesting({});
    platform::ReadOnlyFile::setReadHookForTesting({});
    delete m_dir;
    delete m_home;
}

void TestUnzip::extractsWholeArchive_data()
{
    QTest::addColumn<bool>("folderNames");
    QTest::addColumn<QStringList>("files");

    QTest::newRow("with folder names") << true
                                       << QStringList{QStringLiteral("dir/other.txt"),
                                                      QStringLiteral("dir/sub/file.txt"),
                                                      QStringLiteral("top.txt")};
    // Without folder names the files land side by side in the target, whatever folder their
    // entries name.
    QTest::newRow("without folder names")
        << false << QStringList{QStringLiteral("file.txt"), QStringLiteral("other.txt"), QStringLiteral("top.txt")};
}

void TestUnzip::extractsWholeArchive()
{
    QFETCH(bool, folderNames);
    QFETCH(QStringList, files);
    makeArchive(m_archive, kTree);

    // As the restore and the extract window call it: no listing, so the walk selects nothing.
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(folderNames);
    for (qint32 i = 1; i <= unzip.FileCount(); ++i) {
        unzip.setFileSelected(i, true);
    }
    // Attached before the call, because the signals come while Unzip() runs.
    QSignalSpy progress(&unzip, &cUnzip::Progress);
    QVERIFY(unzip.Unzip());
    QCOMPARE(filesBelow(m_target), files);
    // The same entry is read from its two possible places, to show that the bytes are right and
    // not just the names.
    QCOMPARE(readFile(m_target + (folderNames ? QStringLiteral("/dir/sub/file.txt") : QStringLiteral("/file.txt"))),
             QByteArray("file"));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toInt(), 1);
    QVERIFY(progress.first().at(1).toString().contains(QStringLiteral("inflating: ")));
}

void TestUnzip::fileTimesAreRestored_data()
{
    QTest::addColumn<QDateTime>("when");
    // DOS dates reach from 1980 to 2107 in steps of two seconds. Signed 32-bit seconds reach from
    // December 1901 to January 2038. The rows lie inside both ranges or outside one of them, and
    // the odd seconds here need the timestamp.
    QTest::newRow("2019") << QDateTime(QDate(2019, 7, 8), QTime(9, 10, 11));
    // Beyond what the extended timestamp holds: the DOS date carries these.
    QTest::newRow("2040") << QDateTime(QDate(2040, 5, 6), QTime(7, 8, 10));
    QTest::newRow("2100") << QDateTime(QDate(2100, 1, 2), QTime(3, 4, 6));
    // Before what a DOS date holds: the extended timestamp carries it.
    QTest::newRow("1975") << QDateTime(QDate(1975, 6, 7), QTime(8, 9, 11));
    QTest::newRow("1905") << QDateTime(QDate(1905, 6, 7), QTime(8, 9, 11));
}

void TestUnzip::fileTimesAreRestored()
{
    QFETCH(QDateTime, when);
    const QString source = m_dir->filePath(QStringLiteral("src/doc.txt"));
    writeFile(source, "document");
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
    // The archive is made by the program's own writer, so the test covers what it stores for a
    // time as well as what the reader makes of it.
    clsZipFiles zip;
    zip.AddFile(source);
    zip.setZipFileName(m_archive);
    QCOMPARE(zip.MakeZipFile(), 0);

    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    QVERIFY(unzip.Unzip());
    const QFileInfo restored(m_target + QStringLiteral("/doc.txt"));
    QCOMPARE(readFile(restored.filePath()), QByteArray("document"));
    QCOMPARE(restored.lastModified(), when);
}

void TestUnzip::wrappedTimeFieldGivesWayToDosDate_data()
{
    QTest::addColumn<QDateTime>("when");
    // Read as signed 32 bits, this time turns into one in 1904 and the next one into late 1963.
    // The even seconds let a DOS date hold both exactly.
    QTest::newRow("2040") << QDateTime(QDate(2040, 5, 6), QTime(7, 8, 10));
    QTest::newRow("2100") << QDateTime(QDate(2100, 1, 2), QTime(3, 4, 6));
}

void TestUnzip::wrappedTimeFieldGivesWayToDosDate()
{
    // Archives made before such times were left out of the extended timestamp hold them wrapped
    // into its 32 bits, beside the right DOS date.
    QFETCH(QDateTime, when);
    // The cast keeps the low 32 bits, which is the wrapping wanted here; the DOS date gets the
    // full value.
    writeTimedEntry(m_archive, 0x01, static_cast<quint32>(when.toSecsSinceEpoch()), when.toSecsSinceEpoch());
    // A check that fails in the helper returns from the helper alone, so the test has to stop
    // itself.
    if (QTest::currentTestFailed()) {
        return;
    }
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    QVERIFY(unzip.Unzip());
    QCOMPARE(QFileInfo(m_target + QStringLiteral("/doc.txt")).lastModified(), when);
}

void TestUnzip::timeFieldCountsOnlyWithItsModificationFlag_data()
{
    QTest::addColumn<quint8>("flags");
    QTest::addColumn<QDateTime>("dos");
    QTest::addColumn<QDateTime>("field");
    QTest::addColumn<bool>("fieldCounts");
    // The field differs from the DOS date by a whole day, so the restored time tells without doubt
    // which of the two was used.
    const QDateTime recent(QDate(2026, 12, 14), QTime(9, 5, 0));
    // The earliest moment a DOS date can hold.
    const QDateTime dosStart(QDate(1980, 1, 1), QTime(0, 0, 0));
    QTest::newRow("modification time, a day off") << quint8(0x01) << recent << recent.addDays(-1) << true;
    QTest::newRow("access time only, a day off") << quint8(0x02) << recent << recent.addDays(-1) << false;
    QTest::newRow("no time flagged, a day off") << quint8(0x00) << recent << recent.addDays(-1) << false;
    // A value decades before a DOS date of 1980 would count as a time a DOS date cannot hold.
    QTest::newRow("access time only, far before 1980")
        << quint8(0x02) << dosStart << QDateTime(QDate(1903, 3, 4), QTime(5, 6, 8)) << false;
}

void TestUnzip::timeFieldCountsOnlyWithItsModificationFlag()
{
    // The extended timestamp's first value is the modification time only when its flag (bit 0)
    // says so; otherwise it is another time, and the entry's DOS date counts.
    QFETCH(quint8, flags);
    QFETCH(QDateTime, dos);
    QFETCH(QDateTime, field);
    QFETCH(bool, fieldCounts);
    // The time of 1903 is a negative number of seconds that still fits in 32 bits; the casts keep
    // its bit pattern for the field.
    writeTimedEntry(m_archive,
                    flags,
                    static_cast<quint32>(static_cast<qint32>(field.toSecsSinceEpoch())),
                    dos.toSecsSinceEpoch());
    if (QTest::currentTestFailed()) {
        return;
    }
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    QVERIFY(unzip.Unzip());
    // The expected time is the field's when its modification flag is set, and otherwise the DOS
    // date.
    QCOMPARE(QFileInfo(m_target + QStringLiteral("/doc.txt")).lastModified(), fieldCounts ? field : dos);
}

void TestUnzip::listing()
{
    makeArchive(m_archive, kTree);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    // Naming an archive does not read it; the list is filled by Directory().
    QCOMPARE(unzip.FileCount(), 0);
    QVERIFY(unzip.Directory());

    // Folder entries have no name and are not listed.
    QCOMPARE(unzip.FileCount(), 3);
    QCOMPARE(unzip.Filename(1), QStringLiteral("top.txt"));
    QCOMPARE(unzip.FileDirectory(1), QString());
    QCOMPARE(unzip.Filename(2), QStringLiteral("file.txt"));
    QCOMPARE(unzip.FileDirectory(2), QStringLiteral("dir/sub"));
    QCOMPARE(unzip.FileSize(2), 4);
    QCOMPARE(unzip.FileCRC(2), quint32(0x8c9f3610)); // crc32("file")
    QVERIFY(!unzip.FileCompressionMethod(2).isEmpty());
    QVERIFY(!unzip.FileEncrypted(2));
    // Entries are chosen as soon as they are listed, so a caller who wants fewer has to deselect
    // the others.
    QVERIFY(unzip.FileSelected(2));
    QVERIFY(unzip.FileDate(2).isValid());
    // The packed size is not a value of its own but worked out from size and ratio, in whole
    // numbers.
    QCOMPARE(unzip.FilePackedSize(2), unzip.FileSize(2) * unzip.FileCompressionRatio(2) / 100);

    // A second listing adds the entries again; naming the archive empties the list.
    QVERIFY(unzip.Directory());
    QCOMPARE(unzip.FileCount(), 6);
    unzip.setZipFile(m_archive);
    QCOMPARE(unzip.FileCount(), 0);

    // Numbers outside the list.
    QCOMPARE(unzip.Filename(1), QString());
    QCOMPARE(modErrHandler::Err().Number, cUnzip::kIndexErrorNumber);
}

void TestUnzip::packedSizeOfHostileHeaders_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint32>("ratio");
    QTest::addColumn<qint64>("packed");
    const qint64 max = std::numeric_limits<qint64>::max();
    // The plain case is 1000 * 40 / 100 = 400. The others would leave the 64-bit range if
    // multiplied first, or fall below zero.
    QTest::newRow("ordinary") << qint64(1000) << qint32(40) << qint64(400);
    // Half the maximum times 50 does not fit, so the division comes first: 46116860184273879 * 50
    // = 2305843009213693950. The rounding costs less than 50 bytes.
    QTest::newRow("huge size, small ratio") << max / 2 << qint32(50) << (max / 2 / 100) * 50;
    // Even after dividing first the product is too large, and the result stays at the maximum
    // instead of wrapping.
    QTest::newRow("huge size, huge ratio") << max << std::numeric_limits<qint32>::max() << max;
    QTest::newRow("negative ratio") << qint64(1000) << qint32(-5) << qint64(0);
}

void TestUnzip::packedSizeOfHostileHeaders()
{
    QFETCH(qint64, size);
    QFETCH(qint32, ratio);
    QFETCH(qint64, packed);
    cUnzip unzip;
    // AddEntry() puts values into the list directly, so no archive with such headers is needed.
    // The new entry has number 1.
    unzip.AddEntry(QStringLiteral("a.txt"), QString(), QDateTime(), size, 0, false, ratio, QStringLiteral("Deflate"));
    QCOMPARE(unzip.FilePackedSize(1), packed);
}

void TestUnzip::selectedEntries()
{
    makeArchive(m_archive, kTree);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    QVERIFY(unzip.Directory());

    // Nothing chosen: nothing extracted.
    for (qint32 i = 1; i <= unzip.FileCount(); ++i) {
        unzip.setFileSelected(i, false);
    }
    QVERIFY(unzip.Unzip());
    QCOMPARE(filesBelow(m_target), QStringList());

    // One left out: the others are extracted by their folder and name.
    for (qint32 i = 1; i <= unzip.FileCount(); ++i) {
        unzip.setFileSelected(i, i != 1);
    }
    QVERIFY(unzip.Unzip());
    QCOMPARE(filesBelow(m_target), (QStringList{QStringLiteral("dir/other.txt"), QStringLiteral("dir/sub/file.txt")}));
}

void TestUnzip::traversalFixtureIsRefused()
{
    // The first five names lead out of the target or name an absolute place or a drive, and the
    // sixth entry is a link. The last two are ordinary and show that the rest of the archive is
    // still extracted.
    const QList<Entry> entries = {
        {QStringLiteral("../evil.txt"), "evil"},
        {QStringLiteral("dir/../../climb.txt"), "evil"},
        {QStringLiteral("/tmp/korvane-absolute.txt"), "evil"},
        {QStringLiteral("C:/drive.txt"), "evil"},
        {QStringLiteral("..\\windows.txt"), "evil"},
        {QStringLiteral("link"), "/etc/passwd", true},
        {QStringLiteral("good/ok.txt"), "ok"},
        {QStringLiteral("fine.txt"), "fine"},
    };
    makeArchive(m_archive, entries);

    // Dropping the folder names must not make such an entry acceptable: "../evil.txt" is refused
    // in both modes and not written as evil.txt.
    for (const bool folderNames : {true, false}) {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(folderNames);
        QSignalSpy progress(&unzip, &cUnzip::Progress);
        // One refused entry is enough for the call to report failure, although the ordinary
        // entries are extracted.
        QVERIFY(!unzip.Unzip());

        // The safe entries still arrive; nothing is written anywhere else.
        QCOMPARE(filesBelow(m_target),
                 folderNames ? (QStringList{QStringLiteral("fine.txt"), QStringLiteral("good/ok.txt")})
                             : (QStringList{QStringLiteral("fine.txt"), QStringLiteral("ok.txt")}));
        // The target lies two levels down, so a file that climbed by one level would be at
        // out/evil.txt and appear in this list. "a.zip" sorts before "out", so the joined list is
        // already in order.
        QCOMPARE(filesBelow(m_dir->path()), (QStringList{QStringLiteral("a.zip")} + [&] {
                     QStringList below;
                     for (const QString &f : filesBelow(m_target)) {
                         below.append(QStringLiteral("out/target/") + f);
                     }
                     return below;
                 }()));
        // This path is outside the temporary folder, where the list above cannot see it.
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/korvane-absolute.txt")));

        int refused = 0;
        for (const QList<QVariant> &signal : progress) {
            refused += signal.at(1).toString().contains(QStringLiteral("unsafe entry")) ? 1 : 0;
        }
        // Each refusal is reported by its own message: five names and one link.
        QCOMPARE(refused, 6);
        // The second mode has to start with an empty target, or files of the first would be
        // counted again.
        QDir(m_target).removeRecursively();
    }
}

void TestUnzip::existingLinksAreNotFollowed()
{
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    writeFile(outside + QStringLiteral("/victim.txt"), "keep");
    QVERIFY(QDir().mkpath(m_target));
    // Two links wait in the target before the extraction: one where an entry needs a folder, one
    // where an entry needs a file.
    QVERIFY(QFile::link(outside, m_target + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim.txt"), m_target + QStringLiteral("/victim.txt")));

    makeArchive(m_archive, {{QStringLiteral("linkdir/new.txt"), "new"}, {QStringLiteral("victim.txt"), "replaced"}});
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    unzip.setOverwriteExisting(true);
    // The entry below the folder link cannot be placed, which makes the whole call fail even
    // though victim.txt is written.
    QVERIFY(!unzip.Unzip());

    // The folder link was not entered, and the file link was replaced, not written through.
    QCOMPARE(filesBelow(outside), QStringList{QStringLiteral("victim.txt")});
    QCOMPARE(readFile(outside + QStringLiteral("/victim.txt")), QByteArray("keep"));
    const QFileInfo replaced(m_target + QStringLiteral("/victim.txt"));
    // If the link were still there, the next comparison would read through it, so its type is
    // checked first.
    QVERIFY(!replaced.isSymLink());
    QCOMPARE(readFile(replaced.filePath()), QByteArray("replaced"));
}

void TestUnzip::failuresAreReported_data()
{
    QTest::addColumn<QString>("damage");

    QTest::newRow("missing archive") << QStringLiteral("missing");
    QTest::newRow("truncated archive") << QStringLiteral("truncate");
    QTest::newRow("not an archive") << QStringLiteral("junk");
    QTest::newRow("damaged entry data") << QStringLiteral("flip");
    QTest::newRow("entry not in archive") << QStringLiteral("select");
}

void TestUnzip::failuresAreReported()
{
    QFETCH(QString, damage);
    const QByteArray text = QByteArray("some compressible text, over and over. ").repeated(500);
    makeArchive(m_archive, {{QStringLiteral("data.txt"), text}});
    QFile f(m_archive);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    if (damage == QLatin1String("missing")) {
        f.remove();
    } else if (damage == QLatin1String("truncate")) {
        // The end record stands at the end of an archive, so the first half has none.
        QVERIFY(f.resize(bytes.size() / 2));
    } else if (damage == QLatin1String("junk")) {
        QVERIFY(f.resize(0));
        // It starts with the same two letters as an archive, so a look at the first bytes does not
        // settle the matter.
        f.write("PK but not really a zip archive");
    } else if (damage == QLatin1String("flip")) {
        // The local header is 30 bytes plus the name; damage the deflated data behind it.
        const qsizetype at = 30 + 8 + 20;
        bytes[at] = static_cast<char>(bytes.at(at) ^ 0x55);
        bytes[at + 1] = static_cast<char>(bytes.at(at + 1) ^ 0x55);
        QVERIFY(f.seek(0));
        f.write(bytes);
    }
    f.close();

    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    if (damage == QLatin1String("select")) {
        // Listing and choosing a name the archive does not hold (made up after the listing).
        QVERIFY(unzip.Directory());
        // The made-up entry is chosen like a listed one, and the real one, number 1, is
        // deselected, so the only name asked for is one the archive lacks.
        unzip.AddEntry(QStringLiteral("ghost.txt"), QString(), QDateTime(), 0, 0, false, 0, QString());
        unzip.setFileSelected(1, false);
    }
    QVERIFY(!unzip.Unzip());
    // Nothing half-written stays behind.
    QCOMPARE(filesBelow(m_target), QStringList());
}

void TestUnzip::overwriting_data()
{
    QTest::addColumn<bool>("staging");
    QTest::addColumn<bool>("overwrite");
    QTest::addColumn<bool>("prompt");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QByteArray>("expected");

    // The answer column is what the handler replies; 0 stands for a handler that leaves the reply
    // alone.
    QTest::newRow("no option keeps the file") << false << false << false << 0 << QByteArray("old");
    QTest::newRow("overwrite replaces") << false << true << false << 0 << QByteArray("new");
    QTest::newRow("prompt, no answer keeps") << false << false << true << 0 << QByteArray("old");
    QTest::newRow("prompt, yes replaces")
        << false << false << true << int(ziplib::IDM_REPLACE_YES) << QByteArray("new");
    QTest::newRow("staging folder replaces") << true << false << false << 0 << QByteArray("new");
}

void TestUnzip::overwriting()
{
    QFETCH(bool, staging);
    QFETCH(bool, overwrite);
    QFETCH(bool, prompt);
    QFETCH(int, answer);
    QFETCH(QByteArray, expected);

    // A folder below TmpFolder() is the program's own staging area, where files are replaced
    // without an option or a question.
    const QString folder = staging ? modGeneral::TmpFolder() + QStringLiteral("/home/u") : m_target;
    writeFile(folder + QStringLiteral("/f.txt"), "old");
    makeArchive(m_archive, {{QStringLiteral("f.txt"), "new"}});

    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(folder);
    unzip.setOverwriteExisting(overwrite);
    unzip.setPromptToOverwrite(prompt);
    QStringList asked;
    connect(&unzip, &cUnzip::OverwritePrompt, this, [&](const QString &name, qint32 &reply) {
        asked.append(name);
        // The reply is passed by reference. Leaving it untouched tests its starting value, which
        // has to mean that the file is kept.
        if (answer != 0) {
            reply = answer;
        }
    });
    QVERIFY(unzip.Unzip());
    QCOMPARE(readFile(folder + QStringLiteral("/f.txt")), expected);
    // One question with the full path when asking is switched on, and none otherwise, not even in
    // the rows where the file is replaced.
    QCOMPARE(asked, prompt ? QStringList{folder + QStringLiteral("/f.txt")} : QStringList());
}

void TestUnzip::passwords()
{
    // The encrypted archive comes from the zip tool, so the reading is tested against another
    // program's encryption; without the tool there is nothing to read.
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zipTool.isEmpty()) {
        QSKIP("the zip command-line tool is not installed");
    }
    writeFile(m_dir->filePath(QStringLiteral("src/secret.txt")), "the secret");
    QProcess p;
    // Run inside the source folder, so that the entry is named secret.txt without a path.
    p.setWorkingDirectory(m_dir->filePath(QStringLiteral("src")));
    p.start(
        zipTool,
        {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("right"), m_archive, QStringLiteral("secret.txt")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);

    struct Case
    {
        const char *password;
        bool cancel;
        bool ok;
    };
    // The third case gives the right password but cancels, and the cancel wins. The last one has
    // blanks around the password and must still open the entry, so they are trimmed.
    const Case cases[] = {{"wrong", false, false},
                          {"", false, false},
                          {"right", true, false},
                          {"  right ", false, true}};
    for (const Case &c : cases) {
        // Removes what an earlier case extracted, so that a file found afterwards comes from this
        // one.
        QDir(m_target).removeRecursively();
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        int requests = 0;
        connect(&unzip, &cUnzip::PasswordRequest, this, [&](QString &password, bool &cancel) {
            ++requests;
            password = QString::fromLatin1(c.password);
            cancel = c.cancel;
        });
        QCOMPARE(unzip.Unzip(), c.ok);
        // At least one request, since the number of tries after a wrong password is not what is
        // tested.
        QVERIFY(requests >= 1);
        QCOMPARE(readFile(m_target + QStringLiteral("/secret.txt")),
                 c.ok ? QByteArray("the secret") : QByteArray("<missing>"));
    }
}

void TestUnzip::passwordCallback()
{
    cUnzip unzip;
    QString answer;
    int requests = 0;
    connect(&unzip, &cUnzip::PasswordRequest, this, [&](QString &password, bool &) {
        ++requests;
        password = answer;
    });
    // The callbacks are what the extraction calls for passwords and messages. Calling them
    // directly tests sizes that are hard to reach with an archive.
    const ziplib::UnzipCallbacks callbacks = mUnzip::MakeCallbacks(&unzip);

    QByteArray buffer(256, '\0');
    answer = QString(300, QLatin1Char('x'));
    // 300 characters are cut to 254 for a buffer of 256 but to 9 for one of 10. So two limits
    // hold: a ceiling of 254, and one byte kept free for the closing zero. The result 0 means a
    // password was given, 1 that there is none.
    QCOMPARE(callbacks.password(buffer, 256, QString(), QString()), 0);
    QCOMPARE(qstrlen(buffer.constData()), 254u);
    QCOMPARE(callbacks.password(buffer, 10, QString(), QString()), 0);
    QCOMPARE(qstrlen(buffer.constData()), 9u);

    // Blanks only count as no password, and no later request of the call reaches the event.
    answer = QStringLiteral("   ");
    // Once a request has ended without a password, the same callbacks go on answering 1 without
    // asking the user again. The second answer would be good but is not fetched, so the count
    // stays at 2 + 1 = 3.
    QCOMPARE(callbacks.password(buffer, 256, QString(), QString()), 1);
    answer = QStringLiteral("good");
    QCOMPARE(callbacks.password(buffer, 256, QString(), QString()), 1);
    QCOMPARE(requests, 3);
}

void TestUnzip::printAndServiceCallbacks()
{
    cUnzip unzip;
    const ziplib::UnzipCallbacks callbacks = mUnzip::MakeCallbacks(&unzip);
    QSignalSpy progress(&unzip, &cUnzip::Progress);
    // Messages of 2 to 1023 characters are passed on; 0, 1, 1024 and 2000 are dropped. The lengths
    // test both ends of that range from inside and outside.
    for (const int length : {0, 1, 2, 1023, 1024, 2000}) {
        callbacks.print(QString(length, QLatin1Char('m')));
    }
    QCOMPARE(progress.size(), 2);
    QCOMPARE(progress.at(0).at(1).toString().size(), 2);
    QCOMPARE(progress.at(1).at(1).toString().size(), 1023);

    // The service callback stops the call when a handler asks.
    makeArchive(m_archive, kTree);
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    QStringList seen;
    connect(&unzip, &cUnzip::Cancel, this, [&](const QString &name, bool &cancel) {
        seen.append(name);
        // The stop is asked for at the second entry, so the first is already extracted. The names
        // seen show that folder entries also raise the signal.
        cancel = seen.size() == 2;
    });
    QVERIFY(!unzip.Unzip());
    QCOMPARE(seen, (QStringList{QStringLiteral("top.txt"), QStringLiteral("dir/")}));
    QCOMPARE(filesBelow(m_target), QStringList{QStringLiteral("top.txt")});
}

void TestUnzip::slashes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");

    // The last slash divides folder from name, and the folder loses its closing slash.
    QTest::newRow("two levels") << QStringLiteral("dir/sub/file.txt") << QStringLiteral("dir/sub")
                                << QStringLiteral("file.txt");
    QTest::newRow("no folder") << QStringLiteral("file.txt") << QString() << QStringLiteral("file.txt");
    // A slash with nothing before it does not divide anything, so it stays with the name.
    QTest::newRow("leading slash stays") << QStringLiteral("/file.txt") << QString() << QStringLiteral("/file.txt");
}

void TestUnzip::slashes()
{
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QString gotFolder;
    QString gotName;
    mUnzip::SplitEntryPath(path, gotFolder, gotName);
    // The folder comes back with the separators of the platform, which the expected value has to
    // follow.
    QCOMPARE(gotFolder, QDir::toNativeSeparators(folder));
    QCOMPARE(gotName, name);
}

void TestUnzip::tooManyNames()
{
    QList<Entry> entries;
    for (int i = 0; i < 1030; ++i) {
        entries.append({QStringLiteral("f%1").arg(i), "x"});
    }
    makeArchive(m_archive, entries);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    QVERIFY(unzip.Directory());
    // With one of the 1030 left out, 1029 names remain chosen, more than the call accepts. It
    // refuses as a whole and does not extract a part of them.
    unzip.setFileSelected(1, false);
    QVERIFY(!unzip.Unzip());
    QCOMPARE(modErrHandler::Err().Number, cUnzip::kIndexErrorNumber);
    // The error also names the method it was raised in, and callers can tell it from the same
    // number raised by the list functions.
    QVERIFY(modErrHandler::Err().Source.endsWith(QStringLiteral(".QZUnzip")));
    QCOMPARE(filesBelow(m_target), QStringList());
}

void TestUnzip::readsCommandLineZip()
{
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zipTool.isEmpty()) {
        QSKIP("the zip command-line tool is not installed");
    }
    const QString src = m_dir->filePath(QStringLiteral("src"));
    writeFile(src + QStringLiteral("/a/b.txt"), QByteArray("bee ").repeated(100));
    // A name outside ASCII shows that names written by another program are decoded properly.
    writeFile(src + QStringLiteral("/ü.txt"), "u");
    QProcess p;
    p.setWorkingDirectory(src);
    // Packing "." from inside the folder keeps the names relative to it.
    p.start(zipTool, {QStringLiteral("-q"), QStringLiteral("-r"), m_archive, QStringLiteral(".")});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);

    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    QVERIFY(unzip.Unzip());
    QCOMPARE(filesBelow(m_target), (QStringList{QStringLiteral("a/b.txt"), QStringLiteral("ü.txt")}));
    QCOMPARE(readFile(m_target + QStringLiteral("/a/b.txt")), QByteArray("bee ").repeated(100));
}

void TestUnzip::manyEntriesComeBackWhole()
{
    const QList<Entry> entries = manyEntries();
    makeArchive(m_archive, entries);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    QStringList inflated;
    connect(&unzip, &cUnzip::Progress, this, [&inflated](qint32, const QString &text) {
        if (text.startsWith(QStringLiteral("  inflating: "))) {
            // The 13 is the length of the prefix "  inflating: " with its two leading blanks;
            // trimming takes off the line end.
            inflated << text.mid(13).trimmed();
        }
    });
    QVERIFY(unzip.Unzip());

    // Every entry, in the archive's order, and nothing else (no temporary file is left).
    QStringList names;
    QStringList order;
    for (const Entry &e : entries) {
        names << e.name;
        order << QDir::toNativeSeparators(m_target + QLatin1Char('/') + e.name);
    }
    // The workers can finish in any order, but the messages have to follow the archive. This
    // comparison is made before the names are sorted for the next one.
    QCOMPARE(inflated, order);
    names.sort();
    QCOMPARE(filesBelow(m_target), names);
    for (const Entry &e : entries) {
        const QFileInfo file(m_target + QLatin1Char('/') + e.name);
        // Compared inside a plain check so that a failure prints the entry's name and not its
        // bytes, which can be megabytes.
        QVERIFY2(readFile(file.filePath()) == e.data, qPrintable(e.name));
        QCOMPARE(file.lastModified(), e.modified);
        QCOMPARE(file.permissions() & kModeBits, permissionsOf(e.mode));
    }
}

void TestUnzip::damagedEntryFailsAlone_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("cause");
    // Changed stored bytes are still readable, so only the checksum can tell. Changed deflated
    // bytes may stop the decoder or give wrong output, and either message is right.
    QTest::newRow("stored data changed") << QStringLiteral("data") << true << QStringLiteral("CRC error");
    QTest::newRow("deflated data changed")
        << QStringLiteral("data") << false << QStringLiteral("CRC error|bad compressed data");
    QTest::newRow("local header gone") << QStringLiteral("header") << false
                                       << QStringLiteral("no local header where the directory says");
}

void TestUnzip::damagedEntryFailsAlone()
{
    QFETCH(QString, damage);
    QFETCH(bool, stored);
    QFETCH(QString, cause);
    QList<Entry> entries;
    for (int i = 0; i < 40; ++i) {
        entries.append({QStringLiteral("f/%1.txt").arg(i), sampleData(i, 30000, false)});
        entries.last().stored = stored;
    }
    // An entry in the middle has neighbours on both sides, so damage that spreads forwards or
    // backwards would be seen. Its name has 8 characters, which the offset below relies on.
    constexpr int victim = 17;
    makeArchive(m_archive, entries);
    const qint64 data = dataOffset(m_archive, victim);
    QVERIFY(data > 0);
    {
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Going back over the name and the 30 fixed bytes leads to the start of the local header,
        // so its signature is overwritten. Otherwise the change lies 2000 bytes inside the data.
        const qint64 at = damage == QLatin1String("header") ? data - 30 - 8 : data + 2000;
        QVERIFY(f.seek(at));
        QByteArray bytes = f.read(8);
        for (char &c : bytes) {
            // XOR with a value other than zero changes each of the bytes, whatever they were.
            c = static_cast<char>(c ^ 0x5a);
        }
        // Reading moved the position on by eight, so it is set back before writing.
        QVERIFY(f.seek(at));
        QCOMPARE(f.write(bytes), 8);
    }
    const QRegularExpression expected(cause);
    const QString victimName = entries.at(victim).name;

    // Both ways in: the whole archive, and chosen entries to their own targets.
    QStringList messages;
    {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(true);
        connect(&unzip, &cUnzip::Progress, this, [&messages](qint32, const QString &text) {
            messages << text;
        });
        QVERIFY(!unzip.Unzip());
    }
    const QStringList named = messages.filter(victimName);
    // The damaged entry is mentioned once, as an error, and not also as inflated.
    QCOMPARE(named.size(), 1);
    QVERIFY2(named.first().startsWith(QStringLiteral("error:  ")) && named.first().contains(expected),
             qPrintable(named.first()));

    const QString chosen = m_dir->filePath(QStringLiteral("chosen"));
    QList<ziplib::EntryToExtract> wanted;
    for (const Entry &e : entries) {
        wanted.append({e.name, chosen + QLatin1Char('/') + e.name});
    }
    QList<ziplib::ExtractedEntry> results;
    QString error;
    // The call succeeds because the archive itself could be read. What happened to an entry stands
    // in its result, at the same place as in the wanted list.
    QVERIFY(ziplib::ExtractEntries(m_archive, wanted, {}, results, error));
    QCOMPARE(results.size(), entries.size());
    QCOMPARE(results.at(victim).state, ziplib::ExtractedEntry::State::Damaged);
    QVERIFY2(results.at(victim).reason.contains(expected), qPrintable(results.at(victim).reason));

    // Both folders must hold the other 39 files whole, and no trace of the damaged one. The
    // per-entry states exist only for the second way in.
    for (const QString &root : {m_target, chosen}) {
        QStringList names;
        for (int i = 0; i < entries.size(); ++i) {
            if (i != victim) {
                names << entries.at(i).name;
                QVERIFY(readFile(root + QLatin1Char('/') + entries.at(i).name) == entries.at(i).data);
                if (root == chosen) {
                    QCOMPARE(results.at(i).state, ziplib::ExtractedEntry::State::Placed);
                }
            }
        }
        names.sort();
        QCOMPARE(filesBelow(root), names);
    }
}

void TestUnzip::stopLeavesNoPartialFile_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("whole archive") << false;
    QTest::newRow("chosen entries") << true;
}

void TestUnzip::stopLeavesNoPartialFile()
{
    QFETCH(bool, chosen);
    // A large entry first, read in many pieces, then small ones.
    QList<Entry> entries = {{QStringLiteral("big.bin"), sampleData(1, 16 * 1024 * 1024, true)}};
    // Stored, so that offsets in the archive match offsets in the data and the gate can aim at a
    // certain piece.
    entries.first().stored = true;
    for (int i = 0; i < 20; ++i) {
        entries.append({QStringLiteral("small/%1.txt").arg(i), sampleData(i, 5000, false)});
    }
    makeArchive(m_archive, entries);
    // Stopped while a worker reads the large entry's fifth piece.
    const qint64 start = dataOffset(m_archive, 0);
    QVERIFY(start > 0);
    // Four chunks past the start is where the fifth begins. By then part of the entry has been
    // read, which is the situation that could leave an unfinished file.
    StopGate gate(start + 4 * ziplib::ParallelInflate::kChunk, start + entries.first().data.size());
    bool stoppedInTime = false;
    if (chosen) {
        QList<ziplib::EntryToExtract> wanted;
        for (const Entry &e : entries) {
            wanted.append({e.name, m_target + QLatin1Char('/') + e.name});
        }
        ziplib::ExtractControl control;
        control.stopRequested = [&gate] {
            return gate.check();
        };
        QList<ziplib::ExtractedEntry> results;
        QString error;
        // A stop is not a failure of the call here: it returns true and marks the entries it did
        // not finish.
        QVERIFY(ziplib::ExtractEntries(m_archive, wanted, control, results, error));
        stoppedInTime = results.first().state == ziplib::ExtractedEntry::State::Stopped;
    } else {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(true);
        unzip.setCancelCheck([&gate] {
            return gate.check();
        });
        QStringList messages;
        connect(&unzip, &cUnzip::Progress, this, [&messages](qint32, const QString &text) {
            messages << text;
        });
        // cUnzip reports the stop as a failure, and a message of its own tells it from other ones.
        QVERIFY(!unzip.Unzip());
        stoppedInTime = messages.contains(QStringLiteral("stopped\n"));
    }
    // Without this the test would also pass if the extraction had ended before any worker came to
    // the fifth piece.
    QVERIFY(gate.raised());
    QVERIFY(stoppedInTime);
    // The large entry is nowhere, not even in part; what did arrive is whole.
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral("/big.bin")));
    for (const QString &file : filesBelow(m_dir->path())) {
        // Looks through the whole temporary folder for files whose name starts with a dot, not
        // just through the target.
        QVERIFY2(!QFileInfo(file).fileName().startsWith(QLatin1Char('.')), qPrintable(file));
    }
    for (const Entry &e : entries) {
        const QString file = m_target + QLatin1Char('/') + e.name;
        // How many small entries were done before the stop depends on timing. Each may be there or
        // not, but one that is there must be complete.
        QVERIFY(!QFileInfo::exists(file) || readFile(file) == e.data);
    }
}

void TestUnzip::entriesLandAtTheirOwnTargets()
{
    QList<Entry> entries = {
        {QStringLiteral("a/one.txt"), "one"},
        {QStringLiteral("a/two.txt"), "two"},
        {QStringLiteral("b/three.bin"), sampleData(3, 100000, true)},
        {QStringLiteral("dir/"), {}},
        {QStringLiteral("link"), "a/one.txt", true},
        {QStringLiteral("large.txt"), sampleData(4, 1500 * 1024, false)},
        {QStringLiteral("unchosen.txt"), "not wanted"},
    };
    entries[2].stored = true;
    // Two different modes, to show that both placed and staged files get the permission bits of
    // their own entry.
    entries[0].mode = 0750;
    entries[1].mode = 0640;
    makeArchive(m_archive, entries);
    const QString out = m_dir->filePath(QStringLiteral("out"));
    writeFile(out + QStringLiteral("/existing.txt"), "keep");

    using State = ziplib::ExtractedEntry::State;
    // The requests and the state expected of each. An entry may be asked for more than once,
    // folder entries do not count as files with or without the slash, and a link is reported as
    // damaged. The last request goes to a target the first has just filled, so it is staged.
    const struct
    {
        const char *name;
        const char *target;
        State state;
    } cases[] = {
        {"a/one.txt", "x/renamed.txt", State::Placed},
        {"b/three.bin", "y/z/three.bin", State::Placed},
        {"large.txt", "x/large.txt", State::Placed},
        {"a/two.txt", "existing.txt", State::Staged},
        {"a/one.txt", "w/again.txt", State::Placed},
        {"missing.txt", "m/missing.txt", State::NotInArchive},
        {"dir/", "d/dir", State::NotInArchive},
        {"dir", "d/dir", State::NotInArchive},
        {"link", "l/link", State::Damaged},
        {"a/two.txt", "x/renamed.txt", State::Staged},
    };
    QList<ziplib::EntryToExtract> wanted;
    for (const auto &c : cases) {
        // The results are checked by position against the table, so the order of the requests
        // matters.
        wanted.append({QString::fromUtf8(c.name), out + QLatin1Char('/') + QString::fromUtf8(c.target)});
    }
    QList<std::pair<qsizetype, qsizetype>> progress;
    ziplib::ExtractControl control;
    control.progress = [&progress](qsizetype done, qsizetype total) {
        progress.append({done, total});
    };
    QList<ziplib::ExtractedEntry> results;
    QString error;
    QVERIFY(ziplib::ExtractEntries(m_archive, wanted, control, results, error));
    QCOMPARE(results.size(), qsizetype(std::size(cases)));
    for (qsizetype n = 0; n < results.size(); ++n) {
        QVERIFY2(results.at(n).state == cases[n].state, cases[n].name);
    }
    // Ten of ten: requests that failed or found nothing count as done too, so a progress display
    // reaches its end.
    QCOMPARE(progress.last(), (std::pair<qsizetype, qsizetype>{wanted.size(), wanted.size()}));

    // The target's name has nothing to do with the entry's name; the two renamed copies come from
    // the same entry.
    QCOMPARE(readFile(out + QStringLiteral("/x/renamed.txt")), QByteArray("one"));
    QCOMPARE(QFileInfo(out + QStringLiteral("/x/renamed.txt")).permissions() & kModeBits, permissionsOf(0750));
    QCOMPARE(readFile(out + QStringLiteral("/w/again.txt")), QByteArray("one"));
    QCOMPARE(readFile(out + QStringLiteral("/y/z/three.bin")), entries.at(2).data);
    QCOMPARE(readFile(out + QStringLiteral("/x/large.txt")), entries.at(5).data);
    // A file at a target is never replaced: the entry waits in the working folder of the target's
    // folder, whole with its bits, for a rename onto the target.
    QCOMPARE(readFile(out + QStringLiteral("/existing.txt")), QByteArray("keep"));
    const QString staged = results.at(3).staged;
    // The staged file lies in a working folder directly inside the target's folder, so a later
    // rename stays within one file system unless something is mounted there.
    QCOMPARE(QFileInfo(QFileInfo(staged).absolutePath()).absolutePath(), out);
    QCOMPARE(readFile(staged), QByteArray("two"));
    QCOMPARE(QFileInfo(staged).permissions() & kModeBits, permissionsOf(0640));
    // Only the chosen entries were extracted.
    // A target named twice is written once, and the second finds it there.
    const QString stagedAgain = results.last().staged;
    QCOMPARE(readFile(stagedAgain), QByteArray("two"));
    const auto inWorkFolder = [&out](const QString &file) {
        return QDir(out).relativeFilePath(file);
    };
    // Each working folder also holds a lock file. The names of those folders are taken from the
    // results, since they differ from run to run, and the list is sorted afterwards for the same
    // reason.
    QStringList expected = {QStringLiteral("existing.txt"),
                            inWorkFolder(staged),
                            inWorkFolder(QFileInfo(staged).absolutePath() + QStringLiteral("/lock")),
                            inWorkFolder(stagedAgain),
                            inWorkFolder(QFileInfo(stagedAgain).absolutePath() + QStringLiteral("/lock")),
                            QStringLiteral("w/again.txt"),
                            QStringLiteral("x/large.txt"),
                            QStringLiteral("x/renamed.txt"),
                            QStringLiteral("y/z/three.bin")};
    expected.sort();
    QCOMPARE(filesBelow(out), expected);

    // An archive that cannot be read is one failure, not one per entry.
    QVERIFY(!ziplib::ExtractEntries(m_dir->filePath(QStringLiteral("none.zip")), wanted, control, results, error));
    QVERIFY(!error.isEmpty());
}

void TestUnzip::leftoversGoBeforeAFolderIsWritten_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("byLibzip");
    QTest::newRow("whole archive") << false << false;
    QTest::newRow("whole archive, read by libzip") << false << true;
    QTest::newRow("chosen entries") << true << false;
    QTest::newRow("chosen entries, read by libzip") << true << true;
}

void TestUnzip::leftoversGoBeforeAFolderIsWritten()
{
    QFETCH(bool, chosen);
    QFETCH(bool, byLibzip);
    // The 1 asks whether libzip can compress with the method, which the test needs for building
    // the archive.
    if (byLibzip && zip_compression_method_supported(ZIP_CM_BZIP2, 1) == 0) {
        QSKIP("libzip is built without bzip2");
    }
    Entry entry{QStringLiteral("sub/new.txt"), "new"};
    // The workers do not read bzip2, so this flag sends the entry down the path where libzip reads
    // it. Both paths have to clean up before they write.
    entry.bzip2 = byLibzip;
    makeArchive(m_archive, {entry});
    // Planted before the extraction, in the folder the entry goes to; its check() afterwards
    // judges what became of the leftovers.
    const testsupport::PlantedLeftovers planted(m_target + QStringLiteral("/sub"),
                                                m_dir->filePath(QStringLiteral("outside")));
    // A folder nothing is written into is not looked at.
    const QString untouched = m_target + QStringLiteral("/other/.korvane-work-left000009");
    QVERIFY(QDir().mkpath(untouched));
    QVERIFY(testsupport::writeLeftLock(untouched + QStringLiteral("/lock")));

    if (chosen) {
        ziplib::ExtractControl control;
        QList<ziplib::ExtractedEntry> results;
        QString error;
        QVERIFY(ziplib::ExtractEntries(m_archive,
                                       {{entry.name, m_target + QStringLiteral("/sub/new.txt")}},
                                       control,
                                       results,
                                       error));
        QVERIFY(results.first().state == ziplib::ExtractedEntry::State::Placed);
    } else {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(true);
        QVERIFY(unzip.Unzip());
    }
    QCOMPARE(readFile(m_target + QStringLiteral("/sub/new.txt")), QByteArray("new"));
    QCOMPARE(planted.check(), QString());
    // Cleaning is limited to folders that are written into, so this one is still there.
    QVERIFY(QFileInfo::exists(untouched));
}

void TestUnzip::folderSwappedForALinkIsNotFollowed_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("byLibzip");
    QTest::newRow("whole archive") << false << false;
    QTest::newRow("whole archive, read by libzip") << false << true;
    QTest::newRow("chosen entries") << true << false;
}

void TestUnzip::folderSwappedForALinkIsNotFollowed()
{
    QFETCH(bool, chosen);
    QFETCH(bool, byLibzip);
    // The test needs a folder that is held open and stays the same one when its path is changed;
    // with paths alone that cannot be expected.
    if (!platform::HeldFolder::holdsHandles()) {
        QSKIP("this platform layer holds folders by their paths");
    }
    if (byLibzip && zip_compression_method_supported(ZIP_CM_BZIP2, 1) == 0) {
        QSKIP("libzip is built without bzip2");
    }
    Entry entry{QStringLiteral("sub/new.txt"), "new"};
    entry.bzip2 = byLibzip;
    makeArchive(m_archive, {entry});
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString sub = m_target + QStringLiteral("/sub");
    // Someone who may write in the extraction folder swaps the folder for a link once it was
    // entered, just before the file is made in it.
    bool swapped = false;
    // Runs just before a file is created in a held folder. It acts once, on the folder in
    // question: "sub" becomes "sub-moved" and a link to "outside" takes its place. The flag is set
    // only if both steps worked.
    platform::HeldFolder::setBeforeCreateHookForTesting([&](const QString &folder) {
        if (!swapped && QDir::cleanPath(folder) == sub) {
            swapped = QDir().rename(sub, sub + QStringLiteral("-moved")) && QFile::link(outside, sub);
        }
    });

    if (chosen) {
        // Makes the folder beforehand, so that the entry goes into one that already exists.
        QVERIFY(QDir().mkpath(sub));
        QList<ziplib::ExtractedEntry> results;
        QString error;
        QVERIFY(
            ziplib::ExtractEntries(m_archive, {{entry.name, sub + QStringLiteral("/new.txt")}}, {}, results, error));
        QVERIFY(results.first().state == ziplib::ExtractedEntry::State::Placed);
    } else {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(true);
        QVERIFY(unzip.Unzip());
    }
    // If the hook never ran or a step failed, the checks below would say nothing about links.
    QVERIFY(swapped);
    // Nothing went through the link: the file is in the folder that was entered, wherever it
    // was moved.
    QCOMPARE(filesBelow(outside), QStringList());
    QCOMPARE(readFile(sub + QStringLiteral("-moved/new.txt")), QByteArray("new"));
}

void TestUnzip::questionsComeInArchiveOrder()
{
    // Every file is there already: each entry is asked about once it is whole, in the archive's
    // order, while the workers go on with the entries after it.
    QList<Entry> entries;
    QStringList order;
    for (int i = 0; i < 60; ++i) {
        entries.append({QStringLiteral("f%1.txt").arg(i), sampleData(i, 9000, false)});
        // An old file for each entry makes each one a question.
        writeFile(m_target + QStringLiteral("/f%1.txt").arg(i), "old");
        order << QDir::toNativeSeparators(m_target + QStringLiteral("/f%1.txt").arg(i));
    }
    makeArchive(m_archive, entries);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setPromptToOverwrite(true);
    QStringList asked;
    connect(&unzip, &cUnzip::OverwritePrompt, this, [&asked](const QString &name, qint32 &reply) {
        asked << name;
        // Yes and No in turn, then yes to all from the 41st on.
        reply = asked.size() == 41      ? ziplib::IDM_REPLACE_ALL
                : asked.size() % 2 == 1 ? ziplib::IDM_REPLACE_YES
                                        : ziplib::IDM_REPLACE_NO;
    });
    QVERIFY(unzip.Unzip());
    QCOMPARE(asked, order.mid(0, 41));
    for (int i = 0; i < entries.size(); ++i) {
        // The even entries and those from 40 on are replaced. The 20 odd ones below 40 keep their
        // old contents, although the workers had already read the new data for them.
        const bool replaced = i >= 40 || i % 2 == 0;
        QCOMPARE(readFile(m_target + QLatin1Char('/') + entries.at(i).name),
                 replaced ? entries.at(i).data : QByteArray("old"));
    }
    // No temporary file may remain for the entries that were answered with no.
    QCOMPARE(filesBelow(m_target).size(), entries.size());
}

void TestUnzip::directoryOfManyEntries()
{
    // More entries than the plain end record can count: the zip64 end record tells where each
    // entry's local header is, so such archives are still read by the workers.
    QList<Entry> entries;
    // The plain end record counts entries in 16 bits, so 65535 is its largest number; 70000 is
    // well past it.
    for (int i = 0; i < 70000; ++i) {
        entries.append({QStringLiteral("e%1").arg(i), QByteArray::number(i)});
    }
    makeArchive(m_archive, entries);
    platform::ReadOnlyFile file;
    QVERIFY(file.open(m_archive));
    const std::vector<std::int64_t> offsets = ziplib::localHeaderOffsets(file);
    QCOMPARE(offsets.size(), std::size_t(70000));
    // The first entry, the one at the index where the 16-bit count ends, and the last. Offsets
    // that slipped by even one entry would lead to another name.
    for (const std::size_t i : {std::size_t(0), std::size_t(65535), std::size_t(69999)}) {
        char header[30];
        QCOMPARE(file.readAt(offsets[i], header, 30), std::int64_t(30));
        QCOMPARE(QByteArray(header, 4), QByteArray("PK\3\4", 4));
        // The bytes are read as unsigned first, since plain char can be negative and would spoil
        // the combined length.
        const int nameLength = static_cast<unsigned char>(header[26]) | static_cast<unsigned char>(header[27]) << 8;
        QByteArray name(nameLength, Qt::Uninitialized);
        QCOMPARE(file.readAt(offsets[i] + 30, name.data(), nameLength), std::int64_t(nameLength));
        QCOMPARE(name, entries.at(static_cast<qsizetype>(i)).name.toUtf8());
    }
}

void TestUnzip::sameNameTwice_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("the first one stays") << false;
    QTest::newRow("the last one wins") << true;
}

void TestUnzip::sameNameTwice()
{
    // A large entry and, much later, a small one of the same name: the small one is ready first,
    // yet they are settled in the archive's order, as one at a time.
    QFETCH(bool, overwrite);
    // Three megabytes against ten bytes: the second entry of this name is finished long before the
    // first when several workers run.
    QList<Entry> entries = {{QStringLiteral("dup.txt"), sampleData(1, 3 * 1024 * 1024, false)}};
    for (int i = 0; i < 20; ++i) {
        entries.append({QStringLiteral("other%1.txt").arg(i), sampleData(i, 1000, false)});
    }
    entries.append({QStringLiteral("dup_txt"), "the second"});
    makeArchive(m_archive, entries);
    // libzip writes no two entries of one name: the second is renamed in place, in its local
    // header and in the directory.
    {
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // Exactly two places, the local header and the directory. A third would mean that the text
        // also occurs in the data, where a change would damage an entry.
        QCOMPARE(bytes.count("dup_txt"), 2);
        // Both names have seven characters, so no offset or length in the archive changes. The
        // name is not part of the entry's CRC.
        bytes.replace("dup_txt", "dup.txt");
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setOverwriteExisting(overwrite);
    unzip.Unzip();
    // Settled in order, the first entry finds no file and is written. The second then replaces it
    // or leaves it, by the overwrite option.
    QCOMPARE(readFile(m_target + QStringLiteral("/dup.txt")), overwrite ? entries.last().data : entries.first().data);
    // The 20 others and one dup.txt; the entry that lost leaves nothing behind.
    QCOMPARE(filesBelow(m_target).size(), 21);
}

void TestUnzip::hiddenDirectoryIsNotRead_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("in the comment") << QStringLiteral("comment");
    QTest::newRow("after the end record") << QStringLiteral("after");
    QTest::newRow("behind the 32-bit end record of a zip64 file") << QStringLiteral("zip64");
}

void TestUnzip::hiddenDirectoryIsNotRead()
{
    // The file holds a second directory and end record besides the archive's own, in the comment
    // or after the end record, whose entry has the same name, size and CRC but other bytes. Every
    // reader gives back what the directory libzip takes names.
    QFETCH(QString, where);
    using testsupport::RawZip;
    const QByteArray good = "the data the directory names\n";
    // The text has 33 characters and is cut to 25, so that with four more bytes it is as long as
    // the 29 of the other data.
    QByteArray hidden = QByteArray("the data hidden in the comment!!!").left(good.size() - 4);
    // Four bytes chosen to fit can bring a CRC-32 to any value. With size and CRC equal, neither
    // can tell the two entries apart; only the place in the file does.
    hidden += RawZip::crcForcer(hidden, RawZip::crc32(good));
    QCOMPARE(RawZip::crc32(hidden), RawZip::crc32(good));
    QVERIFY(hidden != good);
    const RawZip::Entry visible{"a.txt", good};
    const RawZip::Entry secret{"a.txt", hidden};
    if (where == QLatin1String("comment")) {
        // The comment begins where the archive without a comment ends. The hidden archive is given
        // that offset, so that its own offsets count from the start of the file.
        const auto commentAt = static_cast<std::uint32_t>(RawZip::archive({visible}).size());
        writeFile(m_archive, RawZip::archive({visible}, RawZip::archive({secret}, {}, commentAt)));
    } else if (where == QLatin1String("zip64")) {
        // A zip64 locator stands before an end record that overflows nothing: the zip64 end
        // record names the archive's own directory, the ordinary one the hidden directory.
        QByteArray bytes = RawZip::local(secret);
        const auto visibleAt = static_cast<std::uint32_t>(bytes.size());
        bytes += RawZip::local(visible);
        const QByteArray directory = RawZip::central(visible, visibleAt);
        const auto directoryAt = static_cast<std::uint32_t>(bytes.size());
        bytes += directory;
        // The 0 is where the hidden entry's local header stands, since its data was written first.
        const QByteArray secretDirectory = RawZip::central(secret, 0);
        const auto secretAt = static_cast<std::uint32_t>(bytes.size());
        bytes += secretDirectory;
        const auto end64At = static_cast<std::uint64_t>(bytes.size());
        bytes += RawZip::end64(1, static_cast<std::uint64_t>(directory.size()), directoryAt);
        bytes += RawZip::locator64(end64At);
        bytes += RawZip::end(1, static_cast<std::uint32_t>(secretDirectory.size()), secretAt);
        writeFile(m_archive, bytes);
    } else {
        // The hidden entry's data comes first, so libzip finds the archive's own directory the
        // more complete one.
        QByteArray bytes = RawZip::local(secret);
        const auto visibleAt = static_cast<std::uint32_t>(bytes.size());
        bytes += RawZip::local(visible);
        const QByteArray directory = RawZip::central(visible, visibleAt);
        const auto directoryAt = static_cast<std::uint32_t>(bytes.size());
        bytes += directory + RawZip::end(1, static_cast<std::uint32_t>(directory.size()), directoryAt);
        // The order here is: hidden data, visible data, visible directory with its end record,
        // then the hidden directory with a second end record at the very end of the file.
        const QByteArray secretDirectory = RawZip::central(secret, 0);
        const auto secretAt = static_cast<std::uint32_t>(bytes.size());
        bytes += secretDirectory + RawZip::end(1, static_cast<std::uint32_t>(secretDirectory.size()), secretAt);
        writeFile(m_archive, bytes);
    }

    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    QVERIFY(unzip.Unzip());
    QCOMPARE(readFile(m_target + QStringLiteral("/a.txt")), good);

    // The second way in has to come to the same answer, which shows that both take the same
    // directory.
    const QString chosen = m_dir->filePath(QStringLiteral("chosen/a.txt"));
    QList<ziplib::ExtractedEntry> results;
    QString error;
    QVERIFY(ziplib::ExtractEntries(m_archive, {{QStringLiteral("a.txt"), chosen}}, {}, results, error));
    QCOMPARE(results.first().state, ziplib::ExtractedEntry::State::Placed);
    QCOMPARE(readFile(chosen), good);
}

void TestUnzip::unreadableMethodsAreRefusedBeforeOpening_data()
{
    QTest::addColumn<quint16>("flags");
    QTest::addColumn<quint16>("method");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown encryption") << quint16(0x41) << quint16(0) << QStringLiteral("encryption method");
    QTest::newRow("unknown compression") << quint16(0) << quint16(77) << QStringLiteral("compression method");
}

void TestUnzip::unreadableMethodsAreRefusedBeforeOpening()
{
    // Each try at such an entry is refused, named, and leaves no file of the archive open.
    QFETCH(quint16, flags);
    QFETCH(quint16, method);
    QFETCH(QString, reason);
    // On Linux this folder has one entry for each open file of the process. Elsewhere it is
    // missing and the test is skipped.
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    if (!descriptors.exists()) {
        QSKIP("the open files cannot be counted here");
    }
    writeFile(m_archive,
              testsupport::RawZip::archive({{"odd.bin", "0123456789", flags, method}, {"plain.txt", "plain"}}));
    const auto openFiles = [&descriptors] {
        // Listing the folder opens a file as well, but that is so in both counts and cancels out.
        return descriptors.entryList(QDir::Files | QDir::System).size();
    };
    const qsizetype before = openFiles();
    // Twenty tries make a leak plain: one file left open each time would raise the count by 20.
    for (int n = 0; n < 20; ++n) {
        QStringList messages;
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        connect(&unzip, &cUnzip::Progress, this, [&messages](qint32, const QString &text) {
            messages << text;
        });
        // With a password at hand the entry would be opened.
        connect(&unzip, &cUnzip::PasswordRequest, this, [](QString &password, bool &) {
            password = QStringLiteral("secret");
        });
        QVERIFY(!unzip.Unzip());
        const QStringList named = messages.filter(QStringLiteral("odd.bin"));
        // One message names the entry, and it gives the method as the reason, not a general
        // failure to read.
        QCOMPARE(named.size(), 1);
        QVERIFY2(named.first().contains(reason), qPrintable(named.first()));
        // The ordinary entry beside it is extracted all the same.
        QCOMPARE(readFile(m_target + QStringLiteral("/plain.txt")), QByteArray("plain"));

        QList<ziplib::ExtractedEntry> results;
        QString error;
        QVERIFY(ziplib::ExtractEntries(m_archive,
                                       {{QStringLiteral("odd.bin"), m_dir->filePath(QStringLiteral("chosen/odd.bin"))}},
                                       {},
                                       results,
                                       error));
        QCOMPARE(results.first().state, ziplib::ExtractedEntry::State::Damaged);
    }
    // Counted after the extraction objects of the loop are gone, so what is still open now would
    // stay open.
    QCOMPARE(openFiles(), before);
    QVERIFY(!QFileInfo::exists(m_target + QStringLiteral("/odd.bin")));
}

void TestUnzip::workersReadOnlyTheEntryTheirHeaderHolds_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("sizeChange");
    QTest::addColumn<quint32>("crcChange");
    QTest::addColumn<bool>("deflated");
    QTest::addColumn<bool>("read");
    // The one row in which the job agrees with the header. The others change a single value each,
    // so each comparison is tested by itself.
    QTest::newRow("the entry's own") << QByteArray("a.txt") << qint64(0) << quint32(0) << false << true;
    QTest::newRow("another name") << QByteArray("b.txt") << qint64(0) << quint32(0) << false << false;
    QTest::newRow("another size") << QByteArray("a.txt") << qint64(1) << quint32(0) << false << false;
    QTest::newRow("another CRC") << QByteArray("a.txt") << qint64(0) << quint32(1) << false << false;
    QTest::newRow("another method") << QByteArray("a.txt") << qint64(0) << quint32(0) << true << false;
}

void TestUnzip::workersReadOnlyTheEntryTheirHeaderHolds()
{
    // A job whose directory values are not those of the local header at its offset is left
    // unread: the caller gives it to libzip.
    QFETCH(QByteArray, name);
    QFETCH(qint64, sizeChange);
    QFETCH(quint32, crcChange);
    QFETCH(bool, deflated);
    QFETCH(bool, read);
    const QByteArray data = "the entry's data";
    writeFile(m_archive, testsupport::RawZip::archive({{"a.txt", data}}));
    auto file = std::make_shared<platform::ReadOnlyFile>();
    QVERIFY(file->open(m_archive));
    ziplib::ParallelInflate::Job job;
    // The archive has one entry, so its local header is at the very start.
    job.headerOffset = 0;
    job.name = name;
    job.size = data.size() + sizeChange;
    // Stored data is as long packed as unpacked, so both sizes change together in the row with
    // another size.
    job.packedSize = job.size;
    // XOR with 0 leaves the CRC as it is, and with 1 flips its lowest bit.
    job.crc = testsupport::RawZip::crc32(data) ^ crcChange;
    job.deflated = deflated;
    ziplib::ParallelInflate workers(file, {}, {});
    // add() hands the job to the workers and returns what collect() needs to give back the result
    // of that same job.
    const ziplib::ParallelInflate::Result result = workers.collect(workers.add(job));
    QCOMPARE(result.state,
             read ? ziplib::ParallelInflate::State::Checked : ziplib::ParallelInflate::State::NotMatching);
}

void TestUnzip::linkAtTargetIsLeftStanding()
{
    // A link that points nowhere stands where an entry goes: it is neither followed nor replaced,
    // and the entry waits whole beside it for the caller.
    makeArchive(m_archive, {{QStringLiteral("a.txt"), "entry"}});
    const QString target = m_dir->filePath(QStringLiteral("chosen/a.txt"));
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QString nowhere = m_dir->filePath(QStringLiteral("nowhere/file"));
    // The first argument is what the link points to, the second where it stands.
    QVERIFY(QFile::link(nowhere, target));
    QList<ziplib::ExtractedEntry> results;
    QString error;
    QVERIFY(ziplib::ExtractEntries(m_archive, {{QStringLiteral("a.txt"), target}}, {}, results, error));
    // The target counts as taken although nothing can be opened through it.
    QCOMPARE(results.first().state, ziplib::ExtractedEntry::State::Staged);
    QCOMPARE(QFileInfo(target).symLinkTarget(), nowhere);
    // A write through the link would have created this file.
    QVERIFY(!QFileInfo::exists(nowhere));
    QCOMPARE(readFile(results.first().staged), QByteArray("entry"));
    QFile::remove(results.first().staged);
}

void TestUnzip::entryShorterThanItsDirectorySaysIsDamaged()
{
    // Both headers give the entry more bytes than its data holds; the CRC is that of the data.
    const QByteArray data = sampleData(3, 5000, false);
    makeArchive(m_archive, {{QStringLiteral("a.txt"), data}});
    {
        QFile f(m_archive);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        QVERIFY(bytes.startsWith(QByteArray("PK\x03\x04", 4)) && central > 0);
        // The unpacked size stands 22 bytes into a local header and 24 bytes into a directory
        // entry. Both get the same value, so the headers agree with each other and only the data
        // contradicts them.
        for (const qsizetype at : {qsizetype(22), central + 24}) {
            // Checks that the field really holds the size before it is overwritten; a wrong offset
            // stops the test here.
            QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + at), quint32(data.size()));
            // The headers now claim 5007 bytes for 5000. The CRC still fits the data, so the
            // length is the only sign.
            qToLittleEndian<quint32>(quint32(data.size() + 7), bytes.data() + at);
        }
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const QString target = m_dir->filePath(QStringLiteral("chosen/a.txt"));
    QList<ziplib::ExtractedEntry> results;
    QString error;
    QVERIFY(ziplib::ExtractEntries(m_archive, {{QStringLiteral("a.txt"), target}}, {}, results, error));
    QCOMPARE(results.first().state, ziplib::ExtractedEntry::State::Damaged);
    // Data that is found too short must not reach the target, not even as the 5000 bytes that are
    // right.
    QVERIFY(!QFileInfo::exists(target));
}

// Sets up an application object without a user interface. StopGate needs that object to tell the
// main thread from the workers.
QTEST_GUILESS_MAIN(TestUnzip)
#include "tst_unzip.moc"
