/*
 * Checks the list of directory entries: how an attribute number is split into flags, how entries
 * are found by position or by file name, and which names count as duplicates. Each test fills a
 * fresh cDirList through Add and reads it back through Item, Count or iteration. Positions start
 * at 1, and a lookup that finds nothing gives a null pointer.
 */
#include <QTest>

#include "core/cDirList.h"
#include "platform/Paths.h"

class TestDirList : public QObject
{
    Q_OBJECT

private slots:
    void attributeFlags_data();
    void attributeFlags();
    void members();
    void keys();
};

// Each row is a sum of attribute bits. 33 is 32 + 1, archive and read-only; 22 is 16 + 4 + 2,
// folder, system and hidden. In -1 all bits are set, so each flag must come out true.
void TestDirList::attributeFlags_data()
{
    QTest::addColumn<qint32>("attributes");
    QTest::addColumn<QString>("flags"); // R H S D A N T C O, "1" where set
    QTest::newRow("read-only and archive") << 33 << "100010000";
    QTest::newRow("none") << 0 << "000000000";
    QTest::newRow("hidden system folder") << 22 << "011100000";
    QTest::newRow("normal") << 128 << "000001000";
    QTest::newRow("temporary compressed offline") << (256 | 2048 | 4096) << "000000111";
    QTest::newRow("every bit") << -1 << "111111111";
}

void TestDirList::attributeFlags()
{
    QFETCH(qint32, attributes);
    QFETCH(QString, flags);
    cDirList list;
    QVERIFY(list.Add(attributes, 1, 2, 3, 4, QStringLiteral("f")));
    const cDirItem *item = list.Item(1);
    QVERIFY(item != nullptr);
    // The order must match the letters given beside the flags column, because the text is built by
    // position.
    const bool got[] = {item->ReadOnly,
                        item->Hidden,
                        item->System,
                        item->Directory,
                        item->Archive,
                        item->Normal,
                        item->Temporary,
                        item->Compressed,
                        item->Offline};
    QString gotFlags;
    for (const bool flag : got) {
        gotFlags += flag ? QLatin1Char('1') : QLatin1Char('0');
    }
    QCOMPARE(gotFlags, flags);
}

void TestDirList::members()
{
    cDirList list;
    QCOMPARE(list.Count(), 0);
    QVERIFY(list.Item(1) == nullptr);
    QVERIFY(list.Add(32, 1.25, 2.5, 3.75, 1234, QStringLiteral("b.txt")));
    QVERIFY(list.Add(16, 0, 0, 0, 0, QStringLiteral("a")));
    QVERIFY(list.Add(0, 0, 0, 0, 7, QStringLiteral("c.doc")));
    QCOMPARE(list.Count(), 3);

    const cDirItem *first = list.Item(1);
    QVERIFY(first != nullptr);
    QCOMPARE(first->Filename, QStringLiteral("b.txt"));
    QCOMPARE(first->CreationTime, 1.25);
    QCOMPARE(first->LastAccessTime, 2.5);
    QCOMPARE(first->LastWriteTime, 3.75);
    QCOMPARE(first->FileSize, 1234);
    QCOMPARE(list.Item(QStringLiteral("c.doc"))->FileSize, 7);
    // With three entries 0 and 4 lie just outside the valid positions 1 to 3.
    QVERIFY(list.Item(0) == nullptr);
    QVERIFY(list.Item(4) == nullptr);
    QVERIFY(list.Item(QStringLiteral("none")) == nullptr);

    QStringList order;
    for (const cDirItem &item : list) {
        order << item.Filename;
    }
    // Iteration follows the order of adding and does not sort, otherwise "a" would come first.
    QCOMPARE(order, QStringList({QStringLiteral("b.txt"), QStringLiteral("a"), QStringLiteral("c.doc")}));

    list.Clear();
    QCOMPARE(list.Count(), 0);
    QVERIFY(list.Item(QStringLiteral("a")) == nullptr);
    QVERIFY(list.Add(0, 0, 0, 0, 0, QStringLiteral("a"))); // its key is free again
}

// The file name is the key. A second Add with the same name returns false and leaves the list as
// it was.
void TestDirList::keys()
{
    cDirList list;
    QVERIFY(list.Add(0, 0, 0, 0, 1, QStringLiteral("Read.me")));
    QVERIFY(!list.Add(0, 0, 0, 0, 2, QStringLiteral("Read.me")));
    QCOMPARE(list.Count(), 1);

    // Names that differ only in letter case are two files where the file system says so.
    const bool ignoresCase = platform::fileNameCaseSensitivity() == Qt::CaseInsensitive;
    // Where case is ignored, READ.ME is refused and looking it up finds the first entry, size 1.
    // Elsewhere it becomes an entry of its own, size 3.
    QCOMPARE(list.Add(0, 0, 0, 0, 3, QStringLiteral("READ.ME")), !ignoresCase);
    QCOMPARE(list.Item(QStringLiteral("READ.ME")) != nullptr, true);
    QCOMPARE(list.Item(QStringLiteral("READ.ME"))->FileSize, ignoresCase ? 1 : 3);
}

QTEST_MAIN(TestDirList)
#include "tst_dirlist.moc"
