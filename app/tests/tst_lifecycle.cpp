/*
 * Drives the main window through whole runs with Qt Test: starting, hiding to the tray, closing,
 * and handling backup sets, the log and the file list. For each test a new home folder, a mock
 * clock and two set files are prepared; the test then adjusts settings or files, builds the
 * window, loads it, triggers actions found by object name, and checks windows, files, settings and
 * shared state. Files and settings that the start reads have to be in place before the window is
 * loaded. Message boxes, the shell, the backup launcher and the secondary windows are replaced by
 * fakes, so answers are queued before the command that asks.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLockFile>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "AppFakes.h"
#include "SetFixture.h"
#include "app/Lifecycle.h"
#include "app/RunQueue.h"
#include "app/TrayIcon.h"
#include "app/frmMain.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using app::lifecycle::CloseDecision;
using app::lifecycle::UnloadMode;
using core::Settings;
using fixture::SetFile;

namespace
{

// Every window that a command of the main window opens.
const QStringList kForms = {
    QStringLiteral("frmWizard"),
    QStringLiteral("frmSettings"),
    QStringLiteral("frmVersions"),
    QStringLiteral("frmPrefs2"),
    QStringLiteral("frmExtract"),
    QStringLiteral("frmDecrypt"),
    QStringLiteral("frmLanguage"),
    QStringLiteral("Form8"),
    QStringLiteral("frmAbout"),
    QStringLiteral("frmWebsite"),
    QStringLiteral("frmStillRunning"),
};

// Expected titles and log lines are put together from the branding data instead of literals, so
// they follow a change of the product name.
QString product()
{
    return modTrevisol::branding().ProductNameText;
}

// Joins the two numbers with a dot and no padding: 2 and 5 would give "2.5".
QString version()
{
    return QString::number(modTrevisol::branding().MajorVersion) + QLatin1Char('.')
           + QString::number(modTrevisol::branding().MinorVersion);
}

} // namespace

// Qt Test calls init() before and cleanup() after each test, and again for each row of a test with
// data. A slot ending in _data fills the table for the slot of the same name, so the columns named
// there must match the QFETCH names and types.
class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void silentCommandLine_data();
    void silentCommandLine();
    void startupLogsAndCreatesFolders();
    void startupWithoutLogging();
    void startState_data();
    void startState();
    void secondInstanceEndsSilently();
    void secondInstanceOnFirstStartRunsNothing();
    void columnWidthsKeptBetweenRuns();
    void closeDecision_data();
    void closeDecision();
    void closeOnWindow_data();
    void closeOnWindow();
    void exitFromTrayWhileHidden();
    void trayHideAndOpen();
    void hideWithoutTrayMinimises();
    void trayClicks();
    void commandsNeedTheirWindows();
    void deleteRemovesTheSetsFiles_data();
    void deleteRemovesTheSetsFiles();
    void deleteNamesTheSetWhenTranslated();
    void deleteLastSet();
    void viewLog_data();
    void viewLog();
    void mouseUpSetsAvailability_data();
    void mouseUpSetsAvailability();
    void doubleClickOpensEditor_data();
    void doubleClickOpensEditor();
    void columnClickFlipsOrder();

private:
    // The name comes without folder or extension: "Docs" becomes data/Docs.sbd. Writing "Docs"
    // again is how a test puts its own set in place of the one from init(), which must happen
    // before the window is loaded.
    void writeSet(const QString &name, const SetFile &set) const
    {
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".sbd"), set.text().toUtf8());
    }
    // Builds the window without loading it, so a test can look at the state before the start. The
    // spy is attached at once and so also counts an end signalled during loading. On a second call
    // the new window is constructed while the previous one still exists; a test that needs the old
    // one gone first resets m_window itself.
    void makeWindow()
    {
        m_window = std::make_unique<frmMain>();
        m_ended = std::make_unique<QSignalSpy>(m_window.get(), &frmMain::ended);
    }
    // A failing QCOMPARE returns only from this helper, by default: ShowAfterLoad() is then
    // skipped, while the calling test is marked as failed but runs on.
    void loadAndShow(const QStringList &arguments = {})
    {
        QCOMPARE(m_window->Form_Load(arguments), frmMain::LoadResult::Loaded);
        m_window->ShowAfterLoad();
    }
    // These lookups go by object name and give null for an unknown one. The tests use the result
    // directly, so an object renamed in the window has to be renamed here too.
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    QWidget *widget(const char *name) const { return m_window->findChild<QWidget *>(QLatin1String(name)); }
    QTreeWidget *sets() const { return m_window->findChild<QTreeWidget *>(QStringLiteral("lstBackupSet")); }
    // Splits the log at its CRLF line ends and cuts the first 20 characters of each line, which
    // precede the message, so expected values hold the message alone. Skipping empty parts keeps
    // the final line end from adding an empty entry. With no log written the result has to be an
    // empty list, as viewLog() expects when logging is declined.
    QStringList logLines() const
    {
        QStringList lines;
        const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
        for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            lines.append(line.mid(20));
        }
        return lines;
    }
    // A form that was never loaded and one that is loaded but hidden both count as not shown.
    bool formShown(const QString &name) const
    {
        const QWidget *form = modLanguages::LoadedForm(name);
        return form != nullptr && form->isVisible();
    }

    // The members are declared in the order in which they are needed: the home folder first, the
    // window and its spy last. Destruction in reverse order therefore ends the window while the
    // clock, the launcher and the folder still exist; cleanup() keeps the same order explicitly.
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<fakes::FakeLauncher> m_launcher;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<QSignalSpy> m_ended;
};

// The home folder comes first because the set files are written into it. The clock stands at
// 16/12/2026 10:00:00, and tests that check the start time or need a due set rely on exactly that
// moment.
void TestLifecycle::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    SetFile docs;
    // The files are listed with b before a on purpose: columnClickFlipsOrder() can then tell the
    // stored order from an ascending sort.
    docs.files = {QStringLiteral("/nowhere/b.txt"), QStringLiteral("/nowhere/a.txt")};
    writeSet(QStringLiteral("Docs"), docs);
    SetFile mail;
    // This makes "Mail" the set that never ran, for which mouseUpSetsAvailability() expects
    // Restore to be disabled, in contrast to "Docs".
    mail.ran = QStringLiteral("0");
    writeSet(QStringLiteral("Mail"), mail);
    m_launcher = std::make_unique<fakes::FakeLauncher>();
    // Commands whose window has no registered factory are disabled, so the stubs have to be known
    // before the window is made. The names must be those under which the main window asks for its
    // forms.
    fakes::registerStubForms(kForms);
    // Nothing opens a help file in a test.
    Settings::set(Settings::Key::showHelp, QStringLiteral("0"));
    // An empty language marks a first start and brings up the language window, so a language is
    // stored here and the tests of a first start clear it again.
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
}

// The spy and the window go before the things they work with, and the home folder goes last.
void TestLifecycle::cleanup()
{
    m_ended.reset();
    m_window.reset();
    // Forms opened by commands are held by modLanguages and not by the main window. Deleting them
    // here keeps a later test from finding a form, perhaps still visible, that an earlier one
    // opened.
    for (QWidget *form : modLanguages::LoadedForms()) {
        delete form;
    }
    // Takes back the forced tray availability, which is global and would otherwise carry over into
    // the next test.
    app::TrayIcon::setAvailableForTesting(std::nullopt);
    m_launcher.reset();
    m_clock.reset();
    m_home.reset();
}

// The list holds the arguments without the program name. Only a list of exactly one entry,
// "/silent" in lower case, counts; a further argument, even a blank one in front, makes the start
// a normal one.
void TestLifecycle::silentCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("silent");
    QTest::newRow("exactly") << QStringList{"/silent"} << true;
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("other case") << QStringList{"/Silent"} << false;
    QTest::newRow("more after") << QStringList{"/silent", "x"} << false;
    QTest::newRow("blank before") << QStringList{"", "/silent"} << false;
    QTest::newRow("glued") << QStringList{"/silentx"} << false;
}

void TestLifecycle::silentCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, silent);
    QCOMPARE(app::lifecycle::IsSilentStart(arguments), silent);
}

// Covers a first start with logging on, from the creation of the tmp folder to the closing line in
// the log. The log is compared as a whole, so an extra line or a changed order fails the test.
void TestLifecycle::startupLogsAndCreatesFolders()
{
    Settings::set(Settings::Key::chkLog, QStringLiteral("1"));
    Settings::set(Settings::Key::Language, QString());
    // The language window is modal; this one is closed by its user at once.
    modLanguages::RegisterFormFactory(QStringLiteral("frmLanguage"), [] {
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmLanguage"));
        // The zero timer fires only when an event loop runs, here that of the modal window itself,
        // so the close comes after the form is shown. Without it the load would wait for a user.
        // With the form as context, the timer is dropped if the form is deleted first.
        QTimer::singleShot(0, form, &QWidget::close);
        return form;
    });
    // The folder must be missing at this point, or its presence after the load would prove
    // nothing.
    QVERIFY(!QDir(m_home->file(QStringLiteral("tmp"))).exists());
    makeWindow();
    loadAndShow();

    QVERIFY(QDir(m_home->file(QStringLiteral("tmp"))).exists());
    QCOMPARE(logLines(),
             QStringList({QString(59, QLatin1Char('-')),
                          QStringLiteral("Loading ") + product() + QLatin1Char(' ') + version(),
                          product() + QStringLiteral("Started successfull")}));
    const core::SharedState &state = core::shared();
    QVERIFY(state.LogEnabled);
    QVERIFY(!state.FtpLogEnabled);
    QCOMPARE(state.AppTitle, product() + QLatin1Char(' ') + version());
    QCOMPARE(m_window->windowTitle(), state.AppTitle);
    // Date and time are stored as text, day first and with two digits each, and come from the mock
    // clock: 16 December 2026, 10:00 gives "16/12/2026" and "10:00:00".
    QCOMPARE(state.AppStartDate, QStringLiteral("16/12/2026"));
    QCOMPARE(state.AppStartTime, QStringLiteral("10:00:00"));
    // The first start stores the language and shows the language window.
    QCOMPARE(Settings::get(Settings::Key::Language, QString()), QStringLiteral("English"));
    QVERIFY(modLanguages::LoadedForm(QStringLiteral("frmLanguage")) != nullptr);
    QCOMPARE(static_cast<QPushButton *>(widget("cmdWebsite"))->text(),
             QStringLiteral("Visit ") + modTrevisol::branding().WebsiteText);
    QCOMPARE(sets()->topLevelItemCount(), 2);
    QVERIFY(m_window->isVisible());

    action("mnuFileExit")->trigger();
    // Exit must signal the end exactly once, and the closing line must be the last one in the log.
    QCOMPARE(m_ended->count(), 1);
    QCOMPARE(logLines().last(), product() + QStringLiteral(" closed"));
}

// The two logs have separate switches: chkLog2 turns on only the FTP log, so with chkLog unset no
// status.log may appear. As init() stored a language, the language window must not be loaded
// either.
void TestLifecycle::startupWithoutLogging()
{
    Settings::set(Settings::Key::chkLog2, QStringLiteral("1"));
    makeWindow();
    loadAndShow();
    QVERIFY(!QFile::exists(m_home->file(QStringLiteral("status.log"))));
    QVERIFY(!core::shared().LogEnabled);
    QVERIFY(core::shared().FtpLogEnabled);
    QVERIFY(modLanguages::LoadedForm(QStringLiteral("frmLanguage")) == nullptr);
}

// Either a lone "/silent" or a chkMin of exactly "1" starts the program out of sight. Where there
// is no tray the window is minimised instead of hidden, since no icon would be there to bring it
// back. Other spellings, such as "/SILENT" or "True", give a normal start.
void TestLifecycle::startState_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("chkMin");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QString>("expected"); ///< "shown", "hidden" or "minimised"
    QTest::newRow("plain") << QStringList{} << "0" << true << "shown";
    QTest::newRow("/silent") << QStringList{"/silent"} << "0" << true << "hidden";
    QTest::newRow("/silent without tray") << QStringList{"/silent"} << "0" << false << "minimised";
    QTest::newRow("/SILENT") << QStringList{"/SILENT"} << "0" << true << "shown";
    QTest::newRow("/silent and more") << QStringList{"/silent", "now"} << "0" << true << "shown";
    QTest::newRow("chkMin") << QStringList{} << "1" << true << "hidden";
    QTest::newRow("chkMin without tray") << QStringList{} << "1" << false << "minimised";
    QTest::newRow("chkMin not exactly 1") << QStringList{} << "True" << true << "shown";
}

void TestLifecycle::startState()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, chkMin);
    QFETCH(bool, tray);
    QFETCH(QString, expected);
    app::TrayIcon::setAvailableForTesting(tray);
    Settings::set(Settings::Key::chkMin, chkMin);
    makeWindow();
    loadAndShow(arguments);
    // Visibility is asked first because a minimised window still counts as visible in Qt; only
    // then does isMinimized() tell the remaining two states apart.
    const QString state = !m_window->isVisible()    ? QStringLiteral("hidden")
                          : m_window->isMinimized() ? QStringLiteral("minimised")
                                                    : QStringLiteral("shown");
    QCOMPARE(state, expected);
    // The flag must be cleared again once the window has been put into its start state, in the
    // hidden and minimised rows too.
    QVERIFY(!core::shared().StartedMinimized);

    // The tray's Open brings the window back in its normal state.
    action("mnuTrayOpen")->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
}

// The test itself holds the lock file in the home folder and so plays the first instance. The load
// must give up before it writes to the log, shows a message or fills the list of sets.
void TestLifecycle::secondInstanceEndsSilently()
{
    Settings::set(Settings::Key::chkLog, QStringLiteral("1"));
    QLockFile running(m_home->file(QLatin1String(app::lifecycle::kInstanceLockName)));
    // A timeout of 0 tries once without waiting; the lock has to be held before the window under
    // test looks for it.
    QVERIFY(running.tryLock(0));
    makeWindow();
    QCOMPARE(m_window->Form_Load({}), frmMain::LoadResult::OtherInstance);
    QVERIFY(!QFile::exists(m_home->file(QStringLiteral("status.log"))));
    QVERIFY(core::MessageBox::shown().isEmpty());
    QCOMPARE(sets()->topLevelItemCount(), 0);

    // Once the first instance has ended, a start goes ahead.
    running.unlock();
    // The refused window is destroyed first, because makeWindow() alone would construct the new
    // one while the old one still exists.
    m_window.reset();
    makeWindow();
    QCOMPARE(m_window->Form_Load({}), frmMain::LoadResult::Loaded);
}

// Two log-on entries start two processes on a first start: the one that ends must neither ask for
// the language nor run a due set meanwhile.
void TestLifecycle::secondInstanceOnFirstStartRunsNothing()
{
    SetFile due;
    // Start date and time equal the mock clock's 16/12/2026 10:00:00, so this set is due at the
    // very moment of the start. A scheduler that ran in the refused instance would have something
    // to launch.
    due.scheduler = QStringLiteral("-1");
    due.startDate = QStringLiteral("16/12/2026");
    due.startTime = QStringLiteral("10:00:00");
    writeSet(QStringLiteral("Docs"), due);
    Settings::set(Settings::Key::Language, QString());
    bool languageAsked = false;
    modLanguages::RegisterFormFactory(QStringLiteral("frmLanguage"), [&languageAsked] {
        languageAsked = true;
        auto *form = new QWidget;
        form->setObjectName(QStringLiteral("frmLanguage"));
        QTimer::singleShot(0, form, &QWidget::close);
        return form;
    });
    QLockFile running(m_home->file(QLatin1String(app::lifecycle::kInstanceLockName)));
    QVERIFY(running.tryLock(0));
    makeWindow();
    QCOMPARE(m_window->Form_Load({}), frmMain::LoadResult::OtherInstance);
    QVERIFY(!languageAsked);
    // None of the window's four timers may be running after a refused start, or one could fire
    // while the process is still on its way out.
    for (const char *name : {"tmrScheduler", "tmrDueMinute", "tmrProcessSchedule", "timSchedule"}) {
        QVERIFY2(!m_window->findChild<QTimer *>(QLatin1String(name))->isActive(), name);
    }
    // Two rounds are processed so that work queued during the first round gets its turn as well.
    // Only then does an empty request list show that nothing was going to be launched.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QVERIFY(m_launcher->requests.isEmpty());
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());
}

// Stored widths are 15 times the width in pixels, and their keys count from 1 while the columns
// count from 0. So "3000" under key 1 gives column 0 a width of 3000 / 15 = 200.
void TestLifecycle::columnWidthsKeptBetweenRuns()
{
    Settings::setBackupSetColumn(1, QStringLiteral("3000"));
    Settings::setBackupSetColumn(2, QStringLiteral("4500"));
    Settings::setBackupSetColumn(3, QStringLiteral("wide"));
    makeWindow();
    // The widths each column is given for its title and usual values.
    QList<int> fitted;
    // Taken before the load, since loading applies the stored widths and would overwrite what is
    // to be compared.
    for (int c = 0; c < sets()->columnCount(); ++c) {
        fitted << sets()->columnWidth(c);
    }
    loadAndShow();
    QCOMPARE(sets()->columnWidth(0), 200);
    QCOMPARE(sets()->columnWidth(1), fitted.at(1)); // "Item type" keeps its fitted width
    QCOMPARE(sets()->columnWidth(2), fitted.at(2)); // an unreadable width too
    // Where no width is stored the fitted one stays, and the Status column is in view.
    for (int c = 3; c < sets()->columnCount(); ++c) {
        QCOMPARE(sets()->columnWidth(c), fitted.at(c));
    }
    // The right edge of column 5, its position in the viewport plus its width, must not lie beyond
    // the visible area.
    QVERIFY(sets()->header()->sectionViewportPosition(5) + sets()->columnWidth(5) <= sets()->viewport()->width());

    sets()->setColumnWidth(0, 100);
    sets()->setColumnWidth(1, 90);
    action("mnuFileExit")->trigger();
    // On exit the widths are written back times 15: 100 becomes "1500" and 90 becomes "1350".
    // Column 1 is saved like the others although its stored width is not applied on load, and the
    // unreadable "wide" is replaced by the fitted width.
    QCOMPARE(Settings::backupSetColumn(1), QStringLiteral("1500"));
    QCOMPARE(Settings::backupSetColumn(2), QStringLiteral("1350"));
    QCOMPARE(Settings::backupSetColumn(3), QString::number(fitted.at(2) * 15));
}

// The rows follow an order of precedence. A chosen Exit, the end of the session or the system
// ending the program closes without hiding. Otherwise any chkAlwaysExit but "0" hides and closes
// without a notice. What remains only hides, and shows the notice just when chkNoShow is exactly
// "0"; an empty value silences it.
void TestLifecycle::closeDecision_data()
{
    QTest::addColumn<bool>("forceExit");
    // The mode travels as an int, so the enum need not be known to Qt's meta-type system; the test
    // casts it back.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("alwaysExit");
    QTest::addColumn<QString>("noShow");
    QTest::addColumn<bool>("close");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("notice");
    struct Case
    {
        const char *name;
        bool forceExit;
        UnloadMode mode;
        const char *alwaysExit;
        const char *noShow;
        bool close, hide, notice;
    };
    const Case cases[] = {
        {"close box hides with the notice", false, UnloadMode::CloseBox, "0", "0", false, true, true},
        {"from code alike", false, UnloadMode::FromCode, "0", "0", false, true, true},
        {"notice switched off", false, UnloadMode::CloseBox, "0", "1", false, true, false},
        {"any chkNoShow but 0 silences", false, UnloadMode::CloseBox, "0", "", false, true, false},
        {"always exit", false, UnloadMode::CloseBox, "1", "0", true, true, false},
        {"any chkAlwaysExit but 0 exits", false, UnloadMode::CloseBox, "yes", "0", true, true, false},
        {"Exit chosen", true, UnloadMode::FromCode, "0", "0", true, false, false},
        {"session ends", false, UnloadMode::SessionEnds, "0", "0", true, false, false},
        {"system ends the program", false, UnloadMode::TaskManager, "0", "0", true, false, false},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.forceExit << static_cast<int>(c.mode) << QString::fromLatin1(c.alwaysExit)
                              << QString::fromLatin1(c.noShow) << c.close << c.hide << c.notice;
    }
}

void TestLifecycle::closeDecision()
{
    QFETCH(bool, forceExit);
    QFETCH(int, mode);
    QFETCH(QString, alwaysExit);
    QFETCH(QString, noShow);
    QFETCH(bool, close);
    QFETCH(bool, hide);
    QFETCH(bool, notice);
    const CloseDecision decision =
        app::lifecycle::DecideClose(forceExit, static_cast<UnloadMode>(mode), alwaysExit, noShow);
    QCOMPARE(decision.close, close);
    QCOMPARE(decision.hide, hide);
    QCOMPARE(decision.showNotice, notice);
    // The flag is not a column of its own but follows from two others. For "Exit chosen", close is
    // true and hide false, giving true; for "always exit" both are true, giving false, although
    // the program ends in either case.
    QCOMPARE(decision.forceExit, close && !hide);
}

void TestLifecycle::closeOnWindow_data()
{
    QTest::addColumn<QString>("alwaysExit");
    QTest::addColumn<QString>("noShow");
    QTest::addColumn<bool>("ends");
    QTest::addColumn<bool>("notice");
    QTest::newRow("hidden with notice") << "0"
                                        << "0" << false << true;
    QTest::newRow("hidden quietly") << "0"
                                    << "1" << false << false;
    QTest::newRow("ends") << "1"
                          << "0" << true << false;
}

// Takes the rule checked in closeDecision() through a real window. The tray is forced to be
// available because without it closing minimises the window, and then the check for a hidden
// window would fail. The window is hidden in the "ends" row too, as that decision both hides and
// closes.
void TestLifecycle::closeOnWindow()
{
    QFETCH(QString, alwaysExit);
    QFETCH(QString, noShow);
    QFETCH(bool, ends);
    QFETCH(bool, notice);
    app::TrayIcon::setAvailableForTesting(true);
    Settings::set(Settings::Key::chkAlwaysExit, alwaysExit);
    Settings::set(Settings::Key::chkNoShow, noShow);
    makeWindow();
    loadAndShow();
    QVERIFY(m_window->isVisible());

    m_window->close();
    QVERIFY(!m_window->isVisible());
    QVERIFY(!action("mnuTrayHide")->isEnabled());
    QCOMPARE(m_ended->count(), ends ? 1 : 0);
    QCOMPARE(formShown(QStringLiteral("frmStillRunning")), notice);
}

void TestLifecycle::exitFromTrayWhileHidden()
{
    app::TrayIcon::setAvailableForTesting(true);
    makeWindow();
    loadAndShow({QStringLiteral("/silent")});
    // The form is loaded but never shown, so the shutdown has to unload hidden windows as well.
    // QPointer turns null when the form is deleted, which makes that visible without touching
    // freed memory.
    QPointer<QWidget> about = modLanguages::LoadForm(QStringLiteral("frmAbout"));
    QVERIFY(!m_window->isVisible());

    action("mnuTrayClose")->trigger();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_ended->count(), 1);
    // The wish to exit must not stay set once the end has been signalled.
    QVERIFY(!m_window->forceExit());
    // The shutdown unloads the program's windows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // An object given to deleteLater() goes only when its deferred-delete event is delivered. No
    // event loop runs here to do that, so the events are sent by hand before this check.
    QVERIFY(about.isNull());
}

// Walks through one run: a hide refused, a hide that works, a return to the earlier state, and a
// hide with chkAlwaysExit on. Each stage starts from the state the previous one left.
void TestLifecycle::trayHideAndOpen()
{
    app::TrayIcon::setAvailableForTesting(true);
    makeWindow();
    loadAndShow();
    m_window->showMaximized();
    // Maximising is recorded in the shared state as 2. Further down, Open must bring the window
    // back maximised and not in its normal size.
    QCOMPARE(core::shared().MainWindowState, 2);

    // Another window of the program on screen keeps the main window up.
    action("mnuAboutItem_0")->trigger();
    QVERIFY(formShown(QStringLiteral("frmAbout")));
    action("mnuTrayHide")->trigger();
    QVERIFY(m_window->isVisible());
    modLanguages::LoadedForm(QStringLiteral("frmAbout"))->hide();

    // A window the toolkit shows for the tray icon itself is none of the program's windows.
    QWidget trayIconWindow;
    trayIconWindow.show();
    action("mnuTrayHide")->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(!action("mnuTrayHide")->isEnabled());
    QVERIFY(formShown(QStringLiteral("frmStillRunning")));
    QCOMPARE(m_ended->count(), 0);

    action("mnuTrayOpen")->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMaximized());
    QVERIFY(action("mnuTrayHide")->isEnabled());

    // With "chkAlwaysExit" on, Hide only leaves the notice out; the program goes on.
    modLanguages::LoadedForm(QStringLiteral("frmStillRunning"))->hide();
    // The notice was hidden just above so that the later check sees only what this second hide
    // does. The same setting makes closing the window end the program, as closeOnWindow() shows,
    // but the Hide command must leave the end count at 0.
    Settings::set(Settings::Key::chkAlwaysExit, QStringLiteral("1"));
    action("mnuTrayHide")->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(!formShown(QStringLiteral("frmStillRunning")));
    QCOMPARE(m_ended->count(), 0);
}

// The menu of a single click waits for the double-click time, so a double click is not taken by
// a menu already open and shows the hidden window.
void TestLifecycle::trayClicks()
{
    app::TrayIcon::setAvailableForTesting(true);
    makeWindow();
    loadAndShow({QStringLiteral("/silent")});
    QVERIFY(!m_window->isVisible());
    auto *tray = m_window->findChild<app::TrayIcon *>();
    QSignalSpy menu(tray, &app::TrayIcon::menuRequested);

    // A single click only makes the menu pending. The double click that follows must cancel it and
    // show the window, so both are sent without an event loop running in between.
    tray->activate(QSystemTrayIcon::Trigger);
    QVERIFY(tray->menuPending());
    tray->activate(QSystemTrayIcon::DoubleClick);
    QVERIFY(!tray->menuPending());
    QVERIFY(m_window->isVisible());
    QVERIFY(action("mnuTrayHide")->isEnabled());

    tray->activate(QSystemTrayIcon::Trigger);
    // wait() runs the event loop until the signal arrives or its timeout passes, which lets the
    // delay of the single click run out. The count of 1 also shows that the cancelled first click
    // brought no menu of its own.
    QVERIFY(menu.wait());
    QCOMPARE(menu.count(), 1);
    // The menu is really open by now and is closed so that it does not stay up as a popup beyond
    // the test.
    m_window->findChild<QMenu *>(QStringLiteral("mnuTray"))->hide();
}

// Without a tray both Hide and the close box must leave the window reachable, so it is minimised.
// Qt still reports it as visible then, and the program must not have ended.
void TestLifecycle::hideWithoutTrayMinimises()
{
    app::TrayIcon::setAvailableForTesting(false);
    makeWindow();
    loadAndShow();
    action("mnuTrayHide")->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->isMinimized());
    action("mnuTrayOpen")->trigger();
    QVERIFY(!m_window->isMinimized());

    m_window->close();
    QVERIFY(m_window->isMinimized());
    QCOMPARE(m_ended->count(), 0);
}

// Runs the program twice in one test, first without any form or launcher and then with them, to
// show that availability depends on what is registered when the window is made and loaded.
void TestLifecycle::commandsNeedTheirWindows()
{
    const char *const opening[] = {"mnuFileNewItem",
                                   "mnu_Pref",
                                   "mnuToolsItem_0",
                                   "mnuToolsItem_1",
                                   "mnuLanguagesItem_0",
                                   "mnuHelpItem_0",
                                   "mnuAboutItem_0"};
    const char *const setCommands[] = {"mnuFileExecute", "mnuBackupAll", "mnuFileRestore", "mnuProjectSettings"};

    // Without the windows and the backup engine, their commands are there and disabled.
    modLanguages::ResetFormsForTesting();
    // Removes the launcher that init() provided. This and the reset of the forms have to come
    // before makeWindow(), or the first run would still find them.
    m_launcher.reset();
    makeWindow();
    loadAndShow();
    for (const char *name : opening) {
        QVERIFY2(!action(name)->isEnabled(), name);
        QVERIFY2(action(name)->isVisible(), name);
    }
    for (const char *name : setCommands) {
        QVERIFY2(!action(name)->isEnabled(), name);
    }
    QVERIFY(!widget("cmdNewItem")->isEnabled());
    QVERIFY(!widget("cmdWebsite")->isEnabled());
    // Delete, the log command and Exit need no secondary window, so they stay enabled even here.
    QVERIFY(action("mnuFileDelete")->isEnabled());
    QVERIFY(action("mnuToolsItem_2")->isEnabled());
    QVERIFY(action("mnuFileExit")->isEnabled());
    action("mnuFileExit")->trigger();

    // With them, every command is offered and opens its window.
    m_launcher = std::make_unique<fakes::FakeLauncher>();
    fakes::registerStubForms(kForms);
    makeWindow();
    loadAndShow();
    for (const char *name : opening) {
        QVERIFY2(action(name)->isEnabled(), name);
    }
    for (const char *name : setCommands) {
        QVERIFY2(action(name)->isEnabled(), name);
    }
    const struct
    {
        const char *action;
        const char *form;
    } opens[] = {{"mnu_Pref", "frmPrefs2"},
                 {"mnuToolsItem_0", "frmExtract"},
                 {"mnuToolsItem_1", "frmDecrypt"},
                 {"mnuLanguagesItem_0", "frmLanguage"},
                 {"mnuAboutItem_0", "frmAbout"},
                 {"mnuFileRestore", "frmVersions"},
                 {"mnuProjectSettings", "frmSettings"}};
    for (const auto &open : opens) {
        action(open.action)->trigger();
        QVERIFY2(formShown(QLatin1String(open.form)), open.form);
    }
    // The menu bar shows File, Tools, Language, Help and About.
    QStringList titles;
    // The loop reads the state of each menu, so all ten have to exist even where the menu bar
    // leaves them out. The result keeps the order of this list and not the order on screen.
    for (const char *menu : {"mnuFile",
                             "mnuProject",
                             "mnuView",
                             "mnuActions",
                             "mnuRun",
                             "mnuTray",
                             "mnuTools",
                             "mnuLanguages",
                             "mnuHelp",
                             "mnuAbout"}) {
        if (m_window->findChild<QMenu *>(QLatin1String(menu))->menuAction()->isVisible()) {
            titles.append(QLatin1String(menu));
        }
    }
    QCOMPARE(titles, QStringList({"mnuFile", "mnuTools", "mnuLanguages", "mnuHelp", "mnuAbout"}));
}

void TestLifecycle::deleteRemovesTheSetsFiles_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// Only the set's own files with the four known extensions may go. The kept names are close
// neighbours: "Docs.sbd.bak" and "Docs.inctemp" begin like files that are removed, so a deletion
// by prefix or pattern would fail here, and the "Mail" files belong to another set.
void TestLifecycle::deleteRemovesTheSetsFiles()
{
    QFETCH(bool, yes);
    const QStringList gone = {"Docs.sbd", "Docs.sfl", "Docs.lst", "Docs.inc"};
    const QStringList kept = {"Docs.sbd.bak", "Docs.inctemp", "Mail.sbd", "Mail.lst", "Mail.inc"};
    for (const QString &name : gone + kept) {
        // Docs.sbd and Mail.sbd were written by init() and must keep their content as sets; only
        // the missing files are filled with a dummy byte.
        if (!QFile::exists(m_home->file(QStringLiteral("data/") + name))) {
            m_home->write(QStringLiteral("data/") + name, QByteArray("x"));
        }
    }
    makeWindow();
    loadAndShow();
    // After loading, the first set is the current one, so Delete applies to "Docs" without a
    // click.
    QCOMPARE(sets()->currentItem()->text(0), QStringLiteral("Docs"));

    // The answer is queued first because the fake box replies at once while the command is being
    // triggered.
    core::MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
    action("mnuFileDelete")->trigger();
    const core::MessageBox::Shown asked = core::MessageBox::shown().last();
    QCOMPARE(asked.text, QStringLiteral("Are you sure you want to delete the backup set?"));
    QCOMPARE(asked.title, core::shared().AppTitle);
    QCOMPARE(asked.icon, core::MessageBox::Icon::Warning);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);

    for (const QString &name : gone) {
        // One comparison serves both rows: after "yes" the file must be missing (false != true),
        // after "no" it must still exist (true != false).
        QVERIFY2(QFile::exists(m_home->file(QStringLiteral("data/") + name)) != yes, qPrintable(name));
    }
    for (const QString &name : kept) {
        QVERIFY2(QFile::exists(m_home->file(QStringLiteral("data/") + name)), qPrintable(name));
    }
    QCOMPARE(sets()->topLevelItemCount(), yes ? 1 : 2);
    // With "Docs" gone the selection must move on to the remaining set instead of being lost.
    QCOMPARE(sets()->currentItem()->text(0), yes ? QStringLiteral("Mail") : QStringLiteral("Docs"));
}

// A translated text may hold <filename> more than once, and each occurrence must be replaced by
// the set's name. The engine has to be created before a message can be set. Changing it after the
// load works because the text is looked up when the question is asked.
void TestLifecycle::deleteNamesTheSetWhenTranslated()
{
    makeWindow();
    loadAndShow();
    modLanguages::CreateLanguageEngine();
    modLanguages::LanguageEngine().setMessage(QStringLiteral("MSG_CONFIRM_DELETION"),
                                              QStringLiteral("Delete <filename>? <filename> goes."));
    core::MessageBox::setNextAnswer(QMessageBox::No);
    action("mnuFileDelete")->trigger();
    QCOMPARE(core::MessageBox::shown().last().text, QStringLiteral("Delete Docs? Docs goes."));
}

void TestLifecycle::deleteLastSet()
{
    // Leaves "Docs" as the only set, so that its deletion empties the list.
    QFile::remove(m_home->file(QStringLiteral("data/Mail.sbd")));
    makeWindow();
    loadAndShow();
    // The buttons follow a click on the row.
    const QPoint docs = sets()->visualItemRect(sets()->topLevelItem(0)).center();
    // The click goes to the viewport because that is the widget of an item view that receives
    // mouse events; the rectangle of the row is in its coordinates as well.
    QTest::mouseClick(sets()->viewport(), Qt::LeftButton, {}, docs);
    QVERIFY(widget("cmdDelete")->isEnabled());
    QVERIFY(action("mnuFileSettings")->isEnabled());

    core::MessageBox::setNextAnswer(QMessageBox::Yes);
    static_cast<QPushButton *>(widget("cmdDelete"))->click();
    QCOMPARE(sets()->topLevelItemCount(), 0);
    for (const char *name : {"mnuFileExecute", "mnuBackupAll", "mnuFileRestore", "mnuFileDelete"}) {
        QVERIFY2(!action(name)->isEnabled(), name);
    }
    for (const char *name : {"cmdBackup", "cmdRestore", "cmdDelete", "cmdSettings"}) {
        QVERIFY2(!widget(name)->isEnabled(), name);
    }
    QVERIFY(action("mnuFileSettings")->isEnabled()); // only the mouse-up sets it
    // With no set left there are no files to list, so the file list itself is hidden.
    QVERIFY(widget("lstBackupFiles")->isHidden());

    // Del with nothing selected does nothing: the item is disabled.
    core::MessageBox::clearShown();
    // The key goes to the window and not to the list, so it can only act through the shortcut of
    // the Delete command. The shown boxes were cleared before, as the earlier question would
    // otherwise still be recorded.
    QTest::keyClick(m_window.get(), Qt::Key_Delete);
    QVERIFY(core::MessageBox::shown().isEmpty());
}

void TestLifecycle::viewLog_data()
{
    QTest::addColumn<bool>("logExists");
    QTest::addColumn<bool>("yes");
    QTest::newRow("log present") << true << false;
    QTest::newRow("missing, start logging") << false << true;
    QTest::newRow("missing, declined") << false << false;
}

// The fake shell records URLs instead of opening them and has to exist before the command is
// triggered. An existing log is opened without a question. For a missing one the user is asked,
// and "yes" must set the setting and the running state together and write the first line at once.
void TestLifecycle::viewLog()
{
    QFETCH(bool, logExists);
    QFETCH(bool, yes);
    testsupport::FakeShell shell;
    if (logExists) {
        m_home->write(QStringLiteral("status.log"), QByteArray("line\r\n"));
    }
    makeWindow();
    loadAndShow();
    core::MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
    action("mnuToolsItem_2")->trigger();

    if (logExists) {
        QCOMPARE(shell.opened, QList<QUrl>{QUrl::fromLocalFile(m_home->file(QStringLiteral("status.log")))});
        QVERIFY(core::MessageBox::shown().isEmpty());
        // Ends the row here, since the checks below apply only to a missing log.
        return;
    }
    QVERIFY(shell.opened.isEmpty());
    QCOMPARE(core::MessageBox::shown().last().text,
             QStringLiteral("Log file does not exist.  Would you like to turn logging on now?"));
    QCOMPARE(Settings::get(Settings::Key::chkLog), yes ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(core::shared().LogEnabled, yes);
    QCOMPARE(logLines(), yes ? QStringList{QStringLiteral("Started Logging")} : QStringList{});
}

// Each digit stands for one control in the order given at the column. "10111" for a set that never
// ran thus means that only the second one, Restore, is off. A set file without content can only be
// deleted, and a click beside the rows disables all five.
void TestLifecycle::mouseUpSetsAvailability_data()
{
    QTest::addColumn<QString>("target"); ///< the row released over, "" beside the rows
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("enabled"); ///< of cmdBackup, cmdRestore, cmdDelete, cmdSettings, mnuFileSettings
    QTest::newRow("a set that ran") << "Docs" << false << "11111";
    QTest::newRow("right button alike") << "Docs" << true << "11111";
    QTest::newRow("never ran") << "Mail" << false << "10111";
    QTest::newRow("empty set file") << "Empty" << false << "00100";
    QTest::newRow("beside the rows") << "" << false << "00000";
}

void TestLifecycle::mouseUpSetsAvailability()
{
    QFETCH(QString, target);
    QFETCH(bool, right);
    QFETCH(QString, enabled);
    // Adds a third row to the list next to "Docs" and "Mail", so it has to be written before the
    // load.
    m_home->write(QStringLiteral("data/Empty.sbd"), QByteArray());
    makeWindow();
    loadAndShow();
    QTreeWidget *list = sets();
    const QString loadedBefore = core::shared().CurrentProjectFile;
    // A point 5 pixels from the left and 3 above the lower edge, which lies below the few rows; it
    // is used when the target is empty.
    QPoint pos(5, list->viewport()->height() - 3);
    if (!target.isEmpty()) {
        pos = list->visualItemRect(list->findItems(target, Qt::MatchExactly).first()).center();
    }
    QTest::mouseClick(list->viewport(), right ? Qt::RightButton : Qt::LeftButton, {}, pos);

    QString states;
    for (const char *name : {"cmdBackup", "cmdRestore", "cmdDelete", "cmdSettings"}) {
        states += widget(name)->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    states += action("mnuFileSettings")->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    QCOMPARE(states, enabled);
    // The File menu follows the flags: Backup All exactly as Backup.
    QCOMPARE(action("mnuFileExecute")->isEnabled(), enabled.at(0) == QLatin1Char('1'));
    QCOMPARE(action("mnuBackupAll")->isEnabled(), enabled.at(0) == QLatin1Char('1'));
    QCOMPARE(action("mnuFileDelete")->isEnabled(), enabled.at(2) == QLatin1Char('1'));
    // A click beside the rows clears the selection but must not unload or change the set that was
    // loaded before.
    if (target.isEmpty()) {
        QVERIFY(list->currentItem() == nullptr);
        QCOMPARE(core::shared().CurrentProjectFile, loadedBefore);
    } else if (target != QLatin1String("Empty")) {
        QCOMPARE(m_window->SelectedSetName(), target);
        QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/") + target + ".sbd"));
    }
}

void TestLifecycle::doubleClickOpensEditor_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("right");
    QTest::addColumn<bool>("opens");
    QTest::newRow("left on a readable set") << "Docs" << false << true;
    QTest::newRow("right button") << "Docs" << true << false;
    QTest::newRow("empty set file") << "Empty" << false << false;
}

// Only a left double click on a set file with content may open the editor.
void TestLifecycle::doubleClickOpensEditor()
{
    QFETCH(QString, target);
    QFETCH(bool, right);
    QFETCH(bool, opens);
    m_home->write(QStringLiteral("data/Empty.sbd"), QByteArray());
    makeWindow();
    loadAndShow();
    // Serves as a marker: opening the editor must reset it to false, and it has to stay true when
    // nothing opens, which gives a second sign besides the visible form.
    m_window->Modified = true;
    const QPoint pos = sets()->visualItemRect(sets()->findItems(target, Qt::MatchExactly).first()).center();
    const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
    // The single click comes first, as with a real mouse, so the row is selected by the time the
    // double click arrives.
    QTest::mouseClick(sets()->viewport(), button, {}, pos);
    QTest::mouseDClick(sets()->viewport(), button, {}, pos);
    QCOMPARE(formShown(QStringLiteral("frmSettings")), opens);
    QCOMPARE(m_window->Modified, !opens);
}

void TestLifecycle::columnClickFlipsOrder()
{
    makeWindow();
    loadAndShow();
    auto *files = m_window->findChild<QTreeWidget *>(QStringLiteral("lstBackupFiles"));
    // Reads the rows in their current order. The first character of each text is not part of the
    // path and is cut off.
    const auto texts = [files] {
        QStringList t;
        for (int i = 0; i < files->topLevelItemCount(); ++i) {
            t.append(files->topLevelItem(i)->text(0).mid(1));
        }
        return t;
    };
    QCOMPARE(texts(), QStringList({"/nowhere/b.txt", "/nowhere/a.txt"}));
    // Emits the signal the header sends for a user's click, so no position on the header is
    // needed. The first click sorts descending, and b before a is already that order, so only the
    // sort indicator proves that something happened. The second click turns to ascending and puts
    // a first.
    emit files->header()->sectionClicked(0);
    QCOMPARE(texts(), QStringList({"/nowhere/b.txt", "/nowhere/a.txt"}));
    QCOMPARE(files->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    emit files->header()->sectionClicked(0);
    QCOMPARE(texts(), QStringList({"/nowhere/a.txt", "/nowhere/b.txt"}));
}

// Supplies main() with the application object that widgets need and runs the slots. The moc output
// is included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
