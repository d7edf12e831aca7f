/*
 * Drives the restore windows and the extract and decrypt tools as a user would: a test loads a
 * window, fills in fields found by object name, clicks buttons, then compares the status text, the
 * questions asked and the files on disk. A new home folder is set up before a test and removed
 * after it, once the leftover windows are deleted. Message boxes and file dialogs take answers
 * queued beforehand, so an answer must be set before the click that asks for it. Two tests use a
 * hook on file reads to close a window while its worker thread is busy.
 */
#include <condition_variable>
#include <mutex>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/RawZip.h"
#include "core/testsupport/TestHome.h"
#include "platform/ReadOnlyFile.h"
#include "restore/ChoiceModel.h"
#include "restore/RestorePaths.h"
#include "restore/RestoreWindows.h"
#include "restore/frmDecrypt.h"
#include "restore/frmExtract.h"
#include "restore/frmRestoreToNew.h"
#include "restore/frmRestoring.h"
#include "restore/frmSelectFiles.h"
#include "restore/frmVersions.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;

namespace
{

// Returns the first visible top-level window of the type, or null. The visibility test matters
// because a closed window stays in Qt's list until it is really deleted.
template <typename Window>
Window *openWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<Window *>(widget);
        if (window != nullptr && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

// Looks for the common button base class, so push buttons and tool buttons both work. The click is
// handled before this returns, and the tools' tests rely on that: they compare the status on the
// very next line. A missing button fails the test but leaves just this helper, not the caller.
void click(QWidget *window, const char *name)
{
    QAbstractButton *button = window->findChild<QAbstractButton *>(QString::fromUtf8(name));
    QVERIFY2(button != nullptr, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

// The window must have a line edit of this name, as the pointer found is used straight away.
void setText(QWidget *window, const char *name, const QString &text)
{
    window->findChild<QLineEdit *>(QString::fromUtf8(name))->setText(text);
}

QString text(QWidget *window, const char *name)
{
    return window->findChild<QLineEdit *>(QString::fromUtf8(name))->text();
}

} // namespace

class tst_RestoreForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void chain_data();
    void chain();
    void newLocationRefusals_data();
    void newLocationRefusals();
    void unwritableChoiceStartsNothing();
    void noVersions();
    void extractor();
    void extractorOverExistingFiles_data();
    void extractorOverExistingFiles();
    void extractorStopsWhenClosed();
    void decryptorSurvivesItsWindowClosing();
    void extractorNamesWhatItCouldNotExtract();
    void extractorKeepsTheLastEntryOfAName();
    void decryptor_data();
    void decryptor();

private:
    /// Backs up two files with the engine, adds hand-written version lines around the run's own,
    /// and loads the set as the main window does when it is selected.
    QStringList loadFixtureSet();

    // Owns the test's home folder. It is made in init() and released last in cleanup().
    std::unique_ptr<testsupport::TestHome> m_home;
    // Filled by loadFixtureSet(). Qt Test runs all tests on one object, so a test that needs the
    // job must call that function first or it gets the one left from an earlier test.
    restore::RestoreJob m_job;
};

void tst_RestoreForms::init()
{
    // The home comes first, because the steps after it set up folders and forms for this test.
    // Resetting the forms drops what the test before had loaded.
    m_home = std::make_unique<testsupport::TestHome>();
    modGeneral::EnsureWorkingFolders();
    modLanguages::RegisterDefaultMessages();
    modLanguages::ResetFormsForTesting();
    restore::install();
    // The record of shown boxes is shared by the whole program, and the tests compare its size
    // with fixed numbers, so it has to start empty.
    core::MessageBox::clearShown();
}

void tst_RestoreForms::cleanup()
{
    // Qt returns a copy of its list, so deleting a window does not upset the loop. The name prefix
    // leaves top-level widgets alone that are not forms.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName().startsWith(QLatin1String("frm"))) {
            delete widget;
        }
    }
    modLanguages::ResetFormsForTesting();
    // Taken out here as well, in case a test left a hook behind. The home goes after the windows
    // and the hook, which may still refer to files in it.
    platform::ReadOnlyFile::setReadHookForTesting({});
    m_home.reset();
}

