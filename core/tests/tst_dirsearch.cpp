/*
 * Checks the recursive file search: which names a mask takes, the order of folders and files, how
 * a cancel or pause takes effect, and what is reported as skipped. Each search test builds a small
 * tree in a temporary folder and calls findfiles, which returns only when the search has ended.
 * Signals arrive during that call, so handlers and spies have to be connected before it; the
 * result lists are read after it. A cancel comes either through the object's own Cancel or through
 * the flag in core::shared().
 */
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/FileMask.h"
#include "core/SharedState.h"
#include "core/clsdirsearch.h"
#include "core/testsupport/TestHome.h"

namespace
{

// Creates the missing parent folders first, so a test can name a file deep in the tree without
// making its folders.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write("x");
}

// Works on its own copy, so the caller's list keeps its order. The sort goes by character code,
// which puts B.TXT before a.txt; expected and actual lists both have to pass through it.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Folders in the order a depth-first walk in listing order meets them.
QStringList depthFirst(const QString &folder)
{
    // The folder itself comes first, with the closing slash that FolderChanged reports.
    QStringList order{folder + QLatin1Char('/')};
    // Unsorted gives the names as the file system lists them, the order the search is expected to
    // follow. Hidden folders are included because the search enters them too.
    const QStringList subfolders =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString &sub : subfolders) {
        // A subfolder is followed by its whole subtree before the next one: sub1, sub1/deep, then
        // sub2.
        order += depthFirst(folder + QLatin1Char('/') + sub);
    }
    return order;
}

} // namespace

class TestDirSearch : public QObject
{
    Q_OBJECT

private slots:
    void fileMask_data();
    void fileMask();
    void masks_data();
    void masks();
    void resultOrder();
    void folderForms();
    void emptyMasksStillWalk();
    void cancelBeforeSearch();
    void cancelDuringListing();
    void cancelBetweenFolders();
    void cancelWhilePaused();
    void letterCaseAndLinks();
    void entriesThatCannotBeTaken();
    void unreadableFolder();
    void newSearchLeavesEarlierListAlone();
};

// Masks ignore letter case and must cover the whole name. Two forms differ from plain wildcards:
// "*.*" also takes names without a dot, and "*." takes only those. In the same way "readme.*"
// takes README. An empty mask takes nothing.
void TestDirSearch::fileMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("expected");
    struct Case
    {
        const char *mask, *name;
        bool expected;
    };
    const Case cases[] = {
        {"*.txt", "a.txt", true},        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},   {"*.txt", "txt", false},
        {"*.*", "readme", true},         {"*.*", ".profile", true},
        {"*", "anything.at.all", true},  {"*.", "readme", true},
        {"*.", "read.me", false},        {"readme.*", "README", true},
        {"readme.*", "readme.md", true}, {"?.txt", "a.txt", true},
        {"?.txt", "ab.txt", false},      {"report??.doc", "Report01.DOC", true},
        {"a*b*c", "aXXbYYbZZc", true},   {"a*b*c", "aXXbYYbZZ", false},
        {"*mid*", "a_mid_b", true},      {"", "a.txt", false},
        {" *.txt", "a.txt", false}, // blanks are part of the mask
        {"ü*.TXT", "Über.txt", true},
    };
    for (const Case &c : cases) {
        // Mask and name together form the row's title, since one mask appears in several rows.
        QTest::newRow(qPrintable(QStringLiteral("%1 vs %2").arg(QString::fromUtf8(c.mask), QString::fromUtf8(c.name))))
            << QString::fromUtf8(c.mask) << QString::fromUtf8(c.name) << c.expected;
    }
}

void TestDirSearch::fileMask()
{
    QFETCH(QString, mask);
    QFETCH(QString, name);
    QFETCH(bool, expected);
    QCOMPARE(core::FileMask(mask).matches(name), expected);
}

