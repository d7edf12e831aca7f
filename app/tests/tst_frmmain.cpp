/*
 * Drives the real main window against set files in a temporary home and checks what its lists,
 * menus and buttons then show. init() writes three sets and builds the window, but the list stays
 * empty until a test calls LoadBackupSets: -1 selects and loads the first row, a positive id the
 * row with that number, counted from 1. Loading a set fills the file pane, writes the set's cache
 * and records the set's path in core::shared(), so the tests compare widgets, files and that
 * shared state. The fake launcher, shell and message box record what a command would have started
 * or said.
 */
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "AppFakes.h"
#include "SetFixture.h"
#include "app/BackupSetList.h"
#include "app/frmMain.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/testsupport/FakeShell.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using fixture::SetFile;

namespace
{

const QChar kNbsp(0x00A0);
// Marks a set whose file is invalid; a healthy row has no brush of its own.
const QColor kRed(255, 0, 0);

} // namespace

class TestFrmMain : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listFilledFromDataFolder();
    void columnInViewAtDefaultSize_data();
    void columnInViewAtDefaultSize();
    void noSets();
    void selectById_data();
    void selectById();
    void emptySetFile();
    void nameWithoutRowTouchesNoOtherRow();
    void samePathSharesOneIcon();
    void folderListing();
    void viewLogWithoutViewerNamesTheFile();
    void altKeysReachTheirCommands_data();
    void altKeysReachTheirCommands();
    void rowReachedWithKeys_data();
    void rowReachedWithKeys();
    void nextLocationAfterRunAsAfterLoad_data();
    void nextLocationAfterRunAsAfterLoad();

private:
    // These helpers look children up by object name and type, and give null when none fits, so
    // renaming a widget in the window breaks the tests at run time and not at compile time.
    QTreeWidget *list(const char *name) const { return m_window->findChild<QTreeWidget *>(QLatin1String(name)); }
    QAction *action(const char *name) const { return m_window->findChild<QAction *>(QLatin1String(name)); }
    QWidget *widget(const char *name) const { return m_window->findChild<QWidget *>(QLatin1String(name)); }
    // Takes the bare set name; the same name without the suffix is what the list shows and
    // LoadBackup() expects.
    void write(const QString &name, const QByteArray &bytes) const
    {
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".sbd"), bytes);
    }

    // Declared in the order they are built. The window comes last, so it would also be destroyed
    // first if cleanup() had not reset it already.
    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<fakes::FakeLauncher> m_launcher;
    std::unique_ptr<frmMain> m_window;
};

// Runs before each test and again for each data row, so a set file changed by one case is back for
// the next. The home comes first because the set files are written into it, and the window last
// because the rest must be in place when it is built.
void TestFrmMain::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    // A fixed time keeps the tests from depending on the day they run.
    m_clock = std::make_unique<testsupport::MockClock>(QDateTime(QDate(2026, 12, 16), QTime(10, 0)));
    SetFile docs;
    docs.scheduler = QStringLiteral("-1");
    docs.files = {QStringLiteral("/nowhere/a.txt\t01/12/2026 10:00:00\t12"),
                  QStringLiteral("/nowhere/b.txt"),
                  QStringLiteral("/nowhere/folder")};
    write(QStringLiteral("Docs"), docs.text().toUtf8());
    // The set that never ran: it loads and can be backed up, but Restore must stay disabled for
    // it. Its type reads "Incremental Backup" and its location "Email".
    SetFile mail;
    mail.ran = QStringLiteral("0");
    mail.backupType = QStringLiteral("1");
    mail.destinations = {fixture::mailBlock()};
    write(QStringLiteral("Mail"), mail.text().toUtf8());
    // Without the statistics part the file is listed but not valid: its row shows "Invalid file"
    // as the location.
    SetFile broken;
    broken.withStats = false;
    write(QStringLiteral("Zbroken"), broken.text().toUtf8());
    // Collects the launch requests that altKeysReachTheirCommands() reads after Alt+B.
    m_launcher = std::make_unique<fakes::FakeLauncher>();
    fakes::registerStubForms({QStringLiteral("frmVersions"), QStringLiteral("frmSettings")});
    m_window = std::make_unique<frmMain>();
}

// Tears down in the reverse order of init(), so the window goes while the launcher, clock and home
// it was built with still exist.
void TestFrmMain::cleanup()
{
    m_window.reset();
    m_launcher.reset();
    m_clock.reset();
    m_home.reset();
}

