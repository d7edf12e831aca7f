// The restore's tool windows as a keyboard user meets them: Enter does the window's job from any
// box, Escape closes.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/TestHome.h"
#include "restore/ChoiceModel.h"
#include "restore/RestoreWindows.h"
#include "restore/frmDecrypt.h"
#include "restore/frmExtract.h"
#include "restore/frmRestoring.h"
#include "restore/frmSelectFiles.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;

// Drives the restore's windows with simulated key presses and checks what each job leaves on disk
// as well as what the window says. The decrypt and extract windows are opened by form name through
// one helper, while the file choice window is opened straight from a backup made in the test. Each
// test starts with a new temporary home and reset forms; the clean-up then deletes leftover
// windows before that home goes. Windows are held in QPointers, which turn null on deletion, so a
// test can tell a closed window from a hidden one.
class tst_RestoreKeys : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enterInABoxDoesTheJob_data();
    void enterInABoxDoesTheJob();
    void enterInTheFileListStartsTheRestore();
    void versionListStartsOnTheNewest();
    void escapeCloses_data();
    void escapeCloses();

private:
    QWidget *openTool(const QString &form);

    std::unique_ptr<testsupport::TestHome> m_home;
};

void tst_RestoreKeys::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modGeneral::EnsureWorkingFolders();
    modLanguages::RegisterDefaultMessages();
    modLanguages::ResetFormsForTesting();
    restore::install();
    // The version list test expects a count of zero shown boxes, so boxes left from an earlier
    // test would fail it.
    core::MessageBox::clearShown();
}

void tst_RestoreKeys::cleanup()
{
    // Windows a failed or finished test left open are deleted outright, picked by the "frm" prefix
    // of their object names. This comes before the home is reset, so none of them outlives the
    // folder its files are in.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->objectName().startsWith(QLatin1String("frm"))) {
            delete widget;
        }
    }
    modLanguages::ResetFormsForTesting();
    m_home.reset();
}

// Returns null when the form can't be loaded, so callers verify the result before use. The window
// is activated as well as shown because the tests go on to set the keyboard focus inside it.
QWidget *tst_RestoreKeys::openTool(const QString &form)
{
    QWidget *window = modLanguages::LoadForm(form);
    if (window != nullptr) {
        window->show();
        window->activateWindow();
    }
    return window;
}

void tst_RestoreKeys::enterInABoxDoesTheJob_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("box"); // where the cursor is when Enter is pressed
    QTest::newRow("decryptor, password box") << "frmDecrypt"
                                             << "Text3";
    QTest::newRow("decryptor, file box") << "frmDecrypt"
                                         << "Text1";
    QTest::newRow("extractor, save-to box") << "frmExtract"
                                            << "Text2";
    QTest::newRow("extractor, zip box") << "frmExtract"
                                        << "Text1";
}

// Both boxes are filled whichever one has the focus, so a row differs from its partner only in
// where Enter is pressed.
void tst_RestoreKeys::enterInABoxDoesTheJob()
{
    QFETCH(QString, form);
    QFETCH(QString, box);
    const QString plain = m_home->file(QStringLiteral("in/plain.txt"));
    writeFile(plain, QByteArrayLiteral("plain data"));
    // The form decides the input: "in/data.txt.bf" encrypted with "pw", which must come out beside
    // it as "in/data.txt", or "in/data.zip" holding one file, which must come out below "out".
    const bool decrypt = form == QLatin1String("frmDecrypt");
    const QString source = m_home->file(decrypt ? QStringLiteral("in/data.txt.bf") : QStringLiteral("in/data.zip"));
    if (decrypt) {
        QVERIFY(modHEX::BlowfishEncryptFile(plain, source, QStringLiteral("pw")));
    } else {
        clsZipFiles zip;
        zip.setZipFileName(source);
        zip.AddFile(plain);
        QCOMPARE(zip.MakeZipFile(), 0);
    }

    QPointer<QWidget> window = openTool(form);
    QVERIFY(window);
    window->findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(source);
    QLineEdit *second = window->findChild<QLineEdit *>(decrypt ? QStringLiteral("Text3") : QStringLiteral("Text2"));
    const QString out = m_home->file(QStringLiteral("out"));
    second->setText(decrypt ? QStringLiteral("pw") : out);
    QLineEdit *focused = window->findChild<QLineEdit *>(box);
    focused->setFocus();
    // No file is offered to a picker: one opened by Enter would come back empty and do nothing.
    QTest::keyClick(focused, Qt::Key_Return);

    if (decrypt) {
        // Read without waiting: the job has to be finished by the time the key click returns.
        QCOMPARE(qobject_cast<frmDecrypt *>(window)->statusText(),
                 QStringLiteral("Status: Finished Decrypting data.txt.bf"));
        QCOMPARE(readAll(m_home->file(QStringLiteral("in/data.txt"))), QByteArrayLiteral("plain data"));
    } else {
        QCOMPARE(qobject_cast<frmExtract *>(window)->statusText(),
                 QStringLiteral("Status: Finished Extracting data.zip"));
        // One file was zipped, so one must come out; its folder below "out" is left open.
        QCOMPARE(filesBelow(out).size(), 1);
    }
    // The window must outlive its job, ready for another file.
    QVERIFY(window->isVisible());
}

