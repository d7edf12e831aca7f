/*
 * Drives the settings dialog through its own widgets and checks what ends up on disk. Each test
 * gets a fresh Home, writes a set with loadSet, which also fills the shared state, and then opens
 * the dialog, clicks its buttons and reads the file back. The order counts: the dialog keeps the
 * set it was opened on, so the state has to be ready before it is constructed, and changes by
 * another hand come after. ListLink records the reloads that the dialog asks for, and shownTexts()
 * gives the messages it showed.
 */
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest>

#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "editor/frmSettings.h"
#include "core/testsupport/MockClock.h"
#include "editor/tests/EditorTestSupport.h"

using namespace editor;
using editortest::child;
using editortest::ListLink;
using editortest::shownTexts;

namespace
{

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the test.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// QVERIFY returns from the function it stands in, so it needs a void function, and a failure here
// marks the test as failed without stopping the caller. The file is closed on return, so a later
// read sees the whole text.
void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

/// Writes a set through the store and loads it into the shared state, as the main window does.
QString loadSet(const QString &name, qint16 compression = 1, qint16 rotation = 1)
{
    core::BackupSetRecord set;
    set.ItemName = name;
    set.Exclude = QStringLiteral("*.tmp");
    set.ExcludeFolders = -1;
    set.Compression = compression;
    set.ZIPName = name + QStringLiteral(".zip");
    set.Quality = QStringLiteral("5");
    set.DestCount = 1;
    set.RotationType = rotation;
    // Destinations are counted from 1, in line with DestCount and the DEST1 section.
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = QStringLiteral("/mnt/bak");
    set.Accurancy = 3;
    set.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
    set.FormatIndex = 3;
    set.KeepVersions = 7;
    // WriteProject is given only the files, so the record has to be in NewProject before the call.
    core::shared().NewProject = set;
    modGeneral::WriteProject({{true, QStringLiteral("/home/u/docs")}}, modGeneral::ExistingSet::Replace);
    const QString file = *modGeneral::SetFilePath(name);
    core::SharedState &state = core::shared();
    state.CurrentProject = set;
    state.CurrentProjectFile = file;
    // The text is read back from disk and not assembled here, so the state starts out in exact
    // agreement with the file.
    state.CurrentProjectText = readText(file);
    // This line has a date and size while the file just written has the bare path.
    // okWithoutChangesKeepsTheText relies on that difference.
    state.globalfiles = {QString(), QStringLiteral("/home/u/docs\t14/12/2026 09:00:00\t42"), QString()};
    state.globalVersions = {QString()};
    return file;
}

QString valueOf(const QString &text, const char *key)
{
    return modGeneral::GetValue(text, QString::fromLatin1(key));
}

} // namespace

class TestSetEditor final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void okWithoutChangesKeepsTheText();
    void cancelKeepsTheFile();
    void outOfRangeValuesMarkedAndKept();
    void tabChangeVetoed();
    void boundToTheSetItOpened();
    void changedOnDiskMeanwhile_data();
    void changedOnDiskMeanwhile();
    void saveFailureKeepsEditorOpen();

private:
    std::unique_ptr<editortest::Home> m_home;
};

// Runs before each test. The data folder is created once Home is in place, because loadSet writes
// its file there.
void TestSetEditor::init()
{
    m_home = std::make_unique<editortest::Home>();
    QDir().mkpath(modGeneral::DataFolder());
}

void TestSetEditor::cleanup()
{
    // Without this, the assignment in init() would construct the next Home while the old one still
    // existed, and the old one's destructor would run after the new one was set up.
    m_home.reset();
}

void TestSetEditor::okWithoutChangesKeepsTheText()
{
    // The clock is declared before the editor so that it is in force when the pickers are filled
    // and is destroyed after the editor.
    const testsupport::MockClock clock;
    const QString file = loadSet(QStringLiteral("Docs"));
    const QString before = readText(file);
    ListLink link;
    frmSettings editor;
    child<QPushButton>(&editor, "cmdOK")->click();
    QCOMPARE(editor.result(), int(QDialog::Accepted));
    // The stored date and size of the file line come back. The scheduler stays off, and the
    // start the pickers show (today, the current hour) is kept for when it is switched on.
    QCOMPARE(readText(file),
             QString(before)
                 .replace(QStringLiteral("/home/u/docs\r\n"), QStringLiteral("/home/u/docs\t14/12/2026 09:00:00\t42\r\n"))
                 .replace(QStringLiteral("StartDate=\r\n"), QStringLiteral("StartDate=14/12/2026\r\n"))
                 .replace(QStringLiteral("StartTime=\r\n"), QStringLiteral("StartTime=09:00:00\r\n")));
    // A save leaves the previous text beside the file under the added ending .bak.
    QCOMPARE(readText(file + QStringLiteral(".bak")), before);
    QCOMPARE(link.reloads, QStringList{QString()});
}

