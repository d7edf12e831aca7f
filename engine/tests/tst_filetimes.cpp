/*
 * Checks two ways of getting file times against real files in temporary folders. The first test
 * compares a single reader with QFileInfo, one data row at a time. The other two drive the
 * read-ahead class through a callback that supplies a path per index: one takes every answer in
 * order, the other takes a single answer and then destroys the object early. The helpers create
 * files and set their modification times, so the expected values are known beforehand.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "engine/FileTimesAhead.h"
#include "platform/FileTimes.h"

namespace
{

void writeFile(const QString &path)
{
    // Opening a file for writing does not create its folders, so they are made first; mkpath also
    // succeeds when they already exist.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

void setTime(const QString &path, const QDateTime &when)
{
    QFile file(path);
    // setFileTime needs an open file, and ReadWrite opens it without truncating.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Whole seconds, rounded down, of a time as Qt's file information gives it.
std::int64_t seconds(const QDateTime &when)
{
    return when.toMSecsSinceEpoch() / 1000;
}

} // namespace

class tst_FileTimes : public QObject
{
    Q_OBJECT

private slots:
    void readerAgreesWithFileInfo_data();
    void readerAgreesWithFileInfo();
    void aheadInTheListsOrder();
    void aheadStopsWhenNotAllAreTaken();
};

void tst_FileTimes::readerAgreesWithFileInfo_data()
{
    // Qt runs the test of the same name once per row. The expected existence is spelled out here,
    // so the reader and QFileInfo cannot pass merely by agreeing on a wrong answer.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");

    QTest::newRow("file") << QStringLiteral("a/plain.txt") << true;
    QTest::newRow("another folder") << QStringLiteral("b/c/deep.txt") << true;
    QTest::newRow("back in the first folder") << QStringLiteral("a/second.txt") << true;
    QTest::newRow("name with odd characters") << QStringLiteral("a/Ünï ✓ |x|.txt") << true;
    QTest::newRow("a year ago, late in its second") << QStringLiteral("a/old.txt") << true;
    QTest::newRow("link to a file") << QStringLiteral("a/link") << true;
    QTest::newRow("broken link") << QStringLiteral("a/broken") << false;
    QTest::newRow("missing") << QStringLiteral("a/missing.txt") << false;
    QTest::newRow("missing folder") << QStringLiteral("nowhere/x.txt") << false;
}

void tst_FileTimes::readerAgreesWithFileInfo()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);

    QTemporaryDir dir;
    for (const char *file : {"a/plain.txt", "b/c/deep.txt", "a/second.txt", "a/old.txt"}) {
        writeFile(dir.filePath(QLatin1String(file)));
    }
    writeFile(dir.filePath(QStringLiteral("a/Ünï ✓ |x|.txt")));
    // The 999 ms show up rounding: the expected second is 9, and a reader that rounded to nearest
    // would give 10.
    setTime(dir.filePath(QStringLiteral("a/plain.txt")), QDateTime(QDate(2020, 5, 6), QTime(7, 8, 9, 999)));
    setTime(dir.filePath(QStringLiteral("a/old.txt")), QDateTime::currentDateTime().addYears(-1).addMSecs(-1));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("b/c/deep.txt")), dir.filePath(QStringLiteral("a/link"))));
    // Nothing creates "gone", so this link has no target and must count as not existing.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")), dir.filePath(QStringLiteral("a/broken"))));

    // One reader for several files, as a run uses it: the folder it keeps open must not leak
    // into the next file's answer.
    platform::FileTimesReader reader;
    reader.read(dir.filePath(QStringLiteral("b/c/deep.txt")));
    const QString path = dir.filePath(name);
    const platform::FileTimes times = reader.read(path);
    const QFileInfo info(path);
    QCOMPARE(times.exists, exists);
    QCOMPARE(info.exists(), exists);
    if (exists) {
        QCOMPARE(times.modified, seconds(info.lastModified()));
        const QDateTime born = info.birthTime();
        // Where no birth time is available, the reader is expected to report the modification time
        // as the creation time.
        QCOMPARE(times.created, born.isValid() ? seconds(born) : times.modified);
    }
}

void tst_FileTimes::aheadInTheListsOrder()
{
    // Enough files for several pieces and readers; every fifth entry names no file.
    QTemporaryDir dir;
    constexpr int kEntries = 2000;
    QStringList paths;
    const QDateTime base(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    for (int i = 0; i < kEntries; ++i) {
        if (i % 5 == 0) {
            paths << QString();
            continue;
        }
        const QString path = dir.filePath(QStringLiteral("f%1/%2.txt").arg(i % 7).arg(i));
        writeFile(path);
        // Each file gets its own second, so an answer handed out for the wrong index fails: entry
        // 8 lies in f1 and must read 00:00:08.
        setTime(path, base.addSecs(i));
        paths << path;
    }
    // Returning false marks an entry without a file. The list is captured by reference, so it must
    // outlive the object and stay unchanged meanwhile.
    engine::FileTimesAhead ahead(kEntries, [&paths](qsizetype i, QString &path) {
        path = paths.at(i);
        return !path.isEmpty();
    });
    for (int i = 0; i < kEntries; ++i) {
        const platform::FileTimes times = ahead.at(i);
        QCOMPARE(times.exists, i % 5 != 0);
        if (times.exists) {
            QCOMPARE(times.modified, base.addSecs(i).toSecsSinceEpoch());
        }
    }
    // One past the last index must answer "does not exist".
    QVERIFY(!ahead.at(kEntries).exists);
}

void tst_FileTimes::aheadStopsWhenNotAllAreTaken()
{
    // A run cancelled after a few files: the readers stop and nothing waits for the rest.
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("one.txt")));
    // Atomic because the callback may run on several reader threads at once.
    std::atomic<int> asked = 0;
    {
        engine::FileTimesAhead ahead(1000000, [&](qsizetype, QString &path) {
            ++asked;
            path = dir.filePath(QStringLiteral("one.txt"));
            return true;
        });
        QVERIFY(ahead.at(3).exists);
    }
    // Checked after the inner scope has destroyed the object; a count below the million entries
    // shows that the rest were dropped.
    QVERIFY2(asked < 1000000, qPrintable(QString::number(asked)));
}

QTEST_GUILESS_MAIN(tst_FileTimes)
#include "tst_filetimes.moc"
