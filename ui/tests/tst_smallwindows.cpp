/*
 * Tests the program's small windows: splash, about box, website opener, still-running notice and
 * help opener. Apart from the splash, which is built directly, the windows are loaded by form name
 * through modLanguages, driven by clicks or direct calls to their timer handlers, and judged by
 * what they leave behind. That evidence is the addresses recorded by a fake shell, the closes
 * counted by a fake main window, the stored settings and the list of loaded forms. Each test runs
 * between init and cleanup, which give it its own home directory and remove leftover forms.
 */
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "UiFakes.h"
#include "core/Settings.h"
#include "core/SettingsStore.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modTrevisol.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/TestHome.h"
#include "ui/ChromeForms.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmSplash.h"
#include "ui/frmStillRunning.h"
#include "ui/frmWebsite.h"

using core::Settings;

namespace
{

// Passed as the default when reading a setting, so a value that was never written can be told
// apart from a stored "0" or an empty string.
const QString kAbsent = QStringLiteral("(absent)");

// A machine-wide value as stored, or kAbsent when nothing was written.
QString storedMachineValue(const QString &name)
{
    return modGeneral::GetRegSetting(modTrevisol::branding().ProductNameText,
                                     QLatin1String(modGeneral::kSettingsSection),
                                     name,
                                     kAbsent);
}

QString product()
{
    return modTrevisol::branding().ProductNameText;
}

} // namespace

class TestSmallWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void splashOpensMainWindowOnTheLastTick_data();
    void splashOpensMainWindowOnTheLastTick();
    void aboutBoxShowsBrandingAndOpensTheSite();
    void websiteAddress_data();
    void websiteAddress();
    void noticeOkStoresTickedBoxesOnly_data();
    void noticeOkStoresTickedBoxesOnly();
    void noticeWithAlwaysExitClosesTheProgramUnseen();
    void helpOpener_data();
    void helpOpener();
    void exportTakesInTheseWindows();

private:
    // Made anew in init and released in cleanup. Tests use it to place files for the forms to find
    // and to read files the program writes.
    std::unique_ptr<testsupport::TestHome> m_home;
};

// Qt Test runs this before every data row, not just once per test function. The rows depend on
// that: "always exit" expects chkNoShow to be absent although "reminder off" has just stored "1"
// for it.
void TestSmallWindows::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modLanguages::RegisterDefaultMessages();
    ui::RegisterChromeForms();
}

// Runs even when a check failed halfway, so forms a test left loaded are deleted here. They go
// before the home directory does, so none outlives it.
void TestSmallWindows::cleanup()
{
    for (QWidget *form : modLanguages::LoadedForms()) {
        delete form;
    }
    m_home.reset();
}

void TestSmallWindows::splashOpensMainWindowOnTheLastTick_data()
{
    // The setting works in the negative: "1" switches the splash off. Both rows go through the
    // same ticks, because a hidden splash must still open the main window.
    QTest::addColumn<QString>("chkSplash");
    QTest::addColumn<bool>("seen");
    QTest::newRow("splash shown") << QStringLiteral("0") << true;
    QTest::newRow("splash switched off") << QStringLiteral("1") << false;
}

void TestSmallWindows::splashOpensMainWindowOnTheLastTick()
{
    QFETCH(QString, chkSplash);
    QFETCH(bool, seen);
    Settings::set(Settings::Key::chkSplash, chkSplash);

    int opened = 0;
    // The callback takes the place of opening the main window and counts its calls. The splash
    // lives on the stack yet is listed as a loaded form, so it has to be off that list before
    // cleanup deletes what is listed.
    frmSplash splash([&opened] {
        ++opened;
    });
    splash.Form_Load();
    QCOMPARE(splash.isVisible(), seen);
    if (seen) {
        // A size the window system cannot change: at a scale factor other than 1 a splash that
        // could be resized grew without end under a window manager.
        QCOMPARE(splash.minimumSize(), splash.maximumSize());
        QCOMPARE(splash.size(), splash.sizeHint());
    }
    QVERIFY(splash.Timer2->isActive());
    QCOMPARE(splash.Timer2->interval(), 2);
    QCOMPARE(modLanguages::LoadedForm(QStringLiteral("frmSplash")), &splash);

    // The test steps the timer itself; the real one must not tick in between.
    splash.Timer2->stop();
    // Calls the handler 74 times. Each call adds 2 to intTemp, which gives 148, one step short of
    // the 150 at which the main window opens.
    for (int tick = 1; tick < 75; ++tick) {
        splash.Timer2_Timer();
    }
    QCOMPARE(splash.intTemp, qint16(148));
    QCOMPARE(opened, 0);
    // Started again so that the later check means something: the timer can only be inactive after
    // the last tick if Timer2_Timer stopped it.
    splash.Timer2->start();

    splash.Timer2_Timer();
    QCOMPARE(opened, 1);
    QCOMPARE(splash.intTemp, qint16(150));
    QVERIFY(!splash.Timer2->isActive());
    QVERIFY(!splash.isVisible());
}