// Masks are separated by "|" and a file is listed once even if several fit: "*.txt" and "*.TXT"
// match the same names. An empty piece, as after "*.doc|", adds nothing.
void TestDirSearch::masks_data()
{
    QTest::addColumn<QString>("masks");
    QTest::addColumn<QStringList>("expected");
    struct Case
    {
        const char *name, *masks, *expected;
    };
    // The folder holds: a.txt B.TXT c.Txt readme notes.doc x.txt.bak .hidden.txt and a subfolder
    // "folder.txt" (never a file).
    const Case cases[] = {
        {"two masks differing in case", "*.txt|*.TXT", ".hidden.txt a.txt B.TXT c.Txt"},
        {"all", "*.*", ".hidden.txt a.txt B.TXT c.Txt notes.doc readme x.txt.bak"},
        {"names without a dot", "*.", "readme"},
        {"empty last mask", "*.doc|", "notes.doc"},
        {"empty masks text", "", ""},
        {"several masks", "*.doc|readme|*.bak", "notes.doc readme x.txt.bak"},
        {"question mark", "?.txt", "a.txt B.TXT c.Txt"},
        {"mask naming the subfolder", "folder.*", ""},
    };
    for (const Case &c : cases) {
        // Skipping empty parts turns an empty expectation into an empty list; a plain split would
        // give a list with one empty name.
        QStringList expected = QString::fromUtf8(c.expected).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QTest::newRow(c.name) << QString::fromUtf8(c.masks) << sorted(expected);
    }
}

void TestDirSearch::masks()
{
    QFETCH(QString, masks);
    QFETCH(QStringList, expected);
    testsupport::TestHome home;
    QTemporaryDir dir;
    for (const char *name : {"a.txt", "B.TXT", "c.Txt", "readme", "notes.doc", "x.txt.bak", ".hidden.txt"}) {
        touch(dir.filePath(QString::fromUtf8(name)));
    }
    // The folder's name fits "*.txt" and its inner file fits "*.doc", so the test fails if a
    // folder is taken as a file or if the search goes down in spite of the switch.
    touch(dir.filePath(QStringLiteral("folder.txt/inner.doc")));

    clsdirsearch search;
    search.setSearchinsubfolders(false);
    QSignalSpy found(&search, &clsdirsearch::FileFound);
    search.findfiles(dir.path(), masks);

    QStringList names;
    for (const QString &path : search.filesfound()) {
        QVERIFY(path.startsWith(dir.path() + QLatin1Char('/')));
        // The extra one drops the slash after the folder.
        names << path.mid(dir.path().size() + 1);
    }
    QCOMPARE(sorted(names), expected);
    // FileFound is sent exactly once for each file in the result.
    QCOMPARE(found.count(), expected.size());
    // A subfolder that is not entered because of the switch does not count as skipped.
    QVERIFY(search.skippedEntries().isEmpty());
}

void TestDirSearch::resultOrder()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString root = dir.path();
    for (const char *name : {"r1.txt",
                             "r2.doc",
                             "r3.txt",
                             "r4.doc",
                             "sub1/s1.doc",
                             "sub1/s1.txt",
                             "sub1/deep/d.txt",
                             "sub2/s2.txt",
                             "sub3/s3.doc"}) {
        touch(root + QLatin1Char('/') + QString::fromUtf8(name));
    }

    clsdirsearch search;
    QStringList folders;
    connect(&search, &clsdirsearch::FolderChanged, this, [&](const QString &folder) {
        folders << folder;
    });
    QList<QStringList> events;
    connect(&search, &clsdirsearch::FileFound, this, [&](const QString &folder, const QString &name) {
        events.append({folder, name});
    });
    search.findfiles(root, QStringLiteral("*.txt|*.doc"));

    // Folders depth first, subfolders in listing order.
    QCOMPARE(folders, depthFirst(root));

    // Files grouped by folder in that order; within a folder every match of the first mask comes
    // before any match of the second.
    const QStringList result = search.filesfound();
    QCOMPARE(result.size(), 9);
    QCOMPARE(events.size(), result.size());
    // The position runs through the results while the outer loop runs through the folders, and
    // each folder uses up its own run of files. In the root r1.txt and r3.txt come before r2.doc
    // and r4.doc, in either order within each pair.
    qsizetype at = 0;
    for (const QString &folder : std::as_const(folders)) {
        bool seenDoc = false;
        while (at < result.size() && events[at][0] == folder) {
            QCOMPARE(result[at], events[at][0] + events[at][1]);
            const bool isDoc = result[at].endsWith(QLatin1String(".doc"));
            // Once a .doc has been seen in this folder, a .txt may no longer follow.
            QVERIFY2(isDoc || !seenDoc, qPrintable(result[at]));
            seenDoc = seenDoc || isDoc;
            ++at;
        }
    }
    // If a folder's files were split into two groups, the second group would never be reached and
    // the position would stop short of 9.
    QCOMPARE(at, result.size());
}

