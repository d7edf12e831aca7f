/*
 * Tests clsZipFiles end to end: a test writes its input into a temporary folder, names the files
 * with AddFile, runs MakeZipFile and checks the result code, the message text and the archive.
 * Archives are read back by other means than the writer: libzip, a scan of the raw bytes, the
 * unzip tool and cUnzip. init makes a new home and folder for each test, and cleanup puts back the
 * read hook and the cancel flag, which live outside the object under test. Tests about files
 * changing or a cancel during packing act from that read hook, so the event comes at a chosen
 * offset and does not hang on timing.
 */
#include <atomic>
#include <cstdio>
#include <mutex>

#include <zip.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "archive/ziplib/ZipLibrary.h"
#include "core/SharedState.h"
#include "core/modErrHandler.h"
#include "core/testsupport/TestHome.h"
#include "platform/ReadOnlyFile.h"

namespace
{

// Parent folders are made as needed, so callers can name nested paths at once. The Qt Test macros
// return from the function they stand in: a failure here is recorded, but the calling test goes
// on.
void writeFile(const QString &path, const QByteArray &bytes, const QDateTime &modified = QDateTime())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
    // Without a third argument the date is invalid and the file keeps the time of writing.
    if (modified.isValid()) {
        // The buffer must reach the disk before the time is set; written later, on close, it would
        // move the modification time to now again.
        QVERIFY(f.flush());
        QVERIFY(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

/// The entry names of an archive, in order; "<unreadable>" when it cannot be opened.
QStringList entryNames(const QString &archive)
{
    int error = 0;
    // Opened read-only: listing an archive must not alter what the test goes on to check.
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (za == nullptr) {
        return {QStringLiteral("<unreadable>")};
    }
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        // ZIP_FL_ENC_RAW returns the name bytes as they are stored. Without it libzip guesses the
        // encoding and may convert, which would hide a name that was not written as UTF-8.
        names.append(QString::fromUtf8(zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW)));
    }
    zip_discard(za);
    return names;
}

/// General-purpose flags of every central directory record, read straight from the bytes.
QList<quint16> centralFlags(const QString &archive)
{
    QFile f(archive);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = f.readAll();
    QList<quint16> flags;
    // Each hit is the signature that starts a central directory record; the search resumes 4 bytes
    // on, just past the signature.
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0; at = bytes.indexOf("PK\x01\x02", at + 4)) {
        // The flags sit at offset 8, after the signature (4 bytes) and two version fields (2
        // each), low byte first. The shift binds tighter than the bitwise or, so bytes 00 08 give
        // 0x0800.
        flags.append(static_cast<quint16>(quint8(bytes.at(at + 8)) | quint8(bytes.at(at + 9)) << 8));
    }
    return flags;
}

/// The bytes of the named entry; "<missing>" when the archive has no such entry.
QByteArray entryData(const QString &archive, const QString &name)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error);
    if (za == nullptr) {
        return QByteArrayLiteral("<unreadable>");
    }
    zip_stat_t st;
    QByteArray data = QByteArrayLiteral("<missing>");
    if (zip_stat(za, name.toUtf8().constData(), 0, &st) == 0) {
        // The buffer takes its length from the directory's uncompressed size, and the read below
        // must fill it exactly.
        data = QByteArray(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        zip_file_t *f = zip_fopen(za, name.toUtf8().constData(), 0);
        // An entry that is listed but cannot be opened counts as -1 bytes read, so it ends up as
        // "<broken>" and not as "<missing>".
        const zip_int64_t got = f != nullptr ? zip_fread(f, data.data(), st.size) : -1;
        if (f != nullptr) {
            zip_fclose(f);
        }
        if (got != static_cast<zip_int64_t>(st.size)) {
            data = QByteArrayLiteral("<broken>");
        }
    }
    zip_discard(za);
    return data;
}

QByteArray randomBytes(qint64 size, quint32 seed)
{
    QByteArray data(size, Qt::Uninitialized);
    // The generator fills whole 32-bit words, hence the size divided by 4. Different seeds give
    // the versions of a file different contents, so a test can tell which one was packed.
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(data.data()), static_cast<qsizetype>(size / 4));
    return data;
}

// Group and other permission bits.
constexpr QFileDevice::Permissions kOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                             | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;

// Turns an absolute path into the name its entry is expected to have: "/tmp/x/a.txt" becomes
// "tmp/x/a.txt".
QString stored(const QString &path)
{
    return path.mid(1); // the root "/" is dropped
}

/// The archive passes `unzip -tq` (when unzip is installed) and our reader extracts it whole into
/// folder, keeping folder names.
void readBothWays(const QString &archive, const QString &folder)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // Without the tool this half is passed over and the archive is judged by cUnzip alone.
    if (!tool.isEmpty()) {
        QProcess p;
        p.start(tool, {QStringLiteral("-tq"), archive});
        // Five minutes, since the archive of the 3 GiB file is tested through here too.
        QVERIFY(p.waitForFinished(300000));
        QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    }
    cUnzip unzip;
    unzip.setZipFile(archive);
    unzip.setUnzipFolder(folder);
    unzip.setUseFolderNames(true);
    // A failure leaves just this helper. Callers that go on to compare extracted files must ask
    // QTest::currentTestFailed() first.
    QVERIFY(unzip.Unzip());
}

} // namespace

