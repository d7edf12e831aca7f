/*
 * Runs the main window together with the real set editor and wizard, and checks what ends up in
 * the set files on disk. A test usually writes a set through the shared NewProject record, loads
 * it into the list, opens the editor, acts on its controls and reads the file back. The selected
 * set lives in the shared CurrentProject, which changes as rows are clicked, so several tests
 * check that a command or a save reaches the right set. Modal dialogs block the call that opens
 * them, so their answers are queued beforehand. Damaged files are covered too: what the user is
 * told, and how saving mends them.
 */
#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QtTest>

#include "AppFakes.h"
#include "app/SetLoader.h"
#include "app/frmMain.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "editor/EditorForms.h"
#include "editor/frmWizard.h"
#include "editor/tests/EditorTestSupport.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"
#include "engine/tests/RunFixture.h"

using editortest::child;
using editortest::onModal;

namespace
{

// Returns an empty text when the file cannot be opened, so a missing set file shows up as a failed
// comparison in the caller.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Cuts out the GENERAL section first, so that a key of the same name elsewhere in the file cannot
// be picked up.
QString compressionOf(const QString &setFile)
{
    return modGeneral::GetValue(modGeneral::CutSection(readText(setFile), QStringLiteral("GENERAL")),
                                QStringLiteral("Compression"));
}

// Writes a small valid set with one folder destination. The record travels through the shared
// NewProject, which WriteProject takes its values from, so this overwrites whatever was there.
void writeSet(const QString &name, const QString &source, const QString &target)
{
    core::BackupSetRecord set;
    set.ItemName = name;
    set.ExcludeFolders = -1;
    set.ZIPName = name + QStringLiteral(".zip");
    set.Quality = QStringLiteral("5");
    set.DestCount = 1;
    set.RotationType = 1;
    // Destinations count from 1: with a DestCount of 1, the one in use is Dest[1].
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = target;
    core::shared().NewProject = set;
    QVERIFY(modGeneral::WriteProject({{true, source}}));
}

// Selects a row by a real mouse click, so the window's own handlers load the set. Setting the
// current item in code could pass by those handlers.
void clickRow(QTreeWidget *list, const QString &name)
{
    // value(0) gives null when no row has the name, which the next check reports before the row is
    // used.
    QTreeWidgetItem *row = list->findItems(name, Qt::MatchExactly).value(0);
    QVERIFY(row != nullptr);
    // Item views receive mouse events in their viewport, and visualItemRect is in viewport
    // coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
}

// The editor is not modal: trigger returns while it is open, so a test can go on using both
// windows. The result is null if no editor opened.
QWidget *openProperties(frmMain &window)
{
    child<QAction>(&window, "mnuProjectSettings")->trigger();
    return modLanguages::LoadedForm(QStringLiteral("frmSettings"));
}

} // namespace

/// The main window's New and Properties commands with the editor's windows registered.
class TestEditorCommands final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void editorStaysOnItsSetWhenAnotherRowIsClicked();
    void commandsActOnTheRowReachedWithKeys_data();
    void commandsActOnTheRowReachedWithKeys();
    void wizardSetSelectedEditedAndRun();
    void editorSavesWhatTheUserEnters();
    void timeStampOptionsSurviveSavesWithTimeStampsOff();
    void enterSavesTheEditorEscapeLeavesIt_data();
    void enterSavesTheEditorEscapeLeavesIt();
    void editorNamesWhatItCouldNotRead_data();
    void editorNamesWhatItCouldNotRead();

private:
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

// The home comes first because the folders and the source file are created inside it. The source
// folder holds one small file, which the run in the wizard test copies.
void TestEditorCommands::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 14), QTime(9, 5)));
    modLanguages::RegisterDefaultMessages();
    // Registration lets the main window's commands create the editor's windows by name;
    // openProperties relies on it.
    editor::registerEditorForms();
    QDir().mkpath(modGeneral::DataFolder());
    QDir().mkpath(m_home->file(QStringLiteral("src")));
    QDir().mkpath(m_home->file(QStringLiteral("backups")));
    m_home->write(QStringLiteral("src/a.txt"), "alpha");
}