void TestDirSearch::folderForms()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.txt")));
    touch(dir.filePath(QStringLiteral("sub/b.txt")));

    clsdirsearch search;
    // State before the first search: no results, and subfolders are searched by default.
    QVERIFY(search.filesfound().isEmpty());
    QVERIFY(search.searchinsubfolders());

    search.findfiles(dir.path(), QStringLiteral("*.txt"));
    const QStringList plain = sorted(search.filesfound());
    search.findfiles(dir.path() + QLatin1Char('/'), QStringLiteral("*.txt"));
    // A closing slash on the start folder makes no difference: no doubled slash in the paths. The
    // equal lists also show that each search starts its results afresh.
    QCOMPARE(sorted(search.filesfound()), plain);
    QCOMPARE(plain, QStringList({dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("sub/b.txt"))}));

    search.setSearchinsubfolders(false);
    search.findfiles(dir.path(), QStringLiteral("*.txt"));
    QCOMPARE(search.filesfound(), QStringList{dir.filePath(QStringLiteral("a.txt"))});
}

// Without masks no file is taken, yet the root and its subfolder are still visited and announced.
void TestDirSearch::emptyMasksStillWalk()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.txt")));
    touch(dir.filePath(QStringLiteral("sub/b.txt")));

    clsdirsearch search;
    QSignalSpy folders(&search, &clsdirsearch::FolderChanged);
    QSignalSpy status(&search, &clsdirsearch::statusText);
    search.findfiles(dir.path(), QString());
    QVERIFY(search.filesfound().isEmpty());
    QCOMPARE(folders.count(), 2);
    QVERIFY(status.count() >= 2);
    // The first recorded signal, then its first argument: a heading line and the folder with its
    // closing slash.
    const QString first = status.first().first().toString();
    QVERIFY2(first.startsWith(QStringLiteral("[Indexing Files]\r\n") + dir.path() + QLatin1Char('/')),
             qPrintable(first));
}

// A flag that is already set ends the search before the first folder is announced. findfiles does
// not clear it at the start, so a caller has to do that before a new search.
void TestDirSearch::cancelBeforeSearch()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.txt")));
    core::shared().CancelRequested = true;

    clsdirsearch search;
    QSignalSpy folders(&search, &clsdirsearch::FolderChanged);
    QSignalSpy status(&search, &clsdirsearch::statusText);
    QSignalSpy found(&search, &clsdirsearch::FileFound);
    search.findfiles(dir.path(), QStringLiteral("*.*"));
    QVERIFY(search.filesfound().isEmpty());
    QCOMPARE(folders.count(), 0);
    QCOMPARE(status.count(), 0);
    QCOMPARE(found.count(), 0);
}

void TestDirSearch::cancelDuringListing()
{
    // A folder larger than one yield interval: the cancel is seen inside the listing, before any
    // file of that folder is taken.
    testsupport::TestHome home;
    QTemporaryDir dir;
    for (int i = 0; i < 600; ++i) {
        touch(dir.filePath(QStringLiteral("f%1.txt").arg(i)));
    }
    clsdirsearch search;
    int statusCount = 0;
    connect(&search, &clsdirsearch::statusText, this, [&] {
        // The second status text comes from inside the listing of the only folder. Setting the
        // flag there must stop the search before a third one is sent.
        if (++statusCount == 2) {
            core::shared().CancelRequested = true;
        }
    });
    search.findfiles(dir.path(), QStringLiteral("*.*"));
    QCOMPARE(statusCount, 2);
    QVERIFY(search.filesfound().isEmpty());
}

void TestDirSearch::cancelBetweenFolders()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("root.txt")));
    for (const char *sub : {"s1", "s2", "s3"}) {
        touch(dir.filePath(QString::fromUtf8(sub) + QStringLiteral("/f.txt")));
    }

    // Through the object's own Cancel, from the first file found: the search keeps that file and
    // starts no further folder.
    clsdirsearch search;
    QSignalSpy folders(&search, &clsdirsearch::FolderChanged);
    // The slot runs directly within the signal, so the cancel is in force before the search looks
    // for its next file or folder.
    connect(&search, &clsdirsearch::FileFound, &search, &clsdirsearch::Cancel);
    search.findfiles(dir.path(), QStringLiteral("*.txt"));
    QCOMPARE(search.filesfound(), QStringList{dir.filePath(QStringLiteral("root.txt"))});
    // Only the root was announced; none of s1, s2 and s3 was started.
    QCOMPARE(folders.count(), 1);

    // Through the shared flag from a timer, as the run window's Cancel button does: the search
    // sees it at its next yield.
    clsdirsearch second;
    // The spy is connected before the handler, so its count already includes the signal being
    // handled. The other way round the handler would see 2 only at the third folder.
    QSignalSpy secondFolders(&second, &clsdirsearch::FolderChanged);
    connect(&second, &clsdirsearch::FolderChanged, this, [&] {
        if (secondFolders.count() == 2) {
            // A zero timer fires only when events are processed, so the flag is set by the
            // search's own yield and not within the signal.
            QTimer::singleShot(0, this, [] {
                core::shared().CancelRequested = true;
            });
        }
    });
    second.findfiles(dir.path(), QStringLiteral("*.txt"));
    QCOMPARE(secondFolders.count(), 2);
    // The second folder had been announced, but its f.txt was not taken: the cancel is seen before
    // the files of that folder are added.
    QCOMPARE(second.filesfound(), QStringList{dir.filePath(QStringLiteral("root.txt"))});
}