// Qt Test finds the tests through the private slots. A slot whose name ends in _data fills the
// table for the slot named without that ending, and init and cleanup run around each row, so rows
// share no files.
class TestZipFiles : public QObject
{
    Q_OBJECT

private slots:
    void freshObject();
    void namesAreExactPerFile();
    void entryNamesAndMessages();
    void archiveIsMadeFresh_data();
    void archiveIsMadeFresh();
    void updatingAddsToTheArchive();
    void placeholderIsNeverPacked();
    void entriesThatAreNoFilesAreLeftOut();
    void fileLimit();
    void rootFolderReachesTheWriterUpperCased();
    void failures_data();
    void failures();
    void removeFile();
    void recurseFolders();
    void commandLineUnzipReadsOurArchive();
    void corpusReadsBackThroughBothReaders();
    void fileOfThreeGibibytes();
    void filesThatChangeWhilePacked_data();
    void filesThatChangeWhilePacked();
    void cancelLeavesNoArchive();

private:
    // Both are created in init and deleted in cleanup, in reverse order.
    testsupport::TestHome *m_home = nullptr;
    QTemporaryDir *m_dir = nullptr;

private slots:
    void init()
    {
        m_home = new testsupport::TestHome;
        m_dir = new QTemporaryDir;
    }
    void cleanup()
    {
        // Hooks set by the tests capture local variables by reference. A check that fails returns
        // from the test before its own reset, so the hook has to go here or a later read would
        // call into variables that are gone.
        platform::ReadOnlyFile::setReadHookForTesting({});
        // The flag is shared by the whole process. fileLimit and cancelLeavesNoArchive leave it
        // set, and it would carry over into the next test's run.
        core::shared().CancelRequested = false;
        delete m_dir;
        delete m_home;
    }
};

// Pins the defaults that other tests rely on: without RecurseFolders a folder gives just its own
// entry, and without UpdatingZip an archive already at the path is replaced.
void TestZipFiles::freshObject()
{
    clsZipFiles zip;
    QCOMPARE(zip.ZipFileCount(), 0);
    QCOMPARE(zip.RootDirectory(), QStringLiteral("/"));
    QVERIFY(!zip.RecurseFolders());
    QVERIFY(!zip.Encrypted());
    QVERIFY(!zip.IncludeSystemFiles());
    QVERIFY(!zip.UpdatingZip());
    QVERIFY(zip.ZipFileName().isEmpty());
}

// Names that differ in case alone are two files, while the same name given twice counts once:
// lower, upper, lower makes a count of 2. The entries follow the order of first naming.
void TestZipFiles::namesAreExactPerFile()
{
    const QString lower = m_dir->filePath(QStringLiteral("a.txt"));
    const QString upper = m_dir->filePath(QStringLiteral("A.txt"));
    writeFile(lower, "lower");
    writeFile(upper, "upper");

    clsZipFiles zip;
    zip.AddFile(lower);
    zip.AddFile(upper);
    zip.AddFile(lower);
    QCOMPARE(zip.ZipFileCount(), 2);

    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);
    QCOMPARE(entryNames(zip.ZipFileName()), (QStringList{stored(lower), stored(upper)}));
}

void TestZipFiles::entryNamesAndMessages()
{
    const QString plain = m_dir->filePath(QStringLiteral("docs/report.txt"));
    const QString unicode = m_dir->filePath(QStringLiteral("docs/データ ü.txt"));
    const QString random = m_dir->filePath(QStringLiteral("bin/noise.bin"));
    // 18 bytes repeated 2000 times are 36000 bytes, so the size check further down asks for fewer
    // than 3600 compressed.
    writeFile(plain, QByteArray("compressible text ").repeated(2000));
    writeFile(unicode, "unicode");
    QByteArray noise(64 * 1024, Qt::Uninitialized);
    // Noise does not compress, which puts the other extreme beside the text in one archive.
    for (qsizetype i = 0; i < noise.size(); ++i) {
        noise[i] = static_cast<char>(QRandomGenerator::global()->generate());
    }
    writeFile(random, noise);

    clsZipFiles zip;
    for (const QString &f : {plain, unicode, random}) {
        zip.AddFile(f);
    }
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);

    QCOMPARE(entryNames(zip.ZipFileName()), (QStringList{stored(plain), stored(unicode), stored(random)}));
    QVERIFY(!stored(plain).startsWith(QLatin1Char('/')));

    // The non-ASCII name carries the UTF-8 flag (bit 11).
    const QList<quint16> flags = centralFlags(zip.ZipFileName());
    // Comes before the flags are indexed: at(1) needs a second record to exist.
    QCOMPARE(flags.size(), 3);
    QVERIFY(flags.at(1) & 0x0800);

    // Text is deflated; the contents come back whole.
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(zip.ZipFileName()).constData(), ZIP_RDONLY, &error);
    QVERIFY(za != nullptr);
    zip_stat_t st;
    // Index 0 is the text file, because entries stand in the order they were added.
    QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
    QCOMPARE(st.comp_method, ZIP_CM_DEFLATE);
    QVERIFY(st.comp_size < st.size / 10);
    // For the noise just the original size is pinned; how it was stored is left open.
    QCOMPARE(zip_stat_index(za, 2, 0, &st), 0);
    QCOMPARE(st.size, static_cast<zip_uint64_t>(noise.size()));
    zip_discard(za);

    // The whole text is compared, so any extra line, such as a warning or a summary, would fail
    // here.
    QCOMPARE(zip.GetLastMessage(),
             QStringLiteral("  adding: ") + stored(plain) + QStringLiteral("\n  adding: ") + stored(unicode)
                 + QStringLiteral("\n  adding: ") + stored(random) + QStringLiteral("\n"));

    // Each call starts the message text afresh.
    clsZipFiles second;
    second.AddFile(plain);
    second.setZipFileName(m_dir->filePath(QStringLiteral("second.zip")));
    QCOMPARE(second.MakeZipFile(), 0);
    // The text is read through the first object although the second one ran: the messages belong
    // to the writer and are shared by all clsZipFiles objects. Read them before the next
    // MakeZipFile call.
    QCOMPARE(zip.GetLastMessage(), QStringLiteral("  adding: ") + stored(plain) + QStringLiteral("\n"));
}

