#include <limits>

#include <zip.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "archive/mUnzip.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/testsupport/TestHome.h"

namespace
{

struct Entry
{
    QString name;
    QByteArray data;
    bool symlink = false;
};

/// Writes an archive holding exactly the given entries, names taken as they are.
void makeArchive(const QString &path, const QList<Entry> &entries)
{
    int error = 0;
    zip_t *za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(za != nullptr);
    for (const Entry &e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t index = -1;
        if (e.name.endsWith(QLatin1Char('/'))) {
            index = zip_dir_add(za, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *source =
                zip_source_buffer(za, e.data.constData(), static_cast<zip_uint64_t>(e.data.size()), 0);
            QVERIFY(source != nullptr);
            index = zip_file_add(za, name.constData(), source, ZIP_FL_ENC_UTF_8);
        }
        QVERIFY2(index >= 0, name.constData());
        if (e.symlink) {
            zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, (0120777u) << 16);
        }
    }
    QCOMPARE(zip_close(za), 0);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

/// Every file below the folder, relative to it, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.append(QDir(folder).relativeFilePath(it.next()));
    }
    files.sort();
    return files;
}

const QList<Entry> kTree = {
    {QStringLiteral("top.txt"), "top"},
    {QStringLiteral("dir/"), {}},
    {QStringLiteral("dir/sub/file.txt"), "file"},
    {QStringLiteral("dir/other.txt"), "other"},
};

} // namespace

class TestUnzip : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extractsWholeArchive_data();
    void extractsWholeArchive();
    void fileTimesAreRestored();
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

private:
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
    m_target = m_dir->filePath(QStringLiteral("out/target"));
    modErrHandler::Err().Clear();
}

void TestUnzip::cleanup()
{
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
    QSignalSpy progress(&unzip, &cUnzip::Progress);
    QVERIFY(unzip.Unzip());
    QCOMPARE(filesBelow(m_target), files);
    QCOMPARE(readFile(m_target + (folderNames ? QStringLiteral("/dir/sub/file.txt") : QStringLiteral("/file.txt"))),
             QByteArray("file"));
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.first().at(0).toInt(), 1);
    QVERIFY(progress.first().at(1).toString().contains(QStringLiteral("inflating: ")));
}

void TestUnzip::fileTimesAreRestored()
{
    const QString source = m_dir->filePath(QStringLiteral("src/doc.txt"));
    writeFile(source, "document");
    const QDateTime when(QDate(2019, 7, 8), QTime(9, 10, 11));
    {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(when, QFileDevice::FileModificationTime));
    }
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

void TestUnzip::listing()
{
    makeArchive(m_archive, kTree);
    cUnzip unzip;
    unzip.setZipFile(m_archive);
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
    QVERIFY(unzip.FileSelected(2));
    QVERIFY(unzip.FileDate(2).isValid());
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
    QTest::newRow("ordinary") << qint64(1000) << qint32(40) << qint64(400);
    QTest::newRow("huge size, small ratio") << max / 2 << qint32(50) << (max / 2 / 100) * 50;
    QTest::newRow("huge size, huge ratio") << max << std::numeric_limits<qint32>::max() << max;
    QTest::newRow("negative ratio") << qint64(1000) << qint32(-5) << qint64(0);
}

void TestUnzip::packedSizeOfHostileHeaders()
{
    QFETCH(qint64, size);
    QFETCH(qint32, ratio);
    QFETCH(qint64, packed);
    cUnzip unzip;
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

    for (const bool folderNames : {true, false}) {
        cUnzip unzip;
        unzip.setZipFile(m_archive);
        unzip.setUnzipFolder(m_target);
        unzip.setUseFolderNames(folderNames);
        QSignalSpy progress(&unzip, &cUnzip::Progress);
        QVERIFY(!unzip.Unzip());

        // The safe entries still arrive; nothing is written anywhere else.
        QCOMPARE(filesBelow(m_target),
                 folderNames ? (QStringList{QStringLiteral("fine.txt"), QStringLiteral("good/ok.txt")})
                             : (QStringList{QStringLiteral("fine.txt"), QStringLiteral("ok.txt")}));
        QCOMPARE(filesBelow(m_dir->path()), (QStringList{QStringLiteral("a.zip")} + [&] {
                     QStringList below;
                     for (const QString &f : filesBelow(m_target)) {
                         below.append(QStringLiteral("out/target/") + f);
                     }
                     return below;
                 }()));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/korvane-absolute.txt")));

        int refused = 0;
        for (const QList<QVariant> &signal : progress) {
            refused += signal.at(1).toString().contains(QStringLiteral("unsafe entry")) ? 1 : 0;
        }
        QCOMPARE(refused, 6);
        QDir(m_target).removeRecursively();
    }
}