void TestSmallWindows::aboutBoxShowsBrandingAndOpensTheSite()
{
    testsupport::FakeShell shell;
    const modTrevisol::Branding &brand = modTrevisol::branding();
    auto *about = qobject_cast<frmAbout *>(modLanguages::LoadForm(QStringLiteral("frmAbout")));
    QVERIFY(about != nullptr);
    QCOMPARE(about->windowTitle(), QStringLiteral("About ") + brand.ProductNameText);
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("Label1"))->text(), brand.ProductNameText);
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblCompany"))->text(), brand.CompanyNameText);
    QCOMPARE(about->findChild<QLabel *>(QStringLiteral("lblVersion"))->text(),
             QStringLiteral("%1.%2").arg(brand.MajorVersion).arg(brand.MinorVersion));
    auto *site = about->findChild<QLabel *>(QStringLiteral("lblWebsite"));
    QCOMPARE(site->text(), brand.WebsiteText);
    about->show();

    const QUrl expected(QStringLiteral("http://") + brand.WebsiteText);
    // The click is delivered before mouseClick returns, so the results can be compared at once
    // without waiting. WebsiteRequest must be empty again by then.
    QTest::mouseClick(site, Qt::LeftButton);
    QCOMPARE(shell.opened, QList<QUrl>({expected}));
    QCOMPARE(core::shared().WebsiteRequest, QString());

    // While the opener is still loaded a second request opens nothing; once it has unloaded
    // itself, the next one opens the site again.
    QTest::mouseClick(site, Qt::LeftButton);
    QCOMPARE(shell.opened.size(), 1);
    auto *opener = qobject_cast<frmWebsite *>(modLanguages::LoadedForm(QStringLiteral("frmWebsite")));
    QVERIFY(opener != nullptr);
    QVERIFY(opener->Timer1->isActive());
    QCOMPARE(opener->Timer1->interval(), 1000);
    // Qt reports a shown widget as visible even when WA_DontShowOnScreen keeps it off the screen,
    // so either condition proves that the user sees nothing.
    QVERIFY(!opener->isVisible() || opener->testAttribute(Qt::WA_DontShowOnScreen));
    // Calling the handler directly saves waiting out the 1000 ms interval. The form unloads itself
    // in this call, so the opener pointer must not be used afterwards.
    opener->Timer1_Timer();
    QCOMPARE(modLanguages::LoadedForm(QStringLiteral("frmWebsite")), nullptr);
    QTest::mouseClick(site, Qt::LeftButton);
    QCOMPARE(shell.opened, QList<QUrl>({expected, expected}));
}

void TestSmallWindows::websiteAddress_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QString>("opened");
    struct Case
    {
        const char *name;
        const char *site;
        const char *opened; // "" when nothing may be opened
    };
    const Case cases[] = {
        {"host alone gets http://", "www.korvane.example", "http://www.korvane.example"},
        {"path kept", "korvane.example/download", "http://korvane.example/download"},
        {"https kept", "https://korvane.example/", "https://korvane.example/"},
        {"scheme in any case kept", "HTTP://Korvane.Example", "http://korvane.example"},
        {"empty site opens nothing", "", ""},
        {"other scheme mentioning http:// refused", "javascript:alert('http://x')", ""},
        {"file scheme mentioning https:// refused", "file:///tmp/https://x", ""},
        {"address without host refused", "http://", ""},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromUtf8(c.site) << QString::fromUtf8(c.opened);
    }
}

void TestSmallWindows::websiteAddress()
{
    QFETCH(QString, site);
    QFETCH(QString, opened);
    // An empty expectation stands for a default-constructed QUrl, the result for an address that
    // must not be opened.
    QCOMPARE(frmWebsite::AddressFor(site), opened.isEmpty() ? QUrl() : QUrl(opened));
}

void TestSmallWindows::noticeOkStoresTickedBoxesOnly_data()
{
    QTest::addColumn<bool>("noShow");
    QTest::addColumn<bool>("alwaysExit");
    QTest::newRow("nothing ticked") << false << false;
    QTest::newRow("reminder off") << true << false;
    QTest::newRow("always exit") << false << true;
    QTest::newRow("both") << true << true;
}