void TestZipFiles::archiveIsMadeFresh_data()
{
    // The value merely selects a branch in the test; its bytes are not what gets written to the
    // path.
    QTest::addColumn<QByteArray>("before"); // what stands at the archive path before the run

    QTest::newRow("older archive") << QByteArray("zip");
    QTest::newRow("not an archive") << QByteArray("junk");
}

void TestZipFiles::archiveIsMadeFresh()
{
    QFETCH(QByteArray, before);
    const QString archive = m_dir->filePath(QStringLiteral("run.zip"));
    const QString oldFile = m_dir->filePath(QStringLiteral("old.txt"));
    const QString newFile = m_dir->filePath(QStringLiteral("new.txt"));
    writeFile(oldFile, "old");
    writeFile(newFile, "new");

    // The first row leaves a real archive holding old.txt, the second a text file that no zip
    // reader could open.
    if (before == "zip") {
        clsZipFiles first;
        first.setZipFileName(archive);
        first.AddFile(oldFile);
        QCOMPARE(first.MakeZipFile(), 0);
        QCOMPARE(entryNames(archive), QStringList{stored(oldFile)});
    } else {
        writeFile(archive, "this is not a zip archive");
    }

    clsZipFiles run;
    run.setZipFileName(archive);
    run.AddFile(newFile);
    QCOMPARE(run.MakeZipFile(), 0);
    // Just the new entry is there: the old one was not carried over, and bytes that are no archive
    // did not make the run fail.
    QCOMPARE(entryNames(archive), QStringList{stored(newFile)});
}

// The second object names b.txt alone. That a.txt is still listed, and listed first, shows that
// its entry came from the existing archive and that new entries follow the old ones.
void TestZipFiles::updatingAddsToTheArchive()
{
    const QString archive = m_dir->filePath(QStringLiteral("run.zip"));
    const QString a = m_dir->filePath(QStringLiteral("a.txt"));
    const QString b = m_dir->filePath(QStringLiteral("b.txt"));
    writeFile(a, "a");
    writeFile(b, "b");

    clsZipFiles first;
    first.setZipFileName(archive);
    first.AddFile(a);
    QCOMPARE(first.MakeZipFile(), 0);

    clsZipFiles second;
    second.setZipFileName(archive);
    second.setUpdatingZip(true);
    second.AddFile(b);
    QCOMPARE(second.MakeZipFile(), 0);
    QCOMPARE(entryNames(archive), (QStringList{stored(a), stored(b)}));
}

void TestZipFiles::entriesThatAreNoFilesAreLeftOut()
{
    // A socket exists but cannot be opened; opening a pipe would block the writer for ever.
    const QString socket = m_dir->filePath(QStringLiteral("socket"));
    const QString pipe = m_dir->filePath(QStringLiteral("pipe"));
    const QString file = m_dir->filePath(QStringLiteral("real.txt"));
    writeFile(file, "real");
    // Binding a Unix socket creates its file, and the file stays after the Python process ends
    // because nothing unlinks it. A program that cannot be started also gives a non-zero result,
    // so the test is then skipped.
    if (QProcess::execute(QStringLiteral("python3"),
                          {QStringLiteral("-c"),
                           QStringLiteral("import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])"),
                           socket})
            != 0
        || QProcess::execute(QStringLiteral("mkfifo"), {pipe}) != 0) {
        QSKIP("python3 or mkfifo is not available");
    }

    clsZipFiles zip;
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    zip.AddFile(socket);
    zip.AddFile(pipe);
    zip.AddFile(file);
    QList<std::pair<qint32, qint32>> progress;
    zip.setProgress([&progress](qint32 done, qint32 total) {
        progress.append({done, total});
    });
    // ZE_OPEN here means that something was left out, not that there is no archive: real.txt is
    // packed all the same. A caller has to look at LeftOut() to tell.
    QCOMPARE(zip.MakeZipFile(), qint32(ziplib::ZE_OPEN));
    QCOMPARE(entryNames(zip.ZipFileName()), QStringList{stored(file)});
    const QList<std::pair<QString, QString>> expected = {{socket, QStringLiteral("not a regular file")},
                                                         {pipe, QStringLiteral("not a regular file")}};
    QCOMPARE(zip.LeftOut(), expected);
    QVERIFY(zip.GetLastMessage().contains(QStringLiteral("zip warning: not a regular file: ") + socket));
    // The total counts just the files that get packed. Three were named and two left out, so the
    // calls are 0 of 1 and 1 of 1.
    QCOMPARE(progress, (QList<std::pair<qint32, qint32>>{{0, 1}, {1, 1}}));
}

