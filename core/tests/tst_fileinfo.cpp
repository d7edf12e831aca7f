/*
 * Runs CFileInfo against real files and folders made in temporary directories. setFullPathName()
 * does the lookup, and the getters then describe the entry it found, so most tests write a file,
 * set the path and compare the answers. After a failed lookup the old description stays, which is
 * why fileExists() has to be asked before the other getters are believed. The setters for times
 * and attributes are checked both through the object and through Qt's own view of the file. The
 * static helpers for sizes, dates and folder paths are tested without an object.
 */
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include "core/CFileInfo.h"
#include "core/DateText.h"
#include "core/testsupport/TestHome.h"

namespace
{

// Creates the parent folders first, because opening a file for writing makes the file but not its
// folder. The QFile closes when the function returns, so the bytes are on disk before the caller
// looks the file up.
void write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

class TestFileInfo : public QObject
{
    Q_OBJECT

private slots:
    void describesAFile();
    void describesAFolder();
    void failedLookUpsKeepTheDescription();
    void wildcardTakesFirstMatch();
    void nameWithoutDot();
    void properCasePath();
    void largeSizes_data();
    void largeSizes();
    void times();
    void attributes();
    void formatFileSize_data();
    void formatFileSize();
    void formatFileDate();
};

void TestFileInfo::describesAFile()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("Docs/Notes.Final.TXT")), "hello");
    const QString previousCurrent = QDir::currentPath();
    // The path below is relative, so the lookup depends on the current folder. It is put back
    // before the first check, since a failing check returns at once and would leave the process
    // inside a folder that is about to be deleted.
    QDir::setCurrent(dir.path());

    CFileInfo info;
    // The detour through ".." has to vanish from the stored path: the checks below expect the
    // plain absolute folder.
    info.setFullPathName(QStringLiteral("Docs/../Docs/Notes.Final.TXT"));
    QDir::setCurrent(previousCurrent);
    QVERIFY(info.fileExists());
    QVERIFY(info.PathExists());
    const QString folder = dir.filePath(QStringLiteral("Docs/"));
    QCOMPARE(info.FilePath(), folder);
    QCOMPARE(info.Filename(), QStringLiteral("Notes.Final.TXT"));
    QCOMPARE(info.FullPathName(), folder + QStringLiteral("Notes.Final.TXT"));
    // The extension starts after the last dot, so "Notes.Final.TXT" gives "TXT" and not
    // "Final.TXT".
    QCOMPARE(info.FileExtension(), QStringLiteral("TXT"));
    // The short name is the full name in upper case, while the short paths keep the real spelling
    // and so can still be opened.
    QCOMPARE(info.ShortName(), QStringLiteral("NOTES.FINAL.TXT"));
    QCOMPARE(info.ShortPathName(), info.FullPathName());
    QCOMPARE(info.ShortPath(), folder);
    QCOMPARE(info.DisplayName(), info.Filename());
    QVERIFY(!info.TypeName().isEmpty());
    QVERIFY(!info.hIcon().isNull());
    QCOMPARE(info.FileSize(), 5);
    QCOMPARE(info.FileSizeHigh(), 0);
    QCOMPARE(info.CompressedFileSize(), 5);
    QVERIFY(info.attrArchive());
    QVERIFY(!info.attrReadOnly());
    QVERIFY(!info.attrHidden());
    QCOMPARE(info.Attributes() & CFileInfo::kDirectory, 0);

    // A name with a leading dot is hidden.
    write(dir.filePath(QStringLiteral(".profile")), "x");
    info.setFullPathName(dir.filePath(QStringLiteral(".profile")));
    QVERIFY(info.attrHidden());
    // The leading dot is also the last one, so everything after it counts as the extension.
    QCOMPARE(info.FileExtension(), QStringLiteral("profile"));
}

void TestFileInfo::describesAFolder()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Folder")));

    CFileInfo info;
    info.setFullPathName(dir.filePath(QStringLiteral("Folder")));
    QVERIFY(info.fileExists());
    QCOMPARE(info.Filename(), QStringLiteral("Folder"));
    // The folder part ends in a separator, which QTemporaryDir::path() lacks, so it is added here.
    QCOMPARE(info.FilePath(), dir.path() + QLatin1Char('/'));
    QVERIFY((info.Attributes() & CFileInfo::kDirectory) != 0);
    QCOMPARE(info.FileSize(), 0);

    // The same folder with a final separator names no entry.
    CFileInfo trailing;
    trailing.setFullPathName(dir.filePath(QStringLiteral("Folder/")));
    QVERIFY(!trailing.fileExists());
    QVERIFY(!trailing.PathExists());

    // A folder directly in the root: its folder part is the root.
    CFileInfo top;
    top.setFullPathName(QStringLiteral("/tmp"));
    QVERIFY(top.fileExists());
    QCOMPARE(top.FilePath(), QStringLiteral("/"));
    QCOMPARE(top.FullPathName(), QStringLiteral("/tmp"));
}

