/*
 * Checks how backup sets are turned into text files, read back, edited and saved. Sample records
 * go into the shared state, are written as tagged sections of key=value lines, and the resulting
 * bytes or texts are compared with exact expected ones. The expectations state what the format
 * allows: where a key or tag counts, which values are scrambled, and which names, counts and paths
 * are refused. Further tests break a save on purpose to see that the earlier file and its copy
 * survive. Each test row gets a fresh home and a fixed clock, so times can be compared literally
 * and no file carries over.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "core/LeftOutNote.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/Version.h"
#include "core/modGeneral.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "core/testsupport/Umask.h"
#include "platform/FileSync.h"
#include "platform/NewFile.h"
#include "platform/ReadOnlyFile.h"

#if __has_include(<sys/resource.h>)
#include <csignal>

#include <sys/resource.h>
// Tells the interrupted-save test that setrlimit is available. Where the header is absent, that
// test is skipped.
#define KORVANE_HAVE_FILE_SIZE_LIMIT 1
#endif

using modGeneral::ChosenPath;

namespace
{

// Set files use CR LF whatever the platform's own line end is. The files here are opened without
// text mode, so nothing converts it on the way.
const QString kCrLf = QStringLiteral("\r\n");

// Readable and writable by the owner, nothing for group and others.
bool ownerOnly(const QString &path)
{
    const QFileDevice::Permissions perms = QFileInfo(path).permissions();
    // Qt also reports ReadUser and similar flags for the current user. They are left out of this
    // mask, as they say nothing about group or others.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // A missing file reports no permissions at all, so the second half makes the answer false for
    // it rather than letting "nobody else can read it" pass.
    return (perms & others) == 0 && perms.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

// The fields of the other kinds keep their defaults, so a writer that mixed up the kinds would
// show up as extra or empty lines in the block.
core::DestinationRecord folderDest(const QString &folder)
{
    core::DestinationRecord d;
    d.Type = 1;
    d.LocalFolder = folder;
    return d;
}

// The password is given in plain text here. The file holds it with the top bit of each code
// inverted: "abc" is 61 62 63 and is stored as E1 E2 E3, which reads as "áâã".
core::DestinationRecord ftpDest(const QString &password)
{
    core::DestinationRecord d;
    d.Type = 2;
    d.FTPHost = QStringLiteral("ftp.example.org");
    d.FTPPort = QStringLiteral("21");
    d.FTPUser = QStringLiteral("alice");
    d.FTPPass = password;
    d.FTPFolder = QStringLiteral("/backups");
    // Flags are -1 for yes and 0 for no. This one is written as the word True or False, while
    // flags such as ExcludeFolders go into the file as the number.
    d.FTPPassive = -1;
    return d;
}

// The body ends in a line break on purpose. The block may hold its first line alone, since a value
// with a break in it would add a line to the section.
core::DestinationRecord mailDest()
{
    core::DestinationRecord d;
    d.Type = 3;
    d.EmailID = QStringLiteral("me@example.org");
    d.Subject = QStringLiteral("Backup");
    d.Body = QStringLiteral("Body\r\n"); // what the e-mail dialog's hidden body box always holds
    return d;
}

// The set the golden file describes, as the wizard fills it.
core::BackupSetRecord wizardSet()
{
    core::BackupSetRecord p;
    p.ItemName = QStringLiteral("Docs & Photos");
    p.ItemType = 2;
    p.Exclude = QStringLiteral("*.tmp;*.bak");
    p.Include = QStringLiteral("*.*");
    p.ExcludeFolders = -1;
    p.BackupType = 1;
    p.UseTimeStamp = -1;
    p.Accurancy = 2;
    p.TimeStampFormat = QStringLiteral("yyyy-MM-dd#HH-mm");
    p.FormatIndex = 3;
    p.DeleteBackups = 1;
    p.KeepVersions = 5;
    // Set although WriteProject does not store it: writtenSetReadsBack looks for the key and
    // expects nothing. With no value here, a stray line could go unnoticed.
    p.KeepQuantity = 30;
    p.KeepPeriodAccurancy = 1;
    p.Compression = 1;
    p.ProtectData = 1;
    p.BFPassword = QStringLiteral("s3cret");
    p.ZIPName = QStringLiteral("backup.zip");
    p.Quality = QStringLiteral("5");
    p.Schedule.Scheduler = -1;
    p.Schedule.StartDate = QStringLiteral("14/12/2026");
    p.Schedule.StartTime = QStringLiteral("21:30:00");
    p.Schedule.Repeat = -1;
    p.Schedule.SAccurancy = 1;
    p.Schedule.Period = QStringLiteral("Mon;Wed");
    p.Incremental = -1;
    // Destination slots count from 1, and slot n becomes the DESTn section. DestCount has to match
    // the last slot filled.
    p.Dest[1] = folderDest(QStringLiteral("/mnt/backup"));
    p.Dest[2] = ftpDest(QStringLiteral("abc"));
    p.Dest[3] = mailDest();
    // Not one of the three kinds that the helpers above can fill, so the golden file also settles
    // what such a slot leaves in the text.
    p.Dest[4].Type = 7;
    p.DestCount = 4;
    p.RotationType = 2;
    return p;
}

// The second entry is not chosen and must be missing from FILES. The third has letters outside
// ASCII, which shows whether the text is really written as UTF-8.
const std::vector<ChosenPath> kTree = {
    {true, QStringLiteral("/home/u/Documents")},
    {false, QStringLiteral("/home/u/tmp")},
    {true, QStringLiteral("/home/u/Pictures/Grüße.jpg")},
};

// Returns the expected bytes of wizardSet() written at the test clock's time. The result is empty
// when the data file cannot be opened, so a caller that could be misled by that has to check it.
QByteArray golden()
{
    QFile f(QFINDTESTDATA("data/new-set.sbd"));
    if (!f.open(QIODevice::ReadOnly)) {
        return QByteArray();
    }
    QByteArray bytes = f.readAll();
    // The golden file has a marker in place of the program's version. Filling it in from the
    // build's numbers, for example 1, 2 and 3 as "1.2.3", keeps the data file valid across version
    // changes.
    const QByteArray version = QByteArray::number(KORVANE_VERSION_MAJOR) + '.'
                               + QByteArray::number(KORVANE_VERSION_MINOR) + '.'
                               + QByteArray::number(KORVANE_VERSION_PATCH);
    return bytes.replace("@APPVERSION@", version);
}

// The name has to be one that SetFilePath accepts, because the result is used without looking at
// its error. For "s" the file is "s.sbd" in the data folder.
QString setFile(const QString &name)
{
    return modGeneral::SetFilePath(name).value();
}

// A file that is missing or cannot be opened looks the same as an empty one. Comparisons therefore
// expect some text, and tests about a file's absence use QFile::exists or the folder listing.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Puts a file in place without going through the store. It gets the process's default permissions,
// so a later ownerOnly check is about what the store did and not about this helper.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

// Hidden files are listed too, so a temporary file left behind by a save would be seen. Sorting by
// name makes the result comparable with a fixed list. Folders are not included.
QStringList dataFolderEntries()
{
    return QDir(modGeneral::DataFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Qt Test runs the private slots as tests, except init and cleanup, which it calls around every
// row. A slot whose name ends in _data fills the table for the slot of the same name without that
// ending.
class TestSetStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newSetMatchesGoldenFile();
    void destinationBlocks_data();
    void destinationBlocks();
    void destinationCounts();
    void writeProjectRefusals_data();
    void writeProjectRefusals();
    void writeProjectReplacesOnlyWhenAsked();
    void writtenSetReadsBack();

    void getValueQuirks_data();
    void getValueQuirks();
    void cutSection_data();
    void cutSection();

    void saveProjectLineEndsAndBackup();
    void saveProjectWritesOnlyTheGivenFile();
    void saveProjectInterruptedKeepsOldFiles();
    void saveFailsWhenTheCopyCannotBeMade();
    void setFilesOwnerOnlyFromTheirCreation_data();
    void setFilesOwnerOnlyFromTheirCreation();

    void replaceValue();
    void addAndDeleteVersions();
    void eightBitSetFile_data();
    void eightBitSetFile();
    void replaceProjectValues_data();
    void replaceProjectValues();
    void versionLines_data();
    void versionLines();
    void versionFieldsSurviveSeparators();
    void readVersionsSection();
    void leftOutNote_data();
    void leftOutNote();

private:
    // Created in init and dropped in cleanup, in reverse order. Tests ask the home for paths
    // outside the data folder and the clock for the time that a version line should carry.
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

void TestSetStore::init()
{
    // The home has to be in place before EnsureWorkingFolders makes the folders that the tests
    // write into.
    m_home = std::make_unique<testsupport::TestHome>();
    // This moment appears in the expected texts as 14/12/2026 09:05:00, both as a set's
    // CreationTime and as the time of a recorded version. Changing it means changing the golden
    // file and the version rows too.
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)));
    QVERIFY(modGeneral::EnsureWorkingFolders());
}

// Also runs after a failed check, which leaves the test function early. That matters for the two
// switches below, since they hold for the whole process and not just for one test.
void TestSetStore::cleanup()
{
    // The hook set in setFilesOwnerOnlyFromTheirCreation writes to a list local to that test. Left
    // installed, it would use a destroyed object at the next save.
    platform::setFileSyncHookForTesting({});
    platform::NewFile::setNamedFromTheStartForTesting(false);
    m_clock.reset();
    m_home.reset();
}

// Compares whole files byte by byte, so the order of sections and keys, the line ends and the
// encoding are all fixed here. A deliberate change of the format has to go into the data file as
// well.
void TestSetStore::newSetMatchesGoldenFile()
{
    core::shared().NewProject = wizardSet();
    QVERIFY(modGeneral::WriteProject(kTree));

    const QString path = setFile(QStringLiteral("Docs & Photos"));
    const QByteArray expected = golden();
    // Without this, a golden file that was not found and a set that was not written would both
    // read as empty bytes and compare equal.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(readBytes(path), expected);
    QVERIFY(ownerOnly(path));
}

void TestSetStore::destinationBlocks_data()
{
    // The kind is the destination's type, except 20. That is a code of this test alone and stands
    // for type 2 with passive mode off and no password.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("block");

    struct Case
    {
        const char *name;
        int kind;
        const char *block;
    };
    // The expected bytes for "abc" are the scrambled codes E1 E2 E3 in UTF-8, so each takes two
    // bytes: C3 A1, C3 A2, C3 A3. Types 0 and 9 give the two tags with nothing between them, not
    // even a Type line.
    const Case cases[] = {
        {"folder", 1, "<DEST1>\r\nType=1\r\nLocalFolder=/mnt/backup\r\n</DEST1>\r\n"},
        {"ftp",
         2,
         "<DEST1>\r\nType=2\r\nFTPHost=ftp.example.org\r\nFTPPort=21\r\nFTPUser=alice\r\nFTPPass="
         "\xc3\xa1\xc3\xa2\xc3\xa3\r\n"
         "FTPFolder=/backups\r\nFTPPassive=True\r\n</DEST1>\r\n"},
        {"ftp, active, empty password",
         20,
         "<DEST1>\r\nType=2\r\nFTPHost=ftp.example.org\r\nFTPPort=21\r\nFTPUser=alice\r\nFTPPass=\r\n"
         "FTPFolder=/backups\r\nFTPPassive=False\r\n</DEST1>\r\n"},
        {"e-mail, body cut at its line break",
         3,
         "<DEST1>\r\nType=3\r\nEmailID=me@example.org\r\nSubject=Backup\r\nBody=Body\r\n</DEST1>\r\n"},
        {"type 0", 0, "<DEST1>\r\n</DEST1>\r\n"},
        {"type 9", 9, "<DEST1>\r\n</DEST1>\r\n"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.kind << QString::fromUtf8(c.block);
    }
}

// Writes a set with one destination and looks at the end of the file, where the destination blocks
// stand. The sections before them are covered by the golden file.
void TestSetStore::destinationBlocks()
{
    QFETCH(int, kind);
    QFETCH(QString, block);

    core::BackupSetRecord p = wizardSet();
    p.DestCount = 1;
    if (kind == 1) {
        p.Dest[1] = folderDest(QStringLiteral("/mnt/backup"));
    } else if (kind == 2) {
        p.Dest[1] = ftpDest(QStringLiteral("abc"));
    } else if (kind == 20) {
        // An empty password keeps its line: the block still has "FTPPass=" with nothing after it.
        p.Dest[1] = ftpDest(QString());
        p.Dest[1].FTPPassive = 0;
    } else if (kind == 3) {
        p.Dest[1] = mailDest();
    } else {
        // Cleared first, because slot 1 of the sample set holds a folder. Its LocalFolder would
        // otherwise still be in the record under the new type.
        p.Dest[1] = core::DestinationRecord{};
        p.Dest[1].Type = static_cast<qint16>(kind);
    }
    core::shared().NewProject = p;
    QVERIFY(modGeneral::WriteProject(kTree));

    const QString text = QString::fromUtf8(readBytes(setFile(p.ItemName)));
    // An empty line separates the block from VERSIONS, and one more ends the file. Matching the
    // end of the text also proves that no second block follows when DestCount is 1, although slots
    // 2 to 4 are still filled.
    QVERIFY(text.endsWith(QStringLiteral("</VERSIONS>\r\n\r\n") + block + kCrLf));
}

void TestSetStore::destinationCounts()
{
    // No destinations: the file ends right after the empty VERSIONS section.
    core::BackupSetRecord p = wizardSet();
    p.DestCount = 0;
    core::shared().NewProject = p;
    QVERIFY(modGeneral::WriteProject(kTree));
    QByteArray expected = golden();
    // The closing tag has 11 characters and its CR LF two, so adding 13 keeps the whole line and
    // cuts off everything after it.
    expected.truncate(expected.indexOf("</VERSIONS>\r\n") + 13);
    expected.replace("DestCount=4", "DestCount=0");
    // The extra CR LF is the empty line that ends a set file, with or without destinations.
    QCOMPARE(readBytes(setFile(p.ItemName)), expected + "\r\n");

    // Thirty destinations use slots 1 to 30, in order.
    p.ItemName = QStringLiteral("thirty");
    // The highest count that is accepted. One more is refused, see writeProjectRefusals_data. The
    // set also has a new name by now, as WriteProject does not overwrite the first file unless
    // asked.
    p.DestCount = core::kMaxDestinations;
    for (int i = 1; i <= core::kMaxDestinations; ++i) {
        p.Dest[static_cast<size_t>(i)] = folderDest(QStringLiteral("/b/%1").arg(i));
    }
    core::shared().NewProject = p;
    QVERIFY(modGeneral::WriteProject(kTree));
    const QString text = QString::fromUtf8(readBytes(setFile(p.ItemName)));
    QString blocks;
    for (int i = 1; i <= core::kMaxDestinations; ++i) {
        // The number replaces each %1 in the pattern, so i = 2 gives <DEST2>, /b/2 and </DEST2>.
        // Each block brings its own empty line in front.
        blocks += QStringLiteral("\r\n<DEST%1>\r\nType=1\r\nLocalFolder=/b/%1\r\n</DEST%1>\r\n").arg(i);
    }
    QVERIFY(text.endsWith(QStringLiteral("</VERSIONS>\r\n") + blocks + kCrLf));
}

// Each row spoils one thing in an otherwise good set, so a refusal can be traced to that one
// input.
void TestSetStore::writeProjectRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("destCount");
    QTest::addColumn<QString>("chosenPath"); ///< added to the tree when not empty

    struct Case
    {
        const char *row;
        const char *name;
        int destCount;
        const char *chosenPath = "";
    };
    // The counts 31 and -1 lie just outside the accepted range of 0 to 30. The names are refused
    // because the name becomes the file's name: a separator or a dot name would lead to another
    // folder, and a line break would split the ItemName line.
    const Case cases[] = {
        {"31 destinations", "fine", 31},
        {"negative destination count", "fine", -1},
        {"empty name", "", 1},
        {"parent folder", "..", 1},
        {"current folder", ".", 1},
        {"slash", "../outside", 1},
        {"backslash", "..\\outside", 1},
        {"line break", "a\r\nb", 1},
        // A FILES line is a path: one holding a line break would add lines, even a section's tag.
        {"chosen path with CR LF and a tag", "fine", 1, "/home/u/a\r\n<DEST1>"},
        {"chosen path with a line feed", "fine", 1, "/home/u/a\n/etc"},
        {"chosen path with a carriage return", "fine", 1, "/home/u/a\r/etc"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.row) << QString::fromUtf8(c.name) << c.destCount << QString::fromUtf8(c.chosenPath);
    }
}

// A refused set must leave no trace: an error text is returned, and neither the data folder nor
// the home around it gains an entry.
void TestSetStore::writeProjectRefusals()
{
    QFETCH(QString, name);
    QFETCH(int, destCount);
    QFETCH(QString, chosenPath);

    core::BackupSetRecord p = wizardSet();
    p.ItemName = name;
    p.DestCount = static_cast<qint16>(destCount);
    core::shared().NewProject = p;
    std::vector<ChosenPath> tree = kTree;
    if (!chosenPath.isEmpty()) {
        // Marked as chosen, because entries that are not chosen are left out of FILES and their
        // text would never get into the file.
        tree.push_back({true, chosenPath});
    }
    // The listing of the home is needed as well as that of the data folder: a name such as
    // "../outside" would put its file beside the data folder, not in it.
    const QStringList homeBefore = QDir(m_home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    // Replace is passed so that the refusal cannot come from the rule about existing files.
    const core::Status written = modGeneral::WriteProject(tree, modGeneral::ExistingSet::Replace);
    QVERIFY(!written);
    QVERIFY(!written.error().isEmpty());
    QVERIFY(dataFolderEntries().isEmpty());
    QCOMPARE(QDir(m_home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), homeBefore);
}

// The file already there is not even a valid set. WriteProject must keep it all the same, as the
// decision rests on the file's existence and not on its content.
void TestSetStore::writeProjectReplacesOnlyWhenAsked()
{
    const QString path = setFile(QStringLiteral("Docs & Photos"));
    writeBytes(path, "the user's own set\r\n");
    core::shared().NewProject = wizardSet();

    QVERIFY(!modGeneral::WriteProject(kTree));
    QCOMPARE(readBytes(path), QByteArray("the user's own set\r\n"));

    QVERIFY(modGeneral::WriteProject(kTree, modGeneral::ExistingSet::Replace));
    QCOMPARE(readBytes(path), golden());
    // The file replaced here was made with default permissions. The new one must not take those
    // over.
    QVERIFY(ownerOnly(path));
}

// Writes a set and reads it back with CutSection and GetValue. This catches a key that sits in the
// wrong section or a value that changes on the way.
void TestSetStore::writtenSetReadsBack()
{
    core::BackupSetRecord p = wizardSet();
    // Chosen to be awkward for the scrambling: "ü" is FC and turns into 7C, a plain "|", while "|"
    // itself turns into FC. The stored line must still give the same password back.
    p.Dest[2].FTPPass = QStringLiteral("p|a$$ Grüße");
    core::shared().NewProject = p;
    QVERIFY(modGeneral::WriteProject(kTree));
    const QString text = QString::fromUtf8(readBytes(setFile(p.ItemName)));

    using modGeneral::CutSection;
    using modGeneral::GetValue;
    // A key is looked up within its section, not in the whole text. Some keys, such as Type, occur
    // once per destination, and GetValue would stop at the first one.
    const QString stats = CutSection(text, QStringLiteral("STATS"));
    const QString general = CutSection(text, QStringLiteral("GENERAL"));
    const QString stamp = CutSection(text, QStringLiteral("TIMESTAMP"));
    const QString sched = CutSection(text, QStringLiteral("SCHEDULER"));
    // A missing key gives an empty text and so the number 0. The numbers compared below are all
    // different from 0 in the sample set, so a lost line still fails the test.
    auto num = [](const QString &value) {
        return value.toShort();
    };

    QCOMPARE(GetValue(stats, QStringLiteral("CreationTime")), QStringLiteral("14/12/2026 09:05:00"));
    QCOMPARE(GetValue(stats, QStringLiteral("Status")), QStringLiteral("Never ran"));
    QCOMPARE(num(GetValue(stats, QStringLiteral("ItemType"))), p.ItemType);
    QCOMPARE(GetValue(general, QStringLiteral("ItemName")), p.ItemName);
    QCOMPARE(GetValue(general, QStringLiteral("Exclude")), p.Exclude);
    QCOMPARE(GetValue(general, QStringLiteral("Include")), p.Include);
    QCOMPARE(num(GetValue(general, QStringLiteral("ExcludeFolders"))), p.ExcludeFolders);
    QCOMPARE(num(GetValue(general, QStringLiteral("BackupType"))), p.BackupType);
    QCOMPARE(num(GetValue(general, QStringLiteral("UseTimeStamp"))), p.UseTimeStamp);
    QCOMPARE(num(GetValue(general, QStringLiteral("Compression"))), p.Compression);
    QCOMPARE(num(GetValue(general, QStringLiteral("ProtectData"))), p.ProtectData);
    QCOMPARE(GetValue(general, QStringLiteral("BFPassword")), p.BFPassword);
    QCOMPARE(GetValue(general, QStringLiteral("ZIPName")), p.ZIPName);
    QCOMPARE(GetValue(general, QStringLiteral("Quality")), p.Quality);
    // The switch for the scheduler is kept in GENERAL. The SCHEDULER section has the date, the
    // time and the repeat settings.
    QCOMPARE(num(GetValue(general, QStringLiteral("Scheduler"))), p.Schedule.Scheduler);
    QCOMPARE(num(GetValue(general, QStringLiteral("DestCount"))), p.DestCount);
    QCOMPARE(num(GetValue(general, QStringLiteral("RotationType"))), p.RotationType);
    QCOMPARE(num(GetValue(stamp, QStringLiteral("Accurancy"))), p.Accurancy);
    QCOMPARE(GetValue(stamp, QStringLiteral("TimeStampFormat")), p.TimeStampFormat);
    QCOMPARE(num(GetValue(stamp, QStringLiteral("FormatIndex"))), p.FormatIndex);
    QCOMPARE(num(GetValue(stamp, QStringLiteral("DeleteBackups"))), p.DeleteBackups);
    QCOMPARE(num(GetValue(stamp, QStringLiteral("KeepVersions"))), p.KeepVersions);
    QCOMPARE(GetValue(stamp, QStringLiteral("KeepQuantity")), QString()); // never stored
    QCOMPARE(GetValue(sched, QStringLiteral("StartDate")), p.Schedule.StartDate);
    QCOMPARE(GetValue(sched, QStringLiteral("StartTime")), p.Schedule.StartTime);
    QCOMPARE(num(GetValue(sched, QStringLiteral("Repeat"))), p.Schedule.Repeat);
    QCOMPARE(num(GetValue(sched, QStringLiteral("SAccurancy"))), p.Schedule.SAccurancy);
    QCOMPARE(GetValue(sched, QStringLiteral("Period")), p.Schedule.Period);

    const QString ftp = CutSection(text, QStringLiteral("DEST2"));
    QCOMPARE(GetValue(ftp, QStringLiteral("Type")), QStringLiteral("2"));
    QCOMPARE(GetValue(ftp, QStringLiteral("FTPHost")), p.Dest[2].FTPHost);
    QString password = GetValue(ftp, QStringLiteral("FTPPass"));
    // The stored form must differ from the password. Without this line the test would also pass if
    // the text were stored in plain form and the unscrambling did nothing.
    QVERIFY(password != p.Dest[2].FTPPass);
    QCOMPARE(modGeneral::UntoggleCharHighBit(password), p.Dest[2].FTPPass);
    QCOMPARE(GetValue(CutSection(text, QStringLiteral("DEST1")), QStringLiteral("LocalFolder")), p.Dest[1].LocalFolder);
    QCOMPARE(GetValue(CutSection(text, QStringLiteral("DEST3")), QStringLiteral("Subject")), p.Dest[3].Subject);

    // The section starts with the line break that ends its opening tag. /home/u/tmp is missing
    // because it was not chosen.
    QCOMPARE(CutSection(text, QStringLiteral("FILES")),
             QStringLiteral("\r\n/home/u/Documents\r\n/home/u/Pictures/Grüße.jpg\r\n"));
}

void TestSetStore::getValueQuirks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    struct Case
    {
        const char *name;
        const char *text, *key, *value;
    };
    // A key counts at the start of the text or of a line, and its value needs a line end after it.
    // In "StartTime=2QRepeat=-1" the word Repeat is part of a value, so the search goes on to the
    // next line and finds 0.
    const Case cases[] = {
        {"value up to the line end", "\r\nRan=0\r\nStatus=Never ran\r\n", "Status", "Never ran"},
        {"not inside a longer key", "\r\nItemType=4\r\nType=1\r\n", "Type", "1"},
        {"not inside CurrentDestination", "\r\nCurrentDestination=3\r\nDestination=0\r\n", "Destination", "0"},
        {"not inside another line's value", "\r\nStartTime=2QRepeat=-1\r\nRepeat=0\r\n", "Repeat", "0"},
        {"only inside a value: missing", "\r\nStartTime=2QRepeat=-1\r\n", "Repeat", ""},
        {"at the text's start", "Repeat=-1\r\n", "Repeat", "-1"},
        {"letter case counts", "\r\nstatus=x\r\nStatus=y\r\n", "Status", "y"},
        {"no line end after the value", "\r\nStatus=Success", "Status", ""},
        {"missing key", "\r\nRan=0\r\n", "Status", ""},
        {"empty text", "", "Status", ""},
        {"empty value", "\r\nLastRunTime=\r\n", "LastRunTime", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.text) << QString::fromUtf8(c.key) << QString::fromUtf8(c.value);
    }
}

void TestSetStore::getValueQuirks()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, value);
    // A missing key and an empty value both come back as an empty text, so a caller cannot tell
    // them apart.
    QCOMPARE(modGeneral::GetValue(text, key), value);
}

void TestSetStore::cutSection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");

    struct Case
    {
        const char *name;
        const char *text, *section;
    };
    // The section runs from the first opening line to the last closing line, so tags between them
    // stay in the result. In the row without an opening tag, "<A>" has three characters and the
    // third one of "0123456" is "2", which is where the result starts.
    const Case cases[] = {
        {"plain", "<A>\r\nx=1\r\n</A>\r\n", "\r\nx=1\r\n"},
        {"first opening, last closing", "<A>\r\n1\r\n</A>\r\n<A>\r\n2\r\n</A>", "\r\n1\r\n</A>\r\n<A>\r\n2\r\n"},
        {"closing before opening", "</A>\r\n<A>\r\nx", ""},
        {"closing missing", "<A>\r\nx=1\r\n", ""},
        // Without its opening tag a section starts at the character numbered by the tag's length.
        {"opening missing", "0123456\r\n</A>", "23456\r\n"},
        {"empty section", "<A>\r\n</A>", "\r\n"},
        // A tag counts only as a line of its own, as the writer writes it.
        {"tags inside values", "x=<A>\r\n<A>\r\ny=</A>\r\n</A>\r\nz=<A>\r\n", "\r\ny=</A>\r\n"},
        {"tags with more on their line", "<A> \r\n<A>\r\n1\r\n</A>\r\n</A>x\r\n", "\r\n1\r\n"},
        {"tags after a line feed alone", "/p\n<A>\r\n<A>\r\n1\r\n</A>\r\n/q\n</A>\r\n", "\r\n1\r\n"},
        {"no tag line at all", "x=<A>1</A>\r\n", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.text) << QString::fromUtf8(c.section);
    }
}

void TestSetStore::cutSection()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    // The section is named without its brackets. The tags "<A>" and "</A>" are formed from the
    // name.
    QCOMPARE(modGeneral::CutSection(text, QStringLiteral("A")), section);
}

// SaveProject takes one final CR LF off the caller's text, if there is one, and writes what is
// left plus one CR LF. The file therefore equals the text as passed in, but the variable is
// shorter afterwards.
void TestSetStore::saveProjectLineEndsAndBackup()
{
    const QString path = setFile(QStringLiteral("s"));
    const QString bak = path + QStringLiteral(".bak");

    // A set without a file yet: the file is created, no copy.
    QString text = QStringLiteral("<STATS>\r\nRan=0\r\n</STATS>\r\n\r\n");
    QVERIFY(modGeneral::SaveProject(path, text));
    QCOMPARE(text, QStringLiteral("<STATS>\r\nRan=0\r\n</STATS>\r\n")); // the caller's text lost one CR LF
    QCOMPARE(readBytes(path), QByteArray("<STATS>\r\nRan=0\r\n</STATS>\r\n\r\n"));
    QVERIFY(!QFile::exists(bak));

    // Saving the same text variable again drops the final empty line; the copy is the last file.
    QVERIFY(modGeneral::SaveProject(path, text));
    // The variable came in with one CR LF at its end. That is cut and written back, so this file
    // is one empty line shorter than the first. A third save would cut nothing more.
    QCOMPARE(readBytes(path), QByteArray("<STATS>\r\nRan=0\r\n</STATS>\r\n"));
    QCOMPARE(readBytes(bak), QByteArray("<STATS>\r\nRan=0\r\n</STATS>\r\n\r\n"));

    // A text without a final line break is written as it is plus one CR LF.
    QString bare = QStringLiteral("<STATS>\r\nRan=-1\r\n</STATS>");
    QVERIFY(modGeneral::SaveProject(path, bare));
    QCOMPARE(bare, QStringLiteral("<STATS>\r\nRan=-1\r\n</STATS>"));
    QCOMPARE(readBytes(path), QByteArray("<STATS>\r\nRan=-1\r\n</STATS>\r\n"));
    // The copy goes back one save only: the first file, with its empty last line, is gone by now.
    QCOMPARE(readBytes(bak), QByteArray("<STATS>\r\nRan=0\r\n</STATS>\r\n"));

    QVERIFY(ownerOnly(path));
    QVERIFY(ownerOnly(bak));
    // Exactly two files remain, so the temporary ones used while saving have been renamed or
    // removed.
    QCOMPARE(dataFolderEntries(), QStringList({QStringLiteral("s.sbd"), QStringLiteral("s.sbd.bak")}));
}

void TestSetStore::saveProjectWritesOnlyTheGivenFile()
{
    // The loaded set's file decides where it is saved; the name inside the text does not.
    const QString path = setFile(QStringLiteral("real"));
    QString text = QStringLiteral("<GENERAL>\r\nItemName=../../evil\r\n</GENERAL>\r\n");
    QVERIFY(modGeneral::SaveProject(path, text));
    QCOMPARE(dataFolderEntries(), QStringList{QStringLiteral("real.sbd")});
    // This is the file that the name in the text would suggest. A set's text can come from
    // anywhere, so its ItemName must not choose where something is written.
    QVERIFY(!QFile::exists(m_home->file(QStringLiteral("evil.sbd"))));

    // A copy, since SaveProject may shorten the text it is given.
    QString any = text;
    QVERIFY(!modGeneral::SaveProject(QString(), any));
    // Missing folders are not created on the way. The save fails and leaves the data folder as it
    // was.
    QVERIFY(!modGeneral::SaveProject(m_home->file(QStringLiteral("missing/folder/x.sbd")), any));
    QCOMPARE(dataFolderEntries(), QStringList{QStringLiteral("real.sbd")});
}

// Makes a write fail half-way and checks that both the set and its copy still hold their old text.
// Neither may be replaced before the new text is written in full.
void TestSetStore::saveProjectInterruptedKeepsOldFiles()
{
#ifdef KORVANE_HAVE_FILE_SIZE_LIMIT
    const QString path = setFile(QStringLiteral("s"));
    const QString bak = path + QStringLiteral(".bak");
    writeBytes(path, "current set\r\n");
    writeBytes(bak, "older set\r\n");

    // The system refuses to let this process grow a file past 64 bytes: the write of the new text
    // stops part-way, as it would on a full disk.
    rlimit previous{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &previous) == 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. When it is ignored,
    // the write call returns an error instead, as on a full disk.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    // Lowers the soft limit alone. The hard limit stays, so the process is allowed to raise the
    // value again afterwards.
    limited.rlim_cur = 64;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);

    // 202 bytes, well past the limit of 64. The two files already in place are far shorter, so
    // copying them would not fail and the error comes from the new text.
    QString text = QString(200, QLatin1Char('x')) + kCrLf;
    const core::Status saved = modGeneral::SaveProject(path, text);

    // Put back before the checks: a failed QVERIFY returns at once, and the limit would then apply
    // to all later tests and to a log file of the test run.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!saved);
    QVERIFY(!saved.error().isEmpty());
    QCOMPARE(readBytes(path), QByteArray("current set\r\n"));
    QCOMPARE(readBytes(bak), QByteArray("older set\r\n"));
    // The part of the new text that did get written must not stay behind as a third file.
    QCOMPARE(dataFolderEntries(), QStringList({QStringLiteral("s.sbd"), QStringLiteral("s.sbd.bak")}));

    // Once the disk takes the text again, the save goes through and the copy is the last good file.
    QVERIFY(modGeneral::SaveProject(path, text));
    QCOMPARE(readBytes(bak), QByteArray("current set\r\n"));
#else
    QSKIP("needs a per-process file size limit");
#endif
}

void TestSetStore::saveFailsWhenTheCopyCannotBeMade()
{
    // A folder in the copy's place: without its copy the last good file must not be replaced.
    const QString path = setFile(QStringLiteral("s"));
    writeBytes(path, "current set\r\n");
    // The folder has a subfolder in it, so it can neither be removed as an empty folder nor
    // replaced by renaming a file over it.
    QVERIFY(QDir().mkpath(path + QStringLiteral(".bak/blocked")));
    QString text = QStringLiteral("new set");
    QVERIFY(!modGeneral::SaveProject(path, text));
    QCOMPARE(readBytes(path), QByteArray("current set\r\n"));
}

// NewFile can keep a file without a name until it is complete, or give it a name at once. The
// switch forces the second way, so both are tested on a system that supports the first.
void TestSetStore::setFilesOwnerOnlyFromTheirCreation_data()
{
    QTest::addColumn<bool>("named");
    QTest::newRow("without a name while written") << false;
    QTest::newRow("named from the start") << true;
}

void TestSetStore::setFilesOwnerOnlyFromTheirCreation()
{
    // A new set, then a save with its ".bak": each file is on the disk before it has its name, and
    // lets nobody else read it then, whatever the umask lets through.
    QFETCH(bool, named);
    if (!testsupport::CommonUmask::kAvailable) {
        QSKIP("The system has no umask");
    }
    platform::NewFile::setNamedFromTheStartForTesting(named);
    QStringList synced;
    // The hook runs when a file is synced, that is after its content is written and before it gets
    // its final name. It notes the permissions at that moment as an octal text and returns 0 so
    // that the save goes on.
    platform::setFileSyncHookForTesting([&synced](const QString &path) {
        synced << QString::number(platform::fileState(path).permissions, 8);
        return 0;
    });
    // Has to be in place before the first save, because a umask acts when a file is created. It
    // needs a name, as an unnamed object would be gone at the end of the statement.
    const testsupport::CommonUmask umask;
    const QString path = setFile(QStringLiteral("s"));
    QString text = QStringLiteral("<STATS>\r\nRan=0\r\n</STATS>\r\n");
    QVERIFY(modGeneral::SaveProject(path, text));
    QVERIFY(modGeneral::SaveProject(path, text));
    // Three files are synced: the first save writes just the set, the second one writes the copy
    // and the set. 600 means read and write for the owner and nothing for anyone else.
    QCOMPARE(synced, QStringList(3, QStringLiteral("600")));
    QVERIFY(ownerOnly(path));
    QVERIFY(ownerOnly(path + QStringLiteral(".bak")));
    QCOMPARE(dataFolderEntries(), QStringList({QStringLiteral("s.sbd"), QStringLiteral("s.sbd.bak")}));
}

// ReplaceValue returns the changed text. It touches the caller's text in one case only, when it
// has to add a missing line, and the checks on both texts keep the two cases apart.
void TestSetStore::replaceValue()
{
    core::shared().NewProject = wizardSet();
    QVERIFY(modGeneral::WriteProject(kTree));
    const QString original = QString::fromUtf8(readBytes(setFile(QStringLiteral("Docs & Photos"))));

    QString text = original;
    QString changed = modGeneral::ReplaceValue(text, QStringLiteral("Ran"), QStringLiteral("-1"));
    // Built with the line breaks around the key, so the expected text changes in that one line and
    // not in a longer key that ends in "Ran".
    QString expected = original;
    expected.replace(QStringLiteral("\r\nRan=0\r\n"), QStringLiteral("\r\nRan=-1\r\n"));
    QCOMPARE(changed, expected);
    QCOMPARE(text, original);

    // A key the file never held is not added.
    QCOMPARE(modGeneral::ReplaceValue(text, QStringLiteral("KeepQuantity"), QStringLiteral("9")), original);

    // The first line never matches: a key must follow a line feed.
    QString firstLine = QStringLiteral("Status=a\r\nStatus=b\r\n");
    // GetValue differs here, as it does find a key on the first line. A whole set file is not
    // affected, since it starts with a tag.
    QCOMPARE(modGeneral::ReplaceValue(firstLine, QStringLiteral("Status"), QStringLiteral("c")),
             QStringLiteral("Status=a\r\nStatus=c\r\n"));

    // A missing Duration becomes the last line of STATS, in the caller's text as well.
    changed = modGeneral::ReplaceValue(text, QStringLiteral("Duration"), QStringLiteral("0:01:05"));
    QCOMPARE(changed, text);
    QVERIFY(text.contains(QStringLiteral("CurrentDestination=1\r\nDuration=0:01:05\r\n</STATS>\r\n")));
    // The line exists by now, because the last call added it to the caller's text. It is replaced
    // this time, and the count below shows that no second one appears.
    changed = modGeneral::ReplaceValue(text, QStringLiteral("Duration"), QStringLiteral("0:02:00"));
    QVERIFY(changed.contains(QStringLiteral("\r\nDuration=0:02:00\r\n</STATS>")));
    QCOMPARE(changed.count(QStringLiteral("Duration=")), 1);

    // The first Duration or LeftOut goes into STATS only: a "</STATS>" in any other line, in any
    // letter case, is some value's text (a chosen path here).
    const QString files = QStringLiteral("<FILES>\r\n/h/odd/</stats>/x\r\n/h/</STATS>\r\n</STATS>/z\r\n</FILES>\r\n");
    QString odd = QStringLiteral("<STATS>\r\nStatus=x\r\n</STATS>\r\n\r\n") + files;
    changed = modGeneral::ReplaceValue(odd, QLatin1String(core::leftout::kKey), QStringLiteral("1|/h/</STATS> (gone)"));
    QCOMPARE(changed,
             QStringLiteral("<STATS>\r\nStatus=x\r\nLeftOut=1|/h/</STATS> (gone)\r\n</STATS>\r\n\r\n") + files);
    // The text now has a LeftOut value with "</STATS>" in the middle of its line. The new line
    // must go before the real closing tag, which stands on a line of its own, and not into that
    // value.
    changed = modGeneral::ReplaceValue(odd, QStringLiteral("Duration"), QStringLiteral("0:00:01"));
    QCOMPARE(
        changed,
        QStringLiteral("<STATS>\r\nStatus=x\r\nLeftOut=1|/h/</STATS> (gone)\r\nDuration=0:00:01\r\n</STATS>\r\n\r\n")
            + files);
    // An empty value clears the line but keeps its key. The note left by an earlier run is removed
    // this way without moving the lines after it.
    changed = modGeneral::ReplaceValue(odd, QLatin1String(core::leftout::kKey), QString());
    QCOMPARE(changed,
             QStringLiteral("<STATS>\r\nStatus=x\r\nLeftOut=\r\nDuration=0:00:01\r\n</STATS>\r\n\r\n") + files);
    // A text without STATS gets no line.
    QString noStats = files;
    QCOMPARE(modGeneral::ReplaceValue(noStats, QStringLiteral("Duration"), QStringLiteral("0:00:01")), files);
    QCOMPARE(noStats, files);

    // A value cannot add lines of its own (a server's failure text, for instance).
    changed = modGeneral::ReplaceValue(text, QStringLiteral("Status"), QStringLiteral("FAILURE x\r\nLocalFolder=/etc"));
    // The value is cut at its first line break. The rest would otherwise become a line of its own
    // and be read as a setting.
    QCOMPARE(modGeneral::GetValue(changed, QStringLiteral("Status")), QStringLiteral("FAILURE x"));
    QVERIFY(!changed.contains(QStringLiteral("LocalFolder=/etc")));
}

// Both rows describe the same set, once in Windows-1252 and once in UTF-8, and must give the same
// name and password.
void TestSetStore::eightBitSetFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // The scrambled form of "p" TAB is E0 89 (each code's top bit inverted): read as Windows-1252,
    // 89 would become U+2030 and never unscramble.
    QTest::newRow("Windows-1252") << QByteArray(
        "<GENERAL>\r\nItemName=Caf\xe9 \x80\r\nFTPPass=\xf0\x89\r\n</GENERAL>\r\n"
        "<VERSIONS>\r\nFTP|u|\xf0\x89|h|21|/f|/f/a.zip|\r\n</VERSIONS>\r\n")
                                  << QStringLiteral("Caf\u00e9 \u20ac") << QStringLiteral("p\t");
    // Here the scrambled codes are stored as the characters U+00F0 and U+0089 in UTF-8. Decoding
    // needs no special treatment of passwords in this case.
    QTest::newRow("UTF-8") << QStringLiteral("<GENERAL>\r\nItemName=Caf\u00e9 \u20ac\r\nFTPPass=\u00f0\u0089\r\n"
                                             "</GENERAL>\r\n<VERSIONS>\r\nFTP|u|\u00f0\u0089|h|21|/f|/f/a.zip|\r\n"
                                             "</VERSIONS>\r\n")
                                  .toUtf8()
                           << QStringLiteral("Caf\u00e9 \u20ac") << QStringLiteral("p\t");
}

void TestSetStore::eightBitSetFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, password);
    // For the Windows-1252 row the name and the passwords need different decoding: byte 80 in the
    // name is the euro sign, but a password's byte must keep its number, or inverting the top bit
    // gives a wrong character.
    const QString text = modGeneral::SetTextFromBytes(bytes);
    QCOMPARE(modGeneral::GetValue(text, QStringLiteral("ItemName")), name);
    QString stored = modGeneral::GetValue(text, QStringLiteral("FTPPass"));
    QCOMPARE(modGeneral::UntoggleCharHighBit(stored), password);
    // The section begins with a line break, so part 0 of the split is empty and the first version
    // is part 1. In an FTP line, field 2 is the password, after the kind and the user.
    QString inLine =
        modGeneral::VersionLineFields(modGeneral::CutSection(text, QStringLiteral("VERSIONS")).split(kCrLf).at(1))
            .at(2);
    QCOMPARE(modGeneral::UntoggleCharHighBit(inLine), password);
    // Saved, it is UTF-8 from then on and reads back the same.
    QString saved = text;
    const QString path = setFile(QStringLiteral("eight"));
    QVERIFY(modGeneral::SaveProject(path, saved));
    // SaveProject leaves exactly one CR LF after a text that had one or none, so the expected text
    // gets one added only if it has none.
    QCOMPARE(modGeneral::SetTextFromBytes(readBytes(path)), text.endsWith(kCrLf) ? text : text + kCrLf);
}

void TestSetStore::addAndDeleteVersions()
{
    const QString base = QStringLiteral("<VERSIONS>\r\n</VERSIONS>\r\n");
    const QString a = QStringLiteral("LAN|/b/1|/b/1/z.zip|14/12/2026 09:05:00|1|1|0|");
    const QString b = QStringLiteral("LAN|/b/2|/b/2/z.zip|14/12/2026 10:05:00|1|1|0|");

    // A new line goes in just before the closing tag, so versions stay in the order of their runs.
    // The same line may be there twice.
    QString text = modGeneral::AddVersion(base, a);
    text = modGeneral::AddVersion(text, b);
    text = modGeneral::AddVersion(text, a);
    QCOMPARE(text,
             QStringLiteral("<VERSIONS>\r\n") + a + kCrLf + b + kCrLf + a + kCrLf + QStringLiteral("</VERSIONS>\r\n"));

    // Has the shape of a section split at its line breaks, with an empty entry at both ends.
    QStringList versions{QString(), a, b, a, QString()};
    text = modGeneral::DeleteVersion(text, a, versions);
    QCOMPARE(text, QStringLiteral("<VERSIONS>\r\n") + b + kCrLf + QStringLiteral("</VERSIONS>\r\n"));
    // In the text both lines equal to a are gone, but in the list only the first match is
    // affected. It is emptied and not removed, so the other entries keep their positions.
    QCOMPARE(versions, QStringList({QString(), QString(), b, a, QString()}));

    // Only whole lines go: a line that ends with the same text is another version.
    const QString longer = QStringLiteral("X") + b;
    QString both = modGeneral::AddVersion(text, longer);
    // Searching for b with its line end would also match the tail of the longer line. That line
    // must stay whole.
    QCOMPARE(modGeneral::DeleteVersion(both, b, versions),
             QStringLiteral("<VERSIONS>\r\n") + longer + kCrLf + QStringLiteral("</VERSIONS>\r\n"));

    // The empty entries of the version list never take the text apart.
    QCOMPARE(modGeneral::DeleteVersion(text, QString(), versions), text);

    // Many lines at once: each given line goes once, whole lines only, inside VERSIONS only.
    const QString many = QStringLiteral("Note=") + a + kCrLf + QStringLiteral("<VERSIONS>\r\n") + a + kCrLf + longer
                         + kCrLf + b + kCrLf + a + kCrLf + QStringLiteral("</VERSIONS>\r\n");
    // DeleteVersion above removed both copies of a. Here each given line takes away one, so the
    // second a stays, and so does the one behind "Note=", which lies outside the section.
    QCOMPARE(modGeneral::DeleteVersions(many, {a, b}),
             QStringLiteral("Note=") + a + kCrLf + QStringLiteral("<VERSIONS>\r\n") + longer + kCrLf + a + kCrLf
                 + QStringLiteral("</VERSIONS>\r\n"));
}

void TestSetStore::replaceProjectValues_data()
{
    // The third column says whether the run counts as done, so that LastFolder and
    // CurrentDestination are updated. The last one is the line expected in VERSIONS, empty when
    // there is none.
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("targetType");
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<QString>("version");

    // The size of 1536 bytes is stored in KB: 1536 / 1024 = 1.5. The two flags after it are
    // compression and protection, and protection also adds ".bf" to the file's name.
    QTest::newRow("success, folder") << QStringLiteral("Success") << 1 << true
                                     << QStringLiteral(
                                            "LAN|/mnt/backup/2026-12-14|/mnt/backup/2026-12-14/backup.zip.bf|"
                                            "14/12/2026 09:05:00|1.5|1|1|s3cret");
    QTest::newRow("success, ftp") << QStringLiteral("success") << 2 << true
                                  << QStringLiteral(
                                         "FTP|alice|\u00e1\u00e2\u00e3|ftp.example.org|21|/backups/2026-12-14|"
                                         "/backups/2026-12-14/backup.zip.bf|14/12/2026 09:05:00|1.5|1|1|s3cret");
    // An e-mail run is recorded as done but gets no version line.
    QTest::newRow("success, e-mail") << QStringLiteral("Success") << 3 << true << QString();
    QTest::newRow("failure") << QStringLiteral("FAILURE Could not connect") << 1 << false << QString();
    // Contains both words. A failure anywhere in the status outweighs "Success", whatever the
    // letter case.
    QTest::newRow("failure, any case") << QStringLiteral("Failure: Success") << 1 << false << QString();
}

void TestSetStore::replaceProjectValues()
{
    QFETCH(QString, status);
    QFETCH(int, targetType);
    QFETCH(bool, recorded);
    QFETCH(QString, version);

    core::shared().NewProject = wizardSet();
    QVERIFY(modGeneral::WriteProject(kTree));
    core::SharedState &state = core::shared();
    // ReplaceProjectValues works on the text in the shared state, not on the file. The text comes
    // from a real written set, so all keys it looks for are there except Duration.
    state.CurrentProjectText = QString::fromUtf8(readBytes(setFile(QStringLiteral("Docs & Photos"))));
    const QString before = state.CurrentProjectText;
    state.CurrentProject = wizardSet();
    state.CurrentProject.LastFolder = QStringLiteral("2026-12-14");
    // Differs from the 1 in a newly written set, so the test can see whether the value was taken
    // over or left alone.
    state.CurrentProject.CurrentDestination = 3;
    core::RunTargetRecord &target = state.CurrentProject.RunTarget;
    target.Type = static_cast<qint16>(targetType);
    target.TargetFolder = QStringLiteral("/mnt/backup/2026-12-14");
    target.FTPHost = QStringLiteral("ftp.example.org");
    target.FTPUser = QStringLiteral("alice");
    target.FTPPass = QStringLiteral("abc");
    target.FTPFolder = QStringLiteral("/backups/2026-12-14");
    target.FTPPort = QStringLiteral("21");

    // The run started at 08:59:30; the destination is recorded at 09:05:00.
    const QDateTime started(QDate(2026, 12, 14), QTime(8, 59, 30));
    modGeneral::ReplaceProjectValues(status, QStringLiteral("0:05:30"), QString(), started, 1536);

    const QString text = state.CurrentProjectText;
    const QString stats = modGeneral::CutSection(text, QStringLiteral("STATS"));
    const QString general = modGeneral::CutSection(text, QStringLiteral("GENERAL"));
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Ran")), QStringLiteral("-1"));
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("Status")), status);
    QVERIFY(stats.endsWith(QStringLiteral("\r\nDuration=0:05:30\r\n")));
    const bool failed = status.contains(QStringLiteral("FAILURE"), Qt::CaseInsensitive);
    // The time at which the run started, not the clock's 09:05:00, which goes into the version
    // line. A failed run leaves it empty, as in a new set.
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("LastRunTime")),
             failed ? QString() : QStringLiteral("14/12/2026 08:59:30"));
    QCOMPARE(modGeneral::GetValue(general, QStringLiteral("LastFolder")),
             recorded ? QStringLiteral("2026-12-14") : QString());
    QCOMPARE(modGeneral::GetValue(stats, QStringLiteral("CurrentDestination")),
             recorded ? QStringLiteral("3") : QStringLiteral("1"));
    const QString versions = modGeneral::CutSection(text, QStringLiteral("VERSIONS"));
    // An empty section consists of the line break after its opening tag and nothing more.
    QCOMPARE(versions, version.isEmpty() ? kCrLf : kCrLf + version + kCrLf);

    // Nothing but those lines changed.
    QString rest = text;
    // The values of the keys that may change are blanked here and in the old text below, and the
    // rest is compared. A change to some other line then shows up.
    rest.replace(QRegularExpression(QStringLiteral("(Ran|Status|LastRunTime|LastFolder|CurrentDestination)=[^\r]*")),
                 QString());
    // Duration and the version are whole lines that the old text does not have, so they are
    // removed and not blanked.
    rest.remove(QStringLiteral("Duration=0:05:30\r\n"));
    if (!version.isEmpty()) {
        rest.remove(version + kCrLf);
    }
    QString untouched = before;
    untouched.replace(
        QRegularExpression(QStringLiteral("(Ran|Status|LastRunTime|LastFolder|CurrentDestination)=[^\r]*")),
        QString());
    QCOMPARE(rest, untouched);
}

void TestSetStore::versionLines_data()
{
    QTest::addColumn<QString>("targetFolder");
    QTest::addColumn<QString>("zipName");
    QTest::addColumn<int>("protect");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("line");

    struct Case
    {
        const char *name;
        const char *folder, *zip;
        int protect;
        qint64 size;
        const char *extra, *line;
    };
    // Folder, "/" and file name are joined, then each pair of separators becomes one. So "/mnt/b/"
    // gives "/mnt/b//a.zip" and then "/mnt/b/a.zip". It is done in a single pass: three separators
    // are a pair and one more, which leaves two. The pair at the start of a network path is kept.
    // Sizes are divided by 1024 without rounding, so 1000 becomes 0.9765625.
    const Case cases[] = {
        {"time-stamped folder",
         "/mnt/b/2026",
         "a.zip",
         0,
         2048,
         "",
         "LAN|/mnt/b/2026|/mnt/b/2026/a.zip|14/12/2026 09:05:00|2|1|0|pw"},
        {"no time stamp leaves a trailing separator",
         "/mnt/b/",
         "a.zip",
         1,
         1536,
         "",
         "LAN|/mnt/b/|/mnt/b/a.zip.bf|14/12/2026 09:05:00|1.5|1|1|pw"},
        {"doubled separator",
         "/mnt/b//2026",
         "a.zip",
         0,
         0,
         "",
         "LAN|/mnt/b/2026|/mnt/b/2026/a.zip|14/12/2026 09:05:00|0|1|0|pw"},
        {"three separators become two",
         "/mnt///b",
         "a.zip",
         0,
         0,
         "",
         "LAN|/mnt//b|/mnt//b/a.zip|14/12/2026 09:05:00|0|1|0|pw"},
        {"network path keeps its leading pair",
         "//server/share//2026",
         "a.zip",
         0,
         1000,
         "",
         "LAN|//server/share/2026|//server/share/2026/a.zip|14/12/2026 09:05:00|0.9765625|1|0|pw"},
        {"extra field",
         "/mnt/b/2026",
         "a.zip",
         0,
         1024,
         "note",
         "LAN|/mnt/b/2026|/mnt/b/2026/a.zip|14/12/2026 09:05:00|1|1|0|pw|note"},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.folder) << QString::fromUtf8(c.zip) << c.protect << c.size
                              << QString::fromUtf8(c.extra) << QString::fromUtf8(c.line);
    }
}

void TestSetStore::versionLines()
{
    QFETCH(QString, targetFolder);
    QFETCH(QString, zipName);
    QFETCH(int, protect);
    QFETCH(qint64, size);
    QFETCH(QString, extra);
    QFETCH(QString, line);

    // Only the fields that a folder line uses are filled in. Compression is 1 throughout, which is
    // the first of the two flags in the expected lines.
    core::BackupSetRecord set;
    set.ZIPName = zipName;
    set.ProtectData = static_cast<qint16>(protect);
    set.Compression = 1;
    set.BFPassword = QStringLiteral("pw");
    set.RunTarget.Type = 1;
    set.RunTarget.TargetFolder = targetFolder;
    QCOMPARE(modGeneral::BuildVersionLine(set, m_clock->now(), size, extra), line);

    // A run recorded at midnight carries the date alone.
    const QString midnight =
        modGeneral::BuildVersionLine(set, QDateTime(QDate(2026, 12, 15), QTime(0, 0)), size, extra);
    // Field 3 is the time in a folder line, after the kind, the folder and the file. Whoever reads
    // it has to accept a date without a time.
    QCOMPARE(modGeneral::VersionLineFields(midnight).at(3), QStringLiteral("15/12/2026"));
}

// Puts the separator, line breaks and a private-use character into the fields, and checks that
// VersionLineFields gives back what BuildVersionLine was given.
void TestSetStore::versionFieldsSurviveSeparators()
{
    core::BackupSetRecord set;
    set.ZIPName = QStringLiteral("a.zip");
    set.BFPassword = QStringLiteral("pa|ss\r\n\uE000x");
    set.RunTarget.Type = 2;
    set.RunTarget.FTPUser = QStringLiteral("bob|jr");
    set.RunTarget.FTPPass = QStringLiteral("ü|\uE000"); // ü scrambles to "|" in the unescaped form
    set.RunTarget.FTPHost = QStringLiteral("h");
    set.RunTarget.FTPPort = QStringLiteral("21");
    set.RunTarget.FTPFolder = QStringLiteral("/f");

    const QString line = modGeneral::BuildVersionLine(set, m_clock->now(), 0, QString());
    // A version has to stay on one line, because the section is split at its line breaks.
    QVERIFY(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));
    const QStringList fields = modGeneral::VersionLineFields(line);
    // An FTP line has 12 fields: the kind, user, password, host, port, folder, file, time, size,
    // two flags and the protection password. A separator that got through unescaped would raise
    // the number.
    QCOMPARE(fields.size(), 12);
    QCOMPARE(fields.at(0), QStringLiteral("FTP"));
    QCOMPARE(fields.at(1), QStringLiteral("bob|jr"));
    QString password = fields.at(2);
    QCOMPARE(modGeneral::UntoggleCharHighBit(password), set.RunTarget.FTPPass);
    QCOMPARE(fields.at(6), QStringLiteral("/f/a.zip"));
    QCOMPARE(fields.at(11), set.BFPassword);

    // Plain fields are stored exactly as before.
    QCOMPARE(modGeneral::VersionLineFields(QStringLiteral("LAN|/a|/a/z.zip|d|1|0|0|pw")),
             QStringList({QStringLiteral("LAN"),
                          QStringLiteral("/a"),
                          QStringLiteral("/a/z.zip"),
                          QStringLiteral("d"),
                          QStringLiteral("1"),
                          QStringLiteral("0"),
                          QStringLiteral("0"),
                          QStringLiteral("pw")}));
}

// Unlike CutSection, this reads from a file and returns the section with its tags. They are found
// in any letter case.
void TestSetStore::readVersionsSection()
{
    const QString path = setFile(QStringLiteral("v"));
    writeBytes(path, "<STATS>\r\nRan=-1\r\n</STATS>\r\n\r\n<versions>\r\nLAN|a\r\nFTP|b\r\n</Versions>\r\nafter\r\n");
    // The opening tag comes back as the file has it, the closing one in capitals and after an
    // extra empty line. The text after the section is dropped.
    QCOMPARE(modGeneral::ReadVersionsSection(path), QStringLiteral("<versions>\r\nLAN|a\r\nFTP|b\r\n\r\n</VERSIONS>"));

    writeBytes(path, "<VERSIONS>\r\n</VERSIONS>\r\n");
    QCOMPARE(modGeneral::ReadVersionsSection(path), QStringLiteral("<VERSIONS>\r\n\r\n</VERSIONS>"));

    writeBytes(path, "<STATS>\r\nRan=0\r\n</STATS>\r\n");
    // A set without the section and a missing file both give an empty text, so the caller cannot
    // tell which it was.
    QCOMPARE(modGeneral::ReadVersionsSection(path), QString());
    QCOMPARE(modGeneral::ReadVersionsSection(setFile(QStringLiteral("missing"))), QString());
}

void TestSetStore::leftOutNote_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("note");
    QTest::newRow("nothing left out") << 0 << QStringList() << QString();
    QTest::newRow("one") << 1 << QStringList{QStringLiteral("/a (broken link)")}
                         << QStringLiteral("1 entry could not be read and was left out:\n/a (broken link)");
    // A name may hold what separates the stored entries or ends a set file's line.
    const QStringList odd{QStringLiteral("/x|y (gone)"), QStringLiteral("/two\r\nlines (gone)")};
    // The names come back unchanged, including the line break inside the second one, so the note
    // has more lines than entries here.
    QTest::newRow("separators in names") << 2 << odd
                                         << QStringLiteral("2 entries could not be read and were left out:\n")
                                                + odd.join(u'\n');
    QStringList many;
    // Two more than the ten that are kept. The note names the first ten and works out the rest
    // from the count: 12 - 10 = 2.
    for (int i = 0; i < 12; ++i) {
        many << QStringLiteral("/f%1 (gone)").arg(i);
    }
    QTest::newRow("more than are named") << 12 << many
                                         << QStringLiteral("12 entries could not be read and were left out:\n")
                                                + many.mid(0, 10).join(u'\n')
                                                + QStringLiteral("\n... and 2 more, named in status.log");
}

// What a run left out is kept in one STATS line and read back as the note the set list shows.
void TestSetStore::leftOutNote()
{
    QFETCH(int, count);
    QFETCH(QStringList, entries);
    QFETCH(QString, note);
    // The value is the count followed by the entries, separated by "|". Twelve entries give 1 + 10
    // = 11 parts. The two odd names give 3, so a "|" inside a name has to be escaped. With nothing
    // left out the value is empty.
    const QString value = core::leftout::storedValue(count, entries);
    QVERIFY(!value.contains(u'\r') && !value.contains(u'\n'));
    // The count and at most the first ten entries, whatever the note shows of them.
    QCOMPARE(value.isEmpty() ? 0 : value.split(u'|').size(), count == 0 ? 0 : 1 + qMin(entries.size(), 10));
    QCOMPARE(core::leftout::noteOfStoredValue(value), note);

    QString text = QStringLiteral("<STATS>\r\nStatus=Partial Success\r\n</STATS>\r\n");
    // The text has no LeftOut line, so this goes through the branch of ReplaceValue that adds one
    // to STATS. The value must come back from there unchanged.
    const QString changed = modGeneral::ReplaceValue(text, QLatin1String(core::leftout::kKey), value);
    QCOMPARE(modGeneral::GetValue(modGeneral::CutSection(changed, QStringLiteral("STATS")),
                                  QLatin1String(core::leftout::kKey)),
             value);
}

// Starts the tests with a core application, so they run without a display.
QTEST_GUILESS_MAIN(TestSetStore)
#include "tst_setstore.moc"