void tst_RestoreKeys::enterInTheFileListStartsTheRestore()
{
    const QStringList files = {m_home->file(QStringLiteral("src/a.txt")), m_home->file(QStringLiteral("src/b.txt"))};
    writeFile(files.at(0), QByteArrayLiteral("alpha"));
    writeFile(files.at(1), QByteArrayLiteral("beta"));
    const restore::RestoreJob job =
        backUp(QStringLiteral("Keys"), files, m_home->file(QStringLiteral("backup")), 0, false);
    QVERIFY(!job.setFile.isEmpty());

    QPointer<frmSelectFiles> choice = frmSelectFiles::open(job, nullptr);
    QVERIFY(choice);
    restore::ChoiceModel &model = choice->model();
    QCOMPARE(model.checkedPaths(), files);
    // The user unticks one file and presses Enter in the list: the choice stands as made.
    model.setData(model.index(0), Qt::Unchecked, Qt::CheckStateRole);
    auto *list = choice->findChild<QListView *>(QStringLiteral("List1"));
    list->setFocus();
    // With the source gone, the "beta" read at the end can only have come from the backup.
    QFile::remove(files.at(1));
    QTest::keyClick(list, Qt::Key_Return);

    // The window deletes itself once the restore is under way, so the event loop has to run before
    // the pointer turns null.
    QTRY_VERIFY(!choice);
    // Just the ticked path is written, ended by CR LF; a.txt was unticked and must not appear.
    QCOMPARE(readAll(job.choiceFile), files.at(1).toUtf8() + "\r\n");
    QPointer<frmRestoring> restoring = frmRestoring::loaded();
    QVERIFY(restoring);
    QTRY_VERIFY(restoring->statusText().startsWith(QStringLiteral("Done!")));
    QCOMPARE(readAll(files.at(1)), QByteArrayLiteral("beta"));
}

// The row that shows the focus is the chosen one: with one version the user only has to press
// the button, and Down and Up move the choice from the start.
void tst_RestoreKeys::versionListStartsOnTheNewest()
{
    const QStringList files = {m_home->file(QStringLiteral("src/a.txt"))};
    writeFile(files.at(0), QByteArrayLiteral("alpha"));
    const restore::RestoreJob job =
        backUp(QStringLiteral("Versions"), files, m_home->file(QStringLiteral("backup")), 0, false);
    QVERIFY(!job.setFile.isEmpty());
    // The form is opened by name alone, so the set whose versions it lists is handed over through
    // the shared state.
    core::shared().CurrentProject.ItemName = QStringLiteral("Versions");
    core::shared().CurrentProjectFile = job.setFile;

    QPointer<QWidget> versions = openTool(QStringLiteral("frmVersions"));
    QVERIFY(versions);
    // Qt reports no focus widget until one of the application's windows is active, so the focus
    // check below depends on this wait.
    QVERIFY(QTest::qWaitForWindowActive(versions));
    auto *list = versions->findChild<QTreeWidget *>(QStringLiteral("lvArchives"));
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(list->currentItem() != nullptr);
    QVERIFY(list->currentItem()->isSelected());
    // With a single row Down has nowhere to go, and the key must not clear the selection.
    QTest::keyClick(list, Qt::Key_Down);
    QVERIFY(list->currentItem()->isSelected());

    QTest::mouseClick(versions->findChild<QPushButton *>(QStringLiteral("cmdContinue")), Qt::LeftButton);
    QCOMPARE(core::MessageBox::shown().size(), 0);
    QTRY_VERIFY(!versions);
}

void tst_RestoreKeys::escapeCloses_data()
{
    QTest::addColumn<QString>("form");
    QTest::newRow("decryptor") << "frmDecrypt";
    QTest::newRow("extractor") << "frmExtract";
}

// The key goes to the text box rather than the window, so this also shows that the box doesn't
// swallow Escape.
void tst_RestoreKeys::escapeCloses()
{
    QFETCH(QString, form);
    QPointer<QWidget> window = openTool(form);
    QVERIFY(window);
    QLineEdit *box = window->findChild<QLineEdit *>(QStringLiteral("Text1"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Escape);
    // Closed, not only hidden: the window ends what it was doing and goes away.
    QTRY_VERIFY(!window);
}

QTEST_MAIN(tst_RestoreKeys)
#include "tst_restorekeys.moc"