void TestFileInfo::failedLookUpsKeepTheDescription()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("a.txt")), "abc");

    CFileInfo info;
    // An empty path leaves even FullPathName() alone, unlike the missing file further down, whose
    // path is taken over.
    info.setFullPathName(QString()); // nothing to resolve: nothing changes
    QCOMPARE(info.FullPathName(), QString());
    QVERIFY(!info.fileExists());

    info.setFullPathName(dir.filePath(QStringLiteral("a.txt")));
    QVERIFY(info.fileExists());
    info.setFullPathName(dir.filePath(QStringLiteral("missing.txt")));
    QVERIFY(!info.fileExists());
    QVERIFY(info.PathExists());
    QCOMPARE(info.FullPathName(), dir.filePath(QStringLiteral("missing.txt")));
    // The object now mixes two files: the path is that of missing.txt, while name and size still
    // belong to a.txt with its 3 bytes.
    QCOMPARE(info.Filename(), QStringLiteral("a.txt"));
    QCOMPARE(info.FileSize(), 3);

    // Letter case counts on this file system: another spelling is another, missing, file.
    info.setFullPathName(dir.filePath(QStringLiteral("A.TXT")));
    QVERIFY(!info.fileExists());
}

void TestFileInfo::wildcardTakesFirstMatch()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("report.log")), "x");
    write(dir.filePath(QStringLiteral("other.txt")), "x");
    CFileInfo info;
    // A pattern matches in any letter case, although a plain name has to match exactly.
    info.setFullPathName(dir.filePath(QStringLiteral("*.LOG")));
    QVERIFY(info.fileExists());
    QCOMPARE(info.FullPathName(), dir.filePath(QStringLiteral("report.log")));
}

void TestFileInfo::nameWithoutDot()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    // The length is given because the data begins with a zero byte, at which a plain C string
    // would end.
    write(dir.filePath(QStringLiteral("blob")), QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
    CFileInfo info;
    info.setFullPathName(dir.filePath(QStringLiteral("blob")));
    QCOMPARE(info.FileExtension(), QString());
    QCOMPARE(info.TypeName(), QStringLiteral("File"));

    write(dir.filePath(QStringLiteral("blob.zzq")), QByteArray("\x00\x01\x02\x03\xff\xfe", 6));
    info.setFullPathName(dir.filePath(QStringLiteral("blob.zzq")));
    // An extension with no known type is put into the type name in upper case: "zzq" becomes "ZZQ
    // File".
    QCOMPARE(info.TypeName(), QStringLiteral("ZZQ File"));
}

void TestFileInfo::properCasePath()
{
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("Sub/file.txt")), "x");
    QCOMPARE(CFileInfo::ProperCasePath(QStringLiteral("/")), QStringLiteral("/"));
    // The final separator is dropped from the result, except for the root, which would otherwise
    // be empty.
    QCOMPARE(CFileInfo::ProperCasePath(dir.filePath(QStringLiteral("Sub/"))), dir.filePath(QStringLiteral("Sub")));
    // A level that is a file, or missing, is no folder.
    QCOMPARE(CFileInfo::ProperCasePath(dir.filePath(QStringLiteral("Sub/file.txt/"))), QString());
    QCOMPARE(CFileInfo::ProperCasePath(dir.filePath(QStringLiteral("Sub/file.txt/deeper/"))), QString());
    QCOMPARE(CFileInfo::ProperCasePath(dir.filePath(QStringLiteral("none/Sub/"))), QString());
}

// The size is handed out as two signed 32-bit halves. 3 GiB is 3221225472, and as a signed low
// half that reads 3221225472 - 4294967296 = -1073741824 with a high half of 0. From 4 GiB on, the
// high half counts the full 4 GiB blocks.
void TestFileInfo::largeSizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint32>("low");
    QTest::addColumn<qint32>("high");
    QTest::newRow("3 GiB reads negative") << (qint64(3) << 30) << qint32(-1073741824) << 0;
    QTest::newRow("4 GiB") << (qint64(4) << 30) << 0 << 1;
    QTest::newRow("4 GiB and 5 bytes") << (qint64(4) << 30) + 5 << 5 << 1;
}

void TestFileInfo::largeSizes()
{
    QFETCH(qint64, size);
    QFETCH(qint32, low);
    QFETCH(qint32, high);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("big.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    if (!file.resize(size)) { // sparse: takes no room
        QSKIP("the file system cannot hold a file this large");
    }
    file.close();
    CFileInfo info;
    info.setFullPathName(file.fileName());
    QCOMPARE(info.FileSize(), low);
    QCOMPARE(info.FileSizeHigh(), high);
}