void TestZipFiles::placeholderIsNeverPacked()
{
    // A file of the placeholder's name in the working folder must not end up in the archive.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    writeFile(m_dir->filePath(QStringLiteral("querty")), "placeholder");
    const QString file = m_dir->filePath(QStringLiteral("real.txt"));
    writeFile(file, "real");

    clsZipFiles zip;
    zip.AddFile(file);
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    const qint32 result = zip.MakeZipFile();
    // Restored before the first check: a failing check returns at once and would leave the later
    // tests in a folder that has been deleted.
    QDir::setCurrent(previous);

    QCOMPARE(result, 0);
    QCOMPARE(entryNames(zip.ZipFileName()), QStringList{stored(file)});
    QVERIFY(!zip.GetLastMessage().contains(QStringLiteral("querty")));
}

void TestZipFiles::fileLimit()
{
    const QString folder = m_dir->filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(folder));
    clsZipFiles zip;
    // Fills the list exactly to the limit. Each QFile closes at the end of its turn, so the loop
    // does not hold thousands of open handles; the files stay empty, which is enough for an entry.
    for (int i = 0; i < clsZipFiles::kMaxFiles; ++i) {
        const QString path = folder + QStringLiteral("/f%1").arg(i);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        zip.AddFile(path);
    }
    QCOMPARE(zip.ZipFileCount(), 7000);

    // 7000 files: every one is handed to the writer and packed.
    zip.setZipFileName(m_dir->filePath(QStringLiteral("limit.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);
    QCOMPARE(entryNames(zip.ZipFileName()).size(), 7000);
    QVERIFY(!core::shared().CancelRequested);
    QVERIFY(core::shared().FailureReason.isEmpty());

    // 7001 files: the writer is not called, the run is told why and stopped, the result is 0.
    zip.AddFile(folder + QStringLiteral("/one-more"));
    zip.setZipFileName(m_dir->filePath(QStringLiteral("over.zip")));
    // The result is 0 just as for a good run. Only CancelRequested and FailureReason tell the two
    // apart, so callers must check those as well.
    QCOMPARE(zip.MakeZipFile(), 0);
    QCOMPARE(core::shared().FailureReason, QStringLiteral("(The limit for zip files is 7000 compressed files)"));
    QVERIFY(core::shared().CancelRequested);
    QVERIFY(!QFile::exists(zip.ZipFileName()));
    // The writer did not run, so the text of the limit.zip run may still stand; what matters is
    // that over.zip is not mentioned.
    QVERIFY(zip.GetLastMessage().isEmpty() || !zip.GetLastMessage().contains(QStringLiteral("over.zip")));
}

void TestZipFiles::rootFolderReachesTheWriterUpperCased()
{
    const QString file = m_dir->filePath(QStringLiteral("a.txt"));
    writeFile(file, "a");
    clsZipFiles zip;
    zip.setRootDirectory(QStringLiteral("/some/root"));
    zip.AddFile(file);
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);
    // The options stay readable after the run, which lets the test see what clsZipFiles handed
    // over: the root folder in upper case and, as setUpdatingZip was not called, the update flag
    // at 0.
    QCOMPARE(ziplib::ZpGetOptions().RootDir, QStringLiteral("/SOME/ROOT"));
    QCOMPARE(ziplib::ZpGetOptions().Flags[ziplib::ZipOptions::kUpdate], 0);
    // Full paths do not depend on the root folder.
    QCOMPARE(entryNames(zip.ZipFileName()), QStringList{stored(file)});
}

void TestZipFiles::failures_data()
{
    QTest::addColumn<QString>("archive"); // relative to the temporary folder
    QTest::addColumn<bool>("missingInput");
    QTest::addColumn<qint32>("result");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("entries"); // "<unreadable>" when no archive is left

    // A missing input does not stop the run: the result is ZE_OPEN, yet the archive is made with
    // the file that exists.
    QTest::newRow("missing input file") << QStringLiteral("out.zip") << true << qint32(ziplib::ZE_OPEN)
                                        << QStringLiteral("zip warning: name not matched: ")
                                        << QStringList{QStringLiteral("present.txt")};
    // The writer is expected to fail and not to create the missing folders.
    QTest::newRow("archive folder missing")
        << QStringLiteral("no/such/folder/out.zip") << false << qint32(ziplib::ZE_CREAT)
        << QStringLiteral("zip error: ") << QStringList{QStringLiteral("<unreadable>")};
    QTest::newRow("archive path is a folder")
        << QStringLiteral("folder") << false << qint32(ziplib::ZE_CREAT) << QStringLiteral("zip error: ")
        << QStringList{QStringLiteral("<unreadable>")};
}

void TestZipFiles::failures()
{
    QFETCH(QString, archive);
    QFETCH(bool, missingInput);
    QFETCH(qint32, result);
    QFETCH(QString, message);
    QFETCH(QStringList, entries);

    // Needed by the row whose archive path is a folder; the other rows are not affected by it.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("folder"))));
    const QString present = m_dir->filePath(QStringLiteral("present.txt"));
    writeFile(present, "here");
    clsZipFiles zip;
    zip.AddFile(present);
    if (missingInput) {
        zip.AddFile(m_dir->filePath(QStringLiteral("gone.txt")));
    }
    zip.setZipFileName(m_dir->filePath(archive));
    QCOMPARE(zip.MakeZipFile(), result);
    QVERIFY2(zip.GetLastMessage().contains(message), qPrintable(zip.GetLastMessage()));
    QStringList expected;
    for (const QString &e : entries) {
        // Markers such as "<unreadable>" are taken as they stand. Other names are relative, so
        // "present.txt" becomes the full path in the temporary folder without its leading slash.
        expected.append(e.startsWith(QLatin1Char('<')) ? e : stored(m_dir->filePath(e)));
    }
    // Where a folder stands at the archive path there is no archive to list, and that row rests on
    // the result and the message.
    if (archive != QLatin1String("folder")) {
        QCOMPARE(entryNames(zip.ZipFileName()), expected);
    }
}

// Works on the list alone: the paths do not exist, and AddFile takes them without looking at the
// disk.
void TestZipFiles::removeFile()
{
    clsZipFiles zip;
    zip.AddFile(QStringLiteral("/x/a.txt"));
    zip.AddFile(QStringLiteral("/x/b.txt"));
    QVERIFY(zip.RemoveFile(QStringLiteral("/x/a.txt")));
    QCOMPARE(zip.ZipFileCount(), 1);

    // The error object is global; clearing it shows that the values checked below come from the
    // next call.
    modErrHandler::Err().Clear();
    QVERIFY(!zip.RemoveFile(QStringLiteral("/x/A.txt")));
    QCOMPARE(modErrHandler::Err().Number, -2147219502);
    QCOMPARE(modErrHandler::Err().Source, QStringLiteral("CGZip::RemoveFile"));
    QCOMPARE(modErrHandler::Err().Description, QStringLiteral("File is not in Zip List"));
    // A name that is not in the list gives false and sets the error, but leaves the list as it
    // was.
    QCOMPARE(zip.ZipFileCount(), 1);
}

// A folder's own entry ends in "/". Without recursion that entry is all there is; with it, each
// folder comes before what it holds: tree/, tree/sub/, tree/sub/deep.txt.
void TestZipFiles::recurseFolders()
{
    const QString folder = m_dir->filePath(QStringLiteral("tree"));
    writeFile(folder + QStringLiteral("/sub/deep.txt"), "deep");

    clsZipFiles flat;
    flat.AddFile(folder);
    flat.setZipFileName(m_dir->filePath(QStringLiteral("flat.zip")));
    QCOMPARE(flat.MakeZipFile(), 0);
    QCOMPARE(entryNames(flat.ZipFileName()), QStringList{stored(folder) + QLatin1Char('/')});

    clsZipFiles deep;
    deep.setRecurseFolders(true);
    deep.AddFile(folder);
    deep.setZipFileName(m_dir->filePath(QStringLiteral("deep.zip")));
    QCOMPARE(deep.MakeZipFile(), 0);
    QCOMPARE(entryNames(deep.ZipFileName()),
             (QStringList{stored(folder) + QLatin1Char('/'),
                          stored(folder) + QStringLiteral("/sub/"),
                          stored(folder) + QStringLiteral("/sub/deep.txt")}));
}

void TestZipFiles::commandLineUnzipReadsOurArchive()
{
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (unzip.isEmpty()) {
        QSKIP("the unzip command-line tool is not installed");
    }
    const QString file = m_dir->filePath(QStringLiteral("src/ü-name.txt"));
    // The odd second is deliberate. The classic zip time field counts seconds in twos and cannot
    // hold 05:06:07, so the exact comparison at the end passes only if the archive also carries a
    // finer time stamp.
    writeFile(file, QByteArray("line\n").repeated(1000), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));

    clsZipFiles zip;
    zip.AddFile(file);
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);

    const QString target = m_dir->filePath(QStringLiteral("extracted"));
    QProcess p;
    p.start(unzip, {QStringLiteral("-q"), zip.ZipFileName(), QStringLiteral("-d"), target});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitCode(), 0);
    // unzip rebuilds the folders of the entry name, so the file lies under the target at its full
    // original path without the leading slash.
    QFile out(target + QLatin1Char('/') + stored(file));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray("line\n").repeated(1000));
    QCOMPARE(QFileInfo(out.fileName()).lastModified(), QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7)));
}

