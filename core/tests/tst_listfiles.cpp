#include <QFile>
#include <QTest>

#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/testsupport/TestHome.h"
#include "platform/Paths.h"

namespace
{

// The form the list keeps a path in: trimmed, and lower-cased where the file system ignores case.
QString kept(const QString &path)
{
    return platform::fileNameCaseSensitivity() == Qt::CaseInsensitive ? path.toCaseFolded() : path;
}

} // namespace

class TestListFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderAndFileLines();
    void lookups();
    void missingListIsEmpty();
    void listOfTheLoadedFile();
    void tickerSteps_data();
    void tickerSteps();
    void dotTicker_data();
    void dotTicker();
    void unreadableListReportedOncePerRun();

private:
    void writeList(const QString &name, const QByteArray &bytes)
    {
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".inc"), bytes);
    }

    std::unique_ptr<testsupport::TestHome> m_home;
};

void TestListFiles::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    QVERIFY(modGeneral::EnsureWorkingFolders());
    core::shared().CurrentProject.ItemName = QStringLiteral("s");
    core::MessageBox::clearShown();
}

void TestListFiles::cleanup()
{
    m_home.reset();
}

void TestListFiles::folderAndFileLines()
{
    writeList(QStringLiteral("s"),
              "[DIR]/before.txt\r\n"
              "DIR=/Data\r\n"
              "[DIR]/a.txt\r\n"
              "[DIR]/Sub/B.TXT\r\n"
              "dir=/Other\r\n"
              "[dir]/c.txt\r\n"
              "/full/path.txt\r\n"
              "\r\n"
              "  /spaced.txt  \r\n"
              "/x DIR=/y.txt\r\n"
              "[DIR]/a[DIR][DIR]b.txt\r\n"
              "[DIR]/line\xee\x80\x80\xee\x84\x8a"
              "break.txt\r\n"
              "DIR=/D\xc3\xa4t\xc3\xa4 \xe2\x9c\x93\r\n"
              "[DIR]/\xc3\xbc \xf0\x9f\x98\x80.txt\n"
              "[DIR]/last line without its end");
    QVERIFY(modGeneral::LoadIncludeList());

    const QStringList expected = {
        QStringLiteral("/before.txt"), // no folder line yet: "[DIR]" stands for nothing
        QStringLiteral("/Data"),
        QStringLiteral("/Data/a.txt"),
        QStringLiteral("/Data/Sub/B.TXT"),
        QStringLiteral("/Other"),
        QStringLiteral("/Other/c.txt"),
        QStringLiteral("/full/path.txt"),
        QString(),
        QStringLiteral("/spaced.txt"),
        QStringLiteral("/x DIR=/y.txt"),           // "DIR=" names a folder at the start of a line only
        QStringLiteral("/Other/a[DIR][DIR]b.txt"), // only the leading "[DIR]" is the folder
        QStringLiteral("/Other/line\nbreak.txt"),  // escaped in the list, whole in the look-up
        QString::fromUtf8("/D\xc3\xa4t\xc3\xa4 \xe2\x9c\x93"),
        QString::fromUtf8("/D\xc3\xa4t\xc3\xa4 \xe2\x9c\x93/\xc3\xbc \xf0\x9f\x98\x80.txt"), // a line ended by LF alone
        QString::fromUtf8("/D\xc3\xa4t\xc3\xa4 \xe2\x9c\x93/last line without its end"),
    };
    QSet<QString> expectedKept;
    for (const QString &entry : expected) {
        expectedKept << kept(entry);
    }
    QCOMPARE(core::shared().IncludeList, expectedKept);
    QVERIFY(core::shared().IncludeListLoaded);
}

void TestListFiles::lookups()
{
    writeList(QStringLiteral("s"), "DIR=/Data\r\n[DIR]/Sub/B.TXT\r\n\r\n");

    QString path = QStringLiteral("  /Data/Sub/B.TXT ");
    QVERIFY(modGeneral::IsInIncludeList(path));
    QCOMPARE(path, kept(QStringLiteral("/Data/Sub/B.TXT"))); // the caller goes on with this form

    // Letter case follows the file system.
    QString other = QStringLiteral("/data/sub/b.txt");
    QCOMPARE(modGeneral::IsInIncludeList(other), platform::fileNameCaseSensitivity() == Qt::CaseInsensitive);

    // The list holds an empty entry, yet an empty path is never in it.
    QString empty = QStringLiteral("   ");
    QVERIFY(!modGeneral::IsInIncludeList(empty));
    QCOMPARE(empty, QString());

    // The list is read once per run: a change to the file shows only after the run's reset.
    writeList(QStringLiteral("s"), "/new.txt\r\n");
    QString added = QStringLiteral("/new.txt");
    QVERIFY(!modGeneral::IsInIncludeList(added));
    core::shared().IncludeListLoaded = false;
    QVERIFY(modGeneral::IsInIncludeList(added));
}

