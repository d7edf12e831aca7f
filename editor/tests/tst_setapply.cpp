/*
 * Checks that saving edited values into a backup set's text changes just the lines those edits
 * touch. The text kSet and the matching values from unchanged() are the base: a case alters a copy
 * of the values, passes both to Apply and compares the whole result with kSet after a few named
 * replacements. Refusals are checked through their error text. ApplyOnto gets three inputs
 * instead: the text as opened, the text as it is now and the edits. kSet and unchanged() have to
 * be changed together, since the comparisons rest on their agreement.
 */
#include <functional>

#include <QtTest>

#include "core/SetStore.h"
#include "core/modGeneral.h"
#include "editor/SetApply.h"

using namespace editor;

namespace
{

// A FILES line is the path, a tab, the recorded date, a tab and the size. kSet uses this constant
// and kVersion, so both must stay above it: objects in one source file are initialised in the
// order they are written.
const QString kFileLine = QStringLiteral("/home/u/a.txt\t14/12/2026 09:00:00\t5");
const QString kVersion = QStringLiteral("LAN|/mnt/bak/Docs.zip|x|14/12/2026 09:05:00|1|1|0|");
// The order matters, because tests reach into it by index: 3 is the password as it stands in the
// set's text and 5 is the passive flag.
const QStringList kFtpFields = {QStringLiteral("ftp.example.org"),
                                QStringLiteral("21"),
                                QStringLiteral("anna"),
                                QStringLiteral("Zm9vYmFy"),
                                QStringLiteral("/up"),
                                QStringLiteral("True")};

// The last line gets a line end too, and an empty string in the list becomes the blank line
// between two sections.
QString crlf(const QStringList &lines)
{
    return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

// A set as the store writes it, after one run.
const QString kSet = crlf({
    QStringLiteral("<STATS>"),
    QStringLiteral("CreationTime=14/12/2026 09:05:00"),
    QStringLiteral("LastRunTime=14/12/2026 09:05:00"),
    QStringLiteral("ItemType=0"),
    QStringLiteral("Ran=1"),
    QStringLiteral("ArchiveCount=0"),
    QStringLiteral("Status=Success"),
    QStringLiteral("CurrentDestination=1"),
    QStringLiteral("</STATS>"),
    QString(),
    QStringLiteral("<GENERAL>"),
    QStringLiteral("AppVersion=1.0.0"),
    QStringLiteral("ItemName=Docs"),
    QStringLiteral("ItemType=0"),
    QStringLiteral("Exclude=*.tmp"),
    QStringLiteral("Include="),
    QStringLiteral("ExcludeFolders=-1"),
    QStringLiteral("Destination=0"),
    QStringLiteral("LastFolder="),
    QStringLiteral("BackupType=0"),
    QStringLiteral("UseTimeStamp=0"),
    QStringLiteral("Compression=1"),
    QStringLiteral("ProtectData=0"),
    QStringLiteral("BFPassword="),
    QStringLiteral("ZIPName=Docs.zip"),
    QStringLiteral("Quality=5"),
    QStringLiteral("Incremental=False"),
    QStringLiteral("Scheduler=-1"),
    QStringLiteral("DestCount=2"),
    QStringLiteral("RotationType=2"),
    QStringLiteral("</GENERAL>"),
    QString(),
    QStringLiteral("<TIMESTAMP>"),
    QStringLiteral("Accurancy=3"),
    QStringLiteral("TimeStampFormat=mmmm dd, yyyy# (hh.mm)"),
    QStringLiteral("FormatIndex=3"),
    QStringLiteral("DeleteBackups=0"),
    QStringLiteral("KeepVersions=7"),
    QStringLiteral("</TIMESTAMP>"),
    QString(),
    QStringLiteral("<SCHEDULER>"),
    QStringLiteral("StartDate=14/12/2026"),
    QStringLiteral("StartTime=09:00:00"),
    QStringLiteral("Repeat=-1"),
    QStringLiteral("SAccurancy=1"),
    QStringLiteral("Period=mon,fri"),
    QStringLiteral("RunOnStart=0"),
    QStringLiteral("RunOnEnd=0"),
    QStringLiteral("</SCHEDULER>"),
    QString(),
    QStringLiteral("<FILES>"),
    kFileLine,
    QStringLiteral("/home/u/docs"),
    QStringLiteral("</FILES>"),
    QString(),
    QStringLiteral("<VERSIONS>"),
    kVersion,
    QStringLiteral("</VERSIONS>"),
    QString(),
    QStringLiteral("<DEST1>"),
    QStringLiteral("Type=1"),
    QStringLiteral("LocalFolder=/mnt/bak"),
    QStringLiteral("</DEST1>"),
    QString(),
    QStringLiteral("<DEST2>"),
    QStringLiteral("Type=2"),
    QStringLiteral("FTPHost=ftp.example.org"),
    QStringLiteral("FTPPort=21"),
    QStringLiteral("FTPUser=anna"),
    QStringLiteral("FTPPass=Zm9vYmFy"),
    QStringLiteral("FTPFolder=/up"),
    QStringLiteral("FTPPassive=True"),
    QStringLiteral("</DEST2>"),
});

// The pages' values for kSet, as the editor fills them.
SetEdits unchanged()
{
    // Members not set here, such as ProtectData, BFPassword and timeStamps, keep their defaults,
    // and those defaults have to agree with kSet or unchangedSetKeepsItsText fails.
    SetEdits e;
    e.Exclude = QStringLiteral("*.tmp");
    e.ExcludeFolders = true;
    e.Compression = 1;
    e.RotationType = 2;
    e.ZIPName = QStringLiteral("Docs.zip");
    e.schedule.Scheduler = -1;
    e.schedule.StartDate = QStringLiteral("14/12/2026");
    e.schedule.StartTime = QStringLiteral("09:00:00");
    e.schedule.Repeat = -1;
    e.schedule.SAccurancy = 1;
    e.schedule.Period = QStringLiteral("mon,fri");
    e.files = {{true, QStringLiteral("/home/u/a.txt")}, {true, QStringLiteral("/home/u/docs")}};
    e.destinations = {lanItem(QStringLiteral("/mnt/bak")),
                      DestinationItem{kFtpKind, QStringLiteral("ftp.example.org"), kFtpFields}};
    // The stored lines supply the date and size that the plain paths in e.files lack. The empty
    // strings at both ends must not turn into blank lines in the section.
    e.storedFiles = {QString(), kFileLine, QStringLiteral("/home/u/docs"), QString()};
    e.versions = {QString(), kVersion, QString()};
    return e;
}

// Changes run in list order, each on the text the one before it left, and each replaces every
// occurrence. A search text that is not found ends the program, so a fixture that has drifted
// cannot turn a case into an empty check.
QString replaced(QString text, const QList<std::pair<QString, QString>> &changes)
{
    for (const auto &[from, to] : changes) {
        if (!text.contains(from)) {
            qFatal("fixture lacks %s", qPrintable(from));
        }
        text.replace(from, to);
    }
    return text;
}

// One edit made to a copy of unchanged(), with the difference it must make in kSet. An empty list
// of changes means that the text has to come back exactly as it was.
struct EditCase
{
    const char *tag;
    std::function<void(SetEdits &)> edit;
    QList<std::pair<QString, QString>> changes; ///< applied to kSet give the expected text
};

// The last block of kSet, so no blank line follows it. A text that appends a third destination
// therefore has to begin with its own line end.
const QString kFtpBlock2 =
    QStringLiteral("<DEST2>\r\nType=2\r\nFTPHost=ftp.example.org\r\nFTPPort=21\r\nFTPUser=anna\r\nFTPPass=Zm9vYmFy\r\n"
                   "FTPFolder=/up\r\nFTPPassive=True\r\n</DEST2>\r\n");

// The list is a local static: it is built on the first call, and the references the tests take
// into it stay valid until the program ends.
const QList<EditCase> &editCases()
{
    static const QList<EditCase> cases{
        {"file unchecked drops its line",
         [](SetEdits &e) {
             // The stored line for this path is still in e.storedFiles, so the check mark alone
             // decides whether the line is written.
             e.files[0].Checked = false;
         },
         {{kFileLine + QStringLiteral("\r\n"), QString()}}},
        {"new file is a bare path",
         [](SetEdits &e) {
             // No stored line exists for this path, so there is no date or size to write after it.
             e.files.push_back({true, QStringLiteral("/new")});
         },
         {{QStringLiteral("/home/u/docs\r\n"), QStringLiteral("/home/u/docs\r\n/new\r\n")}}},
        {"first destination removed, the rest renumbered",
         [](SetEdits &e) {
             // A block's number comes from its position in the list: with the LAN entry gone, the
             // FTP entry moves from DEST2 to DEST1 and DestCount falls from 2 to 1.
             e.destinations.removeFirst();
         },
         {{QStringLiteral("DestCount=2"), QStringLiteral("DestCount=1")},
          {QStringLiteral("<DEST1>\r\nType=1\r\nLocalFolder=/mnt/bak\r\n</DEST1>\r\n\r\n"), QString()},
          {QStringLiteral("<DEST2>"), QStringLiteral("<DEST1>")},
          {QStringLiteral("</DEST2>"), QStringLiteral("</DEST1>")}}},
        {"e-mail destination added",
         [](SetEdits &e) {
             // The empty mail body still gets its line, written as Body= with nothing after it.
             e.destinations.append(emailItem(QStringLiteral("me@example.org"), QStringLiteral("Docs"), QString()));
         },
         {{QStringLiteral("DestCount=2"), QStringLiteral("DestCount=3")},
          {kFtpBlock2,
           kFtpBlock2
               + QStringLiteral(
                   "\r\n<DEST3>\r\nType=3\r\nEmailID=me@example.org\r\nSubject=Docs\r\nBody=\r\n</DEST3>\r\n")}}},
        {"passive 0 written False",
         [](SetEdits &e) {
             // The row may hold 0 or 1 where the set's text has a word, so 0 has to come out as
             // False. The next case covers 1, which comes out as the True already stored and so
             // changes nothing.
             e.destinations[1].fields[5] = QStringLiteral("0");
         },
         {{QStringLiteral("FTPPassive=True"), QStringLiteral("FTPPassive=False")}}},
        {"passive 1 written True",
         [](SetEdits &e) {
             e.destinations[1].fields[5] = QStringLiteral("1");
         },
         {}},
        {"monthly schedule",
         [](SetEdits &e) {
             // Period holds days of the week under SAccurancy=1 and days of the month under 2, so
             // the two are changed together here. The start date is not edited and must keep its
             // line.
             e.schedule.SAccurancy = 2;
             e.schedule.Period = QStringLiteral("1,15");
             e.schedule.StartTime = QStringLiteral("09:05:00");
         },
         {{QStringLiteral("SAccurancy=1"), QStringLiteral("SAccurancy=2")},
          {QStringLiteral("Period=mon,fri"), QStringLiteral("Period=1,15")},
          {QStringLiteral("StartTime=09:00:00"), QStringLiteral("StartTime=09:05:00")}}},
        {"schedule off, weekly without days",
         [](SetEdits &e) {
             // Switching the schedule off clears nothing by itself: the start and Repeat lines
             // stay. An empty Period is accepted and written as a key without a value.
             e.schedule.Scheduler = 0;
             e.schedule.Period.clear();
         },
         {{QStringLiteral("Scheduler=-1"), QStringLiteral("Scheduler=0")},
          {QStringLiteral("Period=mon,fri"), QStringLiteral("Period=")}}},
        {"masks holding angle brackets",
         [](SetEdits &e) {
             // The brackets stand inside a key's line, not on a line of their own, so they are
             // plain text and the value is neither refused nor altered.
             e.Exclude = QStringLiteral("<a>;*.tmp>");
         },
         {{QStringLiteral("Exclude=*.tmp"), QStringLiteral("Exclude=<a>;*.tmp>")}}},
        {"encryption",
         [](SetEdits &e) {
             // The password goes into the text just as given, and the letter outside ASCII must
             // come through unchanged.
             e.ProtectData = 1;
             e.BFPassword = QStringLiteral("pässword");
         },
         {{QStringLiteral("ProtectData=0"), QStringLiteral("ProtectData=1")},
          {QStringLiteral("BFPassword="), QStringLiteral("BFPassword=pässword")}}},
        {"stored value the page could not show is kept",
         [](SetEdits &e) {
             // An optional without a value means that there is nothing to write, so Compression=1
             // and RotationType=2 stay as they are instead of being set to some default.
             e.Compression.reset();
             e.RotationType.reset();
         },
         {}},
        {"stored lines duplicated give one line",
         [](SetEdits &e) {
             // Three stored lines name a.txt, and the first is a bare path. The one line written
             // must still be kFileLine, so an entry with date and size wins over a bare one that
             // comes earlier.
             e.storedFiles = {QStringLiteral("/home/u/a.txt"), kFileLine, kFileLine, QStringLiteral("/home/u/docs")};
         },
         {}},
    };
    return cases;
}

// The edits made on one text, what another hand saved meanwhile and what ApplyOnto must give.
struct MergeCase
{
    const char *tag;
    QString opened;
    QList<std::pair<QString, QString>> meanwhile; ///< applied to `opened` give the file as it is now
    std::function<void(SetEdits &)> edit;
    QStringList overrule;
    QList<std::pair<QString, QString>> merged; ///< applied to the file as it is now give the result
};

// A hand-made set without a FILES section; the editor shows it with no files.
QString handMadeSet()
{
    // A file that cannot be opened gives an empty string. The last case below then finds nothing
    // to replace, and replaced() stops the program while the table is being built.
    QFile file(QFINDTESTDATA("data/no-files-section.sbd"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// These values describe the hand-made set, not kSet. The cases assign them over the whole SetEdits
// they are given, because the values from unchanged() would count as edits to this set.
SetEdits handMadeEdits()
{
    SetEdits e;
    e.Exclude = QStringLiteral("*.tmp");
    e.Compression = 1;
    e.RotationType = 1;
    e.destinations = {lanItem(QStringLiteral("/mnt/bak"))};
    return e;
}

const QList<MergeCase> &mergeCases()
{
    // A run recorded by another hand. It makes the current text differ from the opened one, so
    // that the case goes through a real merge, and it has to be still there in the result.
    const QString ran = QStringLiteral("Ran=1");
    const QString runRecorded = QStringLiteral("Ran=-1");
    static const QList<MergeCase> cases{
        {"the same new value written meanwhile is no conflict",
         kSet,
         {{QStringLiteral("Compression=1"), QStringLiteral("Compression=2")}},
         [](SetEdits &e) {
             // Opened 1, now 2, edited to 2: both sides changed the value but agree on it, so
             // nothing is asked and the current text is already the result.
             e.Compression = 2;
         },
         {},
         {}},
        {"a repeated key whose ignored line changed is no conflict",
         replaced(kSet, {{QStringLiteral("Quality=5"), QStringLiteral("Quality=5\r\nZIPName=Old.zip")}}),
         {{QStringLiteral("ZIPName=Old.zip"), QStringLiteral("ZIPName=Other.zip")}},
         [](SetEdits &e) {
             // The text has two ZIPName lines, and the first is the one that counts. The other
             // hand turned the second from Old.zip into Other.zip. The edit changes the first to
             // New.zip, and Other.zip stays.
             e.ZIPName = QStringLiteral("New.zip");
         },
         {},
         {{QStringLiteral("ZIPName=Docs.zip"), QStringLiteral("ZIPName=New.zip")}}},
        {"a key the file lacks now is written inside its section",
         kSet,
         {{QStringLiteral("Compression=1\r\n"), QString()}, {ran, runRecorded}},
         [](SetEdits &e) {
             // The value was 1 when opened, its line is gone now and the edit says 2, which counts
             // as a conflict. Once overruled, the key has no line to replace, so it goes in just
             // before the closing GENERAL tag.
             e.Compression = 2;
         },
         {QStringLiteral("Compression")},
         {{QStringLiteral("RotationType=2\r\n</GENERAL>"), QStringLiteral("RotationType=2\r\nCompression=2\r\n</GENERAL>")}}},
        {"a key beginning with the edited key's name stays",
         replaced(kSet,
                  {{QStringLiteral("Exclude=*.tmp\r\nInclude=\r\nExcludeFolders=-1"),
                    QStringLiteral("ExcludeFolders=-1\r\nExclude=*.tmp\r\nInclude=")}}),
         {{ran, runRecorded}},
         [](SetEdits &e) {
             // ExcludeFolders is moved ahead of Exclude, so a search by the start of the name
             // alone would meet it first and write the masks over its -1.
             e.Exclude = QStringLiteral("*.bak");
         },
         {},
         {{QStringLiteral("Exclude=*.tmp"), QStringLiteral("Exclude=*.bak")}}},
        {"a chosen file's date and size recorded meanwhile stay",
         kSet,
         {{kFileLine, QStringLiteral("/home/u/a.txt\t15/12/2026 10:00:00\t9")}},
         [](SetEdits &e) {
             // e.storedFiles still has the older date and the size 5. The current text must win
             // for a.txt, giving size 9, while the new path is added after the last file.
             e.files.push_back({true, QStringLiteral("/new")});
         },
         {},
         {{QStringLiteral("/home/u/docs\r\n"), QStringLiteral("/home/u/docs\r\n/new\r\n")}}},
        {"a file added to a set without FILES is written",
         handMadeSet(),
         {{QStringLiteral("Ran=0"), runRecorded}},
         [](SetEdits &e) {
             // The missing section is created in its usual place, ahead of VERSIONS and with a
             // blank line after it, and not at the end of the text.
             e = handMadeEdits();
             e.files.push_back({true, QStringLiteral("/home/u/new")});
         },
         {},
         {{QStringLiteral("<VERSIONS>"), QStringLiteral("<FILES>\r\n/home/u/new\r\n</FILES>\r\n\r\n<VERSIONS>")}}},
        {"a file added to a set without FILES or VERSIONS is written",
         replaced(handMadeSet(), {{QStringLiteral("<VERSIONS>\r\n</VERSIONS>\r\n\r\n"), QString()}}),
         {{QStringLiteral("Ran=0"), runRecorded}},
         [](SetEdits &e) {
             // With VERSIONS gone as well, the place for the new section is found from the first
             // destination block instead.
             e = handMadeEdits();
             e.files.push_back({true, QStringLiteral("/home/u/new")});
         },
         {},
         {{QStringLiteral("<DEST1>"), QStringLiteral("<FILES>\r\n/home/u/new\r\n</FILES>\r\n\r\n<DEST1>")}}},
    };
    return cases;
}

} // namespace

// Qt Test runs each private slot as a test. A slot with the suffix _data is not a test: it fills
// the table for the slot of the same name, which then runs once for each row.
class TestSetApply final : public QObject
{
    Q_OBJECT

private slots:
    void unchangedSetKeepsItsText();
    void edits_data();
    void edits();
    void sectionsFoundByTag_data();
    void sectionsFoundByTag();
    void unstorableValuesRefused_data();
    void unstorableValuesRefused();
    void separatorInStoredFieldsSurvives();
    void unclosedSectionRefused_data();
    void unclosedSectionRefused();
    void keyInsideAValueIsNotRead();
    void keyWrittenInTheSectionItIsReadFrom_data();
    void keyWrittenInTheSectionItIsReadFrom();
    void mostDestinationsAreSaved();
    void lostNumberLinesWrittenAgain();
    void sectionTagsInValuesAreText();
    void editsMergedOntoAChangedFile_data();
    void editsMergedOntoAChangedFile();
};

// The base for the other tests: with no edits, the text must come back character for character. If
// this fails, failures elsewhere say little about their own edits.
void TestSetApply::unchangedSetKeepsItsText()
{
    const core::Result<QString> applied = Apply(kSet, unchanged());
    QVERIFY(applied);
    QCOMPARE(*applied, kSet);
}

// Rows carry an index and not the case itself, because a column's type has to be known to Qt's
// meta-type system and EditCase is not registered there.
void TestSetApply::edits_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < editCases().size(); ++i) {
        QTest::newRow(editCases().at(i).tag) << i;
    }
}

void TestSetApply::edits()
{
    QFETCH(int, index);
    const EditCase &c = editCases().at(index);
    SetEdits e = unchanged();
    c.edit(e);
    const core::Result<QString> applied = Apply(kSet, e);
    QVERIFY(applied);
    // The whole text is compared, so a line changed in some other section fails the case just as a
    // wrong edit does.
    QCOMPARE(*applied, replaced(kSet, c.changes));
}

// Whatever the stored text looks like around its sections, the result is the set file's form.
void TestSetApply::sectionsFoundByTag_data()
{
    QTest::addColumn<QString>("stored");
    // With bare line feeds throughout, both finding the sections and writing the result are put to
    // the test: the output has to use CR LF even in lines that no edit touched.
    QString lfOnly = kSet;
    lfOnly.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTest::newRow("LF only") << lfOnly;
    // The section comes back complete with the date and size of a.txt, because those come from
    // e.storedFiles and not from the text.
    QTest::newRow("no FILES section") << replaced(
        kSet,
        {{QStringLiteral("<FILES>\r\n") + kFileLine + QStringLiteral("\r\n/home/u/docs\r\n</FILES>\r\n\r\n"),
          QString()}});
    // The cut leaves the text ending right after the FILES section's last line end. VERSIONS and
    // both destination blocks must then be written from the edits alone.
    QTest::newRow("no VERSIONS, no DEST") << kSet.left(kSet.indexOf(QStringLiteral("\r\n<VERSIONS>")));
    // Two characters are one CR LF, so the text ends directly after the closing DEST2 tag.
    QTest::newRow("no final line end") << kSet.chopped(2);
}

void TestSetApply::sectionsFoundByTag()
{
    QFETCH(QString, stored);
    const core::Result<QString> applied = Apply(stored, unchanged());
    QVERIFY(applied);
    QCOMPARE(*applied, kSet);
}

void TestSetApply::unstorableValuesRefused_data()
{
    // The number picks a branch of the switch in the test, so the two lists have to stay in step;
    // 6 is handled by the default branch.
    QTest::addColumn<int>("which");
    QTest::newRow("mask with a line break") << 0;
    QTest::newRow("file path with a line feed") << 2;
    QTest::newRow("thirty-one destinations") << 4;
    QTest::newRow("mail body with a line break") << 5;
    QTest::newRow("scrambled FTP password with a line feed") << 6;
}

void TestSetApply::unstorableValuesRefused()
{
    QFETCH(int, which);
    SetEdits e = unchanged();
    switch (which) {
    case 0:
        // Exclude comes before ZIPName in GENERAL. Written as it is, this value would add a line
        // ZIPName=x ahead of the real one, and the first line of a key is the one that counts.
        e.Exclude = QStringLiteral("*.tmp\r\nZIPName=x");
        break;
    case 2:
        // FILES has one path on each line, so this path would be read back as two files.
        e.files.push_back({true, QStringLiteral("/home/u/x\ny")});
        break;
    case 4:
        // The loop stops at one more than core::kMaxDestinations. mostDestinationsAreSaved fills
        // the list to exactly the limit and must succeed, so the two tests together fix the
        // boundary.
        while (e.destinations.size() <= core::kMaxDestinations) {
            e.destinations.append(lanItem(QStringLiteral("/mnt/x")));
        }
        break;
    case 5:
        e.destinations.append(emailItem(QStringLiteral("me@example.org"), QStringLiteral("S"), QStringLiteral("Body\r\n")));
        break;
    default:
        // The value is split by the line feed, and the check below looks for its second half. A
        // message that showed just that part of the password would be caught as well.
        e.destinations[1].fields[3] = QStringLiteral("se\ncret");
        break;
    }
    const core::Result<QString> applied = Apply(kSet, e);
    QVERIFY(!applied);
    // The reason names the value, never the destination list's internal row form, and never a
    // password.
    QVERIFY2(!applied.error().contains(QStringLiteral("~!~")), qPrintable(applied.error()));
    QVERIFY2(!applied.error().contains(QStringLiteral("cret")), qPrintable(applied.error()));
    // The list had two entries before the mail was appended, so the message has to count from 1
    // and call it destination 3.
    if (which == 5) {
        QVERIFY2(applied.error().startsWith(QStringLiteral("The mail body of destination 3 (me@example.org)")),
                 qPrintable(applied.error()));
    }
}

// Stored fields that hold the row separator, or whose scrambled form does ("þ¡þ" typed), come
// back unchanged through the editor's rows: no later field shifts.
void TestSetApply::separatorInStoredFieldsSurvives()
{
    // The block has to be replaced first. The next two changes alter lines inside it, and after
    // them kFtpBlock2 would no longer be found and replaced() would stop the program.
    const QString stored = replaced(kSet,
                                    {{kFtpBlock2,
                                      kFtpBlock2
                                          + QStringLiteral("\r\n<DEST3>\r\nType=3\r\nEmailID=me@example.org\r\n"
                                                           "Subject=a~!~b\r\nBody=Body\r\n</DEST3>\r\n")},
                                     {QStringLiteral("FTPUser=anna"), QStringLiteral("FTPUser=anna~!~x")},
                                     {QStringLiteral("FTPPass=Zm9vYmFy"), QStringLiteral("FTPPass=~!~")},
                                     {QStringLiteral("DestCount=2"), QStringLiteral("DestCount=3")}});
    core::DestinationRecord ftp;
    ftp.Type = 2;
    ftp.FTPHost = QStringLiteral("ftp.example.org");
    ftp.FTPPort = QStringLiteral("21");
    ftp.FTPUser = QStringLiteral("anna~!~x");
    // The record holds the password as typed, while the set's text holds it scrambled, so the
    // stored form is converted before it goes into the record. The characters ~ and þ differ only
    // in their high bit, which is how a typed password can turn into the separator.
    QString password = QStringLiteral("~!~");
    ftp.FTPPass = modGeneral::UntoggleCharHighBit(password);
    ftp.FTPFolder = QStringLiteral("/up");
    ftp.FTPPassive = core::kYes;
    core::DestinationRecord mail;
    mail.Type = 3;
    mail.EmailID = QStringLiteral("me@example.org");
    mail.Subject = QStringLiteral("a~!~b");
    mail.Body = QStringLiteral("Body");
    SetEdits e = unchanged();
    e.destinations = {lanItem(QStringLiteral("/mnt/bak")), *itemFromRecord(ftp), *itemFromRecord(mail)};
    // The conversion to rows and back is checked before Apply runs, so a field that shifts shows
    // up here and not as a difference somewhere in a long text.
    for (const DestinationItem &item : e.destinations) {
        QCOMPARE(recordFromItem(item)->Type, destinationType(item.kind));
    }
    QCOMPARE(*recordFromItem(e.destinations.at(1)), ftp);
    QCOMPARE(*recordFromItem(e.destinations.at(2)), mail);
    const core::Result<QString> applied = Apply(stored, e);
    QVERIFY(applied);
    QCOMPARE(*applied, stored);
}

void TestSetApply::unclosedSectionRefused_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("section");
    // The first row takes the whole block out of its place and puts it back, without its closing
    // tag, ahead of TIMESTAMP. No closing DEST1 tag is then left anywhere in the text.
    const QString dest1 = QStringLiteral("<DEST1>\r\nType=1\r\nLocalFolder=/mnt/bak\r\n</DEST1>\r\n\r\n");
    QTest::newRow("DEST1 not closed before TIMESTAMP")
        << replaced(kSet,
                    {{dest1, QString()},
                     {QStringLiteral("<TIMESTAMP>"),
                      QStringLiteral("<DEST1>\r\nType=1\r\nLocalFolder=/mnt/bak\r\n\r\n<TIMESTAMP>")}})
        << "<DEST1>";
    QTest::newRow("FILES not closed") << replaced(kSet, {{QStringLiteral("</FILES>\r\n"), QString()}}) << "<FILES>";
    QTest::newRow("VERSIONS not closed") << replaced(kSet, {{QStringLiteral("</VERSIONS>\r\n"), QString()}})
                                         << "<VERSIONS>";
    // No section follows this one, so reaching the end of the text must not be taken as closing
    // it.
    QTest::newRow("last DEST not closed") << replaced(kSet, {{QStringLiteral("</DEST2>\r\n"), QString()}})
                                          << "<DEST2>";
    QTest::newRow("SCHEDULER not closed before FILES")
        << replaced(kSet, {{QStringLiteral("</SCHEDULER>\r\n"), QString()}}) << "<SCHEDULER>";
}

// Apply replaces only the sections it rebuilds: a text whose sections it cannot find whole is
// refused, naming the section, rather than saved with everything after it lost.
void TestSetApply::unclosedSectionRefused()
{
    QFETCH(QString, stored);
    QFETCH(QString, section);
    // The edits are the unchanged ones, which Apply accepts for a whole text, so the refusal can
    // only come from the missing tag.
    const core::Result<QString> applied = Apply(stored, unchanged());
    QVERIFY(!applied);
    QVERIFY2(applied.error().contains(section), qPrintable(applied.error()));
}

// A value that holds another key ("Note=2QRepeat=-1") is not that key: what Apply writes on the
// key's own line is what the set loads back.
void TestSetApply::keyInsideAValueIsNotRead()
{
    // The Note line is put before the real one, so a plain search for the key's name would find it
    // first and the new 0 would end up inside the note.
    const QString stored =
        replaced(kSet, {{QStringLiteral("Repeat=-1\r\n"), QStringLiteral("Note=2QRepeat=-1\r\nRepeat=-1\r\n")}});
    SetEdits e = unchanged();
    e.schedule.Repeat = 0;
    const core::Result<QString> applied = Apply(stored, e);
    QVERIFY(applied);
    const QString scheduler = modGeneral::CutSection(*applied, QStringLiteral("SCHEDULER"));
    // The line ends on both sides make this a check of the whole line, which rules out a note that
    // was cut short or extended.
    QVERIFY(scheduler.contains(QStringLiteral("\r\nNote=2QRepeat=-1\r\n")));
    QCOMPARE(modGeneral::GetValue(scheduler, QStringLiteral("Repeat")), QStringLiteral("0"));
}

// A hand-edited file may carry a key line in a section the loader does not read it from; the
// edit must land where the loader looks, and the stray line stays as it was.
void TestSetApply::keyWrittenInTheSectionItIsReadFrom_data()
{
    QTest::addColumn<QString>("stray");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // In both rows the stray line comes earlier in the text than the section the key belongs to. A
    // search through the whole text would therefore change the stray line and leave the real one
    // as it was.
    QTest::newRow("ZIPName also in STATS")
        << QStringLiteral("ZIPName=Old.zip") << QStringLiteral("Status=Success") << QStringLiteral("GENERAL")
        << QStringLiteral("ZIPName") << QStringLiteral("New.zip");
    QTest::newRow("KeepVersions also in GENERAL")
        << QStringLiteral("KeepVersions=99") << QStringLiteral("RotationType=2") << QStringLiteral("TIMESTAMP")
        << QStringLiteral("KeepVersions") << QStringLiteral("2");
}

void TestSetApply::keyWrittenInTheSectionItIsReadFrom()
{
    QFETCH(QString, stray);
    QFETCH(QString, before);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString stored =
        replaced(kSet,
                 {{before + QStringLiteral("\r\n"), before + QStringLiteral("\r\n") + stray + QStringLiteral("\r\n")}});
    SetEdits e = unchanged();
    // Each row edits a single value. The other keeps what kSet has, Docs.zip or 7, so it cannot be
    // the cause of a difference.
    e.ZIPName = key == QLatin1String("ZIPName") ? value : e.ZIPName;
    e.timeStamps.keepVersions = key == QLatin1String("KeepVersions") ? value.toInt() : 7;
    const core::Result<QString> applied = Apply(stored, e);
    QVERIFY(applied);
    QCOMPARE(modGeneral::GetValue(modGeneral::CutSection(*applied, section), key), value);
    QVERIFY2(applied->contains(QStringLiteral("\r\n") + stray + QStringLiteral("\r\n")), qPrintable(*applied));
}

// The list holds as many destinations as a set keeps, and then the set is still saved whole.
void TestSetApply::mostDestinationsAreSaved()
{
    SetEdits e = unchanged();
    while (e.destinations.size() < core::kMaxDestinations) {
        e.destinations.append(lanItem(QStringLiteral("/mnt/x")));
    }
    const core::Result<QString> applied = Apply(kSet, e);
    QVERIFY2(applied, qPrintable(applied.error()));
    QCOMPARE(
        modGeneral::GetValue(modGeneral::CutSection(*applied, QStringLiteral("GENERAL")), QStringLiteral("DestCount")),
        QString::number(core::kMaxDestinations));
    const QString last = QStringLiteral("DEST%1").arg(core::kMaxDestinations);
    QCOMPARE(modGeneral::GetValue(modGeneral::CutSection(*applied, last), QStringLiteral("LocalFolder")),
             QStringLiteral("/mnt/x"));
}

// A line run together with the one before it loses its key; one the set cannot be read without
// (a number, a Boolean) is written again as the last line of its section. Keys the loader does
// without stay missing.
void TestSetApply::lostNumberLinesWrittenAgain()
{
    // Repeat and Quality both lose their key by becoming the tail of the line before. StartTime
    // and ZIPName are rewritten from the edits, which removes the tail, and then just Repeat has
    // to be restored.
    const QString damaged =
        replaced(kSet,
                 {{QStringLiteral("StartTime=09:00:00\r\nRepeat=-1"), QStringLiteral("StartTime=09:00:00XRepeat=-1")},
                  {QStringLiteral("ZIPName=Docs.zip\r\nQuality=5"), QStringLiteral("ZIPName=Docs.zipQuality=5")}});
    const core::Result<QString> applied = Apply(damaged, unchanged());
    QVERIFY2(applied.ok(), qPrintable(applied.error()));
    // The old Repeat line is removed before the new one is added after RunOnEnd. In the other
    // order the removal would take out both, since replaced() acts on every occurrence.
    QCOMPARE(*applied,
             replaced(kSet,
                      {{QStringLiteral("Repeat=-1\r\n"), QString()},
                       {QStringLiteral("RunOnEnd=0\r\n"), QStringLiteral("RunOnEnd=0\r\nRepeat=-1\r\n")},
                       {QStringLiteral("Quality=5\r\n"), QString()}}));
}

// A section's tag inside a value (a folder or a file named so) is written and read back as the
// value's text: readers take a tag only as a line of its own.
void TestSetApply::sectionTagsInValuesAreText()
{
    SetEdits e = unchanged();
    e.ZIPName = QStringLiteral("a<FILES>.zip");
    // Exclude comes before ZIPName and DestCount in the section. If this value were taken for the
    // closing tag, the section would end there and the reads of those two keys below would fail.
    e.Exclude = QStringLiteral("</GENERAL>");
    e.files.push_back({true, QStringLiteral("/home/u/<DEST2>")});
    e.destinations.append(lanItem(QStringLiteral("/mnt/</DEST1>")));
    const core::Result<QString> applied = Apply(kSet, e);
    QVERIFY2(applied.ok(), qPrintable(applied.error()));
    const QString general = modGeneral::CutSection(*applied, QStringLiteral("GENERAL"));
    QCOMPARE(modGeneral::GetValue(general, QStringLiteral("ZIPName")), e.ZIPName);
    QCOMPARE(modGeneral::GetValue(general, QStringLiteral("Exclude")), e.Exclude);
    QCOMPARE(modGeneral::GetValue(general, QStringLiteral("DestCount")), QStringLiteral("3"));
    QVERIFY(
        modGeneral::CutSection(*applied, QStringLiteral("FILES")).endsWith(QStringLiteral("\r\n/home/u/<DEST2>\r\n")));
    QCOMPARE(
        modGeneral::GetValue(modGeneral::CutSection(*applied, QStringLiteral("DEST1")), QStringLiteral("LocalFolder")),
        QStringLiteral("/mnt/bak"));
    QCOMPARE(
        modGeneral::GetValue(modGeneral::CutSection(*applied, QStringLiteral("DEST3")), QStringLiteral("LocalFolder")),
        QStringLiteral("/mnt/</DEST1>"));
    // Edited again, the text keeps its shape.
    const core::Result<QString> again = Apply(*applied, e);
    // The second run starts from a text that already has tags inside its values, so it shows that
    // Apply finds its sections correctly in its own output.
    QVERIFY(again.ok());
    QCOMPARE(*again, *applied);
}

void TestSetApply::editsMergedOntoAChangedFile_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < mergeCases().size(); ++i) {
        QTest::newRow(mergeCases().at(i).tag) << i;
    }
}