QStringList tst_RestoreForms::loadFixtureSet()
{
    const QStringList files = {m_home->file(QStringLiteral("src/docs/a.txt")),
                               m_home->file(QStringLiteral("src/docs/sub/b.txt"))};
    writeFile(files.at(0), QByteArrayLiteral("alpha"));
    writeFile(files.at(1), QByteArrayLiteral("beta"));
    // The 2 and the true show up later as Zip Multi and Blowfish in the version list.
    m_job = backUp(QStringLiteral("Chain"), files, m_home->file(QStringLiteral("backup")), 2, true);
    QString text = QString::fromUtf8(readAll(m_job.setFile));
    // Set files hold the FTP password scrambled, so the line is built from the toggled text and
    // chain() expects to read "pw" back.
    QString ftpPassword = QStringLiteral("pw");
    modGeneral::ToggleCharHighBit(ftpPassword);
    // The new lines go directly below the opening tag, above the line the run wrote. The FTP
    // version therefore becomes row 0 and the local one row 1, while the two blank lines must give
    // no row.
    text.replace(QStringLiteral("<VERSIONS>\r\n"),
                 QStringLiteral("<VERSIONS>\r\n\r\n   \r\nFTP|ann|") + ftpPassword
                     + QStringLiteral("|ftp.example|40000|/up|/up/Chain.zip|15/12/2026 10:00:00|1|1|0||\r\n"));
    writeFile(m_job.setFile, text.toUtf8());

    // The same text goes to the file and to the shared state, so that a window finds the same
    // versions whichever of the two it reads.
    core::SharedState &state = core::shared();
    state.CurrentProject.ItemName = QStringLiteral("Chain");
    state.CurrentProjectFile = m_job.setFile;
    state.CurrentProjectText = text;
    return files;
}

void tst_RestoreForms::chain_data()
{
    QTest::addColumn<bool>("newLocation");
    QTest::newRow("previous location") << false;
    QTest::newRow("new location") << true;
}

// Follows one restore through all its windows: choose the local version, give a new folder if the
// row asks for it, leave one of two files checked, and wait for the restore to end.
void tst_RestoreForms::chain()
{
    QFETCH(bool, newLocation);
    const QStringList files = loadFixtureSet();

    // The main window's restore command loads the version window by name.
    QVERIFY(modLanguages::HasFormFactory(QStringLiteral("frmVersions")));
    // The pointer turns null when the window deletes itself, which is how the test later knows
    // that it has gone.
    QPointer<frmVersions> versions = qobject_cast<frmVersions *>(modLanguages::LoadForm(QStringLiteral("frmVersions")));
    QVERIFY(versions);
    versions->show();
    // Another set selected meanwhile changes nothing of this restore.
    core::shared().CurrentProjectFile = m_home->file(QStringLiteral("data/Other.sbd"));
    core::shared().CurrentProject.ItemName = QStringLiteral("Other");

    auto *list = versions->findChild<QTreeWidget *>(QStringLiteral("lvArchives"));
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("FTP"));
    QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("ftp.example"));
    QCOMPARE(versions->rows().at(0).job.ftp.port, 40000);
    QCOMPARE(versions->rows().at(0).job.ftp.password, QStringLiteral("pw"));
    QCOMPARE(list->topLevelItem(1)->text(0), QStringLiteral("LAN/Local Folder"));
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Zip Multi"));
    QCOMPARE(list->topLevelItem(1)->text(4), QStringLiteral("Blowfish"));

    // The newest is chosen from the start; with none chosen the user is asked to pick one.
    QCOMPARE(list->currentItem(), list->topLevelItem(0));
    QVERIFY(list->currentItem()->isSelected());
    // Clearing the selection leaves the current item as it was. The window must therefore go by
    // what is selected, or it would carry on with the FTP version here.
    list->clearSelection();
    click(versions, "cmdContinue");
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(core::MessageBox::shown().at(0).text, QStringLiteral("Please select a version to restore"));
    QVERIFY(versions->isVisible());

    // Making an item current selects it too, so the local version is the one restored from here
    // on.
    list->setCurrentItem(list->topLevelItem(1));
    const QString newRoot = m_home->file(QStringLiteral("elsewhere"));
    if (newLocation) {
        click(versions, "cmdRestoreToNewLocation");
        frmRestoreToNew *where = openWindow<frmRestoreToNew>();
        QVERIFY(where != nullptr);
        click(where, "cmdOK"); // an empty folder is refused
        QCOMPARE(openWindow<frmRestoreToNew>(), where);
        // The path lies below the program's temporary folder and is handed over as the folder
        // dialog's next answer, so the search button is tried as well.
        core::FileDialogs::setNextAnswer({modGeneral::TmpFolder() + QStringLiteral("/x")});
        click(where, "tbSearchFolder");
        click(where, "cmdOK"); // the program's working folder is refused
        QCOMPARE(openWindow<frmRestoreToNew>(), where);
        // One box came from continuing without a version, one from the empty folder and one from
        // the working folder.
        QCOMPARE(core::MessageBox::shown().size(), 3);
        setText(where, "txtnewFolder", newRoot);
        click(where, "cmdOK");
    } else {
        click(versions, "cmdContinue");
    }
    // The window is deleted later from the event loop, so the test has to let events run while it
    // waits.
    QTRY_VERIFY(!versions);

    frmSelectFiles *choice = openWindow<frmSelectFiles>();
    QVERIFY(choice != nullptr);
    restore::ChoiceModel &model = choice->model();
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.checkedPaths(), files);
    // Both files start checked, so inverting leaves none. Checking row 1 afterwards selects b.txt
    // alone.
    click(choice, "cmdSelInv");
    QCOMPARE(model.checkedPaths(), QStringList());
    model.setData(model.index(1), Qt::Checked, Qt::CheckStateRole);

    // Both originals are removed, so a file that is there afterwards can only have come from the
    // backup.
    for (const QString &file : files) {
        QFile::remove(file);
    }
    click(choice, "cmdOK");
    // The choice holds the original path even when the restore goes to another folder. The new
    // place is worked out from it during the restore.
    QCOMPARE(readAll(m_home->file(QStringLiteral("data/Chain.restore"))), files.at(1).toUtf8() + "\r\n");
    // The run list of a set named "ChainRESTORE" is never touched.
    QVERIFY(!QFileInfo::exists(m_home->file(QStringLiteral("data/ChainRESTORE.lst"))));

    QPointer<frmRestoring> restoring = frmRestoring::loaded();
    QVERIFY(restoring);
    // The restore goes on after the click, so its end is waited for. The exact comparison that
    // follows rejects a final status with more text after "Done!", and prints it.
    QTRY_VERIFY(restoring->statusText().startsWith(QStringLiteral("Done!")));
    QCOMPARE(restoring->statusText(), QStringLiteral("Done!"));
    // In a new location the file keeps its path below the chosen root: the expected target is
    // "elsewhere", a slash and the relative part of the original path.
    const QString target = newLocation ? newRoot + QLatin1Char('/') + restore::relativePart(files.at(1)) : files.at(1);
    QCOMPARE(readAll(target), QByteArrayLiteral("beta"));
    // The file left unchecked must stay away, although the backup contains it.
    QVERIFY(!QFileInfo::exists(files.at(0)));
}