void TestListFiles::missingListIsEmpty()
{
    int ticks = 0;
    QString path = QStringLiteral("/Data/a.txt");
    QVERIFY(!modGeneral::IsInIncludeList(path, [&] {
        ++ticks;
    }));
    QCOMPARE(ticks, 0);
    QVERIFY(core::shared().IncludeListLoaded);
    QVERIFY(core::shared().IncludeList.isEmpty());
    QVERIFY(core::MessageBox::shown().isEmpty());
}

void TestListFiles::listOfTheLoadedFile()
{
    // The list belongs to the file the set was read from, whatever name the file carries inside.
    writeList(QStringLiteral("real"), "/from-real.txt\r\n");
    core::shared().CurrentProjectFile = modGeneral::SetFilePath(QStringLiteral("real")).value();
    core::shared().CurrentProject.ItemName = QStringLiteral("../../elsewhere");
    QString path = QStringLiteral("/from-real.txt");
    QVERIFY(modGeneral::IsInIncludeList(path));
}

void TestListFiles::tickerSteps_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("ticks");

    struct Case
    {
        const char *name;
        int lines, ticks;
    };
    const Case cases[] = {
        {"50 lines", 50, 0},
        {"51 lines", 51, 1},
        {"101 lines", 101, 1},
        {"102 lines", 102, 2},
        {"510 lines", 510, 10},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.lines << c.ticks;
    }
}

void TestListFiles::tickerSteps()
{
    QFETCH(int, lines);
    QFETCH(int, ticks);

    QByteArray list;
    for (int i = 0; i < lines; ++i) {
        list += "/f" + QByteArray::number(i) + "\r\n";
    }
    writeList(QStringLiteral("s"), list);
    int called = 0;
    QVERIFY(modGeneral::LoadIncludeList([&] {
        ++called;
    }));
    QCOMPARE(called, ticks);
    QCOMPARE(core::shared().IncludeList.size(), lines);
}

void TestListFiles::dotTicker_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");

    struct Case
    {
        const char *before, *after;
    };
    const Case cases[] = {
        {"Loading", "Loading."},
        {"Loading.", "Loading.."},
        {"Loading..", "Loading..."},
        {"Loading...", "Loading"},
        {"", "."},
        {"a.txt", "a..txt"},   // a file name's own dot takes part
        {"a.b..c", "a.b...c"}, // only the pairs grow
        {"x...y...", "xy"},    // every run of three goes
    };
    for (const Case &c : cases) {
        QTest::newRow(c.before) << QString::fromUtf8(c.before) << QString::fromUtf8(c.after);
    }
}

void TestListFiles::dotTicker()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QCOMPARE(modGeneral::DotTicker(before), after);
}

void TestListFiles::unreadableListReportedOncePerRun()
{
    // A list file whose every read fails: a link to the memory image of this process, whose first
    // page is never mapped.
    const QString list = m_home->file(QStringLiteral("data/s.inc"));
    if (!QFile::exists(QStringLiteral("/proc/self/mem")) || !QFile::link(QStringLiteral("/proc/self/mem"), list)) {
        QSKIP("needs /proc/self/mem");
    }

    QString a = QStringLiteral("/a.txt");
    QString b = QStringLiteral("/b.txt");
    QVERIFY(!modGeneral::IsInIncludeList(a));
    QVERIFY(!modGeneral::IsInIncludeList(b));
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QVERIFY(core::MessageBox::shown().constFirst().text.startsWith(QStringLiteral("75\n")));

    // The next run tries again, and says so again.
    core::shared().IncludeListLoaded = false;
    QVERIFY(!modGeneral::IsInIncludeList(a));
    QCOMPARE(core::MessageBox::shown().size(), 2);
}

QTEST_GUILESS_MAIN(TestListFiles)
#include "tst_listfiles.moc"