void TestFrmMain::listFilledFromDataFolder()
{
    // Shown first because isVisible(), checked below, is false for a child as long as its window
    // is not on screen.
    m_window->show();
    m_window->SyncButtons();
    m_window->LoadBackupSets(-1);

    QTreeWidget *sets = list("lstBackupSet");
    QCOMPARE(sets->columnCount(), 8);
    QCOMPARE(sets->headerItem()->text(4), QStringLiteral("Next location"));
    QCOMPARE(sets->topLevelItemCount(), 3);
    // Joins the cells of a row into one list, so that a failed comparison names the first column
    // that differs.
    const auto rowTexts = [&](int row) {
        QStringList texts;
        for (int c = 0; c < 8; ++c) {
            texts.append(sets->topLevelItem(row)->text(c));
        }
        return texts;
    };
    QCOMPARE(rowTexts(0),
             QStringList({"Docs",
                          "Full Backup",
                          "15/12/2026 22:00:00",
                          "20/12/2026 08:00:00",
                          "Local/LAN",
                          "Success",
                          "01/12/2026 10:00:00",
                          "0:00:05"}));
    QCOMPARE(rowTexts(1).at(1), QStringLiteral("Incremental Backup"));
    // The status column shows its whole text as a tool tip.
    QCOMPARE(sets->topLevelItem(0)->toolTip(5), QStringLiteral("Success"));
    QCOMPARE(rowTexts(1).at(4), QStringLiteral("Email"));
    // An invalid set keeps its name and gets "Unknown" as type, while dates, status and duration
    // stay empty.
    QCOMPARE(rowTexts(2), QStringList({"Zbroken", "Unknown", "", "", "Invalid file", "", "", ""}));
    QCOMPARE(sets->topLevelItem(2)->foreground(4).color(), kRed);
    // NoBrush means that no colour was set, so the row follows the palette. Comparing colours
    // instead would tie the test to the theme.
    QVERIFY(sets->topLevelItem(0)->foreground(0).style() == Qt::NoBrush);

    // The first row is selected and loaded, its files listed and cached.
    QCOMPARE(sets->currentItem(), sets->topLevelItem(0));
    QCOMPARE(m_window->SelectedSetName(), QStringLiteral("Docs"));
    // The row number counts from 1, while topLevelItem() counts from 0.
    QCOMPARE(m_window->SelectedSetRow(), qint16(1));
    QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/Docs.sbd")));
    QTreeWidget *files = list("lstBackupFiles");
    QVERIFY(files->isVisible());
    QVERIFY(widget("lblBackupSet")->isVisible());
    QCOMPARE(files->topLevelItemCount(), 3);
    QCOMPARE(files->topLevelItem(0)->text(0), kNbsp + QStringLiteral("/nowhere/a.txt"));
    QCOMPARE(files->topLevelItem(2)->text(0), kNbsp + QStringLiteral("/nowhere/folder"));
    // The cache holds the texts as the pane shows them, no-break space included, and not the lines
    // of the set file: the date and the 12 behind a.txt are gone.
    QCOMPARE(m_home->read(QStringLiteral("data/Docs.sfl")),
             QByteArray("\xc2\xa0/nowhere/a.txt|||||\r\n\xc2\xa0/nowhere/b.txt|||||\r\n"
                        "\xc2\xa0/nowhere/folder|||||\r\n\r\n"));
    auto *filter = m_window->findChild<QComboBox *>(QStringLiteral("imgCombo"));
    QCOMPARE(filter->count(), 1);
    QCOMPARE(filter->currentText(), QStringLiteral("(All files)"));
    // The filter has nothing to choose from with its single entry. isHidden() is true only if the
    // widget itself is hidden, whatever its parents do.
    QVERIFY(filter->isHidden());

    // The row selected by the load offers the set commands as a click on it would: in the menu
    // and on the buttons.
    QVERIFY(m_window->findChild<QToolBar *>(QStringLiteral("tlbTools"))->isHidden());
    for (const char *name : {"mnuFileExecute",
                             "mnuBackupAll",
                             "mnuFileRestore",
                             "mnuFileDelete",
                             "mnuProjectSettings",
                             "mnuFileSettings"}) {
        QVERIFY2(action(name)->isEnabled(), name);
    }
    for (const char *name : {"cmdBackup", "cmdRestore", "cmdDelete", "cmdSettings"}) {
        QVERIFY2(widget(name)->isEnabled(), name);
    }
}