void TestZipFiles::corpusReadsBackThroughBothReaders()
{
    // Entries are deflated on several threads and in pieces of a MiB: empty files between others,
    // files on and across piece boundaries, data that does not compress, and names in several
    // scripts must come out of any reader whole, in the order they were named.
    QRandomGenerator rng(11);
    const auto bytes = [&rng](qint64 size, bool text) {
        QByteArray data(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i) {
            // The literal has 16 characters and bounded(16) gives 0 to 15, so its closing zero
            // byte is not picked.
            data[i] = text ? "backup restore \n"[rng.bounded(16)] : static_cast<char>(rng.bounded(256));
        }
        return data;
    };
    const qint64 mib = 1024 * 1024;
    struct Case
    {
        const char *name;
        qint64 size;
        bool text;
    };
    // Sizes are set against the 1 MiB piece: exactly one piece, one piece and a single byte, two
    // pieces and a rest, one and a half of noise. The last name spells its accent as a separate
    // combining character, which must come back as written and not merged into one letter.
    const Case cases[] = {
        {"a/empty-1", 0, true},
        {"a/empty-2", 0, true},
        {"a/Отчёт 2024.txt", 3000, true},
        {"a/データ/表.csv", mib, true},
        {"a/empty-3", 0, true},
        {"b/ünïcödé 🎒.bin", mib + 1, false},
        {"b/spans three pieces.txt", 2 * mib + 12345, true},
        {"b/noise.bin", 3 * mib / 2, false},
        {"b/e\u0301 combining.txt", 17, true},
    };
    QStringList paths;
    QList<QByteArray> contents;
    for (const Case &c : cases) {
        paths.append(m_dir->filePath(QStringLiteral("src/") + QString::fromUtf8(c.name)));
        contents.append(bytes(c.size, c.text));
        writeFile(paths.last(), contents.last(), QDateTime(QDate(2022, 7, 1), QTime(12, 0, 1)));
    }
    // Many small files of 1 to 69999 bytes keep several entries in work at once; every third one
    // is noise.
    for (int i = 0; i < 40; ++i) {
        paths.append(m_dir->filePath(QStringLiteral("src/c/small-%1.txt").arg(i)));
        contents.append(bytes(rng.bounded(1, 70000), i % 3 != 0));
        writeFile(paths.last(), contents.last());
    }

    clsZipFiles zip;
    for (const QString &path : std::as_const(paths)) {
        zip.AddFile(path);
    }
    zip.setZipFileName(m_dir->filePath(QStringLiteral("corpus.zip")));
    // Collects the done counts to show that they rise in order even though entries are compressed
    // in parallel.
    QList<qint32> progress;
    zip.setProgress([&progress](qint32 done, qint32) {
        progress.append(done);
    });
    QCOMPARE(zip.MakeZipFile(), 0);

    QStringList expectedNames;
    QString expectedMessages;
    QList<qint32> expectedProgress;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        expectedNames.append(stored(paths.at(i)));
        expectedMessages += QStringLiteral("  adding: ") + stored(paths.at(i)) + QLatin1Char('\n');
        expectedProgress.append(static_cast<qint32>(i));
    }
    // Progress is told before each file and once more at the end: 49 files give 0 to 48 and then
    // 49.
    expectedProgress.append(static_cast<qint32>(paths.size()));
    QCOMPARE(entryNames(zip.ZipFileName()), expectedNames);
    QCOMPARE(zip.GetLastMessage(), expectedMessages);
    QCOMPARE(progress, expectedProgress);

    readBothWays(zip.ZipFileName(), m_dir->filePath(QStringLiteral("out")));
    // readBothWays can fail without ending this test; going on would bury the cause under errors
    // about files that were not extracted.
    if (QTest::currentTestFailed()) {
        return;
    }
    for (qsizetype i = 0; i < paths.size(); ++i) {
        QFile f(m_dir->filePath(QStringLiteral("out/") + stored(paths.at(i))));
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        QCOMPARE(f.readAll(), contents.at(i));
    }
    // Index 2 is the first file with content that was given a fixed time. Its odd second again
    // needs more than the two-second field.
    QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("out/") + stored(paths.at(2)))).lastModified(),
             QDateTime(QDate(2022, 7, 1), QTime(12, 0, 1)));
}