// The handler pauses the search and leaves a timer to cancel it. That can end only if the paused
// search keeps processing events and keeps watching the flag; otherwise findfiles would never
// return.
void TestDirSearch::cancelWhilePaused()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.txt")));
    touch(dir.filePath(QStringLiteral("sub/b.txt")));

    clsdirsearch search;
    connect(&search, &clsdirsearch::FolderChanged, this, [&] {
        search.setPause(true);
        QTimer::singleShot(0, this, [] {
            core::shared().CancelRequested = true;
        });
    });
    search.findfiles(dir.path(), QStringLiteral("*.*"));
    QVERIFY(search.pause()); // it returned because of the cancel, not because the pause ended
    // At most one of the two files can be there, since the search did not get through both
    // folders.
    QVERIFY(search.filesfound().size() < 2);
}

// Names that differ only in case are two results, which presumes a file system that keeps them
// apart. A link to a file is taken like a file, while a link to a folder is not entered.
void TestDirSearch::letterCaseAndLinks()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + QStringLiteral("/a.txt"));
    touch(root + QStringLiteral("/A.txt"));
    touch(root + QStringLiteral("/target/t.txt"));
    // A link back to the root would loop for ever if followed.
    QVERIFY(QFile::link(root, root + QStringLiteral("/loop")));
    QVERIFY(QFile::link(root + QStringLiteral("/target"), root + QStringLiteral("/folderlink")));
    QVERIFY(QFile::link(root + QStringLiteral("/a.txt"), root + QStringLiteral("/filelink.txt")));

    clsdirsearch search;
    search.findfiles(root, QStringLiteral("*.txt|*.TXT"));
    // The file t.txt appears once, through its real folder; a followed folder link would list it a
    // second time under folderlink.
    QCOMPARE(sorted(search.filesfound()),
             sorted({root + QStringLiteral("/a.txt"),
                     root + QStringLiteral("/A.txt"),
                     root + QStringLiteral("/filelink.txt"),
                     root + QStringLiteral("/target/t.txt")}));
    // The links to folders are left out, and said so.
    QStringList skipped;
    for (const clsdirsearch::SkippedEntry &entry : search.skippedEntries()) {
        skipped << entry.path + QLatin1Char(' ') + entry.reason;
    }
    QCOMPARE(sorted(skipped),
             sorted({root + QStringLiteral("/folderlink link to a folder, not followed"),
                     root + QStringLiteral("/loop link to a folder, not followed")}));
}