void TestFrmMain::columnInViewAtDefaultSize_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("usual");
    // The enum goes in as a plain int because QFETCH needs the exact type that the column was
    // declared with.
    QTest::newRow("Next location") << static_cast<int>(app::SetColumn::NextLocation)
                                   << QStringList{QStringLiteral("Local/LAN"),
                                                  QStringLiteral("Email"),
                                                  QStringLiteral("All (LAN, FTP, Email)"),
                                                  QStringLiteral("Running..."),
                                                  QStringLiteral("Waiting..."),
                                                  QStringLiteral("Invalid file")};
    QTest::newRow("Status") << static_cast<int>(app::SetColumn::Status)
                            << QStringList{QStringLiteral("Success"),
                                           QStringLiteral("Partial Success"),
                                           QStringLiteral("Never ran"),
                                           QStringLiteral("Running..."),
                                           QStringLiteral("CANCELLED"),
                                           QStringLiteral("FAILURE")};
}

// At the window's first size the column is in view and wide enough for each of its usual values.
void TestFrmMain::columnInViewAtDefaultSize()
{
    QFETCH(int, column);
    QFETCH(QStringList, usual);
    m_window->show();
    // Column positions and the viewport width are only final once the window has been laid out and
    // exposed.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->LoadBackupSets(-1);
    QTreeWidget *sets = list("lstBackupSet");
    // Item text sits inside the view's focus-frame margins on both sides.
    const int margins = 2 * (sets->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, sets) + 1);
    int needed = 0;
    for (const QString &value : std::as_const(usual)) {
        needed = qMax(needed, sets->fontMetrics().horizontalAdvance(value) + margins);
    }
    // Relative to the visible area, so it turns negative when the column starts left of it; the
    // check below rejects that case.
    const int left = sets->header()->sectionViewportPosition(column);
    // The smaller of the column's width and the room left beside it. A column 120 wide that starts
    // at 500 in a viewport of 580 has 80 pixels in view, and fails if its longest text needs 90.
    const int inView = qMin(sets->columnWidth(column), sets->viewport()->width() - left);
    QVERIFY2(left >= 0 && inView >= needed,
             qPrintable(QStringLiteral("Column at %1, %2 px in view, %3 needed").arg(left).arg(inView).arg(needed)));
}

// The window already exists when the files go, so this also shows that the data folder is read at
// the load and not when the window is built.
void TestFrmMain::noSets()
{
    for (const QString &name : {QStringLiteral("Docs"), QStringLiteral("Mail"), QStringLiteral("Zbroken")}) {
        // Must name the same sets as init(): remove() returns false for a file that is not there,
        // and a set left out would still be listed.
        QVERIFY(QFile::remove(m_home->file(QStringLiteral("data/") + name + QStringLiteral(".sbd"))));
    }
    m_window->show();
    m_window->LoadBackupSets(-1);
    QCOMPARE(list("lstBackupSet")->topLevelItemCount(), 0);
    QVERIFY(list("lstBackupFiles")->isHidden());
    QVERIFY(widget("lblBackupSet")->isHidden());
    QVERIFY(!action("mnuFileExecute")->isEnabled());
    QVERIFY(!action("mnuBackupAll")->isEnabled());
}

// With three sets the valid ids are 1 to 3, so 0 and 4 are the nearest values on either side that
// must load nothing.
void TestFrmMain::selectById_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("loaded"); ///< "" when nothing may load
    QTest::newRow("second row") << 2 << "Mail";
    QTest::newRow("row 0") << 0 << "";
    QTest::newRow("beyond the last row") << 4 << "";
}

void TestFrmMain::selectById()
{
    QFETCH(int, id);
    QFETCH(QString, loaded);
    m_window->LoadBackupSets(static_cast<qint16>(id));
    // The list is filled even when the id fits no row; only the loading of a set is left out.
    QCOMPARE(list("lstBackupSet")->topLevelItemCount(), 3);
    // For the ids out of range the path must still be empty, so this also needs core::shared() to
    // carry nothing over from an earlier test.
    QCOMPARE(core::shared().CurrentProjectFile,
             loaded.isEmpty() ? QString() : m_home->file(QStringLiteral("data/") + loaded + QStringLiteral(".sbd")));
    if (!loaded.isEmpty()) {
        QCOMPARE(m_window->SelectedSetRow(), qint16(id));
        QVERIFY(!action("mnuFileRestore")->isEnabled()); // Mail never ran
        QVERIFY(action("mnuFileExecute")->isEnabled());
    }
}

