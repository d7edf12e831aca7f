/*
 * Checks clsFileInfo, a list of file names that each carry an old and a new date, reached by
 * position or by name. Each test makes a TestHome and then a fresh index, so no entry passes from
 * one test to the next. Exists() turns a name into a position through its second argument, and the
 * getters and setters take that position. The later tests go past the count, past the storage and
 * up to the largest number of entries.
 */
#include <QRegularExpression>
#include <QTest>

#include "core/clsFileInfo.h"
#include "core/testsupport/TestHome.h"
#include "platform/Paths.h"

class TestFileIndex : public QObject
{
    Q_OBJECT

private slots:
    void lookUp();
    void growth();
    void removal();
    void outOfRange();
    void fullIndex();
};

void TestFileIndex::lookUp()
{
    testsupport::TestHome home;
    clsFileInfo index;
    // Starting from 5 shows that a miss writes n as well: the index is empty, so n becomes the
    // count, 0.
    qint16 n = 5;
    QVERIFY(!index.Exists(QStringLiteral("a.txt"), n));
    QCOMPARE(n, qint16(0));

    index.additem(QStringLiteral("Docs/Report.TXT"), 1.5, 2.5);
    index.additem(QStringLiteral("other"), 3, 4);
    index.additem(QStringLiteral("Docs/Report.TXT"), 9, 9); // a second entry of the same name
    QVERIFY(index.Exists(QStringLiteral("Docs/Report.TXT"), n));
    QCOMPARE(n, qint16(0)); // the first wins
    QCOMPARE(index.OldDate(0), 1.5);
    QCOMPARE(index.NewDate(0), 2.5);

    // Another spelling of the name is found only where the file system ignores letter case.
    const bool ignoresCase = platform::fileNameCaseSensitivity() == Qt::CaseInsensitive;
    QCOMPARE(index.Exists(QStringLiteral("docs/report.txt"), n), ignoresCase);
    // A hit also stores the spelling just asked for, so where letter case is ignored the lookup
    // itself renames entry 0.
    QCOMPARE(index.Filename(0), ignoresCase ? QStringLiteral("docs/report.txt") : QStringLiteral("Docs/Report.TXT"));
    if (!ignoresCase) {
        QCOMPARE(n, index.Count()); // not found: n is the count
    }

    index.setFilename(1, QStringLiteral("Renamed"));
    index.setOldDate(1, 7);
    index.setNewDate(1, 8);
    QVERIFY(index.Exists(QStringLiteral("Renamed"), n));
    QCOMPARE(n, qint16(1));
    QCOMPARE(index.OldDate(1), 7.0);
    QCOMPARE(index.NewDate(1), 8.0);
}

void TestFileIndex::growth()
{
    testsupport::TestHome home;
    clsFileInfo index;
    for (int i = 0; i < 33; ++i) {
        index.additem(QStringLiteral("f%1").arg(i), i, i + 0.5);
    }
    QCOMPARE(index.Count(), qint16(33));
    for (qint16 i = 0; i < 33; ++i) {
        // Reading back from the first entry on shows that growing the storage neither loses nor
        // reorders entries.
        QCOMPARE(index.Filename(i), QStringLiteral("f%1").arg(i));
        QCOMPARE(index.NewDate(i), i + 0.5);
    }
}

void TestFileIndex::removal()
{
    testsupport::TestHome home;
    clsFileInfo index;
    for (const char *name : {"a", "b", "a", "c"}) {
        index.additem(QLatin1String(name), 0, 0);
    }
    index.RemoveItem(QStringLiteral("missing"));
    QCOMPARE(index.Count(), qint16(4));

    index.RemoveItem(QStringLiteral("a")); // the first "a"
    QCOMPARE(index.Count(), qint16(3));
    // The later entries move down one place, from a, b, a, c to b, a, c, and the old last position
    // answers empty.
    QCOMPARE(index.Filename(0), QStringLiteral("b"));
    QCOMPARE(index.Filename(1), QStringLiteral("a"));
    QCOMPARE(index.Filename(2), QStringLiteral("c"));
    QCOMPARE(index.Filename(3), QString());
}

void TestFileIndex::outOfRange()
{
    testsupport::TestHome home;
    clsFileInfo index;
    index.additem(QStringLiteral("a"), 1, 2);
    QCOMPARE(index.Filename(index.Count()), QString());
    QCOMPARE(index.OldDate(-1), 0.0);
    QCOMPARE(index.NewDate(1), 0.0);
    // Position 1 equals the count, so it is already past the end: the setter ignores it and does
    // not append.
    index.setFilename(1, QStringLiteral("x"));
    index.setOldDate(-1, 5);
    QCOMPARE(index.Count(), qint16(1));

    // A count overwritten past the storage is a plain value: reads beyond the storage answer
    // empty and are reported, and nothing breaks.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("(?s)^Subscript out of range.*Method: clsFileInfo\\.FileName ")));
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("(?s)^Subscript out of range.*Method: clsFileInfo\\.AddItem ")));
    index.setCount(100);
    QCOMPARE(index.Count(), qint16(100));
    QCOMPARE(index.Filename(0), QStringLiteral("a"));
    QCOMPARE(index.Filename(50), QString());
    qint16 n = 0;
    QVERIFY(!index.Exists(QStringLiteral("zzz"), n));
    index.additem(QStringLiteral("b"), 0, 0);
    QCOMPARE(index.Count(), qint16(100));
}

void TestFileIndex::fullIndex()
{
    testsupport::TestHome home;
    clsFileInfo index;
    for (int i = 0; i < 32736; ++i) {
        index.additem(QStringLiteral("f"), 0, 0);
    }
    QCOMPARE(index.Count(), qint16(32736));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("(?s)^Overflow.*Method: clsFileInfo\\.AddItem ")));
    // The index is full at 32736 entries, below the qint16 limit of 32767, so the refusal comes
    // before the count could wrap to a negative number.
    index.additem(QStringLiteral("one too many"), 0, 0);
    QCOMPARE(index.Count(), qint16(32736));
    QCOMPARE(index.Filename(32735), QStringLiteral("f"));
}

QTEST_MAIN(TestFileIndex)
#include "tst_fileindex.moc"