void TestDirSearch::entriesThatCannotBeTaken()
{
#if !defined(Q_OS_UNIX)
    QSKIP("pipes and names in another encoding are made here through POSIX calls");
#else
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + QStringLiteral("/ok.txt"));
    touch(root + QStringLiteral("/a/first.txt"));
    touch(root + QStringLiteral("/b/second.txt"));
    // The target does not exist, so this link leads to nothing that could be taken as a file.
    QVERIFY(QFile::link(root + QStringLiteral("/nowhere.txt"), root + QStringLiteral("/broken.txt")));
    QCOMPARE(::mkfifo(QFile::encodeName(root + QStringLiteral("/pipe.txt")).constData(), 0600), 0);
    // Put together as bytes because the single byte E9 is not valid UTF-8, so a QString could not
    // give this name back unchanged. The file is therefore created and removed through system
    // calls.
    const QByteArray latin1Name = QFile::encodeName(root) + "/caf\xe9.txt";
    const int fd = ::open(latin1Name.constData(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    ::close(fd);

    // One of the two subfolders vanishes while the other is searched.
    clsdirsearch search;
    QString removed;
    connect(&search, &clsdirsearch::FolderChanged, this, [&](const QString &folder) {
        if (folder == root + QStringLiteral("/a/") || folder == root + QStringLiteral("/b/")) {
            // Which subfolder comes first depends on the listing order, so the handler deletes the
            // one not being searched. The check makes this happen once, for the first of the two.
            if (removed.isEmpty()) {
                removed = root + (folder.endsWith(QLatin1String("/a/")) ? QStringLiteral("/b") : QStringLiteral("/a"));
                QVERIFY(QDir(removed).removeRecursively());
            }
        }
    });
    QSignalSpy skipped(&search, &clsdirsearch::entrySkipped);
    search.findfiles(root, QStringLiteral("*.*"));

    QStringList skippedPaths;
    for (const clsdirsearch::SkippedEntry &entry : search.skippedEntries()) {
        QVERIFY2(!entry.reason.isEmpty(), qPrintable(entry.path));
        skippedPaths << entry.path;
    }
    QCOMPARE(skipped.count(), skippedPaths.size());
    // The four are the broken link, the pipe, the file with the Latin-1 name and the vanished
    // folder. The Latin-1 one is covered by the count alone, because its path has no dependable
    // spelling as a QString.
    QCOMPARE(skippedPaths.size(), 4);
    QVERIFY(skippedPaths.contains(root + QStringLiteral("/broken.txt")));
    QVERIFY(skippedPaths.contains(root + QStringLiteral("/pipe.txt")));
    // Folders are reported with a closing slash, files without one.
    QVERIFY(skippedPaths.contains(removed + QLatin1Char('/')));
    QCOMPARE(search.filesfound().size(), 2); // ok.txt and the surviving subfolder's file
    QVERIFY(search.filesfound().contains(root + QStringLiteral("/ok.txt")));
    ::unlink(latin1Name.constData()); // its name cannot be spelt for QTemporaryDir's clean-up

    // A folder that is not there at all is reported too.
    search.findfiles(root + QStringLiteral("/missing"), QStringLiteral("*.*"));
    // One and not five: the list of skipped entries starts afresh with each search.
    QCOMPARE(search.skippedEntries().size(), 1);
    QCOMPARE(search.skippedEntries().first().path, root + QStringLiteral("/missing/"));
#endif
}

void TestDirSearch::unreadableFolder()
{
#if defined(Q_OS_UNIX)
    if (::geteuid() == 0) {
        QSKIP("permissions do not stop the superuser");
    }
#else
    QSKIP("a folder's permission bits lock it only on POSIX systems");
#endif
    testsupport::TestHome home;
    QTemporaryDir dir;
    const QString root = dir.path();
    touch(root + QStringLiteral("/ok.txt"));
    const QString locked = root + QStringLiteral("/locked");
    touch(locked + QStringLiteral("/hidden-away.txt"));
    // No permission bit is left, so the owner can neither list nor enter the folder.
    QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
    clsdirsearch search;
    search.findfiles(root, QStringLiteral("*.*"));
    // Given back before the first check, because a failed check leaves the function at once and
    // the temporary folder could then not be deleted.
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QCOMPARE(search.filesfound(), QStringList{root + QStringLiteral("/ok.txt")});
    // The locked folder counts as one entry; the file inside it cannot be seen and so is not
    // reported.
    QCOMPARE(search.skippedEntries().size(), 1);
    QCOMPARE(search.skippedEntries().first().path, locked + QLatin1Char('/'));
}

void TestDirSearch::newSearchLeavesEarlierListAlone()
{
    testsupport::TestHome home;
    QTemporaryDir dir;
    touch(dir.filePath(QStringLiteral("a.txt")));
    touch(dir.filePath(QStringLiteral("b.doc")));
    clsdirsearch search;
    search.findfiles(dir.path(), QStringLiteral("*.txt"));
    // A list taken from the search has to keep its content when the same object searches again, so
    // callers may hold on to earlier results.
    const QStringList earlier = search.filesfound();
    search.findfiles(dir.path(), QStringLiteral("*.doc"));
    QCOMPARE(earlier, QStringList{dir.filePath(QStringLiteral("a.txt"))});
    QCOMPARE(search.filesfound(), QStringList{dir.filePath(QStringLiteral("b.doc"))});
}

// The main supplies the application object that the zero timers in the cancel and pause tests need
// in order to fire.
QTEST_MAIN(TestDirSearch)
#include "tst_dirsearch.moc"