// The edits go onto the file as another hand left it: only what they change is written, and only
// a value both changed, each to something else, is a conflict.
void TestSetApply::editsMergedOntoAChangedFile()
{
    QFETCH(int, index);
    const MergeCase &c = mergeCases().at(index);
    QVERIFY(!c.opened.isEmpty());
    // Three versions are in play: the opened text, the current text with the other hand's changes,
    // and the edits, which were made on the opened one.
    const QString current = replaced(c.opened, c.meanwhile);
    SetEdits edits = unchanged();
    c.edit(edits);
    const core::Result<MergedEdits> merged = ApplyOnto(c.opened, current, edits, c.overrule);
    QVERIFY2(merged.ok(), qPrintable(merged.error()));
    // Cases with an overrule list end without conflicts too, because a name in that list settles
    // its conflict in favour of the edit.
    QCOMPARE(merged->conflicts, QStringList());
    QCOMPARE(merged->text, replaced(current, c.merged));
    if (c.overrule.isEmpty()) {
        return;
    }
    // Without the user's word the value is asked about.
    const core::Result<MergedEdits> asked = ApplyOnto(c.opened, current, edits);
    // A conflict is not an error: the call succeeds and lists the names of the keys that need a
    // decision.
    QVERIFY(asked.ok());
    QCOMPARE(asked->conflicts, c.overrule);
}

// The class is declared in a source file, so the generated meta-object code has to be included
// after it; without that the program does not link.
QTEST_MAIN(TestSetApply)
#include "tst_setapply.moc"