void TestSetEditor::cancelKeepsTheFile()
{
    const QString file = loadSet(QStringLiteral("Docs"));
    const QString before = readText(file);
    ListLink link;
    frmSettings editor;
    // A real change is made first; otherwise an unchanged file would not show that Cancel throws
    // edits away.
    child<QRadioButton>(&editor, "optCompressionType_2")->click();
    child<QPushButton>(&editor, "cmdCancel")->click();
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(readText(file), before);
    QCOMPARE(core::shared().CurrentProjectText, before);
    QCOMPARE(link.reloads, QStringList());
}

void TestSetEditor::outOfRangeValuesMarkedAndKept()
{
    // Neither 7 for the compression nor 5 for the rotation can be shown by the dialog's choices.
    // It has to mark the tabs concerned and write both numbers back untouched.
    const QString file = loadSet(QStringLiteral("Odd"), 7, 5);
    {
        // The inner block destroys this first editor before the second one is opened further down.
        frmSettings editor;
        QTabBar *tabs = child<QTabWidget>(&editor, "TSMenu")->tabBar();
        QCOMPARE(tabs->tabTextColor(3), QColor(0xC0, 0x00, 0x00));
        QCOMPARE(tabs->tabTextColor(1), QColor(0xC0, 0x00, 0x00));
        QVERIFY(tabs->tabTextColor(0) != QColor(0xC0, 0x00, 0x00));
        // The other pages are filled all the same.
        QCOMPARE(child<QTreeWidget>(&editor, "lvDestinations")->topLevelItemCount(), 1);
        child<QPushButton>(&editor, "cmdOK")->click();
    }
    QString text = readText(file);
    QCOMPARE(valueOf(text, "Compression"), QStringLiteral("7"));
    QCOMPARE(valueOf(text, "RotationType"), QStringLiteral("5"));

    // A choice the user makes is written.
    core::shared().CurrentProjectText = text;
    // The second editor starts from the text just saved. Only the compression is chosen here, so
    // the rotation must still come back as 5.
    frmSettings editor;
    child<QRadioButton>(&editor, "optCompressionType_2")->click();
    child<QPushButton>(&editor, "cmdOK")->click();
    text = readText(file);
    QCOMPARE(valueOf(text, "Compression"), QStringLiteral("2"));
    QCOMPARE(valueOf(text, "RotationType"), QStringLiteral("5"));
}

void TestSetEditor::tabChangeVetoed()
{
    const QString file = loadSet(QStringLiteral("Docs"));
    const QString before = readText(file);
    frmSettings editor;
    auto *tabs = child<QTabWidget>(&editor, "TSMenu");
    tabs->setCurrentIndex(1);
    auto *list = child<QTreeWidget>(&editor, "lvDestinations");
    list->setCurrentItem(list->topLevelItem(0));
    child<QPushButton>(&editor, "cmdRemoveDest")->click();
    QCOMPARE(list->topLevelItemCount(), 0);
    // Only messages from here on count, so the list checked below has exactly one entry for each
    // of the two refused actions.
    core::MessageBox::clearShown();

    // Leaving the page with an empty list is refused: the index goes back to 1 and the first
    // message appears. OK then meets the same check and adds the second.
    tabs->setCurrentIndex(2);
    QCOMPARE(tabs->currentIndex(), 1);
    child<QPushButton>(&editor, "cmdOK")->click();
    QCOMPARE(shownTexts(), QStringList(2, QStringLiteral("Please add at least one destination.")));
    // A QDialog's result is Rejected from the start, so this shows that OK did not accept the
    // dialog, not that it was closed.
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(readText(file), before);
}

void TestSetEditor::boundToTheSetItOpened()
{
    const QString docs = loadSet(QStringLiteral("Docs"));
    // The editor has to be constructed between the two loads: it takes Docs from the shared state
    // now, and the state names Other by the time OK is clicked.
    frmSettings editor;
    // Another set is loaded meanwhile (a selection in the main window, a scheduled run).
    const QString other = loadSet(QStringLiteral("Other"));
    const QString otherBefore = readText(other);
    child<QRadioButton>(&editor, "optCompressionType_2")->click();
    child<QPushButton>(&editor, "cmdOK")->click();
    QCOMPARE(editor.setFile(), docs);
    QCOMPARE(valueOf(readText(docs), "Compression"), QStringLiteral("2"));
    QCOMPARE(readText(other), otherBefore);
    // Saving Docs must not put its text into the shared state, which belongs to the other set by
    // now.
    QCOMPARE(core::shared().CurrentProjectText, otherBefore);
}