void tst_RestoreForms::newLocationRefusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("refusal");
    const QString noFolder = QStringLiteral("Please specify a valid directory name.");
    // The refusal has two lines, the general one and then the reason, in which %1 is replaced by
    // the folder exactly as typed.
    const QString relative = noFolder + QStringLiteral("\r\n")
                             + QStringLiteral("\"%1\" is not a full path: please give the folder with its full path.");
    QTest::newRow("empty") << QString() << noFolder;
    QTest::newRow("blanks") << QStringLiteral("   ") << noFolder;
    QTest::newRow("relative") << QStringLiteral("restored") << relative.arg(QStringLiteral("restored"));
    QTest::newRow("dot") << QStringLiteral("./restored") << relative.arg(QStringLiteral("./restored"));
    // The tilde is not expanded to the user's home, so this counts as a relative path like the two
    // before it.
    QTest::newRow("home sign") << QStringLiteral("~/restored") << relative.arg(QStringLiteral("~/restored"));
    // The home does not exist yet when the table is built, since Qt Test calls this function
    // before init(). The test puts the real path in place of the mark.
    QTest::newRow("full path") << QStringLiteral("<home>/elsewhere") << QString();
    QTest::newRow("full path not made yet") << QStringLiteral("<home>/new/deeper") << QString();
}

// A folder the restore cannot use is refused where it is typed, with a message saying why; the
// window stays with the text for the user to mend.
void tst_RestoreForms::newLocationRefusals()
{
    QFETCH(QString, folder);
    QFETCH(QString, refusal);
    loadFixtureSet();
    folder.replace(QStringLiteral("<home>"), m_home->path());
    auto *where = new frmRestoreToNew(m_job);
    where->show();
    setText(where, "txtnewFolder", folder);
    click(where, "cmdOK");
    // An empty refusal marks a folder that must be accepted: no box appears and the file choice
    // opens in place of this window. The folder does not have to exist yet.
    if (refusal.isEmpty()) {
        QCOMPARE(core::MessageBox::shown().size(), 0);
        QVERIFY(openWindow<frmSelectFiles>() != nullptr);
        QVERIFY(!where->isVisible());
    } else {
        QCOMPARE(core::MessageBox::shown().size(), 1);
        QCOMPARE(core::MessageBox::shown().at(0).text, refusal);
        QVERIFY(where->isVisible());
        QCOMPARE(text(where, "txtnewFolder"), folder);
        QVERIFY(openWindow<frmSelectFiles>() == nullptr);
    }
}

void tst_RestoreForms::unwritableChoiceStartsNothing()
{
    loadFixtureSet();
    // A folder in the place of the choice file makes writing it fail.
    QVERIFY(QDir().mkpath(m_home->file(QStringLiteral("data/Chain.restore"))));
    frmSelectFiles *choice = frmSelectFiles::open(m_job, nullptr);
    click(choice, "cmdOK");
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QVERIFY(core::MessageBox::shown().at(0).text.startsWith(
        QStringLiteral("The list of files to restore could not be written")));
    // The choice must be saved before the restore starts. After a failed write no progress window
    // may exist, and the choice stays open for another try.
    QVERIFY(frmRestoring::loaded() == nullptr);
    QVERIFY(choice->isVisible());
}

