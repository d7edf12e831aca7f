/*
 * Checks how the lines of a backup set become rows of the file list, and how those rows are cached
 * on disk. MakeFileListRow gets paths that exist and paths that don't; FileListCacheBytes lays
 * rows out as bytes, SaveFileListCache writes them and ReadFileListCache turns a file back into
 * lines. The cache tests create a TestHome first, because a cache is addressed by set name alone
 * and lands in that home's data folder.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/FileList.h"
#include "core/testsupport/TestHome.h"
#include "core/testsupport/Umask.h"

#if __has_include(<sys/resource.h>)
#include <csignal>

#include <sys/resource.h>
#define KORVANE_HAVE_FILE_SIZE_LIMIT 1
#endif

namespace
{
// In UTF-8 this is the two bytes c2 a0, with which the cached rows in cacheBytes_data() begin.
const QChar kNbsp(0x00A0);
}

class TestFileList : public QObject
{
    Q_OBJECT

private slots:
    void rows();
    void cacheBytes_data();
    void cacheBytes();
    void cacheIsReplacedWhole();
    void unchangedCacheIsLeftAlone();
    void readCache();
};

void TestFileList::rows()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Bilder ü"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    struct Expect
    {
        QString line;
        bool fromFile;
        QString text;
        QString key;
        app::RowIcon icon;
    };
    // A line is cut at its first tab, so a.txt with two more fields shows and keys as the bare
    // path. A listed line gains the no-break space, and an existing folder one space more; with
    // fromFile set it gains neither. For a path that is gone the icon follows from the name:
    // report.PDF gives Unknown, folder gives Folder.
    const Expect cases[] = {
        {file + QStringLiteral("\t01/12/2026\t12"), false, kNbsp + file, file, app::RowIcon::Desktop},
        {folder, false, kNbsp + QLatin1Char(' ') + folder, folder, app::RowIcon::Desktop},
        {folder + QLatin1Char('\t'), true, folder, folder, app::RowIcon::Desktop},
        {QStringLiteral("/gone/report.PDF"),
         false,
         kNbsp + QStringLiteral("/gone/report.PDF"),
         QStringLiteral("/gone/report.PDF"),
         app::RowIcon::Unknown},
        {QStringLiteral("/gone/folder"),
         false,
         kNbsp + QStringLiteral("/gone/folder"),
         QStringLiteral("/gone/folder"),
         app::RowIcon::Folder},
    };
    for (const Expect &c : cases) {
        QString strFile = c.line;
        const app::FileListRow row = app::MakeFileListRow(strFile, c.fromFile);
        QCOMPARE(row.text, c.text);
        QCOMPARE(strFile, c.text); // the caller's text changes too
        QCOMPARE(row.iconKey, c.key);
        QCOMPARE(row.icon, c.icon);
    }
}

void TestFileList::cacheBytes_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("bytes");
    // A row is its text, five bars and CRLF, and a lone CRLF closes the file, so an empty list
    // still gives two bytes.
    QTest::newRow("no rows") << QStringList() << QByteArray("\r\n");
    QTest::newRow("three rows") << QStringList(
        {kNbsp + QStringLiteral("/a.txt"), kNbsp + QStringLiteral(" /dir"), kNbsp + QStringLiteral("/b")})
                                << QByteArray("\xc2\xa0/a.txt|||||\r\n\xc2\xa0 /dir|||||\r\n\xc2\xa0/b|||||\r\n\r\n");
}

void TestFileList::cacheBytes()
{
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, bytes);
    QCOMPARE(app::FileListCacheBytes(rows), bytes);

    testsupport::TestHome home;
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("data"))));
    {
        const testsupport::CommonUmask umask;
        QVERIFY(app::SaveFileListCache(QStringLiteral("Docs"), rows).ok());
    }
    QCOMPARE(home.read(QStringLiteral("data/Docs.sfl")), bytes);
    if (testsupport::CommonUmask::kAvailable) {
        // It names the set's files: nobody else's to read, whatever the umask lets through.
        QCOMPARE(QFile::permissions(home.file(QStringLiteral("data/Docs.sfl")))
                     & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
}

// A cache that cannot be written keeps its old content; no half file is left.
void TestFileList::cacheIsReplacedWhole()
{
#ifdef KORVANE_HAVE_FILE_SIZE_LIMIT
    testsupport::TestHome home;
    home.write(QStringLiteral("data/Docs.sfl"), QByteArray("old|||||\r\n\r\n"));

    // The system refuses to let this process grow a file past 64 bytes, as a full disk would.
    rlimit previous{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &previous) == 0);
    // Growing past the limit raises SIGXFSZ, which by default ends the process; ignored, it lets
    // the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Only the soft limit drops: the hard one stays, so the process may raise the limit again
    // afterwards.
    limited.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const core::Status saved = app::SaveFileListCache(QStringLiteral("Docs"), {QString(200, QLatin1Char('x'))});
    // Limit and handler are put back before the result is checked, because a failing QVERIFY
    // returns from the test at once.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved.ok());
    QCOMPARE(home.read(QStringLiteral("data/Docs.sfl")), QByteArray("old|||||\r\n\r\n"));
    QCOMPARE(QDir(home.file(QStringLiteral("data"))).entryList(QDir::Files), QStringList(QStringLiteral("Docs.sfl")));
#else
    QSKIP("no file size limit on this system");
#endif
}

// Each load of a set saves its cache: one that holds the same rows already is not written again,
// one whose rows changed is.
void TestFileList::unchangedCacheIsLeftAlone()
{
    testsupport::TestHome home;
    QVERIFY(QDir().mkpath(home.file(QStringLiteral("data"))));
    const QStringList rows = {kNbsp + QStringLiteral("/a.txt"), kNbsp + QStringLiteral(" /dir")};
    QVERIFY(app::SaveFileListCache(QStringLiteral("Docs"), rows).ok());
    const QString path = home.file(QStringLiteral("data/Docs.sfl"));
    const QDateTime longAgo(QDate(2020, 1, 1), QTime(12, 0));
    // Builds a fresh QFileInfo for each call, because one object may keep the time it read first.
    const auto modified = [&path] {
        return QFileInfo(path).fileTime(QFileDevice::FileModificationTime);
    };
    {
        QFile file(path);
        // ReadWrite keeps the content; WriteOnly alone would empty the file, and the rows would no
        // longer match.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(longAgo, QFileDevice::FileModificationTime));
    }

    QVERIFY(app::SaveFileListCache(QStringLiteral("Docs"), rows).ok());
    QCOMPARE(modified(), longAgo);

    // Differs in one letter but not in length, so comparing file sizes would not be enough to
    // notice the change.
    const QStringList changed = {kNbsp + QStringLiteral("/a.txt"), kNbsp + QStringLiteral(" /dis")};
    QVERIFY(app::SaveFileListCache(QStringLiteral("Docs"), changed).ok());
    QVERIFY(modified() != longAgo);
    QCOMPARE(home.read(QStringLiteral("data/Docs.sfl")), app::FileListCacheBytes(changed));
}

void TestFileList::readCache()
{
    testsupport::TestHome home;
    QVERIFY(app::ReadFileListCache(QStringLiteral("Docs")).isEmpty());
    // /a with its five bars splits into six fields and stays, as does /b with seven; the empty
    // lines, the lone space, the line without a bar and the two-field line are dropped. Only the
    // path comes back, followed by a tab, the form that rows() passes in with fromFile set.
    home.write(QStringLiteral("data/Docs.sfl"),
               QByteArray("/a|||||\r\n\r\n \r\nno bar\r\n/two|fields\r\n/b|1|2|3|4|5|6\r\n\r\n"));
    QCOMPARE(app::ReadFileListCache(QStringLiteral("Docs")),
             QStringList({QStringLiteral("/a\t"), QStringLiteral("/b\t")}));
}

QTEST_GUILESS_MAIN(TestFileList)
#include "tst_filelist.moc"