void TestEditorCommands::cleanup()
{
    m_clock.reset();
    m_home.reset();
}

// Two sets share source and target, so the file a save went to can be told from the compression
// value alone.
void TestEditorCommands::editorStaysOnItsSetWhenAnotherRowIsClicked()
{
    writeSet(QStringLiteral("Alpha"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    writeSet(QStringLiteral("Beta"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    const QString alpha = *modGeneral::SetFilePath(QStringLiteral("Alpha"));
    const QString beta = *modGeneral::SetFilePath(QStringLiteral("Beta"));
    const QString betaBefore = readText(beta);

    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    auto *sets = child<QTreeWidget>(&window, "lstBackupSet");
    clickRow(sets, QStringLiteral("Alpha"));
    QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Alpha"));

    // A guarded pointer is used because the editor is destroyed after OK; its turning null is how
    // the tests know that it closed.
    QPointer<QWidget> editor = openProperties(window);
    QVERIFY(editor);
    child<QRadioButton>(editor, "optCompressionType_2")->click();

    // The shared current set changes to Beta while the editor still shows Alpha. A save that took
    // its target from the shared state would now write to Beta.
    clickRow(sets, QStringLiteral("Beta"));
    QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Beta"));
    child<QPushButton>(editor, "cmdOK")->click();
    QTRY_VERIFY(editor.isNull());

    QCOMPARE(compressionOf(alpha), QStringLiteral("2"));
    // The whole text is compared, so any write to Beta's file that changed it would be noticed,
    // not just a changed compression.
    QCOMPARE(readText(beta), betaBefore);
    // The main window still shows the set the user clicked.
    QCOMPARE(sets->currentItem()->text(0), QStringLiteral("Beta"));
}

// The letters are the access keys of the two buttons, pressed together with Alt in the test.
void TestEditorCommands::commandsActOnTheRowReachedWithKeys_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<char>("letter");
    QTest::newRow("properties") << "mnuProjectSettings" << 'S';
    QTest::newRow("restore") << "mnuFileRestore" << 'R';
}

// Moving with the arrow key changes the current row without a click. The command must still act on
// that row, Beta, and not on Alpha, which was loaded by the click before.
void TestEditorCommands::commandsActOnTheRowReachedWithKeys()
{
    QFETCH(QString, command);
    QFETCH(char, letter);
    writeSet(QStringLiteral("Alpha"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    writeSet(QStringLiteral("Beta"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    const QString alpha = *modGeneral::SetFilePath(QStringLiteral("Alpha"));
    const QString beta = *modGeneral::SetFilePath(QStringLiteral("Beta"));
    for (const QString &file : {alpha, beta}) {
        // Both have run, so Restore is offered whichever row is loaded.
        QFile set(file);
        QString text = readText(file);
        // -1 is the stored yes. The file object goes out of scope at the end of the pass, which
        // flushes and closes it before the text is read again.
        text = modGeneral::ReplaceValue(text, QStringLiteral("Ran"), QStringLiteral("-1"));
        QVERIFY(set.open(QIODevice::WriteOnly | QIODevice::Truncate));
        set.write(text.toUtf8());
    }
    // Taken after the Ran value was changed, so that this preparation does not count as a change
    // to Alpha later.
    const QString alphaBefore = readText(alpha);
    // The version window is a stand-in here: what counts is which set is loaded when it opens.
    QString versionsOpenedFor;
    // Replaces the factory for this form name, so Restore opens a bare widget. The name of the
    // loaded set is noted at the moment of creation, before anything can change it.
    modLanguages::RegisterFormFactory(QStringLiteral("frmVersions"), [&versionsOpenedFor] {
        versionsOpenedFor = core::shared().CurrentProject.ItemName;
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmVersions"));
        return form;
    });

    frmMain window;
    window.show();
    window.activateWindow();
    // Shortcuts are delivered only in the active window, so the Alt key below would do nothing
    // without this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.LoadBackupSets(-1);
    auto *sets = child<QTreeWidget>(&window, "lstBackupSet");
    clickRow(sets, QStringLiteral("Alpha"));
    sets->setFocus();
    QTest::keyClick(sets, Qt::Key_Down);
    // This confirms just that the list moved to Beta; whether the command follows is checked
    // below.
    QCOMPARE(sets->currentItem()->text(0), QStringLiteral("Beta"));

    // The button's underlined letter, as a keyboard user presses it.
    QTest::keyClick(&window, static_cast<Qt::Key>(letter), Qt::AltModifier);
    // The restore case ends here: the set's name has been noted and the bare widget is unloaded.
    // The rest concerns the editor.
    if (command == QLatin1String("mnuFileRestore")) {
        QTRY_COMPARE(versionsOpenedFor, QStringLiteral("Beta"));
        modLanguages::UnloadForm(QStringLiteral("frmVersions"));
        return;
    }
    QTRY_VERIFY(modLanguages::LoadedForm(QStringLiteral("frmSettings")) != nullptr);
    QPointer<QWidget> editor = modLanguages::LoadedForm(QStringLiteral("frmSettings"));
    // The title names the set the editor holds, so a wrong set is caught before anything is saved.
    QCOMPARE(editor->windowTitle(), QStringLiteral("Backup Item properties - Beta"));
    child<QRadioButton>(editor, "optCompressionType_2")->click();
    child<QPushButton>(editor, "cmdOK")->click();
    QTRY_VERIFY(editor.isNull());
    QCOMPARE(compressionOf(beta), QStringLiteral("2"));
    // Alpha, the row that was clicked, must be untouched by a save meant for Beta.
    QCOMPARE(readText(alpha), alphaBefore);
}

// Follows a new set through its first steps: made in the wizard, selected at once, edited, then
// run. Alpha exists beforehand, so the list already has another row that could wrongly stay
// selected.
void TestEditorCommands::wizardSetSelectedEditedAndRun()
{
    writeSet(QStringLiteral("Alpha"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    auto *sets = child<QTreeWidget>(&window, "lstBackupSet");

    // The New command shows the wizard modally; the user fills it in and presses Finish.
    const QString source = m_home->file(QStringLiteral("src"));
    const QString target = m_home->file(QStringLiteral("backups"));
    bool finished = false;
    // Queued before the command is triggered, because trigger does not return until the wizard
    // closes. The paths are captured by value, the flag by reference as it is read afterwards.
    QTimer::singleShot(0, qApp, [source, target, &finished] {
        auto *wizard = qobject_cast<editor::frmWizard *>(QApplication::activeModalWidget());
        QVERIFY(wizard != nullptr);
        auto *next = child<QPushButton>(wizard, "cmdNext");
        child<QLineEdit>(wizard, "txtItemName")->setText(QStringLiteral("Made"));
        next->click();
        // Adds the source as a dropped icon would be added, which avoids the file picker.
        wizard->StickIconOntoListView(source);
        next->click();
        // The folder dialog is modal inside the modal wizard, so its answer must be queued before
        // the action below opens it.
        QTimer::singleShot(0, qApp, [target] {
            QWidget *dialog = QApplication::activeModalWidget();
            child<QLineEdit>(dialog, "txtFolderBackup")->setText(target);
            child<QPushButton>(dialog, "cmdOK")->click();
        });
        child<QAction>(wizard, "mnuLocalLANFolder")->trigger();
        // The same button leads through the remaining pages and finishes the wizard, so five
        // presses take it from the destinations to the end.
        for (int i = 0; i < 5; ++i) {
            next->click();
        }
        finished = true;
    });
    child<QAction>(&window, "mnuFileNewItem")->trigger();
    // False if the wizard never appeared or the steps broke off at the check for it.
    QVERIFY(finished);
    QVERIFY(modLanguages::LoadedForm(QStringLiteral("frmWizard")) == nullptr);
    // The new set is the selected row and the loaded set, and its commands are offered at once:
    // the user need not click the row again (Restore waits for a first run).
    QCOMPARE(sets->currentItem()->text(0), QStringLiteral("Made"));
    QCOMPARE(core::shared().CurrentProject.ItemName, QStringLiteral("Made"));
    for (const char *name : {"cmdDelete", "cmdSettings"}) {
        QVERIFY2(child<QPushButton>(&window, name)->isEnabled(), name);
    }
    QVERIFY(child<QAction>(&window, "mnuFileSettings")->isEnabled());
    // Restore stays disabled because the new set has not run yet and has no backup to offer.
    QVERIFY(!child<QPushButton>(&window, "cmdRestore")->isEnabled());

    QPointer<QWidget> editor = openProperties(window);
    QVERIFY(editor);
    child<QRadioButton>(editor, "optCompressionType_0")->click();
    child<QPushButton>(editor, "cmdOK")->click();
    QTRY_VERIFY(editor.isNull());
    QCOMPARE(compressionOf(*modGeneral::SetFilePath(QStringLiteral("Made"))), QStringLiteral("0"));
    // The shared record must change together with the file, since the run below takes its set from
    // there.
    QCOMPARE(core::shared().CurrentProject.Compression, qint16(0));

    // Without compression the run copies the files themselves.
    enginetest::FakeWindow runWindow;
    engine::BackupDelivery delivery;
    // fromShared builds the run from the shared state, so it works on "Made" with the compression
    // just saved.
    engine::BackupRun(engine::RunSet::fromShared(), &runWindow, nullptr, &delivery).RunBackup();
    // The copy keeps the full source path below the target. With a home of /tmp/h the file is
    // expected at /tmp/h/backups/tmp/h/src/a.txt.
    const QString copied = m_home->file(QStringLiteral("backups")) + m_home->file(QStringLiteral("src/a.txt"));
    // The run's status lines are added to the failure text, as they tell where it stopped.
    QVERIFY2(QFileInfo::exists(copied), qPrintable(runWindow.statuses.join(u'\n')));
}

// The set editor as a user drives it: three destinations of each kind added through their
// dialogs, the scheduler switched off and saved, then on again and saved; the set file then loads
// back with every value, the e-mail body included.
void TestEditorCommands::editorSavesWhatTheUserEnters()
{
    // Shown messages are kept between tests. Leftovers would spoil the checks below that none
    // appeared.
    core::MessageBox::clearShown();
    // The e-mail dialog is confirmed without typing, so the address of the new destination has to
    // come from this setting.
    core::Settings::set(core::Settings::Key::txtEmailTo, QStringLiteral("me@example.org"));
    core::Settings::set(core::Settings::Key::txtServer, QStringLiteral("smtp.example.org"));
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Alpha");
    set.ExcludeFolders = -1;
    set.ZIPName = QStringLiteral("Alpha.zip");
    set.Quality = QStringLiteral("5");
    set.DestCount = 1;
    set.RotationType = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = m_home->file(QStringLiteral("backups"));
    set.Schedule.Scheduler = core::kYes;
    set.Schedule.StartDate = QStringLiteral("20/12/2026");
    set.Schedule.StartTime = QStringLiteral("07:30:00");
    set.Schedule.Repeat = core::kYes;
    set.Schedule.SAccurancy = 1;
    // A period of named days, to be read back character by character after two saves.
    set.Schedule.Period = QStringLiteral("mon,fri");
    core::shared().NewProject = set;
    QVERIFY(modGeneral::WriteProject({{true, m_home->file(QStringLiteral("src"))}}));
    const QString file = *modGeneral::SetFilePath(QStringLiteral("Alpha"));

    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    QPointer<QWidget> editor = openProperties(window);
    QVERIFY(editor);

    // The answer must be set up before the action that opens the dialog, as the action blocks
    // while the dialog is open.
    onModal([](QWidget *dialog) {
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    child<QAction>(editor, "mnuEmailAddress")->trigger();
    onModal([](QWidget *dialog) {
        child<QLineEdit>(dialog, "txtFTPHost")->setText(QStringLiteral("ftp.example.org"));
        child<QLineEdit>(dialog, "txtFTPUsername")->setText(QStringLiteral("anna"));
        // Letters outside ASCII show whether the password survives being written to the file and
        // read again.
        child<QLineEdit>(dialog, "txtFTPPassword")->setText(QStringLiteral("pässwörd"));
        child<QLineEdit>(dialog, "txtFTPFolder")->setText(QStringLiteral("/up"));
        child<QCheckBox>(dialog, "chkFTPPassive")->setChecked(false);
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    child<QAction>(editor, "mnuFTPLocation")->trigger();
    onModal([](QWidget *dialog) {
        child<QLineEdit>(dialog, "txtFolderBackup")->setText(QStringLiteral("/mnt/second"));
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    child<QAction>(editor, "mnuLocalLANFolder")->trigger();
    child<QCheckBox>(editor, "chkScheduler")->setChecked(false);
    child<QPushButton>(editor, "cmdOK")->click();
    QTRY_VERIFY(editor.isNull());
    // The save must go through without a complaint or a question.
    QVERIFY(core::MessageBox::shown().isEmpty());

    // Switched off, the schedule is kept whole for later.
    core::Result<app::ParsedSet> parsed = app::ParseSetText(readText(file));
    QVERIFY2(parsed, qPrintable(parsed.error()));
    QCOMPARE(parsed->record.Schedule.Scheduler, core::kNo);
    QCOMPARE(parsed->record.Schedule.StartDate, set.Schedule.StartDate);
    QCOMPARE(parsed->record.Schedule.Period, set.Schedule.Period);
    // The start date is still stored, yet no next run is shown: the switch decides that, not the
    // date.
    QCOMPARE(parsed->nextRunText, QString());

    editor = openProperties(window);
    QVERIFY(editor);
    child<QCheckBox>(editor, "chkScheduler")->setChecked(true);
    // The picker shows the stored date, not the clock's 14 December, so turning the scheduler on
    // again does not reset it.
    QCOMPARE(child<QDateEdit>(editor, "dtDate")->date(), QDate(2026, 12, 20));
    child<QPushButton>(editor, "cmdOK")->click();
    QTRY_VERIFY(editor.isNull());
    QVERIFY(core::MessageBox::shown().isEmpty());

    parsed = app::ParseSetText(readText(file));
    QVERIFY2(parsed, qPrintable(parsed.error()));
    // Refers into parsed, so parsed must not be assigned again while saved is in use.
    const core::BackupSetRecord &saved = parsed->record;
    QCOMPARE(saved.Schedule.Scheduler, core::kYes);
    QCOMPARE(saved.Schedule.StartDate, set.Schedule.StartDate);
    QCOMPARE(saved.Schedule.StartTime, set.Schedule.StartTime);
    QCOMPARE(saved.Schedule.Repeat, core::kYes);
    QCOMPARE(saved.Schedule.SAccurancy, qint16(1));
    QCOMPARE(saved.Schedule.Period, set.Schedule.Period);
    // One destination from the start plus the three added make four.
    QCOMPARE(saved.DestCount, qint16(4));
    // Adding destinations must leave the first one as it was, in its place.
    QCOMPARE(saved.Dest[1], set.Dest[1]);
    // The new ones follow in the order they were added: e-mail is type 3, FTP type 2 and a folder
    // type 1.
    QCOMPARE(saved.Dest[2].Type, qint16(3));
    QCOMPARE(saved.Dest[2].EmailID, QStringLiteral("me@example.org"));
    QCOMPARE(saved.Dest[2].Subject, modTrevisol::branding().ProductNameText + QStringLiteral(" - Backup Files"));
    QCOMPARE(saved.Dest[2].Body, QStringLiteral("Body"));
    QCOMPARE(saved.Dest[3].Type, qint16(2));
    QCOMPARE(saved.Dest[3].FTPHost, QStringLiteral("ftp.example.org"));
    // The port was not typed, so 21 is what the dialog supplies, the usual FTP port.
    QCOMPARE(saved.Dest[3].FTPPort, QStringLiteral("21"));
    QCOMPARE(saved.Dest[3].FTPUser, QStringLiteral("anna"));
    QCOMPARE(saved.Dest[3].FTPPass, QStringLiteral("pässwörd"));
    QCOMPARE(saved.Dest[3].FTPFolder, QStringLiteral("/up"));
    QCOMPARE(saved.Dest[3].FTPPassive, core::kNo);
    QCOMPARE(saved.Dest[4].Type, qint16(1));
    QCOMPARE(saved.Dest[4].LocalFolder, QStringLiteral("/mnt/second"));
    QVERIFY(parsed->files.contains(m_home->file(QStringLiteral("src"))));
}

// With time stamps off, their options have no effect on a backup but must stay in the file. Two
// saves in that state come before they are switched on again and compared.
void TestEditorCommands::timeStampOptionsSurviveSavesWithTimeStampsOff()
{
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Stamped");
    set.ZIPName = QStringLiteral("stamped.zip");
    set.Quality = QStringLiteral("5");
    set.UseTimeStamp = -1;
    set.Accurancy = 3;
    // The format has spaces, brackets and a # sign, so it comes back equal only if the file keeps
    // such characters as they are.
    set.TimeStampFormat = QStringLiteral("dd mmmm yyyy# (hh.mm)");
    set.FormatIndex = 2;
    set.DeleteBackups = 1;
    set.KeepVersions = 7;
    set.DestCount = 1;
    set.RotationType = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = m_home->file(QStringLiteral("backups"));
    core::shared().NewProject = set;
    QVERIFY(modGeneral::WriteProject({{true, m_home->file(QStringLiteral("src"))}}));
    const QString file = *modGeneral::SetFilePath(QStringLiteral("Stamped"));

    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    clickRow(child<QTreeWidget>(&window, "lstBackupSet"), QStringLiteral("Stamped"));
    // With the keyboard: switched off (Space) and saved (Enter); opened again and saved unchanged;
    // then switched on again and saved.
    for (const auto &[toggle, stored] : {std::pair{true, "0"}, {false, "0"}, {true, "-1"}}) {
        QPointer<QWidget> editor = openProperties(window);
        QVERIFY(editor);
        // Keys are sent once the window is really on screen, so that focus and the default button
        // are in place.
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        auto *stamps = child<QCheckBox>(editor, "chkTimestamps");
        if (toggle) {
            // Space toggles the check box that has the focus. The pass without a toggle sends
            // Enter alone and must leave the value at "0".
            stamps->setFocus();
            QTest::keyClick(stamps, Qt::Key_Space);
        }
        // A check box does not use Enter itself; the key goes on to the dialog, where it saves and
        // closes.
        QTest::keyClick(stamps, Qt::Key_Return);
        QTRY_VERIFY(editor.isNull());
        QVERIFY(core::MessageBox::shown().isEmpty());
        QCOMPARE(modGeneral::GetValue(readText(file), QStringLiteral("UseTimeStamp")), QLatin1String(stored));
    }

    const core::Result<app::ParsedSet> parsed = app::ParseSetText(readText(file));
    QVERIFY2(parsed, qPrintable(parsed.error()));
    const core::BackupSetRecord &saved = parsed->record;
    // The comparisons from here on are with the record first written, so a default put in by one
    // of the three saves would be seen.
    QCOMPARE(saved.UseTimeStamp, qint16(-1));
    QCOMPARE(saved.Accurancy, set.Accurancy);
    QCOMPARE(saved.TimeStampFormat, set.TimeStampFormat);
    QCOMPARE(saved.FormatIndex, set.FormatIndex);
    QCOMPARE(saved.DeleteBackups, set.DeleteBackups);
    QCOMPARE(saved.KeepVersions, set.KeepVersions);
}

// A row replaces one piece of a good set file and lists the words the message must contain. The
// set may still load: a run-together text value is merely wrong, while a lost Boolean cannot be
// read.
void TestEditorCommands::editorNamesWhatItCouldNotRead_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QStringList>("named");
    QTest::addColumn<bool>("loads"); ///< the set loads as it is (for a run, for the file list)

    // An empty search text means that the file stays as written; this is the case in which no
    // message may appear.
    QTest::newRow("whole") << QString() << QString() << QStringList() << true;
    // Without its closing tag the file section has no clear end, yet the set still loads.
    QTest::newRow("files left open") << "</FILES>\r\n" << QString() << QStringList{"<FILES>"} << true;
    // Losing the line break leaves "StartDate=14.12.2026XStartTime=10:00:00". StartTime has no
    // line of its own any more, so the message must name both keys and quote the joined value.
    QTest::newRow("schedule line run together")
        << "StartDate=14.12.2026\r\n"
        << "StartDate=14.12.2026X"
        << QStringList{"<SCHEDULER>", "StartDate", "StartTime", "14.12.2026XStartTime=10:00:00"} << true;
    // The line of a value that must be read (a Boolean) is lost in the one before it.
    QTest::newRow("time run into the repeat line")
        << "StartTime=10:00:00\r\n"
        << "StartTime=10:00:00X" << QStringList{"<SCHEDULER>", "StartTime", "Repeat", "10:00:00XRepeat=-1"} << false;
    // Here the password is the damaged value, "Geheim1ZIPName=plain.zip". The message may name the
    // key, but the test also checks that the password is not shown.
    QTest::newRow("password run together")
        << "BFPassword=Geheim1\r\n"
        << "BFPassword=Geheim1" << QStringList{"<GENERAL>", "BFPassword", "ZIPName"} << true;
    // The lines are swapped, so the password hangs on the end of another value. The quotation must
    // reach "plain.zipBFPassword=" and stop before the password itself.
    QTest::newRow("password run into") << "BFPassword=Geheim1\r\nZIPName=plain.zip\r\n"
                                       << "ZIPName=plain.zipBFPassword=Geheim1\r\n"
                                       << QStringList{"<GENERAL>", "ZIPName", "plain.zipBFPassword="} << true;
}

// Checks the damaged set in three places: loading it, running it with Backup, and opening it in
// the editor. If it does not load, the editor must also be able to mend it.
void TestEditorCommands::editorNamesWhatItCouldNotRead()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, named);
    QFETCH(bool, loads);

    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Damaged");
    set.ZIPName = QStringLiteral("plain.zip");
    set.Quality = QStringLiteral("5");
    set.ProtectData = 1;
    set.BFPassword = QStringLiteral("Geheim1");
    set.Schedule.Scheduler = -1;
    set.Schedule.StartDate = QStringLiteral("14.12.2026");
    set.Schedule.StartTime = QStringLiteral("10:00:00");
    set.Schedule.Repeat = -1;
    set.Schedule.SAccurancy = 1;
    set.Schedule.Period = QStringLiteral("1");
    set.DestCount = 1;
    set.RotationType = 1;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = m_home->file(QStringLiteral("backups"));
    core::shared().NewProject = set;
    QVERIFY(modGeneral::WriteProject({{true, m_home->file(QStringLiteral("src"))}}));
    const QString file = *modGeneral::SetFilePath(QStringLiteral("Damaged"));
    if (!from.isEmpty()) {
        QString text = readText(file);
        // Makes sure that the piece to damage is really there. Otherwise the replacement would
        // change nothing and the case would test a whole file.
        QVERIFY2(text.contains(from), qPrintable(text));
        text.replace(from, to);
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text.toUtf8());
    }

    QCOMPARE(app::LoadSet(QStringLiteral("Damaged")).ok(), loads);
    // Must exist before the Backup command is used, so that requests to start a run are recorded
    // here.
    fakes::FakeLauncher launcher;

    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    clickRow(child<QTreeWidget>(&window, "lstBackupSet"), QStringLiteral("Damaged"));
    // A set that cannot be loaded must stop before a run is requested, with one message giving the
    // reason.
    if (!loads) {
        // Backup names the set and its damaged line, and runs nothing.
        child<QPushButton>(&window, "cmdBackup")->click();
        QCOMPARE(launcher.requests.size(), 0);
        QCOMPARE(core::MessageBox::shown().size(), 1);
        const QString why = core::MessageBox::shown().constFirst().text;
        QVERIFY2(why.contains(QLatin1String("\"Damaged\"")), qPrintable(why));
        for (const QString &name : std::as_const(named)) {
            QVERIFY2(why.contains(name), qPrintable(why));
        }
        // Cleared so that the count of one further down refers to the editor's message alone.
        core::MessageBox::clearShown();
    }
    QPointer<QWidget> editor = openProperties(window);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    QVERIFY2(editor->windowTitle().endsWith(QLatin1String(" - Damaged")), qPrintable(editor->windowTitle()));
    // Gives a late message the chance to appear; without this, the check that there is none could
    // pass too early.
    QCoreApplication::processEvents();
    if (named.isEmpty()) {
        QVERIFY(core::MessageBox::shown().isEmpty());
        return;
    }
    QTRY_COMPARE(core::MessageBox::shown().size(), 1);
    const QString message = core::MessageBox::shown().constFirst().text;
    for (const QString &name : std::as_const(named)) {
        QVERIFY2(message.contains(name), qPrintable(message));
    }
    // Checked for all damaged cases, as the password is in each of these files, wherever the
    // damage lies.
    QVERIFY2(!message.contains(QLatin1String("Geheim1")), qPrintable(message));
    // The editor stays open for the user to put right what it shows.
    QCoreApplication::processEvents();
    QVERIFY(editor && editor->isVisible());
    // Still one after more events were handled: the message is not repeated while the editor stays
    // open.
    QCOMPARE(core::MessageBox::shown().size(), 1);
    if (loads) {
        return;
    }
    // OK mends the set: it loads again, with what the editor showed.
    child<QPushButton>(editor, "cmdOK")->click();
    // Loading also puts the set into the shared current record, which the checks below read.
    const core::Result<app::LoadedSet> mended = app::LoadSet(QStringLiteral("Damaged"));
    QVERIFY2(mended.ok(), qPrintable(mended.error() + QLatin1Char('\n') + readText(file)));
    const core::ScheduleRecord &mendedSchedule = core::shared().CurrentProject.Schedule;
    // The stored time was "10:00:00XRepeat=-1". After the save it must be a proper time again;
    // which one is left open here.
    QVERIFY2(QTime::fromString(mendedSchedule.StartTime, QStringLiteral("HH:mm:ss")).isValid(),
             qPrintable(mendedSchedule.StartTime));
    // The set was written with Repeat on, but that line was lost in the damage, so the mended set
    // has it off.
    QCOMPARE(mendedSchedule.Repeat, qint16(0));
    // Values the damage did not touch must come through the mending unchanged.
    QCOMPARE(core::shared().CurrentProject.ZIPName, QStringLiteral("plain.zip"));
    QCOMPARE(core::shared().CurrentProject.Dest[1].LocalFolder, m_home->file(QStringLiteral("backups")));
}

// Both keys close the editor; they differ in whether the typed mask reaches the file.
void TestEditorCommands::enterSavesTheEditorEscapeLeavesIt_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
}

// A mask typed into the editor and Enter saves the set, as OK does; it must not open the file
// picker of the files page. Escape leaves the set as it was.
void TestEditorCommands::enterSavesTheEditorEscapeLeavesIt()
{
    QFETCH(int, key);
    QFETCH(bool, saved);
    writeSet(QStringLiteral("Alpha"), m_home->file(QStringLiteral("src")), m_home->file(QStringLiteral("backups")));
    const QString file = *modGeneral::SetFilePath(QStringLiteral("Alpha"));
    frmMain window;
    window.show();
    window.LoadBackupSets(-1);
    clickRow(child<QTreeWidget>(&window, "lstBackupSet"), QStringLiteral("Alpha"));
    QPointer<QWidget> editor = openProperties(window);
    QVERIFY(editor);
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    auto *masks = child<QLineEdit>(editor, "txtExcludeMasks");
    masks->setFocus();
    // Selects what is there, so the typed mask replaces it instead of being added to it.
    masks->selectAll();
    QTest::keyClicks(masks, QStringLiteral("*.iso"));
    QTest::keyClick(masks, static_cast<Qt::Key>(key));

    QTRY_VERIFY(editor.isNull());
    // Neither key may raise a message, so leaving with Escape drops the change without asking.
    QVERIFY(core::MessageBox::shown().isEmpty());
    const QString exclude = modGeneral::GetValue(modGeneral::CutSection(readText(file), QStringLiteral("GENERAL")),
                                                 QStringLiteral("Exclude"));
    // One comparison serves both rows: the mask must be in the file after Enter and must not be
    // there after Escape.
    QCOMPARE(exclude == QLatin1String("*.iso"), saved);
}

QTEST_MAIN(TestEditorCommands)
#include "tst_editorcommands.moc"