void tst_RestoreForms::noVersions()
{
    // A set that never ran: New Location keeps the window, Previous Location closes it.
    core::shared().CurrentProject.ItemName = QStringLiteral("Never");
    // No set file is written at this path, so the window finds no versions to list.
    core::shared().CurrentProjectFile = m_home->file(QStringLiteral("data/Never.sbd"));
    QPointer<QWidget> versions = modLanguages::LoadForm(QStringLiteral("frmVersions"));
    versions->show();
    QCOMPARE(versions->findChild<QTreeWidget *>(QStringLiteral("lvArchives"))->topLevelItemCount(), 0);
    click(versions, "cmdRestoreToNewLocation");
    QVERIFY(versions && versions->isVisible());
    QVERIFY(openWindow<frmRestoreToNew>() == nullptr);
    click(versions, "cmdContinue");
    QTRY_VERIFY(!versions);
    QVERIFY(openWindow<frmSelectFiles>() == nullptr);
    // Both buttons act without a message here. The request to select a version belongs to a list
    // that has some.
    QCOMPARE(core::MessageBox::shown().size(), 0);
}

void tst_RestoreForms::extractor()
{
    QPointer<frmExtract> window = qobject_cast<frmExtract *>(modLanguages::LoadForm(QStringLiteral("frmExtract")));
    QVERIFY(window);
    const QString archive = m_home->file(QStringLiteral("in/traversal.zip"));
    QDir().mkpath(m_home->file(QStringLiteral("in")));
    // Besides good.txt and sub/inner.txt the archive has an entry named ../evil.txt, which points
    // out of the target folder.
    QVERIFY(QFile::copy(QFINDTESTDATA("data/traversal.zip"), archive));

    core::FileDialogs::setNextAnswer({archive});
    click(window, "Command1");
    QCOMPARE(text(window, "Text1"), archive);
    // Choosing an archive also fills in the target: its own path without .zip.
    QCOMPARE(text(window, "Text2"), m_home->file(QStringLiteral("in/traversal")));
    // With the target two levels below "out", the bad entry would land in out/deep, inside the
    // test's home, where the check below can look for it.
    setText(window, "Text2", m_home->file(QStringLiteral("out/deep/target")));
    click(window, "Command2");

    QCOMPARE(readAll(m_home->file(QStringLiteral("out/deep/target/good.txt"))), QByteArrayLiteral("good\n"));
    QCOMPARE(readAll(m_home->file(QStringLiteral("out/deep/target/sub/inner.txt"))), QByteArrayLiteral("inner\n"));
    QVERIFY(!QFileInfo::exists(m_home->file(QStringLiteral("out/deep/evil.txt"))));
    // The bad entry is refused on its own: the sound ones are still written, but the status
    // reports a failure and names the entry.
    QVERIFY(window->statusText().startsWith(QStringLiteral("Status: Could not extract traversal.zip")));
    QVERIFY(window->statusText().contains(QStringLiteral("../evil.txt")));

    // A clean archive ends with the finished text; a missing one says so.
    QFile::remove(m_home->file(QStringLiteral("out/deep/target/good.txt")));
    const QString clean = m_home->file(QStringLiteral("in/clean.zip"));
    {
        // The inner block ends the zip object's life before the extractor opens the file it made.
        clsZipFiles zip;
        zip.setZipFileName(clean);
        zip.AddFile(m_home->file(QStringLiteral("out/deep/target/sub/inner.txt")));
        QCOMPARE(zip.MakeZipFile(), 0);
    }
    setText(window, "Text1", clean);
    click(window, "Command2");
    QCOMPARE(window->statusText(), QStringLiteral("Status: Finished Extracting clean.zip"));
    setText(window, "Text1", m_home->file(QStringLiteral("in/none.zip")));
    click(window, "Command2");
    QCOMPARE(window->statusText(), QStringLiteral("Status: Zip file does not exists"));
}

void tst_RestoreForms::extractorOverExistingFiles_data()
{
    // The "to all" rows queue one answer for two files, so they also show that the second file is
    // not asked about.
    QTest::addColumn<QList<int>>("answers"); // to the replace questions, in order
    QTest::addColumn<int>("questions");
    QTest::addColumn<QString>("replaced"); // per file: R replaced, K kept
    QTest::newRow("no, no") << QList<int>{QMessageBox::No, QMessageBox::No} << 2 << "KK";
    QTest::newRow("yes, no") << QList<int>{QMessageBox::Yes, QMessageBox::No} << 2 << "RK";
    QTest::newRow("yes to all") << QList<int>{QMessageBox::YesToAll} << 1 << "RR";
    QTest::newRow("no to all") << QList<int>{QMessageBox::NoToAll} << 1 << "KK";
}