// A set file of zero bytes is no error to LoadBackup(): the result is ok but holds false. The row
// is then marked invalid and the commands that need a loaded set go off, while the set loaded
// before remains the current one.
void TestFrmMain::emptySetFile()
{
    write(QStringLiteral("Empty"), QByteArray());
    m_window->LoadBackupSets(-1);
    QTreeWidget *sets = list("lstBackupSet");
    // Rows come in name order, which puts Empty between Docs and Mail.
    QCOMPARE(sets->topLevelItem(1)->text(0), QStringLiteral("Empty"));

    QString name = QStringLiteral("Empty");
    const core::Result<bool> result = m_window->LoadBackup(false, name);
    QVERIFY(result.ok());
    // ok() alone would not tell: it says the call went through, and the value says whether a set
    // was loaded.
    QVERIFY(!*result);
    QTreeWidgetItem *row = sets->topLevelItem(1);
    // LoadBackup() puts the text in the type column and clears columns 2 to 5, whereas the list
    // load shows "Invalid file" as the location.
    QCOMPARE(row->text(1), QStringLiteral("Invalid file"));
    QCOMPARE(row->foreground(0).color(), kRed);
    for (int c = 2; c <= 5; ++c) {
        QCOMPARE(row->text(c), QString());
    }
    QCOMPARE(list("lstBackupFiles")->topLevelItemCount(), 0);
    // Docs, loaded by the -1 above, is still current although the attempt has emptied the file
    // pane.
    QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/Docs.sbd")));
    QCOMPARE(core::shared().CurrentProject.Loading, qint16(-1));
    QVERIFY(!action("mnuFileExecute")->isEnabled());
    QVERIFY(!action("mnuFileRestore")->isEnabled());
    QVERIFY(!action("mnuProjectSettings")->isEnabled());
    QVERIFY(action("mnuFileDelete")->isEnabled()); // left as it was
    QCOMPARE(sets->topLevelItem(0)->text(3), QStringLiteral("20/12/2026 08:00:00"));
}

// A set file that no row shows still loads; the selected row, its next-run text and its cache stay.
void TestFrmMain::nameWithoutRowTouchesNoOtherRow()
{
    m_window->LoadBackupSets(-1);
    SetFile later;
    later.files = {QStringLiteral("/later/x.txt")};
    // Written after the list was filled, so the set exists on disk but has no row.
    write(QStringLiteral("Later"), later.text().toUtf8());
    const QByteArray docsCache = m_home->read(QStringLiteral("data/Docs.sfl"));

    QString name = QStringLiteral("Later");
    QVERIFY(m_window->LoadBackup(false, name).ok());
    QTreeWidget *sets = list("lstBackupSet");
    QCOMPARE(sets->currentItem(), sets->topLevelItem(0));
    QCOMPARE(sets->topLevelItem(0)->text(3), QStringLiteral("20/12/2026 08:00:00"));
    QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/Later.sbd")));
    QCOMPARE(m_home->read(QStringLiteral("data/Docs.sfl")), docsCache);
    // The cache is named after the set that was loaded and not after the selected row; otherwise
    // this list would have landed in Docs.sfl.
    QCOMPARE(m_home->read(QStringLiteral("data/Later.sfl")), QByteArray("\xc2\xa0/later/x.txt|||||\r\n\r\n"));
}

void TestFrmMain::samePathSharesOneIcon()
{
    QString first = QStringLiteral("/nowhere/same.txt");
    // Copied before the first call, because StickIconOntoListView() writes the row text back into
    // its argument and the second call needs the bare path again.
    QString second = first;
    m_window->StickIconOntoListView(first, false, false, false);
    m_window->StickIconOntoListView(second, false, false, false);
    QTreeWidget *files = list("lstBackupFiles");
    QCOMPARE(files->topLevelItemCount(), 2);
    QCOMPARE(first, kNbsp + QStringLiteral("/nowhere/same.txt"));
    // Two QIcon objects have the same cacheKey() only if they share their data, so icons that
    // merely look alike would fail here. The path itself is not merged: it is listed twice.
    QCOMPARE(files->topLevelItem(0)->icon(0).cacheKey(), files->topLevelItem(1)->icon(0).cacheKey());
}

