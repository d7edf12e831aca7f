/*
 * Tests the wizard that creates a backup set, from the naming rules to the file it writes. The
 * rules are called directly; the wizard itself is driven by filling a page and pressing "cmdNext",
 * which moves on only if the page is accepted. Steps run from 1 to 7, and Next on step 7 writes
 * the set into the data folder and tells the main window, whose reloads a ListLink records. The
 * wizard also works on the NewProject record in the shared state, which outlives a single wizard.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "editor/TimeStampSettings.h"
#include "editor/WizardRules.h"
#include "editor/frmWizard.h"
#include "editor/tests/EditorTestSupport.h"

using namespace editor;
using editortest::child;
using editortest::ListLink;
using editortest::onModal;
using editortest::shownTexts;

namespace
{

// Compared letter by letter with the message shown, including the \r\n between its two lines.
const QString kInvalidName = QStringLiteral(
    "Please specify a non-empty, unique backup set name.\r\nThe name can not contain < > / \\ ? : * \" | or more "
    "than 250 characters.");

// Does not check that the step changed: a refused page shows a message and stays, so callers look
// at step() where it matters.
void next(frmWizard &wizard)
{
    child<QPushButton>(&wizard, "cmdNext")->click();
}

// Only works on step 3 or where the destination menu action can be triggered. The handler has to
// be in place before trigger(), because the modal dialog it opens would otherwise wait for input
// that never comes.
void addFolderDestination(frmWizard &wizard, const QString &folder)
{
    onModal([folder](QWidget *dialog) {
        child<QLineEdit>(dialog, "txtFolderBackup")->setText(folder);
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    child<QAction>(&wizard, "mnuLocalLANFolder")->trigger();
}

} // namespace

class TestWizard final : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void nameProposal_data();
    void nameProposal();
    void nameCheck_data();
    void nameCheck();
    void longestNameFitsItsFolders();
    void summaryExample();
    void stepChecks_data();
    void stepChecks();
    void captionsAndZipName();
    void keyboardOnly();
    void recordStartsEmpty();
    void cancelWritesNothing();
    void writeFailureKeepsInput();

private:
    // Rebuilt by init() for each test and each data row, so files written by one row, such as
    // Taken.sbd, are not met by the next.
    std::unique_ptr<editortest::Home> m_home;
};

void TestWizard::init()
{
    m_home = std::make_unique<editortest::Home>();
    // The tests write to and list this folder, so it has to exist; mkpath() also succeeds if it is
    // there already.
    QDir().mkpath(modGeneral::DataFolder());
}

void TestWizard::cleanup()
{
    m_home.reset();
}

// The proposal is the highest number in use plus one, with a plain "New Item" counting as 1. "New
// Item" and "New Item 4" therefore give 5, and the gap at 2 and 3 is not filled. "New Item copy"
// has no number and does not count.
void TestWizard::nameProposal_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("proposed");
    const struct
    {
        const char *tag;
        QStringList files;
        const char *proposed;
    } cases[] = {
        {"empty", {}, "New Item"},
        {"plain only", {QStringLiteral("New Item.sbd")}, "New Item 2"},
        {"seven", {QStringLiteral("New Item 7.sbd")}, "New Item 8"},
        {"highest wins", {QStringLiteral("New Item.sbd"), QStringLiteral("New Item 4.sbd")}, "New Item 5"},
        {"no number", {QStringLiteral("New Item copy.sbd"), QStringLiteral("Other.sbd")}, "New Item"},
        {"beyond 16 bits", {QStringLiteral("New Item 32767.sbd")}, "New Item 32768"},
        {"beyond 64 bits",
         {QStringLiteral("New Item 99999999999999999999999.sbd"), QStringLiteral("New Item 5.sbd")},
         "New Item 100000000000000000000000"},
    };
    // The last row goes beyond 64-bit integers: the nines plus one carry into an extra digit, and
    // the smaller 5 must not win. A conversion to a built-in integer would fail there.
    for (const auto &c : cases) {
        QTest::newRow(c.tag) << c.files << QString::fromLatin1(c.proposed);
    }
}

// The file names are passed in, so no folder has to be prepared for this rule.
void TestWizard::nameProposal()
{
    QFETCH(QStringList, files);
    QFETCH(QString, proposed);
    QCOMPARE(proposeItemName(files), proposed);
}

// Covers forbidden characters, names in use, names of nothing but blanks and the length limit. A
// plain blank around a name is allowed, while blanks alone count as an empty name.
void TestWizard::nameCheck_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("My Docs") << true;
    QTest::newRow("unicode") << QStringLiteral("Fotos Übersicht ✓") << true;
    // Refused only because nameCheck() first writes data/Taken.sbd.
    QTest::newRow("existing") << QStringLiteral("Taken") << false;
    QTest::newRow("slash") << QStringLiteral("a/b") << false;
    QTest::newRow("colon") << QStringLiteral("a:b") << false;
    QTest::newRow("pipe") << QStringLiteral("a|b") << false;
    QTest::newRow("line break") << QStringLiteral("a\nb") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("blanks only") << QStringLiteral("   ") << false;
    QTest::newRow("tab and blank") << QStringLiteral("\t ") << false;
    QTest::newRow("blanks around a name") << QStringLiteral(" Docs ") << true;
    // Bytes count as the file system counts them; the longest time-stamp folder must fit.
    QTest::newRow("longest plain") << QString(MaxSetNameBytes(), QLatin1Char('x')) << true;
    // Together with the row before it this pins the limit from both sides.
    QTest::newRow("a byte more") << QString(MaxSetNameBytes() + 1, QLatin1Char('x')) << false;
    QTest::newRow("251") << QString(251, QLatin1Char('x')) << false;
    // 200 characters of 234 bytes: short enough for the companions, not for the stamp folders.
    QTest::newRow("200 characters, 234 bytes") << QString(166, QLatin1Char('x')) + QString(34, QChar(0x00FC)) << false;
    // U+00FC takes two bytes in UTF-8, so half as many letters fill the limit. A check that
    // counted characters would let twice the bytes through.
    QTest::newRow("two-byte letters at the limit") << QString(MaxSetNameBytes() / 2, QChar(0x00FC)) << true;
}

void TestWizard::longestNameFitsItsFolders()
{
    // The longest name allowed gives folders and files the file system can make: every stamp
    // pattern offered, with the " (k)" of a repeated stamp, and the longest companion file.
    const QString name = QString(MaxSetNameBytes() / 2, QChar(0x00FC));
    // The name must be one the check accepts; otherwise the folders below would prove nothing
    // about the limit.
    QVERIFY(ValidateFileName(name, modGeneral::DataFolder()));
    // September is the longest English month name, and day, hour and minute have two digits each,
    // which makes the samples long.
    const QDateTime september(QDate(2026, 9, 30), QTime(23, 59));
    QDir base(m_home->home().file(QStringLiteral("dest")));
    // Creates the base folder itself, since mkdir() below makes just the last level of a path.
    QVERIFY(base.mkpath(QStringLiteral(".")));
    for (int accuracy = 0; accuracy < 4; ++accuracy) {
        // The samples differ in length, so each pattern of the four accuracies is tried on the
        // real file system.
        for (const QString &pattern : timeStampPatterns(accuracy)) {
            const QString folder =
                timeStampSample(pattern, september, september) + QLatin1Char(' ') + name + QStringLiteral(" (999)");
            // mkdir() also fails for a folder that exists, so this relies on no two patterns
            // giving the same sample.
            QVERIFY2(base.mkdir(folder), qPrintable(pattern));
        }
    }
    // The suffix follows the name without a blank and adds 11 bytes.
    QFile companion(base.filePath(name + QStringLiteral("RESTORE.lst")));
    QVERIFY(companion.open(QIODevice::WriteOnly));
}

void TestWizard::nameCheck()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    // Has to be written before the check, which looks for a set of the same name in the data
    // folder.
    m_home->home().write(QStringLiteral("data/Taken.sbd"), "x");
    QCOMPARE(ValidateFileName(name, modGeneral::DataFolder()), accepted);
}

// Destinations count from 1: with DestCount 2 the entries 1 and 2 are printed and entry 0 is not
// used. The second one goes on its own line, indented and without the label. Fields left at their
// defaults give "Full" and "None".
void TestWizard::summaryExample()
{
    core::BackupSetRecord set;
    set.ItemName = QStringLiteral("Docs");
    set.DestCount = 2;
    set.Dest[1].Type = 1;
    set.Dest[1].LocalFolder = QStringLiteral("/mnt/bak");
    set.Dest[2].Type = 1;
    set.Dest[2].LocalFolder = QStringLiteral("/mnt/copy");
    QCOMPARE(summaryText(set),
             QStringLiteral("Properties of the new item:\r\n"
                            "Item Name:Docs\r\n"
                            "Item Type:Backup\r\n"
                            "Location:Local/LAN (/mnt/bak)\r\n"
                            "               Local/LAN (/mnt/copy)\r\n"
                            "Backup Type:Full\r\n"
                            "Compression:None\r\n"
                            "Encryption:None"));
}

// Each row drives the wizard up to the step under test and presses Next there.
void TestWizard::stepChecks_data()
{
    // "change" is a small command that stepChecks() carries out on the page: "name=", "zip=" and
    // "encrypt=" take the text after the equals sign, "uncheck" adds a folder and clears its tick,
    // and an empty one leaves the page alone. An empty "message" means that Next must go through.
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    const QString noPassword = QStringLiteral("Please enter your password.");
    const QString mismatch = QStringLiteral("Password and confirmation do not match.");
    QTest::newRow("empty name") << 1 << QStringLiteral("name=") << kInvalidName;
    QTest::newRow("name of blanks") << 1 << QStringLiteral("name=   ") << kInvalidName;
    QTest::newRow("slash in name") << 1 << QStringLiteral("name=a/b") << kInvalidName;
    QTest::newRow("existing name") << 1 << QStringLiteral("name=Taken") << kInvalidName;
    // 166 one-byte and 34 two-byte letters make 234 bytes. This case has a message of its own, as
    // the general text speaks of characters and 200 of them would look allowed.
    QTest::newRow("name too long in bytes")
        << 1 << QStringLiteral("name=") + QString(166, QLatin1Char('x')) + QString(34, QChar(0x00FC))
        << SetNameTooLongText();
    QTest::newRow("no files") << 2 << QString() << QStringLiteral("Please specify the files to be processed.");
    // A listed item is enough for step 2, ticked or not.
    QTest::newRow("unchecked files pass") << 2 << QStringLiteral("uncheck") << QString();
    QTest::newRow("no destination") << 3 << QString() << QStringLiteral("Please add at least one destination.");
    QTest::newRow("timestamps pass") << 4 << QString() << QString();
    QTest::newRow("no zip name") << 5 << QStringLiteral("zip=")
                                 << QStringLiteral("Please specify compressed archive name.");
    // The bar separates password and confirmation, so here both are empty.
    QTest::newRow("encrypted, no password") << 5 << QStringLiteral("encrypt=|") << noPassword;
    QTest::newRow("encrypted, mismatch") << 5 << QStringLiteral("encrypt=abc|abd") << mismatch;
    QTest::newRow("encrypted, matching") << 5 << QStringLiteral("encrypt=abc|abc") << QString();
}

// The expected message and the expected step belong together: a refusal shows one text and stays,
// a pass shows none and moves one step on.
void TestWizard::stepChecks()
{
    QFETCH(int, step);
    QFETCH(QString, change);
    QFETCH(QString, message);
    m_home->home().write(QStringLiteral("data/Taken.sbd"), "x");
    const QString folder = m_home->home().file(QStringLiteral("src"));
    QDir().mkpath(folder);

    frmWizard wizard;
    // Fills in just what the pages before the tested one require. For step 5 it passes 1 to 4,
    // adding a folder on 2 and a destination on 3; step 1 passes with the name the wizard
    // proposes.
    for (int s = 1; s < step; ++s) {
        if (s == 2) {
            wizard.StickIconOntoListView(folder);
        } else if (s == 3) {
            addFolderDestination(wizard, folder);
        }
        next(wizard);
    }
    // Separates a failure on the way from a failure of the step under test.
    QCOMPARE(wizard.step(), step);
    if (change.startsWith(QLatin1String("name="))) {
        // mid(5) drops "name=", so a bare "name=" empties the field and removes the proposed name.
        child<QLineEdit>(&wizard, "txtItemName")->setText(change.mid(5));
    } else if (change == QLatin1String("uncheck")) {
        wizard.StickIconOntoListView(folder);
        child<QTreeWidget>(&wizard, "tvBackupList")->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    } else if (change.startsWith(QLatin1String("zip="))) {
        // A bare "zip=" clears the archive name the wizard has proposed for this page.
        child<QLineEdit>(&wizard, "txtZIPName")->setText(change.mid(4));
    } else if (change.startsWith(QLatin1String("encrypt="))) {
        // Protection is switched on before the passwords are typed, in the order a user meets the
        // controls.
        child<QComboBox>(&wizard, "cmbProtection")->setCurrentIndex(1);
        const QStringList typed = change.mid(8).split(QLatin1Char('|'));
        QTest::keyClicks(child<QLineEdit>(&wizard, "txtBFPassword"), typed.at(0));
        QTest::keyClicks(child<QLineEdit>(&wizard, "txtBFConfirmation"), typed.at(1));
    }
    // Drops messages from the way here, so that the list holds what this Next alone shows.
    core::MessageBox::clearShown();
    next(wizard);
    QCOMPARE(shownTexts(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(wizard.step(), message.isEmpty() ? step + 1 : step);
}

void TestWizard::captionsAndZipName()
{
    const QString folder = m_home->home().file(QStringLiteral("src"));
    QDir().mkpath(folder);
    frmWizard wizard;
    auto *nextButton = child<QPushButton>(&wizard, "cmdNext");
    auto *back = child<QPushButton>(&wizard, "cmdBack");
    // The first caption still speaks of an item. After the wizard has moved on and come back, the
    // same step is called "Name Your Backup".
    QCOMPARE(wizard.windowTitle(), QStringLiteral("New Item Wizard - Step 1: Choose Item Type"));
    QVERIFY(!back->isEnabled());
    child<QLineEdit>(&wizard, "txtItemName")->setText(QStringLiteral("My Docs"));
    next(wizard);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("New Backup Set Wizard - Step 2: Choose Backup Files"));
    wizard.StickIconOntoListView(folder);
    next(wizard);
    // The destination is added on step 3; the two Next that follow lead over step 4 to step 5.
    addFolderDestination(wizard, folder);
    next(wizard);
    next(wizard);
    QCOMPARE(wizard.windowTitle(), QStringLiteral("New Backup Set Wizard - Step 5: Compression and Encryption"));
    auto *zip = child<QLineEdit>(&wizard, "txtZIPName");
    // The proposal is made from the set name, with the blank turned into an underscore.
    QCOMPARE(zip->text(), QStringLiteral("My_Docs.zip"));

    // A proposed zip name stays when the set is renamed afterwards.
    for (int i = 0; i < 4; ++i) {
        // Four times Back leads from step 5 to step 1, where Back is disabled again.
        back->click();
    }
    QCOMPARE(wizard.step(), 1);
    QVERIFY(!back->isEnabled());
    QCOMPARE(wizard.windowTitle(), QStringLiteral("New Backup Set Wizard - Step 1: Name Your Backup"));
    child<QLineEdit>(&wizard, "txtItemName")->setText(QStringLiteral("Renamed"));
    // Nothing is filled in again: the pages keep their files and destinations, so four Next reach
    // step 5.
    for (int i = 0; i < 4; ++i) {
        next(wizard);
    }
    QCOMPARE(zip->text(), QStringLiteral("My_Docs.zip"));

    next(wizard);
    next(wizard);
    QCOMPARE(wizard.step(), 7);
    QCOMPARE(nextButton->text(), QStringLiteral("Finish"));
    QCOMPARE(wizard.windowTitle(), QStringLiteral("New Backup Set Wizard - Step 7: Complete!"));
    // The report uses the new name, unlike the zip name, which was proposed before the change.
    QVERIFY(child<QPlainTextEdit>(&wizard, "txtReport")->toPlainText().contains(QLatin1String("Item Name:Renamed")));
    // Going back from the last step must restore the caption, or the button would promise to
    // finish on step 6.
    back->click();
    QCOMPARE(nextButton->text(), QStringLiteral("&Next"));
    next(wizard);
    QCOMPARE(nextButton->text(), QStringLiteral("Finish"));
}

namespace
{

// Null while no window of the application is active, so callers check it before using it.
QWidget *focused()
{
    return QApplication::focusWidget();
}

// Presses a key where the focus is, or in the open menu when one is open.
void press(Qt::Key key)
{
    // An open menu does not take the focus widget's place, so it has to be asked for first.
    QWidget *target = QApplication::activePopupWidget() != nullptr ? QApplication::activePopupWidget() : focused();
    // A failed QVERIFY leaves only press(); the test is marked as failed, but the caller goes on
    // with its next line.
    QVERIFY(target != nullptr);
    QTest::keyClick(target, key);
}

} // namespace

// The wizard from the name to the last step by keys alone: the focus is always on a control that
// shows it, the menus answer their underlined letters, and once a step has what it needs Enter
// goes on.
void TestWizard::keyboardOnly()
{
    const QString folder = m_home->home().file(QStringLiteral("src"));
    QDir().mkpath(folder);
    frmWizard wizard;
    // Only an active window has a focus widget, so the window is shown, activated and waited for
    // before the first key.
    wizard.show();
    wizard.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    QCOMPARE(focused(), child<QLineEdit>(&wizard, "txtItemName"));
    QTest::keyClicks(focused(), QStringLiteral("Keys"));
    press(Qt::Key_Return);
    QCOMPARE(wizard.step(), 2);

    // Step 2: Enter on Add opens its menu, D takes "Folder...", then Enter goes on.
    QCOMPARE(focused(), child<QPushButton>(&wizard, "cmdAdd"));
    press(Qt::Key_Return);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    // The answer is queued before the key is pressed, because the menu entry asks for the folder
    // straight away.
    core::FileDialogs::setNextAnswer(QStringList{folder});
    press(Qt::Key_D);
    QTRY_COMPARE(child<QTreeWidget>(&wizard, "tvBackupList")->topLevelItemCount(), 1);
    QVERIFY(QApplication::activePopupWidget() == nullptr);
    QVERIFY(focused() != nullptr && focused()->isVisible() && focused()->hasFocus());
    // If the focus were still on Add, the Enter below would open the menu again instead of going
    // on.
    QVERIFY(focused() != child<QPushButton>(&wizard, "cmdAdd"));
    press(Qt::Key_Return);
    QCOMPARE(wizard.step(), 3);

    // Step 3: the focus is on a control of the page, and the destination menu has letters too.
    QVERIFY(focused() != nullptr);
    QVERIFY2(focused()->isVisible(), qPrintable(focused()->objectName()));
    QCOMPARE(focused(), child<QPushButton>(&wizard, "cmdAddNewDest"));
    press(Qt::Key_Return);
    QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
    // Placed before the key that opens the folder dialog, for the same reason as in
    // addFolderDestination().
    onModal([folder](QWidget *dialog) {
        child<QLineEdit>(dialog, "txtFolderBackup")->setText(folder);
        child<QPushButton>(dialog, "cmdOK")->click();
    });
    press(Qt::Key_L);
    QTRY_COMPARE(child<QTreeWidget>(&wizard, "lvDestinations")->topLevelItemCount(), 1);
    // The window manager gives the wizard back its activation once the dialog has gone.
    wizard.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&wizard));
    QTRY_VERIFY(focused() != nullptr);
    // As on step 2, the focus must have left the button that opens the menu.
    QVERIFY(focused() != child<QPushButton>(&wizard, "cmdAddNewDest"));
    press(Qt::Key_Return);
    QCOMPARE(wizard.step(), 4);
    // Steps 4, 5 and 6 need no input, so one Enter each leads to step 7.
    for (int step = 4; step < 7; ++step) {
        QVERIFY2(focused() != nullptr && focused()->isVisible(), qPrintable(QString::number(step)));
        press(Qt::Key_Return);
        QCOMPARE(wizard.step(), step + 1);
    }
    // Back and Cancel have underlined letters too (tst_mnemonics checks that no page claims one
    // twice).
    for (const char *name : {"cmdBack", "cmdCancel"}) {
        QVERIFY2(child<QPushButton>(&wizard, name)->text().contains(QLatin1Char('&')), name);
    }
}

// The record is shared by the process, so values from an earlier set could slip into a new one. A
// count, an entry deep in the array and a flag are spoiled here, and building the wizard alone
// must reset the whole record.
void TestWizard::recordStartsEmpty()
{
    core::shared().NewProject.DestCount = 5;
    core::shared().NewProject.Dest[4].LocalFolder = QStringLiteral("/left/over");
    core::shared().NewProject.Incremental = -1;
    frmWizard wizard;
    QCOMPARE(core::shared().NewProject, core::BackupSetRecord{});
}

void TestWizard::cancelWritesNothing()
{
    const QString folder = m_home->home().file(QStringLiteral("src"));
    QDir().mkpath(folder);
    // Created ahead of the wizard, so that a reload at any point of its life is recorded.
    ListLink link;
    {
        // The inner block destroys the wizard before the checks, which then also cover anything
        // done on its way out.
        frmWizard wizard;
        // The folder is added while the wizard is still on step 1. The two Next after it lead to
        // step 3, the first with the proposed name.
        wizard.StickIconOntoListView(folder);
        next(wizard);
        next(wizard);
        addFolderDestination(wizard, folder);
        // From step 3 to step 7, so Cancel comes at the last moment before the set would be
        // written.
        for (int i = 0; i < 4; ++i) {
            next(wizard);
        }
        QCOMPARE(wizard.step(), 7);
        child<QPushButton>(&wizard, "cmdCancel")->click();
        QCOMPARE(wizard.result(), int(QDialog::Rejected));
    }
    QCOMPARE(QDir(modGeneral::DataFolder()).entryList(QDir::Files), QStringList());
    QCOMPARE(link.reloads, QStringList());
}

// A failed write must leave the wizard open on its last step with the input intact, so that the
// user can remove the cause and press Finish again.
void TestWizard::writeFailureKeepsInput()
{
    const QString folder = m_home->home().file(QStringLiteral("src"));
    QDir().mkpath(folder);
    ListLink link;
    frmWizard wizard;
    child<QLineEdit>(&wizard, "txtItemName")->setText(QStringLiteral("Docs"));
    next(wizard);
    wizard.StickIconOntoListView(folder);
    next(wizard);
    addFolderDestination(wizard, folder);
    for (int i = 0; i < 4; ++i) {
        next(wizard);
    }
    // The data folder turns into a file: the set cannot be written.
    const QString data = modGeneral::DataFolder();
    // The folder must be gone first, as a file cannot take its name while it exists. With a file
    // at that path, nothing can be created below it.
    QVERIFY(QDir(data).removeRecursively());
    m_home->home().write(QStringLiteral("data"), "in the way");
    core::MessageBox::clearShown();
    next(wizard);
    QCOMPARE(shownTexts().size(), 1);
    // Only the first sentence is compared; what follows it is left open.
    QVERIFY(shownTexts().at(0).startsWith(QLatin1String("The backup set could not be created.")));
    QCOMPARE(wizard.step(), 7);
    // Rejected is also the value a QDialog has before it is closed, so this says that the wizard
    // was not accepted, not that it was cancelled.
    QCOMPARE(wizard.result(), int(QDialog::Rejected));
    QCOMPARE(link.reloads, QStringList());

    // With the folder back, the same input is written and the main window shows the new set.
    QVERIFY(QFile::remove(data));
    QVERIFY(QDir().mkpath(data));
    next(wizard);
    QCOMPARE(wizard.result(), int(QDialog::Accepted));
    // Exactly one file: the failed attempt has left nothing behind and the second one has not
    // written twice.
    QCOMPARE(QDir(data).entryList(QDir::Files), QStringList{QStringLiteral("Docs.sbd")});
    // One reload, naming the new set, and it comes only after the successful write.
    QCOMPARE(link.reloads, QStringList{QStringLiteral("Docs")});
}

QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