void tst_RestoreForms::extractorOverExistingFiles()
{
    // Files already in the target folder are replaced only when the user says so; the ones kept
    // are listed, and "Finished Extracting" means every entry was written.
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QString, replaced);
    const QString archive = m_home->file(QStringLiteral("in/two.zip"));
    {
        writeFile(m_home->file(QStringLiteral("src/a.txt")), QByteArrayLiteral("new a"));
        writeFile(m_home->file(QStringLiteral("src/b.txt")), QByteArrayLiteral("new b"));
        QDir().mkpath(m_home->file(QStringLiteral("in")));
        clsZipFiles zip;
        zip.setZipFileName(archive);
        zip.AddFile(m_home->file(QStringLiteral("src/a.txt")));
        zip.AddFile(m_home->file(QStringLiteral("src/b.txt")));
        // Zero means that the archive was made.
        QCOMPARE(zip.MakeZipFile(), 0);
    }
    QPointer<frmExtract> window = qobject_cast<frmExtract *>(modLanguages::LoadForm(QStringLiteral("frmExtract")));
    QVERIFY(window);
    const QString target = m_home->file(QStringLiteral("out"));
    setText(window, "Text1", archive);
    setText(window, "Text2", target);
    click(window, "Command2");
    QCOMPARE(window->statusText(), QStringLiteral("Status: Finished Extracting two.zip"));
    // The extracted paths are read from the disk, since the archive decides the folders below the
    // target. The checks below count on a.txt coming before b.txt.
    const QStringList extracted = filesBelow(target);
    QCOMPARE(extracted.size(), 2);
    for (const QString &file : extracted) {
        // "OLD" differs from both archived texts, so a kept file can be told from a replaced one.
        writeFile(file, QByteArrayLiteral("OLD"));
    }

    for (const int answer : std::as_const(answers)) {
        // The answers are queued and used up in this order, one for each question.
        core::MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(answer));
    }
    core::MessageBox::clearShown();
    click(window, "Command2");
    QCOMPARE(core::MessageBox::shown().size(), questions);
    // One kept file is enough to change the first line. For "RK" the status is "Not every file was
    // extracted", followed by a single Kept line for the second file, and a.txt holds "new a".
    QString expected = replaced.contains(QLatin1Char('K'))
                           ? QStringLiteral("Status: Not every file was extracted from two.zip")
                           : QStringLiteral("Status: Finished Extracting two.zip");
    for (int n = 0; n < 2; ++n) {
        const bool isReplaced = replaced.at(n) == QLatin1Char('R');
        QCOMPARE(readAll(extracted.at(n)), isReplaced ? QByteArray(n == 0 ? "new a" : "new b") : QByteArray("OLD"));
        if (!isReplaced) {
            expected += QStringLiteral("\nKept (already there): ") + extracted.at(n);
        }
    }
    QCOMPARE(window->statusText(), expected);

    // An encrypted file is sent to the decryptor.
    const QString cipher = m_home->file(QStringLiteral("in/two.zip.bf"));
    QVERIFY(modHEX::BlowfishEncryptFile(archive, cipher, QStringLiteral("pw")));
    setText(window, "Text1", cipher);
    click(window, "Command2");
    QCOMPARE(window->statusText(),
             QStringLiteral("Status: This file is encrypted: decrypt it with the File Decryptor first"));
}

namespace
{

/// The first read of a worker closes the tool's window, and that worker waits until the window is
/// closed and gone (it deletes itself once the work lets events through), so the work returns
/// into a window that no longer exists.
class CloseAtTheFirstWorkerRead
{
public:
    // The window must be a loaded one, and this object has to outlive it: both connections and the
    // read hook refer to this object.
    explicit CloseAtTheFirstWorkerRead(QDialog *window)
    {
        // Closing and deletion are noted separately because a window can be closed and still
        // exist. The worker may go on only after both.
        QObject::connect(window, &QDialog::finished, window, [this] {
            note(m_closed);
        });
        QObject::connect(window, &QObject::destroyed, [this] {
            note(m_gone);
        });
        platform::ReadOnlyFile::setReadHookForTesting([this, window](const QString &, std::int64_t) {
            // Reads on the main thread pass at once. Waiting there would block the event loop that
            // has to close the window, and the wait could end only by its time limit.
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                return;
            }
            std::unique_lock lock(m_mutex);
            // The exchange returns the old value, so the first read alone asks for the close.
            // Later reads do not touch the window pointer, which may be dangling by then.
            if (!std::exchange(m_asked, true)) {
                // Widgets belong to the main thread, so the worker queues the call there and does
                // not close the window itself.
                QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
            }
            // Waiting releases the mutex, which lets note() set the flags. Once both are set,
            // further reads pass without a pause. The ten seconds keep a failing test from
            // hanging.
            m_changed.wait_for(lock, std::chrono::seconds(10), [this] {
                return m_closed && m_gone;
            });
        });
    }
    // The hook holds a pointer to this object, so it must not stay installed after it.
    ~CloseAtTheFirstWorkerRead() { platform::ReadOnlyFile::setReadHookForTesting({}); }

