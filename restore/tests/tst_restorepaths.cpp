/*
 * Checks the path rules of a restore without running one: how an entry becomes a relative part and
 * a target, which targets are refused, how a version line becomes a job, and what the choice file
 * is called. Most checks are tables: a slot ending in _data adds rows, and Qt Test runs the slot
 * of the same name once per row, between init() and cleanup(). The home folder exists just between
 * those two, so the target table writes "@" for it and targets() fills in the real path.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/BackupSetRecord.h"
#include "core/SetStore.h"
#include "core/modGeneral.h"
#include "core/testsupport/TestHome.h"
#include "restore/RestoreJob.h"
#include "restore/RestorePaths.h"

class tst_RestorePaths : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_home = std::make_unique<testsupport::TestHome>(); }
    void cleanup() { m_home.reset(); }

    void relativePart_data();
    void relativePart();
    void targets_data();
    void targets();
    void linkOutOfNewRoot();
    void besideTheWorkingFolder();
    void versionLines_data();
    void versionLines();
    void choiceFileKeepsClearOfRunLists();

private:
    std::unique_ptr<testsupport::TestHome> m_home;
};

void tst_RestorePaths::relativePart_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("relative");
    // An empty relative part means the entry is refused. The drive row shows what is cut:
    // "C:/Users/ann/report.doc" loses "C:" and the slash after it. Dots matter when they are a
    // whole part, so "a..b" and ".c" pass.
    const struct
    {
        const char *name;
        const char *entry;
        const char *relative;
    } cases[] = {
        {"unix path", "/home/ann/report.doc", "home/ann/report.doc"},
        {"drive with slash", "C:/Users/ann/report.doc", "Users/ann/report.doc"},
        {"doubled separators", "/home//ann/a", "home/ann/a"},
        {"parent part", "/home/ann/../../etc/passwd", ""},
        {"current part", "/home/./ann", ""},
        {"only the root", "/", ""},
        {"dots inside a name stay", "/home/a..b/.c", "home/a..b/.c"},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.entry) << QString::fromUtf8(c.relative);
    }
}

void tst_RestorePaths::relativePart()
{
    QFETCH(QString, entry);
    QFETCH(QString, relative);
    QCOMPARE(restore::relativePart(entry), relative);
}

void tst_RestorePaths::targets_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("newRoot");
    QTest::addColumn<QString>("target"); // "" when refused; "@" stands for the test home
    // An empty root means the previous location, where the entry has to be absolute: "home/ann/a"
    // is refused. Under a root the relative part is appended, so "D:/Old/x.txt" with "@/new" gives
    // "@/new/Old/x.txt".
    const struct
    {
        const char *name;
        const char *entry;
        const char *root;
        const char *target;
    } cases[] = {
        {"previous location", "/home/ann/report.doc", "", "/home/ann/report.doc"},
        {"new root", "/home/ann/report.doc", "@/new", "@/new/home/ann/report.doc"},
        {"new root with trailing separator", "/home/ann/a", "@/new/", "@/new/home/ann/a"},
        {"drive entry under a new root", "D:/Old/x.txt", "@/new", "@/new/Old/x.txt"},
        {"relative entry to the previous location", "home/ann/a", "", ""},
        {"parent parts under a new root", "/../../etc/passwd", "@/new", ""},
        {"previous location in the working folder", "@/tmp/restore-1/a", "", ""},
        {"new root in the working folder", "/a", "@/tmp", ""},
        {"new root beside the working folder", "/a", "@/tmpx", "@/tmpx/a"},
        {"previous location beside the working folder", "@/tmpx/a", "", "@/tmpx/a"},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.entry) << QString::fromUtf8(c.root) << QString::fromUtf8(c.target);
    }
}

void tst_RestorePaths::targets()
{
    QFETCH(QString, entry);
    QFETCH(QString, newRoot);
    QFETCH(QString, target);
    modGeneral::EnsureWorkingFolders();
    // With links already resolved in the home's own path, the expected text stays the same whether
    // or not entryPaths() resolves links on the way to the target.
    const QString home = QDir(m_home->path()).canonicalPath();
    entry.replace(QLatin1Char('@'), home);
    newRoot.replace(QLatin1Char('@'), home);
    target.replace(QLatin1Char('@'), home);
    const restore::EntryPaths paths = restore::entryPaths(entry, newRoot);
    QCOMPARE(paths.target, target);
    // A target and a refusal exclude each other: exactly one of the two is filled.
    QCOMPARE(paths.refusal.isEmpty(), !target.isEmpty());
}

void tst_RestorePaths::linkOutOfNewRoot()
{
    // A folder link inside the chosen folder must not carry a restored file out of it.
    QTemporaryDir outside;
    const QString root = m_home->file(QStringLiteral("new"));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/home")));
    QVERIFY(QFile::link(outside.path(), root + QStringLiteral("/home/ann")));
    const restore::EntryPaths paths = restore::entryPaths(QStringLiteral("/home/ann/evil.txt"), root);
    QVERIFY(paths.target.isEmpty());
    QVERIFY(!paths.refusal.isEmpty());
    // The control case: a neighbour of the link, below the same root, gets its target although its
    // folder does not exist yet. Without it, refusing the whole root would pass the checks above.
    QVERIFY(!restore::entryPaths(QStringLiteral("/home/bob/fine.txt"), root).target.isEmpty());
}

void tst_RestorePaths::besideTheWorkingFolder()
{
    // A folder whose name begins like "tmp" is not inside it.
    modGeneral::EnsureWorkingFolders();
    QVERIFY(QDir().mkpath(m_home->file(QStringLiteral("tmpx"))));
    QVERIFY(!restore::liesWithin(m_home->file(QStringLiteral("tmpx")), modGeneral::TmpFolder()));
    QVERIFY(!restore::liesWithin(m_home->file(QStringLiteral("tmpx/new")), modGeneral::TmpFolder()));
    QVERIFY(restore::liesWithin(m_home->file(QStringLiteral("tmp/new")), modGeneral::TmpFolder()));
    QVERIFY(restore::liesWithin(modGeneral::TmpFolder(), modGeneral::TmpFolder()));
}

void tst_RestorePaths::versionLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("archive");
    QTest::addColumn<int>("compression");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("passive");
    // After "LAN" come the folder, the archive's path, a time and a number, then the compression
    // and the encryption flag; an FTP line puts user, host and port in front. The archive name is
    // the last path part without ".bf" and with blanks as underscores: "My Set.zip.bf" becomes
    // "My_Set.zip". Port " 0021" reads as 21, and 40000 would not fit a signed 16-bit number. LAN
    // rows hold filler for port and passive.
    const struct
    {
        const char *name;
        const char *line;
        int source;
        const char *folder;
        const char *archive;
        int compression;
        bool encrypted;
        int port;
        bool passive;
    } cases[] = {
        {"folder, blank in the archive name",
         "LAN|/b/S 1|/b/S 1/My Set.zip.bf|14/12/2026 09:05:00|12|1|1|pw",
         1,
         "/b/S 1",
         "My_Set.zip",
         1,
         true,
         21,
         true},
        {"folder, per file", "LAN|/b|/b/A.zip|14/12/2026 09:05:00|1|2|0|", 1, "/b", "A.zip", 2, false, 21, true},
        {"ftp, port above 32767, active destination",
         "FTP|ann|x|h.example|40000|/up/S|/up/S/A B.zip|d|1|1|0||",
         2,
         "/up/S",
         "A_B.zip",
         1,
         false,
         40000,
         false},
        {"ftp, no destination of the set matches",
         "FTP|ann|x|other.example| 0021|/up|/up/A.zip|d|1|1|0||",
         2,
         "/up",
         "A.zip",
         1,
         false,
         21,
         true},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.line) << c.source << QString::fromUtf8(c.folder)
                              << QString::fromUtf8(c.archive) << c.compression << c.encrypted << c.port << c.passive;
    }
}

void tst_RestorePaths::versionLines()
{
    QFETCH(QString, line);
    QFETCH(int, source);
    QFETCH(QString, folder);
    QFETCH(QString, archive);
    QFETCH(int, compression);
    QFETCH(bool, encrypted);
    QFETCH(int, port);
    QFETCH(bool, passive);
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("S");
    set.DestCount = 1;
    set.Dest[1].Type = 2;
    set.Dest[1].FTPHost = QStringLiteral("h.example");
    set.Dest[1].FTPPort = QStringLiteral("40000");
    set.Dest[1].FTPUser = QStringLiteral("ann");
    set.Dest[1].FTPFolder = QStringLiteral("/up");
    // The opposite of what a line gets when no destination matches, so the two FTP rows can tell a
    // value taken from the set from the fallback. Host "h.example" matches; "other.example" does
    // not and ends up passive.
    set.Dest[1].FTPPassive = 0;
    const auto job = restore::jobFromVersionLine(line, set, QStringLiteral("/d/S.sbd"));
    QVERIFY(job.ok());
    QCOMPARE(static_cast<int>(job->source), source);
    QCOMPARE(source == 1 ? job->backupFolder : job->ftp.folder, folder);
    QCOMPARE(job->archiveName, archive);
    QCOMPARE(int(job->compression), compression);
    QCOMPARE(job->encrypted, encrypted);
    if (source == 2) {
        QCOMPARE(job->ftp.port, port);
        QCOMPARE(job->ftp.passive, passive);
    }
    // Four ways to be unreadable, independent of the row: an unknown kind, too few fields, a port
    // above 65535 and a port that is no number. Each must give an error, not a job with defaults
    // filled in.
    for (const char *unreadable : {"MAIL|x",
                                   "LAN|/b",
                                   "FTP|ann|x|h|99999|/up|/up/A.zip|d|1|1|0||",
                                   "FTP|ann|x|h|port|/up|/up/A.zip|d|1|1|0||"}) {
        QVERIFY2(!restore::jobFromVersionLine(QString::fromUtf8(unreadable), set, QString()).ok(), unreadable);
    }
}

void tst_RestorePaths::choiceFileKeepsClearOfRunLists()
{
    // The suffix is swapped, not added to: "X.sbd" becomes "X.restore". The dot keeps it apart
    // from list names, which are glued to the set's name.
    const QString choice = restore::choiceFilePath(QStringLiteral("/p/data/X.sbd"));
    QCOMPARE(choice, QStringLiteral("/p/data/X.restore"));
    QVERIFY(choice != QStringLiteral("/p/data/XRESTORE.lst"));
}

QTEST_GUILESS_MAIN(tst_RestorePaths)
#include "tst_restorepaths.moc"
