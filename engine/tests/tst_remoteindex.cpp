/*
 * Checks how RemoteIndex splits paths, picks a transfer type and decides which local files a
 * backup run has to send. The first two tests go through tables of rows. The other two build a
 * real folder tree, pass IncrementalBackupList a wildcard and compare marked() with the paths
 * expected. In the round trip uploadIndex writes an index to disk, and a second RemoteIndex made
 * from the same set has to find it there.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/testsupport/TestHome.h"
#include "core/testsupport/Umask.h"
#include "engine/RemoteIndex.h"
#include "engine/tests/RunFixture.h"

using engine::RemoteIndex;

// Qt Test runs the private slots as tests; a slot ending in _data is run first and fills the rows
// for the slot of the same name, which then runs once per row.
class tst_RemoteIndex : public QObject
{
    Q_OBJECT

private slots:
    void pathHelpers_data();
    void pathHelpers();
    void transferType_data();
    void transferType();
    void indexRoundTrip();
    void notIncrementalMarksEverything();
};

void tst_RemoteIndex::pathHelpers_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ext");
    struct Case
    {
        const char *path;
        const char *dir;
        const char *name;
        const char *ext;
    };
    // The folder keeps its closing separator, slash or backslash, so dir + name gives the path
    // back. The extension is lower-cased and starts after the last dot of the name alone:
    // "y.tar.gz" gives "gz", while the dot in "/a.b/c" and the leading dot of ".profile" give
    // none.
    const Case cases[] = {
        {"/a/b/c.TXT", "/a/b/", "c.TXT", "txt"},
        {"C:\\x\\y.tar.gz", "C:\\x\\", "y.tar.gz", "gz"},
        {"plain", "", "plain", ""},
        {"/a.b/.profile", "/a.b/", ".profile", ""},
        {"/a.b/c", "/a.b/", "c", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.path) << QString::fromUtf8(c.path) << QString::fromUtf8(c.dir) << QString::fromUtf8(c.name)
                              << QString::fromUtf8(c.ext);
    }
}

void tst_RemoteIndex::pathHelpers()
{
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, name);
    QFETCH(QString, ext);
    QCOMPARE(RemoteIndex::fileDir(path), dir);
    QCOMPARE(RemoteIndex::FileName(path), name);
    QCOMPARE(RemoteIndex::fileExt(path), ext);
    // A separator that is already there must not be doubled.
    QCOMPARE(RemoteIndex::addSlash(QStringLiteral("/a"), QStringLiteral("/")), QStringLiteral("/a/"));
    QCOMPARE(RemoteIndex::addSlash(QStringLiteral("/a/"), QStringLiteral("/")), QStringLiteral("/a/"));
}

void tst_RemoteIndex::transferType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("binary") << QStringLiteral("/a/photo.jpg") << 2;
    // The upper-case extension has to count as text too; README below has no extension, so its
    // name must decide.
    QTest::newRow("text") << QStringLiteral("/a/notes.TXT") << 1;
    QTest::newRow("named text") << QStringLiteral("/a/README") << 1;
    QTest::newRow("named, text extension") << QStringLiteral("/a/license.txt") << 1;
}

void tst_RemoteIndex::transferType()
{
    QFETCH(QString, name);
    QFETCH(int, type);
    // "license.txt" is not in the name list (the whole name counts), so it stays text.
    QCOMPARE(RemoteIndex::setTransferType(name), type);
}

void tst_RemoteIndex::indexRoundTrip()
{
    testsupport::TestHome home;
    const QString src = home.file(QStringLiteral("src"));
    enginetest::writeFile(src + QStringLiteral("/a.txt"));
    // The blank and the quotes test that such a name survives being written to the index and read
    // back.
    enginetest::writeFile(src + QStringLiteral("/b \"q\".txt"));
    QDir().mkpath(home.file(QStringLiteral("dest")));
    core::BackupSetRecord set;
    set.ZIPName = QStringLiteral("Daily.zip");
    // Switches the incremental mode on; notIncrementalMarksEverything leaves this field at its
    // default. The index is then expected in the folder of Dest[1], the current destination.
    set.Incremental = -1;
    set.CurrentDestination = 1;
    set.Dest[1].LocalFolder = home.file(QStringLiteral("dest"));

    {
        // The index names the user's files: owner-only, whatever the umask lets through.
        const testsupport::CommonUmask umask;
        // This object ends with the block, so the second one can learn of the first run only from
        // the index on disk.
        RemoteIndex first(set);
        first.IncrementalBackupList(src + QStringLiteral("/*.txt"));
        QCOMPARE(first.marked().size(), 2);
        first.uploadIndex();
    }
    QVERIFY(QFile::exists(home.file(QStringLiteral("dest/Daily.zip.ndx"))));
    if (testsupport::CommonUmask::kAvailable) {
        // The User bits tell what the running user may do and repeat the owner's rights, so they
        // are masked out before the comparison.
        QCOMPARE(QFile::permissions(home.file(QStringLiteral("dest/Daily.zip.ndx")))
                     & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    // Unchanged files are not marked again; a newer one is, and the index takes its date.
    QFile changed(src + QStringLiteral("/a.txt"));
    QVERIFY(changed.open(QIODevice::ReadWrite));
    // A full day ahead is newer than the indexed date however coarsely the times are stored.
    QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addDays(1), QFileDevice::FileModificationTime));
    changed.close();
    RemoteIndex second(set);
    second.IncrementalBackupList(src + QStringLiteral("/*.txt"));
    QCOMPARE(second.marked(), QStringList{src + QStringLiteral("/a.txt")});
    // Still two entries: the newer file updates its own entry instead of adding another.
    QCOMPARE(second.index().Count(), qint16(2));
}

void tst_RemoteIndex::notIncrementalMarksEverything()
{
    testsupport::TestHome home;
    enginetest::writeFile(home.file(QStringLiteral("src/a.txt")));
    QDir().mkpath(home.file(QStringLiteral("src/sub")));
    core::BackupSetRecord set;
    set.ZIPName = QStringLiteral("Daily.zip");
    RemoteIndex index(set);
    // The list holds one pattern per line; the blank second line must add nothing.
    index.IncrementalBackupList(home.file(QStringLiteral("src/*")) + QStringLiteral("\r\n \r\n"));
    // A subfolder is marked as a pattern for its contents, not by its bare name.
    QCOMPARE(index.marked(),
             QStringList({home.file(QStringLiteral("src/a.txt")), home.file(QStringLiteral("src/sub/*.*"))}));
    index.thirdList().additem(home.file(QStringLiteral("src/a.txt")), 0, 0);
    // This file was never created, so verifyLocalIndex has to drop its entry and keep the one for
    // a.txt: two entries become one.
    index.thirdList().additem(home.file(QStringLiteral("src/gone.txt")), 0, 0);
    index.verifyLocalIndex();
    QCOMPARE(index.thirdList().Count(), qint16(1));
}

QTEST_GUILESS_MAIN(tst_RemoteIndex)
#include "tst_remoteindex.moc"