    bool closed()
    {
        const std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    // The flag changes under the lock that the waiting worker uses to test it, so the wake-up
    // cannot slip in between its test and its wait.
    void note(bool &flag)
    {
        const std::lock_guard lock(m_mutex);
        flag = true;
        m_changed.notify_all();
    }

    // Guards the three flags below, which the main thread and the workers share.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_asked = false;
    bool m_closed = false;
    bool m_gone = false;
};

} // namespace

void tst_RestoreForms::extractorStopsWhenClosed()
{
    // Closing the window while it extracts ends the extraction: nobody is left to answer its
    // questions, and the entry being written is dropped whole.
    QByteArray bytes(8 * 1024 * 1024, Qt::Uninitialized);
    // Random bytes hardly compress, so the archive stays near 8 MiB and much is left to read when
    // the window closes. The fixed seed gives the same bytes in every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    writeFile(m_home->file(QStringLiteral("src/big.bin")), bytes);
    const QString archive = m_home->file(QStringLiteral("in/big.zip"));
    QDir().mkpath(m_home->file(QStringLiteral("in")));
    {
        clsZipFiles zip;
        zip.setZipFileName(archive);
        zip.AddFile(m_home->file(QStringLiteral("src/big.bin")));
        QCOMPARE(zip.MakeZipFile(), 0);
    }
    QPointer<frmExtract> window = qobject_cast<frmExtract *>(modLanguages::LoadForm(QStringLiteral("frmExtract")));
    QVERIFY(window);
    // A dialog reports that it is finished only if it was visible when closed. Without this the
    // helper would wait for a signal that never comes.
    window->show();
    const QString target = m_home->file(QStringLiteral("out"));
    setText(window, "Text1", archive);
    setText(window, "Text2", target);
    CloseAtTheFirstWorkerRead closing(window);
    // This returns after the worker has stopped, so the checks below need no waiting. By then the
    // window has been deleted inside its own click.
    click(window, "Command2");
    QVERIFY(closing.closed());
    QVERIFY(window.isNull());
    // Not even part of big.bin may be left in the target folder.
    QCOMPARE(filesBelow(target), QStringList());
}

void tst_RestoreForms::decryptorSurvivesItsWindowClosing()
{
    // The decryption goes on to its end; the window it would report to is gone by then.
    QByteArray bytes(4 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    writeFile(m_home->file(QStringLiteral("plain")), bytes);
    const QString source = m_home->file(QStringLiteral("out/big.bin.bf"));
    QDir().mkpath(m_home->file(QStringLiteral("out")));
    // The encrypted file is made before the hook is installed, so the hook sees none of the reads
    // this takes.
    QVERIFY(modHEX::BlowfishEncryptFile(m_home->file(QStringLiteral("plain")), source, QStringLiteral("pw")));
    QPointer<frmDecrypt> window = qobject_cast<frmDecrypt *>(modLanguages::LoadForm(QStringLiteral("frmDecrypt")));
    QVERIFY(window);
    window->show();
    setText(window, "Text1", source);
    setText(window, "Text3", QStringLiteral("pw"));
    CloseAtTheFirstWorkerRead closing(window);
    click(window, "Command2");
    QVERIFY(closing.closed());
    QVERIFY(window.isNull());
    // Every byte has to be there: unlike the extractor, the decryptor does not stop when its
    // window closes.
    QCOMPARE(readAll(m_home->file(QStringLiteral("out/big.bin"))), bytes);
}

void tst_RestoreForms::decryptor_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    // Describes what stands at the output name before the run. An empty text means nothing, and
    // then no question may be asked.
    QTest::addColumn<QString>("existing"); // at the output name: "", "file", "link" or "dangling link"
    QTest::addColumn<int>("replace");      // the answer to the replace question, when one is asked
    QTest::addColumn<QString>("status");
    QTest::addColumn<QByteArray>("result"); // the bytes at the output name afterwards
    const QByteArray plain("plain data");
    QTest::newRow("decrypts") << "data.zip.bf"
                              << "pw"
                              << "" << 0 << "Status: Finished Decrypting data.zip.bf" << plain;
    QTest::newRow("upper-case ending") << "DATA.BF"
                                       << "pw"
                                       << "" << 0 << "Status: Finished Decrypting DATA.BF" << plain;
    // The user agrees to replace the file, but the decryption fails. The old file may be given up
    // only for a good result, so it must still read "old".
    QTest::newRow("wrong password keeps the old file")
        << "data.zip.bf"
        << "wrong"
        << "file" << int(QMessageBox::Yes)
        << "Status: Could not decrypt data.zip.bf: the password is wrong or the file is damaged" << QByteArray("old");
    QTest::newRow("replace refused") << "data.zip.bf"
                                     << "pw"
                                     << "file" << int(QMessageBox::No)
                                     << "Status: Nothing decrypted; the existing file was kept" << QByteArray("old");
    QTest::newRow("replace accepted") << "data.zip.bf"
                                      << "pw"
                                      << "file" << int(QMessageBox::Yes) << "Status: Finished Decrypting data.zip.bf"
                                      << plain;
    // Agreeing replaces the link by a real file and leaves the file it pointed to as it was.
    QTest::newRow("link replaced itself")
        << "data.zip.bf"
        << "pw"
        << "link" << int(QMessageBox::Yes) << "Status: Finished Decrypting data.zip.bf" << plain;
    QTest::newRow("link kept") << "data.zip.bf"
                               << "pw"
                               << "link" << int(QMessageBox::No)
                               << "Status: Nothing decrypted; the existing file was kept" << QByteArray("old");
    // Qt's existence check follows links and reports a dangling one as missing. The question is
    // asked all the same, because the name is taken.
    QTest::newRow("dangling link asked for")
        << "data.zip.bf"
        << "pw"
        << "dangling link" << int(QMessageBox::Yes) << "Status: Finished Decrypting data.zip.bf" << plain;
    // The name has 200 + 7 = 207 characters without a space, which gives the status label no
    // ordinary place to break the line.
    const QString longName = QString(200, QLatin1Char('d')) + QStringLiteral(".zip.bf");
    QTest::newRow("long name") << longName << "pw"
                               << "" << 0 << QStringLiteral("Status: Finished Decrypting ") + longName << plain;
    // The run is refused on the name alone, although the file is a properly encrypted one. Nothing
    // is written, so the expected result is no bytes.
    QTest::newRow("not a .bf name") << "data.zip"
                                    << "pw"
                                    << "" << 0 << "Status: The file name must end in \".bf\"" << QByteArray();
}

