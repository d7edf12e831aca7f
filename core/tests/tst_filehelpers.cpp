/*
 * Checks the path cutting, folder and file date helpers of modGeneral. The cutting tests work on
 * text alone, while the folder and date tests each build real files in a TestHome of their own, so
 * they share no state and can run in any order. Where a helper reports failure through an ok flag,
 * that flag is checked as well as the text, since an empty result can also be a valid answer.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "core/modGeneral.h"
#include "core/testsupport/TestHome.h"

class TestFileHelpers : public QObject
{
    Q_OBJECT

private slots:
    void pathCutting_data();
    void pathCutting();
    void failingCuts();
    void ftpParentFolder_data();
    void ftpParentFolder();
    void makeFolderTree();
    void deleteFolderTree();
    void fileDates();
};

void TestFileHelpers::pathCutting_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QString>("lastPart");
    QTest::addColumn<QString>("basedir");
    QTest::addColumn<QString>("basename");

    // The order of the fields must match the columns above, as each case is streamed into them by
    // position.
    struct Case
    {
        const char *name;
        const char *path, *parent, *lastPart, *basedir, *basename;
    };
    // The cut is made at the last separator. A path that ends with one therefore has an empty last
    // part, and a file at the root has an empty parent rather than "/".
    const Case cases[] = {
        {"file", "/a/b/c.txt", "/a/b", "c.txt", "/a/b", "c.txt"},
        {"trailing separator", "/a/b/", "/a/b", "", "/a/b", ""},
        {"file at the root", "/file", "", "file", "", "file"},
        {"network share", "//server/share/f", "//server/share", "f", "//server/share", "f"},
        {"no separator", "name.txt", "", "name.txt", "", "name.txt"},
        {"unicode", "/home/ü/データ.txt", "/home/ü", "データ.txt", "/home/ü", "データ.txt"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.path) << QString::fromUtf8(c.parent)
                              << QString::fromUtf8(c.lastPart) << QString::fromUtf8(c.basedir)
                              << QString::fromUtf8(c.basename);
    }
}

void TestFileHelpers::pathCutting()
{
    QFETCH(QString, path);
    QFETCH(QString, parent);
    QFETCH(QString, lastPart);
    QFETCH(QString, basedir);
    QFETCH(QString, basename);

    bool ok = false;
    const QString gotParent = modGeneral::ParentFolder(path, &ok);
    // "/file" and "name.txt" both have an empty parent in the table, and only the flag tells them
    // apart: true for the first, false for the second. The parent text is not compared when the
    // flag is false.
    if (path.contains(QLatin1Char('/'))) {
        QVERIFY(ok);
        QCOMPARE(gotParent, parent);
    } else {
        QVERIFY(!ok); // a path without a separator has no parent
    }
    QCOMPARE(modGeneral::LastPathPart(path), lastPart);
    QCOMPARE(modGeneral::Basedir(path), basedir);
    QCOMPARE(modGeneral::Basename(path), basename);
}

void TestFileHelpers::failingCuts()
{
    // Starts as true, and is set back before the next call, so the check passes only if the helper
    // itself writes false.
    bool ok = true;
    QCOMPARE(modGeneral::ParentFolder(QString(), &ok), QString());
    QVERIFY(!ok);
    ok = true;
    modGeneral::LastPathPart(QString(), &ok);
    QVERIFY(!ok);
    QCOMPARE(modGeneral::Basedir(QString()), QString());
    QCOMPARE(modGeneral::Basename(QString()), QString());
}

void TestFileHelpers::ftpParentFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // The expected values follow from cutting at each slash, dropping the last piece and putting a
    // slash before each piece left. "a/b/c" leaves a and b, so "/a/b"; "/backup/set/file.zip"
    // leaves an empty piece first, so "//backup/set". With no piece left the result is still "/".
    QTest::newRow("relative") << "a/b/c" << "/a/b";
    QTest::newRow("absolute keeps its empty first piece") << "/backup/set/file.zip" << "//backup/set";
    QTest::newRow("one level") << "/a" << "/";
    QTest::newRow("trailing slash") << "a/" << "/a";
    QTest::newRow("no slash") << "file.zip" << "/";
}

void TestFileHelpers::ftpParentFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(modGeneral::FtpParentFolder(path), expected);
}

void TestFileHelpers::makeFolderTree()
{
    testsupport::TestHome home;
    const QString root = home.path();

    // Only the part up to the last separator is made into folders; what follows it is taken as a
    // file name and not created.
    modGeneral::MakeFolderTree(root + QStringLiteral("/a/b/file.txt"));
    QVERIFY(QFileInfo(root + QStringLiteral("/a/b")).isDir());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/a/b/file.txt")));

    modGeneral::MakeFolderTree(root + QStringLiteral("/c/d/"));
    QVERIFY(QFileInfo(root + QStringLiteral("/c/d")).isDir());

    // Without a separator at the end, f counts as a file name although it has no extension, so
    // only e is made. Callers that mean a folder must end the path with a separator, as with /c/d/
    // above.
    modGeneral::MakeFolderTree(root + QStringLiteral("/e/f"));
    QVERIFY(QFileInfo(root + QStringLiteral("/e")).isDir());
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/e/f")));

    // A name alone creates nothing, and existing folders are no failure.
    modGeneral::MakeFolderTree(QStringLiteral("file.txt"));
    modGeneral::MakeFolderTree(root + QStringLiteral("/a/b/file.txt"));
    QVERIFY(QFileInfo(root + QStringLiteral("/a/b")).isDir());
}

void TestFileHelpers::deleteFolderTree()
{
    testsupport::TestHome home;
    const QString tree = home.file(QStringLiteral("tree"));
    home.write(QStringLiteral("tree/sub/locked/file.txt"), "x");
    home.write(QStringLiteral("tree/readonly.txt"), "y");
    // Permissions are taken away only after the files are written, since a file cannot be created
    // in a folder without write permission.
    QFile::setPermissions(tree + QStringLiteral("/readonly.txt"), QFile::ReadOwner);
    // On Unix, removing a file needs write permission on its folder, not on the file. The deletion
    // has to give that back to locked before it can empty it.
    QFile::setPermissions(tree + QStringLiteral("/sub/locked"), QFile::ReadOwner | QFile::ExeOwner);
    // A link to a folder outside the tree: the link goes, the folder it points to stays.
    home.write(QStringLiteral("outside/keep.txt"), "z");
    QVERIFY(QFile::link(home.file(QStringLiteral("outside")), tree + QStringLiteral("/link")));

    // The tree is passed with a separator at its end and must still be removed itself, not just
    // emptied.
    QVERIFY(modGeneral::DeleteFolderTree(tree + QLatin1Char('/')));
    QVERIFY(!QFileInfo::exists(tree));
    QCOMPARE(home.read(QStringLiteral("outside/keep.txt")), QByteArray("z"));

    QVERIFY(!modGeneral::DeleteFolderTree(tree)); // missing: false, no error
}

void TestFileHelpers::fileDates()
{
    testsupport::TestHome home;
    home.write(QStringLiteral("f.txt"), "x");
    QFile file(home.file(QStringLiteral("f.txt")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The file must be open for its time to be set. Day 3 and month 2 differ, so a swapped order
    // in the text would show.
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
    file.close();

    bool ok = false;
    QCOMPARE(modGeneral::GetFileModifiedDate(home.file(QStringLiteral("f.txt")), &ok),
             QStringLiteral("03/02/2026 04:05:06"));
    QVERIFY(ok);
    // The creation time is whenever the test ran, so only its presence can be checked.
    QVERIFY(!modGeneral::GetFileCreatedDate(home.file(QStringLiteral("f.txt"))).isEmpty());
    // The flag is still true from the call above, so the helper has to clear it for the missing
    // file.
    QCOMPARE(modGeneral::GetFileModifiedDate(home.file(QStringLiteral("missing")), &ok), QString());
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TestFileHelpers)
#include "tst_filehelpers.moc"