// Lists one level only: sub appears as a row with the extra space of a folder, but c.txt inside it
// does not. The trailing slash is also cut from the caller's string, which keeps the row paths
// free of a double slash.
void TestFrmMain::folderListing()
{
    const QString folder = m_home->file(QStringLiteral("listed"));
    m_home->write(QStringLiteral("listed/b.txt"), QByteArray("b"));
    m_home->write(QStringLiteral("listed/sub/c.txt"), QByteArray("c"));
    QString strFolder = folder + QLatin1Char('/');

    QVERIFY(m_window->ListFolderFiles(strFolder));
    QCOMPARE(strFolder, folder);
    QTreeWidget *files = list("lstBackupFiles");
    QCOMPARE(files->topLevelItemCount(), 2);
    QCOMPARE(files->topLevelItem(0)->text(0), kNbsp + folder + QStringLiteral("/b.txt"));
    QCOMPARE(files->topLevelItem(1)->text(0), kNbsp + QLatin1Char(' ') + folder + QStringLiteral("/sub"));
}

void TestFrmMain::viewLogWithoutViewerNamesTheFile()
{
    m_home->write(QStringLiteral("status.log"), "line\r\n");
    testsupport::FakeShell shell;
    // The log exists, so the failure under test is the shell's refusal to open it. The attempt is
    // still counted in opened.
    shell.answer = false;
    // The shown messages outlive a single test, and a leftover one would spoil the count and the
    // constFirst() below.
    core::MessageBox::clearShown();
    QAction *viewLog = action("mnuToolsItem_2");
    QVERIFY(viewLog != nullptr);
    viewLog->trigger();
    QCOMPARE(shell.opened.size(), 1);
    QCOMPARE(core::MessageBox::shown().size(), 1);
    // Compared in native form, since the message shows the path with the platform's separators.
    QVERIFY2(core::MessageBox::shown().constFirst().text.contains(
                 QDir::toNativeSeparators(m_home->file(QStringLiteral("status.log")))),
             qPrintable(core::MessageBox::shown().constFirst().text));
}

void TestFrmMain::altKeysReachTheirCommands_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QString>("reached");
    // The letters must be capitals: Qt::Key values for A to Z equal the ASCII codes of the
    // capitals, which makes the cast in the test valid.
    QTest::newRow("Backup") << 'B' << "cmdBackup";
    QTest::newRow("Tools") << 'T' << "mnuTools";
    QTest::newRow("About") << 'A' << "mnuAbout";
}

// The underlined letter of a button or menu does its job at once: a menu the window keeps hidden
// must not claim the same letter, or the key only moves the focus between the two.
void TestFrmMain::altKeysReachTheirCommands()
{
    QFETCH(char, letter);
    QFETCH(QString, reached);
    m_window->show();
    m_window->activateWindow();
    // Shortcuts are matched only in the active window, so being visible is not enough.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_window->LoadBackupSets(-1);
    QCOMPARE(m_window->SelectedSetName(), QStringLiteral("Docs"));

    QTest::keyClick(m_window.get(), static_cast<Qt::Key>(letter), Qt::AltModifier);
    if (reached == QLatin1String("cmdBackup")) {
        // A button reached by its shortcut is clicked with a short delay, so the request is
        // awaited and not read at once.
        QTRY_COMPARE(m_launcher->requests.size(), 1);
        QCOMPARE(m_launcher->requests.at(0).setName, QStringLiteral("Docs"));
        // cmdBackup is a button, and looking it up as a QMenu below would give null.
        return;
    }
    auto *menu = m_window->findChild<QMenu *>(reached);
    QTRY_VERIFY2(menu->isVisible(), qPrintable(reached));
    menu->close();
}

// Docs and Mail are neighbours in the list, one that ran and one that never did, so a single arrow
// key crosses from one state to the other.
void TestFrmMain::rowReachedWithKeys_data()
{
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("reached");
    QTest::addColumn<bool>("restore");
    QTest::addColumn<QStringList>("pane");
    const QStringList docsFiles{kNbsp + QStringLiteral("/nowhere/a.txt"),
                                kNbsp + QStringLiteral("/nowhere/b.txt"),
                                kNbsp + QStringLiteral("/nowhere/folder")};
    QTest::newRow("Down from a set that ran to one that never ran")
        << "Docs" << int(Qt::Key_Down) << "Mail" << false << QStringList();
    QTest::newRow("Up from a set that never ran to one that ran")
        << "Mail" << int(Qt::Key_Up) << "Docs" << true << docsFiles;
}