void tst_RestoreForms::decryptor()
{
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(QString, existing);
    QFETCH(int, replace);
    QFETCH(QString, status);
    QFETCH(QByteArray, result);
    const QString source = m_home->file(QStringLiteral("out/") + name);
    writeFile(m_home->file(QStringLiteral("plain")), QByteArrayLiteral("plain data"));
    QDir().mkpath(m_home->file(QStringLiteral("out")));
    QVERIFY(modHEX::BlowfishEncryptFile(m_home->file(QStringLiteral("plain")), source, QStringLiteral("pw")));
    // Takes off the three characters of the ending in either case: data.zip.bf gives data.zip and
    // DATA.BF gives DATA. For the refused name it picks a path that nothing creates.
    const QString target = source.endsWith(QLatin1String(".bf"), Qt::CaseInsensitive)
                               ? source.chopped(3)
                               : source + QStringLiteral("-none");
    // A link at the output name points here; whatever happens, nothing is written there.
    const QString pointee = m_home->file(QStringLiteral("elsewhere/pointee"));
    if (existing == QLatin1String("file")) {
        writeFile(target, QByteArrayLiteral("old"));
    } else if (existing == QLatin1String("link")) {
        writeFile(pointee, QByteArrayLiteral("old"));
        QVERIFY(QFile::link(pointee, target));
    } else if (existing == QLatin1String("dangling link")) {
        QVERIFY(QFile::link(pointee, target));
    }
    // Zero stands for rows without a question, where no answer may be left waiting in the queue.
    if (replace != 0) {
        core::MessageBox::setNextAnswer(static_cast<QMessageBox::StandardButton>(replace));
    }

    QPointer<frmDecrypt> window = qobject_cast<frmDecrypt *>(modLanguages::LoadForm(QStringLiteral("frmDecrypt")));
    QVERIFY(window);
    window->show();
    QVERIFY(window->findChild<QLineEdit *>(QStringLiteral("Text3"))->isVisible());
    core::FileDialogs::setNextAnswer({source});
    click(window, "Command1");
    setText(window, "Text3", password);
    click(window, "Command2");
    QCOMPARE(window->statusText(), status);
    // However long the name in the status, the window stays inside a 1280 px screen and the status
    // label is tall enough for every line.
    window->layout()->activate();
    QVERIFY2(window->frameGeometry().width() <= 1280, qPrintable(QString::number(window->frameGeometry().width())));
    const QLabel *shown = window->findChild<QLabel *>(QStringLiteral("lblStatus"));
    // Compares the label's real height with what its wrapped text needs at the present width. A
    // smaller height would cut off the last lines.
    QVERIFY2(shown->height() >= shown->heightForWidth(shown->width()),
             qPrintable(QStringLiteral("%1 px high, %2 px needed")
                            .arg(shown->height())
                            .arg(shown->heightForWidth(shown->width()))));
    // Whatever stands at the output name leads to exactly one question, links and the wrong
    // password included.
    QCOMPARE(core::MessageBox::shown().size(), existing.isEmpty() ? 0 : 1);
    QCOMPARE(readAll(target), result);
    if (existing == QLatin1String("link")) {
        QCOMPARE(readAll(pointee), QByteArrayLiteral("old"));
        // A kept link is still a link, and reading through it gives "old". After a replacement the
        // name is a plain file with the decrypted bytes.
        QCOMPARE(QFileInfo(target).isSymLink(), result == QByteArrayLiteral("old"));
    } else if (existing == QLatin1String("dangling link")) {
        // Had the output been written through the link, the file it points to would exist now.
        QVERIFY(!QFileInfo::exists(pointee));
        QVERIFY(!QFileInfo(target).isSymLink());
    }
}