// What another hand saved while the editor was open stays; only a value changed both there and
// here is asked about, by its name, and No leaves the file as the other hand left it.
void TestSetEditor::changedOnDiskMeanwhile_data()
{
    QTest::addColumn<QString>("handFrom");
    QTest::addColumn<QString>("handTo");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QString>("compression");
    // NoButton stands for no question expected. The run changes STATS and the user changes the
    // compression, so both changes can be kept.
    QTest::newRow("a run's STATS, kept under the edits") << QStringLiteral("Ran=0") << QStringLiteral("Ran=1")
                                                         << int(QMessageBox::NoButton) << true << QStringLiteral("2");
    QTest::newRow("the same value, kept when the user says No")
        << QStringLiteral("Compression=1") << QStringLiteral("Compression=0") << int(QMessageBox::No) << false
        << QStringLiteral("0");
    QTest::newRow("the same value, replaced when the user says Yes")
        << QStringLiteral("Compression=1") << QStringLiteral("Compression=0") << int(QMessageBox::Yes) << true
        << QStringLiteral("2");
}

void TestSetEditor::changedOnDiskMeanwhile()
{
    QFETCH(QString, handFrom);
    QFETCH(QString, handTo);
    QFETCH(int, answer);
    QFETCH(bool, saved);
    QFETCH(QString, compression);
    const QString file = loadSet(QStringLiteral("Docs"));
    ListLink link;
    // The editor is opened before the file is rewritten, so it still holds the old text. In the
    // rows with a conflict the compression is 1 in that text, 0 on disk and 2 in the dialog.
    frmSettings editor;
    const QString changed = readText(file).replace(handFrom, handTo);
    writeText(file, changed);
    child<QRadioButton>(&editor, "optCompressionType_2")->click();
    const bool asked = answer != int(QMessageBox::NoButton);
    if (asked) {
        // The answer must be set before the click, because the question is asked and answered
        // while click() is still running.
        core::MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
    }
    child<QPushButton>(&editor, "cmdOK")->click();
    QCOMPARE(editor.result(), int(saved ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(shownTexts().size(), asked ? 1 : 0);
    if (asked) {
        QVERIFY2(shownTexts().at(0).contains(QLatin1String("Compression")), qPrintable(shownTexts().at(0)));
    }
    const QString now = readText(file);
    // After No the file must equal the other hand's text as a whole, not just in the value that
    // was asked about.
    if (!saved) {
        QCOMPARE(now, changed);
        return;
    }
    QCOMPARE(valueOf(modGeneral::CutSection(now, QStringLiteral("GENERAL")), "Compression"), compression);
    if (!handFrom.startsWith(QLatin1String("Compression"))) {
        QCOMPARE(valueOf(modGeneral::CutSection(now, QStringLiteral("STATS")), "Ran"), QStringLiteral("1"));
    }
}

void TestSetEditor::saveFailureKeepsEditorOpen()
{
    loadSet(QStringLiteral("Docs"));
    // The set's file cannot be replaced: a folder stands where it is to go.
    const QString blocked = modGeneral::DataFolder() + QStringLiteral("/Blocked.sbd");
    QVERIFY(QDir().mkpath(blocked));
    // The path is changed before the editor is constructed, since the editor stays with the file
    // that it finds in the state at that moment.
    core::shared().CurrentProjectFile = blocked;
    ListLink link;
    frmSettings editor;
    child<QPushButton>(&editor, "cmdOK")->click();
    QCOMPARE(editor.result(), int(QDialog::Rejected));
    QCOMPARE(shownTexts().size(), 1);
    QVERIFY(shownTexts().at(0).startsWith(QLatin1String("The backup set could not be saved.")));
    // The list is not told to reload after a failed save, and the folder in the way must not have
    // been removed or replaced.
    QCOMPARE(link.reloads, QStringList());
    QVERIFY(QFileInfo(blocked).isDir());
}

// Built with Qt Widgets, this macro creates a QApplication, which has to exist before any widget
// is constructed.
QTEST_MAIN(TestSetEditor)
#include "tst_seteditor.moc"