void TestFileInfo::times()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.txt"));
    write(path, "x");
    CFileInfo info;
    info.setFullPathName(path);
    // Read before any setter runs, as the value that setCreationTime() must leave unchanged.
    const double created = info.CreationTime();
    QVERIFY(created > 0);

    const double when = core::datetext::toDateValue(QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)));
    info.setModifyTime(when);
    QCOMPARE(info.ModifyTime(), when);
    // Asking Qt directly shows that the time reached the file and was not just remembered by the
    // object.
    QCOMPARE(QFileInfo(path).lastModified(), QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)));

    const double earlier = core::datetext::toDateValue(QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)));
    info.setLastAccessTime(earlier);
    QCOMPARE(info.LastAccessTime(), earlier);

    // No settable creation time here: nothing changes.
    info.setCreationTime(earlier);
    QCOMPARE(info.CreationTime(), created);

    // A folder's modify time can be set too.
    info.setFullPathName(dir.path());
    info.setModifyTime(when);
    QCOMPARE(info.ModifyTime(), when);

    // Nothing is set on a file that is gone.
    CFileInfo gone;
    gone.setFullPathName(dir.filePath(QStringLiteral("none")));
    gone.setModifyTime(when);
    QCOMPARE(gone.ModifyTime(), 0.0);
}

void TestFileInfo::attributes()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    write(path, "x");
    CFileInfo info;
    info.setFullPathName(path);

    info.setAttrReadOnly(true);
    QVERIFY(info.attrReadOnly());
    // The read-only attribute stands for the owner's missing write permission, so setting it
    // changes the file's real permissions.
    QVERIFY(!QFile::permissions(path).testFlag(QFileDevice::WriteOwner));
    info.setAttrReadOnly(false);
    QVERIFY(!info.attrReadOnly());
    QVERIFY(QFile::permissions(path).testFlag(QFileDevice::WriteOwner));

    const qint32 before = info.Attributes();
    info.setAttrTemporary(true);
    info.setAttrCompressed(true);
    // Comparing the whole mask shows that these two setters change no other attribute bit either.
    QCOMPARE(info.Attributes(), before);
    QVERIFY(!info.attrTemporary());
    QVERIFY(!info.attrCompressed());
    QVERIFY(!info.attrSystem());
}

void TestFileInfo::formatFileSize_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("expected");
    struct Case
    {
        const char *locale;
        double size;
        const char *expected;
    };
    // Sizes below 1024 show as 1.0 KB, and one decimal is kept below 102400 bytes (100 KB). 1280 /
    // 1024 is 1.25 and gives 1.3, while 102399 still takes the decimal form and rounds to 100.0.
    // From 10240000000 bytes, exactly 10,000,000 KB, the result is empty. The German rows swap the
    // decimal and grouping signs.
    const Case cases[] = {
        {"en_US", 0, "1.0 KB"},
        {"en_US", 1023, "1.0 KB"},
        {"en_US", 1024, "1.0 KB"},
        {"en_US", 1536, "1.5 KB"},
        {"en_US", 1280, "1.3 KB"}, // a half rounds up
        {"en_US", 10239, "10.0 KB"},
        {"en_US", 102399, "100.0 KB"},
        {"en_US", 102400, "100 KB"},
        {"en_US", 1048576, "1,024 KB"},
        {"en_US", 10239998976.0, "9,999,999 KB"},
        {"en_US", 10239999999.0, "10,000,000 KB"}, // rounds up past the limit it was tested against
        {"en_US", 10240000000.0, ""},
        {"de_DE", 1536, "1,5 KB"},
        {"de_DE", 1048576, "1.024 KB"},
    };
    for (const Case &c : cases) {
        QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(c.locale)).arg(c.size, 0, 'f', 0)))
            << QString::fromLatin1(c.locale) << c.size << QString::fromUtf8(c.expected);
    }
}

void TestFileInfo::formatFileSize()
{
    QFETCH(QString, locale);
    QFETCH(double, size);
    QFETCH(QString, expected);
    const QLocale previous;
    QLocale::setDefault(QLocale(locale));
    const QString got = CFileInfo::FormatFileSize(size);
    // The default locale belongs to the whole process, so it is restored before the check, which
    // returns early on failure.
    QLocale::setDefault(previous);
    QCOMPARE(got, expected);
}

void TestFileInfo::formatFileDate()
{
    // A leap day with one-digit hour, minute and second shows day-first order and the leading
    // zeros.
    const double when = core::datetext::toDateValue(QDateTime(QDate(2024, 2, 29), QTime(7, 5, 9)));
    QCOMPARE(CFileInfo::FormatFileDate(when), QStringLiteral("29/02/2024 07:05:09"));
}

QTEST_MAIN(TestFileInfo)
#include "tst_fileinfo.moc"