void TestUnzip::existingLinksAreNotFollowed()
{
    const QString outside = m_dir->filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    writeFile(outside + QStringLiteral("/victim.txt"), "keep");
    QVERIFY(QDir().mkpath(m_target));
    QVERIFY(QFile::link(outside, m_target + QStringLiteral("/linkdir")));
    QVERIFY(QFile::link(outside + QStringLiteral("/victim.txt"), m_target + QStringLiteral("/victim.txt")));

    makeArchive(m_archive, {{QStringLiteral("linkdir/new.txt"), "new"}, {QStringLiteral("victim.txt"), "replaced"}});
    cUnzip unzip;
    unzip.setZipFile(m_archive);
    unzip.setUnzipFolder(m_target);
    unzip.setUseFolderNames(true);
    unzip.setOverwriteExisting(true);
    QVERIFY(!unzip.Unzip());

    // The folder link was not entered, and the file link was replaced, not written through.
    QCOMPARE(filesBelow(outside), QStringList{QStringLiteral("victim.txt")});
    QCOMPARE(readFile(outside + QStringLiteral("/victim.txt")), QByteArray("keep"));
    const QFileInfo replaced(m_target + QStringLiteral("/victim.txt"));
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
        QVERIFY(f.resize(bytes.size() / 2));
    } else if (damage == QLatin1String("junk")) {
        QVERIFY(f.resize(0));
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
        if (answer != 0) {
            reply = answer;
        }
    });
    QVERIFY(unzip.Unzip());
    QCOMPARE(readFile(folder + QStringLiteral("/f.txt")), expected);
    QCOMPARE(asked, prompt ? QStringList{folder + QStringLiteral("/f.txt")} : QStringList());
}

void TestUnzip::passwords()
{
    const QString zipTool = QStandardPaths::findExecutable(QStringLiteral("zip"));
    if (zipTool.isEmpty()) {
        QSKIP("the zip command-line tool is not installed");
    }
    writeFile(m_dir->filePath(QStringLiteral("src/secret.txt")), "the secret");
    QProcess p;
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
    const Case cases[] = {{"wrong", false, false},
                          {"", false, false},
                          {"right", true, false},
                          {"  right ", false, true}};
    for (const Case &c : cases) {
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
    const ziplib::UnzipCallbacks callbacks = mUnzip::MakeCallbacks(&unzip);

    QByteArray buffer(256, '\0');
    answer = QString(300, QLatin1Char('x'));
    QCOMPARE(callbacks.password(buffer, 256, QString(), QString()), 0);
    QCOMPARE(qstrlen(buffer.constData()), 254u);
    QCOMPARE(callbacks.password(buffer, 10, QString(), QString()), 0);
    QCOMPARE(qstrlen(buffer.constData()), 9u);

    // Blanks only count as no password, and no later request of the call reaches the event.
    answer = QStringLiteral("   ");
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

    QTest::newRow("two levels") << QStringLiteral("dir/sub/file.txt") << QStringLiteral("dir/sub")
                                << QStringLiteral("file.txt");
    QTest::newRow("no folder") << QStringLiteral("file.txt") << QString() << QStringLiteral("file.txt");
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
    unzip.setFileSelected(1, false);
    QVERIFY(!unzip.Unzip());
    QCOMPARE(modErrHandler::Err().Number, cUnzip::kIndexErrorNumber);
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
    writeFile(src + QStringLiteral("/ü.txt"), "u");
    QProcess p;
    p.setWorkingDirectory(src);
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

QTEST_GUILESS_MAIN(TestUnzip)
#include "tst_unzip.moc"