void tst_RestoreForms::extractorNamesWhatItCouldNotExtract()
{
    // A damaged entry and one of an unknown method: the status names each with its cause, and the
    // sound entry is extracted.
    // The damaged entry's name holds control characters (a line break, a terminal's CSI), which
    // the status shows as escapes.
    QByteArray bytes = testsupport::RawZip::archive({{"dam\r\n\t\xc2\x9b"
                                                      "2Jaged.txt",
                                                      "these bytes are changed below"},
                                                     {"odd.bin", "0123456789", 0, 77},
                                                     {"sound.txt", "sound"}});
    // Changing the letters after the archive is built leaves the recorded checksum wrong for this
    // entry. The length stays the same, so the positions of the other entries still hold.
    bytes.replace("changed", "CHANGED");
    const QString archive = m_home->file(QStringLiteral("in/broken.zip"));
    writeFile(archive, bytes);
    QPointer<frmExtract> window = qobject_cast<frmExtract *>(modLanguages::LoadForm(QStringLiteral("frmExtract")));
    QVERIFY(window);
    const QString target = m_home->file(QStringLiteral("out"));
    setText(window, "Text1", archive);
    setText(window, "Text2", target);
    click(window, "Command2");
    const QStringList lines = window->statusText().split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), QStringLiteral("Status: Could not extract broken.zip"));
    // One line for the result and one for each failed entry. A line break shown raw from the
    // damaged name would add more.
    QVERIFY2(lines.size() == 3, qPrintable(window->statusText()));
    // The carriage return, line feed and tab become \x0d, \x0a and \x09, and the two bytes c2 9b
    // are one character, shown as \x9b. The ordinary characters after it stay as they are.
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("Not extracted: dam\\x0d\\x0a\\x09\\x9b2Jaged.txt: CRC error")),
             qPrintable(lines.at(1)));
    QCOMPARE(lines.at(2), QStringLiteral("Not extracted: odd.bin: unsupported compression method 77"));
    // The damaged entry must leave no file behind, although its bytes could be read.
    QCOMPARE(filesBelow(target), QStringList{target + QStringLiteral("/sound.txt")});
}

void tst_RestoreForms::extractorKeepsTheLastEntryOfAName()
{
    // Two entries of one name: the second replaces what the first wrote without a question, as a
    // restore keeps the last; a file that was there before is asked about.
    const QString archive = m_home->file(QStringLiteral("in/twice.zip"));
    writeFile(archive, testsupport::RawZip::archive({{"a.txt", "first"}, {"a.txt", "second"}}));
    QPointer<frmExtract> window = qobject_cast<frmExtract *>(modLanguages::LoadForm(QStringLiteral("frmExtract")));
    QVERIFY(window);
    const QString target = m_home->file(QStringLiteral("out"));
    setText(window, "Text1", archive);
    setText(window, "Text2", target);
    click(window, "Command2");
    // The file the second entry meets was written by this same run, so no question is due.
    QCOMPARE(core::MessageBox::shown().size(), 0);
    QCOMPARE(readAll(target + QStringLiteral("/a.txt")), QByteArrayLiteral("second"));
    QCOMPARE(window->statusText(), QStringLiteral("Status: Finished Extracting twice.zip"));

    writeFile(target + QStringLiteral("/a.txt"), QByteArrayLiteral("mine"));
    // A single answer is queued for two entries. The first one asks about "mine", and the second
    // then replaces what the first wrote without asking.
    core::MessageBox::setNextAnswer(QMessageBox::Yes);
    click(window, "Command2");
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(readAll(target + QStringLiteral("/a.txt")), QByteArrayLiteral("second"));

    // Kept once, the file is kept for the second entry too: one question, one line.
    writeFile(target + QStringLiteral("/a.txt"), QByteArrayLiteral("mine"));
    // The box from the run before is still on record, so the count has to start again from zero.
    core::MessageBox::clearShown();
    core::MessageBox::setNextAnswer(QMessageBox::No);
    click(window, "Command2");
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(readAll(target + QStringLiteral("/a.txt")), QByteArrayLiteral("mine"));
    QCOMPARE(window->statusText(),
             QStringLiteral("Status: Not every file was extracted from twice.zip\nKept (already there): ") + target
                 + QStringLiteral("/a.txt"));
}

// Widgets need a full QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(tst_RestoreForms)
#include "tst_restoreforms.moc"