void TestZipFiles::fileOfThreeGibibytes()
{
    // Sizes and offsets past 2 and 4 GiB in 32 bits would break here. The file is sparse, with
    // data at its start, across the 2 GiB mark and at its end, so it costs little disk.
    if (QStorageInfo(m_dir->path()).bytesAvailable() < 8LL * 1024 * 1024 * 1024) {
        QSKIP("less than 8 GiB free for the extracted copy");
    }
    // 3 GiB and a bit is more than a signed 32-bit number holds (2147483647), and the odd tail
    // keeps the end off a piece boundary.
    const qint64 size = 3LL * 1024 * 1024 * 1024 + 12345;
    // Each island is 100000 bytes long. The second starts 40000 bytes before the 2 GiB mark and
    // ends 60000 after it; the third ends exactly at the end of the file.
    const qint64 islands[] = {0, (2LL << 30) - 40000, size - 100000};
    const QString path = m_dir->filePath(QStringLiteral("src/big.img"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block closes the file, so all its data is written before packing starts.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Growing the file first leaves holes that read as zeros; just the islands are then
        // written.
        QVERIFY(f.resize(size));
        QRandomGenerator rng(5);
        for (const qint64 at : islands) {
            QByteArray island(100000, Qt::Uninitialized);
            rng.fillRange(reinterpret_cast<quint32 *>(island.data()), island.size() / 4);
            QVERIFY(f.seek(at));
            QCOMPARE(f.write(island), island.size());
        }
    }

    clsZipFiles zip;
    zip.AddFile(path);
    zip.setZipFileName(m_dir->filePath(QStringLiteral("big.zip")));
    QCOMPARE(zip.MakeZipFile(), 0);

    readBothWays(zip.ZipFileName(), m_dir->filePath(QStringLiteral("out")));
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString extracted = m_dir->filePath(QStringLiteral("out/") + stored(path));
    // The reader checks every entry's CRC; the data islands show the pieces landed in place.
    QCOMPARE(QFileInfo(extracted).size(), size);
    QFile source(path);
    QFile copy(extracted);
    QVERIFY(source.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    // Comparing the islands is enough to catch a piece put at the wrong offset, and spares reading
    // 3 GiB twice.
    for (const qint64 at : islands) {
        QVERIFY(source.seek(at) && copy.seek(at));
        QCOMPARE(copy.read(100000), source.read(100000));
    }
}

void TestZipFiles::filesThatChangeWhilePacked_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<qint32>("result");
    QTest::addColumn<QString>("expected"); // "old", "new" or "none"
    QTest::addColumn<QString>("named");    // what Changed() or LeftOut() says of it
    struct Case
    {
        const char *change;
        qint32 result;
        const char *expected;
        const char *named;
    };
    // Replacing or deleting a file leaves the opened one intact, so the old version is packed
    // whole. Growing or shrinking alters the very file being read, so it has to be packed again. A
    // file that changes on each attempt is given up and left out, and only then is the result not
    // ZE_OK.
    const Case cases[] = {
        {"replaced", ziplib::ZE_OK, "old", "replaced while it was packed; the version opened is kept"},
        {"replaced, same size and time",
         ziplib::ZE_OK,
         "old",
         "replaced while it was packed; the version opened is kept"},
        {"deleted", ziplib::ZE_OK, "old", "deleted while it was packed; the version opened is kept"},
        {"grown", ziplib::ZE_OK, "new", "changed while it was packed; packed again as it is now"},
        {"shrunk", ziplib::ZE_OK, "new", "changed while it was packed; packed again as it is now"},
        {"keeps changing", ziplib::ZE_OPEN, "none", "kept changing while it was packed"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.change) << QString::fromLatin1(c.change) << c.result << QString::fromLatin1(c.expected)
                                << QString::fromLatin1(c.named);
    }
}

void TestZipFiles::filesThatChangeWhilePacked()
{
    QFETCH(QString, change);
    QFETCH(qint32, result);
    QFETCH(QString, expected);
    QFETCH(QString, named);

    // The target is named between two other files, to show that packing it again or dropping it
    // leaves its neighbours alone.
    const QString before = m_dir->filePath(QStringLiteral("a.bin"));
    const QString target = m_dir->filePath(QStringLiteral("b.bin"));
    const QString after = m_dir->filePath(QStringLiteral("c.txt"));
    // At 3 MiB the file takes more than one read, which gives the hook an offset past 0 to act on.
    const QByteArray old = randomBytes(3 * 1024 * 1024, 1);
    writeFile(before, randomBytes(2 * 1024 * 1024, 2));
    writeFile(target, old);
    writeFile(after, "the file after");
    // Only which file it is tells this replacement from the file it replaces.
    const bool alike = change == QLatin1String("replaced, same size and time");
    // A whole second can be set alike on both files, even where the file system keeps no
    // fractions.
    const QDateTime wholeSecond(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    if (alike) {
        if (platform::fileState(target).number == 0) {
            QSKIP("this system tells no file identity: a file replaced by one of the same size and time cannot be "
                  "told from it");
        }
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(wholeSecond, QFileDevice::FileModificationTime));
    }
    QByteArray now = old;
    // The counter is atomic and the list below has a lock, so that the hook may be called from
    // several threads.
    std::atomic<int> changes = 0;
    QStringList exposed;
    std::mutex exposedMutex;
    // The change is made while the file is read, past its first piece: a seam, not a race.
    platform::ReadOnlyFile::setReadHookForTesting([&](const QString &path, std::int64_t offset) {
        // Runs on every read, for any file, to catch the archive or its temporary file while being
        // written. Hidden files are included, and names are matched by the "out.zip" prefix.
        // Findings are collected and checked at the end, since a test macro in here would merely
        // leave the lambda.
        for (const QFileInfo &info : QDir(m_dir->path()).entryInfoList(QDir::Files | QDir::Hidden)) {
            if (info.fileName().startsWith(QLatin1String("out.zip")) && (info.permissions() & kOthers) != 0) {
                const std::lock_guard lock(exposedMutex);
                exposed << info.fileName();
            }
        }
        // Acts on the target alone, after its first piece. Apart from "keeps changing" it acts
        // once, so a second attempt reads a file at rest and can succeed; for "keeps changing"
        // each later read alters the file again.
        if (path != target || offset == 0 || (change != QLatin1String("keeps changing") && changes > 0)) {
            return;
        }
        ++changes;
        if (change.startsWith(QLatin1String("replaced"))) {
            QFile::remove(target + QStringLiteral(".new"));
            QFile next(target + QStringLiteral(".new"));
            next.open(QIODevice::WriteOnly);
            // For the "same size and time" row the new file has the old length but other bytes;
            // otherwise it is 1 MiB, so the size gives it away too.
            next.write(randomBytes(alike ? old.size() : 1024 * 1024, 3));
            if (alike) {
                next.flush();
                next.setFileTime(wholeSecond, QFileDevice::FileModificationTime);
            }
            next.close();
            // Over the old file, as editors save (QFile::rename would refuse).
            std::rename(QFile::encodeName(target + QStringLiteral(".new")).constData(),
                        QFile::encodeName(target).constData());
        } else if (change == QLatin1String("deleted")) {
            QFile::remove(target);
        } else {
            QFile file(target);
            if (change == QLatin1String("shrunk")) {
                // Opening with Truncate empties the same file in place, unlike the rename above,
                // so the reader's open handle sees the change.
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(randomBytes(1024 * 1024 + 5, 4));
            } else {
                // Serves both "grown" and "keeps changing"; each call adds 512 KiB.
                file.open(QIODevice::Append);
                file.write(randomBytes(512 * 1024, 5));
            }
        }
    });
    clsZipFiles zip;
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    zip.AddFile(before);
    zip.AddFile(target);
    zip.AddFile(after);
    QCOMPARE(zip.MakeZipFile(), result);
    // Removed before the files are read back, so that no later read can change the target again.
    platform::ReadOnlyFile::setReadHookForTesting({});
    // Guards against a pass in which the hook did not fire and nothing was changed.
    QVERIFY(changes > 0);
    if (change == QLatin1String("grown") || change == QLatin1String("shrunk")) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Read from disk after the run: with a single change made, this is the version that the
        // second attempt must have packed.
        now = file.readAll();
    }

    // Every entry is one whole version of its file; the others are untouched.
    const QByteArray entry = entryData(zip.ZipFileName(), stored(target));
    if (expected == QLatin1String("old")) {
        QVERIFY(entry == old);
    } else if (expected == QLatin1String("new")) {
        QVERIFY(entry == now);
        QVERIFY(entry != old);
    } else {
        QCOMPARE(entry, QByteArrayLiteral("<missing>"));
    }
    QCOMPARE(entryData(zip.ZipFileName(), stored(after)), QByteArrayLiteral("the file after"));
    QCOMPARE(entryData(zip.ZipFileName(), stored(before)).size(), 2 * 1024 * 1024);
    // A file packed in some whole version is listed in Changed(), one given up in LeftOut().
    // Either way it is the only one listed.
    const auto list = result == ziplib::ZE_OK ? zip.Changed() : zip.LeftOut();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.at(0).first, target);
    QCOMPARE(list.at(0).second, named);
    QVERIFY(zip.GetLastMessage().contains(named));
    // The archive and the temporary file it was written through were never readable by others.
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed.join(QLatin1Char(' '))));
    QCOMPARE(QFile::permissions(zip.ZipFileName()) & kOthers, QFileDevice::Permissions());
    readBothWays(zip.ZipFileName(), m_dir->filePath(QStringLiteral("unpacked")));
}

void TestZipFiles::cancelLeavesNoArchive()
{
    const QString big = m_dir->filePath(QStringLiteral("big.bin"));
    // 8 MiB takes several reads, so the cancel arrives with part of the file already read and the
    // rest still to come.
    writeFile(big, randomBytes(8 * 1024 * 1024, 7));
    // Asked while the writer is under way, as the run window's Cancel button does.
    platform::ReadOnlyFile::setReadHookForTesting([](const QString &, std::int64_t offset) {
        if (offset > 0) {
            core::shared().CancelRequested = true;
        }
    });
    clsZipFiles zip;
    zip.setZipFileName(m_dir->filePath(QStringLiteral("out.zip")));
    zip.AddFile(big);
    QCOMPARE(zip.MakeZipFile(), static_cast<qint32>(ziplib::ZE_ABORT));
    // Hidden files are listed too: neither the archive nor a temporary file may remain, just the
    // input.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("big.bin")});
}

// Runs under QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestZipFiles)
#include "tst_zipfiles.moc"
