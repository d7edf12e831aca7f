/*
 * Drives the main window through its menu actions and buttons and checks which windows, files and
 * addresses open as a result. Before each test a temporary home, a mock clock and the registered
 * forms are set up; loadWindow then builds and shows the main window, so settings and files a test
 * needs must be in place before that call. Secondary windows are looked up by name among the
 * loaded forms. The tests cover opening and reopening windows, the shell, the language question on
 * first start and the notice that can end the program.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/frmMain.h"
#include "core/Settings.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "ui/ChromeForms.h"

using core::Settings;

// The main window's commands with the real about box, openers, notice and language window.
class TestChromeCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowCommandsOpenTheirWindows_data();
    void windowCommandsOpenTheirWindows();
    void websiteAndHelpCommandsOpenThroughTheShell();
    void firstStartAsksForTheLanguage();
    void noticeCanEndTheProgram();

private:
    // Runs the real start sequence: construct, load, show. The spy is attached before the load, so
    // an end signal sent during loading is counted too.
    void loadWindow()
    {
        m_window = std::make_unique<frmMain>();
        m_ended = std::make_unique<QSignalSpy>(m_window.get(), &frmMain::ended);
        QCOMPARE(m_window->Form_Load({}), frmMain::LoadResult::Loaded);
        m_window->ShowAfterLoad();
    }
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    // A form can be loaded yet hidden, so both conditions are needed; a form that is not loaded
    // gives false instead of a null access.
    static bool shown(const char *form)
    {
        const QWidget *loaded = modLanguages::LoadedForm(QLatin1String(form));
        return loaded != nullptr && loaded->isVisible();
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<frmMain> m_window;
    std::unique_ptr<QSignalSpy> m_ended;
};

void TestChromeCommands::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>();
    ui::RegisterChromeForms();
    Settings::set(Settings::Key::showHelp, QStringLiteral("0"));
    // With a language already chosen, loading does not stop at the modal language window. The
    // first-start test empties this setting to get that window.
    Settings::set(Settings::Key::Language, QStringLiteral("English"));
}

// Takes things down in dependency order: the spy before the window it watches, and the windows
// before the clock and the home they ran with.
void TestChromeCommands::cleanup()
{
    m_ended.reset();
    m_window.reset();
    // These forms are not owned by the test's pointers. One left loaded would still be found by
    // name in the next test.
    for (QWidget *form : modLanguages::LoadedForms()) {
        delete form;
    }
    m_clock.reset();
    m_home.reset();
}

void TestChromeCommands::windowCommandsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("form");
    QTest::newRow("Language") << QStringLiteral("mnuLanguagesItem_0") << QStringLiteral("frmLanguage");
    QTest::newRow("About") << QStringLiteral("mnuAboutItem_0") << QStringLiteral("frmAbout");
}

void TestChromeCommands::windowCommandsOpenTheirWindows()
{
    QFETCH(QString, command);
    QFETCH(QString, form);
    loadWindow();
    QAction *item = m_window->findChild<QAction *>(command);
    QVERIFY(item->isEnabled());
    item->trigger();
    QVERIFY(shown(form.toLatin1().constData()));

    // Closing the window unloads it; the command then loads a fresh one.
    QPointer<QWidget> first = modLanguages::LoadedForm(form);
    // The pointer turns null when the widget is destroyed. That may happen only after events are
    // handled, hence the waiting check that follows.
    first->close();
    QTRY_VERIFY(first.isNull());
    item->trigger();
    QVERIFY(shown(form.toLatin1().constData()));
}

void TestChromeCommands::websiteAndHelpCommandsOpenThroughTheShell()
{
    // The help file must exist in the home, whose path is expected in the opened list below.
    m_home->write(QStringLiteral("Help.chm"), "help");
    // Created before the clicks so that it records the requests and no real browser or help viewer
    // starts.
    testsupport::FakeShell shell;
    loadWindow();
    auto *website = m_window->findChild<QPushButton *>(QStringLiteral("cmdWebsite"));
    QVERIFY(website->isEnabled());
    QTest::mouseClick(website, Qt::LeftButton);
    // Help opens its file without letting events through: nothing else starts inside it.
    QObject context;
    bool came = false;
    // A zero timer fires as soon as events are processed. If opening Help ran an event loop, the
    // flag would be set before trigger returns.
    QTimer::singleShot(0, &context, [&came] {
        came = true;
    });
    action("mnuHelpItem_0")->trigger();
    QVERIFY2(!came, "an event came in while Help opened");
    // The comparison covers order and number: the website first, then the help file, and nothing
    // besides.
    QCOMPARE(shell.opened,
             QList<QUrl>({QUrl(QStringLiteral("http://") + modTrevisol::branding().WebsiteText),
                          QUrl::fromLocalFile(m_home->file(QStringLiteral("Help.chm")))}));
    QCOMPARE(modLanguages::LoadedForm(QStringLiteral("Form8")), nullptr);
}

void TestChromeCommands::firstStartAsksForTheLanguage()
{
    QFile fixture(QFINDTESTDATA("../../ui/tests/data/Localization.txt"));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    m_home->write(QStringLiteral("Localization.txt"), fixture.readAll());
    // An empty language is what makes the load ask; the translations must already be in the home
    // by then.
    Settings::set(Settings::Key::Language, QString());
    bool asked = false;
    // The language window is modal inside the main window's load: the user picks German there.
    QTimer::singleShot(0, this, [&asked] {
        // This runs inside the modal loop while loadWindow is still waiting. If the window is
        // missing, the flag stays false and the check after the load reports it.
        QWidget *language = modLanguages::LoadedForm(QStringLiteral("frmLanguage"));
        asked = language != nullptr && language->isVisible();
        if (language == nullptr) {
            return;
        }
        auto *combo = language->findChild<QComboBox *>(QStringLiteral("Combo1"));
        combo->setCurrentIndex(combo->findText(QStringLiteral("Deutsch")));
        // Setting the index in code does not emit activated, which Qt keeps for choices by the
        // user, so it is sent by hand.
        emit combo->activated(combo->currentIndex());
        // This click ends the modal loop and lets loadWindow return.
        QTest::mouseClick(language->findChild<QPushButton *>(QStringLiteral("Command2")), Qt::LeftButton);
    });
    loadWindow();
    QVERIFY(asked);
    QCOMPARE(Settings::get(Settings::Key::Language), QStringLiteral("Deutsch"));
    // The German caption shows that the choice took effect during this same load, without a
    // restart.
    QCOMPARE(m_window->findChild<QPushButton *>(QStringLiteral("cmdBackup"))->text(), QStringLiteral("Sichern"));
}

// Hiding to the tray brings up the notice. Ticking its box and pressing OK must both store the
// choice and end the program.
void TestChromeCommands::noticeCanEndTheProgram()
{
    loadWindow();
    action("mnuTrayHide")->trigger();
    QVERIFY(shown("frmStillRunning"));
    QWidget *notice = modLanguages::LoadedForm(QStringLiteral("frmStillRunning"));
    notice->findChild<QCheckBox *>(QStringLiteral("chkAlwaysExit"))->setChecked(true);
    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);
    QCOMPARE(Settings::get(Settings::Key::chkAlwaysExit), QStringLiteral("1"));
    // Exactly one signal is expected: none would leave the program running, and two would end it
    // twice.
    QCOMPARE(m_ended->size(), 1);
}

QTEST_MAIN(TestChromeCommands)
#include "tst_chromecommands.moc"