// A row reached with the arrow keys offers what a click on it would, and the file pane shows its
// set: Restore follows the highlighted row, not the one clicked before.
void TestFrmMain::rowReachedWithKeys()
{
    QFETCH(QString, clicked);
    QFETCH(int, key);
    QFETCH(QString, reached);
    QFETCH(bool, restore);
    QFETCH(QStringList, pane);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->LoadBackupSets(-1);
    QTreeWidget *sets = list("lstBackupSet");
    QTreeWidgetItem *row = sets->findItems(clicked, Qt::MatchExactly).value(0);
    // Item views take mouse events on their viewport, and visualItemRect() is in its coordinates.
    QTest::mouseClick(sets->viewport(), Qt::LeftButton, {}, sets->visualItemRect(row).center());
    // The button must start in the opposite state, or the checks after the key press would pass
    // even if nothing had changed.
    QCOMPARE(widget("cmdRestore")->isEnabled(), !restore);

    sets->setFocus();
    QTest::keyClick(sets, static_cast<Qt::Key>(key));
    QCOMPARE(sets->currentItem()->text(0), reached);
    QCOMPARE(m_window->SelectedSetName(), reached);
    QCOMPARE(widget("cmdRestore")->isEnabled(), restore);
    QCOMPARE(action("mnuFileRestore")->isEnabled(), restore);
    QStringList shown;
    QTreeWidget *files = list("lstBackupFiles");
    for (int i = 0; i < files->topLevelItemCount(); ++i) {
        shown << files->topLevelItem(i)->text(0);
    }
    QCOMPARE(shown, pane);
}

// With rotation "2" the text names all destinations whatever the current one is. With rotation "1"
// it follows the current number: "2" is the FTP block in the list below.
void TestFrmMain::nextLocationAfterRunAsAfterLoad_data()
{
    QTest::addColumn<QString>("rotation");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("location");
    QTest::newRow("each run to all destinations") << "2"
                                                  << "1"
                                                  << "All (LAN, FTP, Email)";
    QTest::newRow("destinations in turn, the next one an FTP server") << "1"
                                                                      << "2"
                                                                      << "FTP";
}

// The set's "Next location" reads the same after a run's destination as after a load or a
// restart: the set file says it, not the destination the run has just delivered to.
void TestFrmMain::nextLocationAfterRunAsAfterLoad()
{
    QFETCH(QString, rotation);
    QFETCH(QString, current);
    QFETCH(QString, location);
    SetFile all;
    all.rotationType = rotation;
    all.currentDestination = current;
    all.destCount = QStringLiteral("3");
    all.destinations = {fixture::folderBlock(QStringLiteral("/backups")),
                        fixture::ftpBlock(QStringLiteral("pw")),
                        fixture::mailBlock()};
    write(QStringLiteral("All"), all.text().toUtf8());
    m_window->LoadBackupSets(-1);
    // Found by name because "All" sorts before Docs and shifts the other rows. The pointer is used
    // again after UpdateSetAfterRun(), so that call must update the row in place and not rebuild
    // the list.
    QTreeWidgetItem *row = list("lstBackupSet")->findItems(QStringLiteral("All"), Qt::MatchExactly).value(0);
    QVERIFY(row != nullptr);
    QCOMPARE(row->text(4), location);

    // The run has just delivered to its first destination, a folder.
    core::BackupSetRecord run;
    run.ItemName = QStringLiteral("All");
    run.RotationType = static_cast<qint16>(rotation.toInt());
    run.DestCount = 3;
    // Differs from the set file on purpose: in the second case the file says 2 and the run says 1.
    // Taking the location from this record would name the folder and not "FTP".
    run.CurrentDestination = 1;
    // Dest is filled from index 1 to DestCount. The types 1, 2 and 3 match the folder, FTP and
    // mail blocks written to the file.
    run.Dest[1].Type = 1;
    run.Dest[2].Type = 2;
    run.Dest[3].Type = 3;
    m_window->UpdateSetAfterRun(run,
                                m_home->file(QStringLiteral("data/All.sbd")),
                                QStringLiteral("Success"),
                                QStringLiteral("0:00:01"));
    QCOMPARE(row->text(4), location);
}

QTEST_MAIN(TestFrmMain)

#include "tst_frmmain.moc"