void TestSmallWindows::noticeOkStoresTickedBoxesOnly()
{
    QFETCH(bool, noShow);
    QFETCH(bool, alwaysExit);
    // Counts the requests to close the program, which must come only when chkAlwaysExit is ticked.
    fakes::MainWindow main;
    auto *notice = qobject_cast<frmStillRunning *>(modLanguages::LoadForm(QStringLiteral("frmStillRunning")));
    QVERIFY(notice != nullptr);
    notice->show();
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->windowTitle(), product() + QStringLiteral(" is still running."));
    // The sentence names what goes on running.
    QCOMPARE(notice->findChild<QLabel *>(QStringLiteral("Label2"))->text(),
             product()
                 + QStringLiteral(" will continue to run in the system tray, so that scheduled backup sets will be "
                                  "executed in time."));

    notice->findChild<QCheckBox *>(QStringLiteral("chkNoShow"))->setChecked(noShow);
    notice->findChild<QCheckBox *>(QStringLiteral("chkAlwaysExit"))->setChecked(alwaysExit);
    // OK stores the ticked boxes and unloads the notice, so everything after this reads the
    // settings and the form list rather than the notice pointer.
    QTest::mouseClick(notice->findChild<QPushButton *>(QStringLiteral("cmdOK")), Qt::LeftButton);

    // A box left unticked writes nothing, not even "0".
    QCOMPARE(storedMachineValue(QStringLiteral("chkNoShow")), noShow ? QStringLiteral("1") : kAbsent);
    QCOMPARE(storedMachineValue(QStringLiteral("chkAlwaysExit")), alwaysExit ? QStringLiteral("1") : kAbsent);
    QCOMPARE(main.closes, alwaysExit ? 1 : 0);
    QCOMPARE(modLanguages::LoadedForm(QStringLiteral("frmStillRunning")), nullptr);
}

void TestSmallWindows::noticeWithAlwaysExitClosesTheProgramUnseen()
{
    // Stored before the notice is loaded, so that the notice finds it already set, as it would
    // after an earlier run where the box was ticked.
    Settings::set(Settings::Key::chkAlwaysExit, QStringLiteral("1"));
    fakes::MainWindow main;
    QWidget *notice = modLanguages::LoadForm(QStringLiteral("frmStillRunning"));
    QVERIFY(notice != nullptr);
    notice->show();
    QVERIFY(notice->testAttribute(Qt::WA_DontShowOnScreen));
    // Polls while running the event loop, since the close need not have happened by the time
    // show() returns.
    QTRY_COMPARE(main.closes, 1);
}

void TestSmallWindows::helpOpener_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("opens");
    QTest::newRow("help file present") << QStringLiteral("Help.chm") << true;
    QTest::newRow("no help file") << QString() << false;
    // Expects the name to match exactly: a file called help.chm must not be taken for Help.chm, so
    // nothing is opened and no setting is written.
    QTest::newRow("name in other case is another file") << QStringLiteral("help.chm") << false;
}

void TestSmallWindows::helpOpener()
{
    QFETCH(QString, fileName);
    QFETCH(bool, opens);
    if (!fileName.isEmpty()) {
        // The file has to exist before the form is loaded and shown, because the outcome is
        // checked straight after show().
        m_home->write(fileName, "help");
    }
    testsupport::FakeShell shell;
    QWidget *help = modLanguages::LoadForm(QStringLiteral("Form8"));
    QVERIFY(help != nullptr);
    help->show();
    QVERIFY(help->testAttribute(Qt::WA_DontShowOnScreen));

    const QList<QUrl> expected =
        opens ? QList<QUrl>({QUrl::fromLocalFile(m_home->file(QStringLiteral("Help.chm")))}) : QList<QUrl>();
    QCOMPARE(shell.opened, expected);
    // showHelp becomes "0" only when the file was really opened; without a help file the setting
    // stays unwritten.
    QCOMPARE(storedMachineValue(QStringLiteral("showHelp")), opens ? QStringLiteral("0") : kAbsent);
}

void TestSmallWindows::exportTakesInTheseWindows()
{
    testsupport::FakeShell shell;
    fakes::MainWindow main;
    // Writes Localization.txt into the test's home directory, where the next line reads it back.
    modLanguages::LanguageEngine().makeLocalizationFile();
    const QString file = QString::fromUtf8(m_home->read(QStringLiteral("Localization.txt")));
    // Each tag is the form name and the control name in upper case, joined by an underscore:
    // Label3 on frmAbout becomes FRMABOUT_LABEL3. The caption stands between the opening and
    // closing tags.
    const char *const items[] = {
        "<FRMABOUT_LABEL3>Owned By:</FRMABOUT_LABEL3>",
        "<FRMSTILLRUNNING_CHKNOSHOW>Don't show this reminder again</FRMSTILLRUNNING_CHKNOSHOW>",
        "<FRMSTILLRUNNING_CMDOK>Ok</FRMSTILLRUNNING_CMDOK>",
    };
    for (const char *item : items) {
        // The item doubles as the failure message, so a failed run names the missing entry.
        QVERIFY2(file.contains(QString::fromUtf8(item)), item);
    }
    // Loading every window for the export leaves the program running.
    QCOMPARE(main.closes, 0);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestSmallWindows)
#include "tst_smallwindows.moc"
