/*
 * Drives the overwrite prompt and the restore window through real widgets and checks captions, the
 * shared answer, the log and the files on disk. Child widgets are found by object name, and the
 * prompt takes its input from the shared state, which must be filled before the prompt is built.
 * Countdown tests call the timer handlers directly instead of waiting for seconds to pass. Restore
 * tests start a real job, and a short repeating timer answers the prompt once the event loop has
 * brought it up. Windows are held in QPointer, so a null pointer shows that a window has deleted
 * itself.
 */
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/TestHome.h"
#include "restore/RestorePaths.h"
#include "restore/frmRestoring.h"
#include "restore/frmWarning.h"
#include "restore/tests/RestoreFixture.h"

using namespace restoretest;

namespace
{

// Tries labels first, then push buttons. A name that matches neither gives an empty string, so a
// wrong name shows up as a failed comparison. Button texts keep their mnemonic sign, as in "&No".
QString text(QWidget *window, const char *name)
{
    if (auto *label = window->findChild<QLabel *>(QString::fromUtf8(name))) {
        return label->text();
    }
    if (auto *button = window->findChild<QPushButton *>(QString::fromUtf8(name))) {
        return button->text();
    }
    return QString();
}

// The name must belong to a push button inside the window: the result of the lookup is used
// without a check.
void click(QWidget *window, const char *name)
{
    QTest::mouseClick(window->findChild<QPushButton *>(QString::fromUtf8(name)), Qt::LeftButton);
}

// Returns null while no prompt is on screen, which the polling timers rely on at each tick. A
// prompt that is hidden but not yet deleted does not count, so it is not answered twice.
frmWarning *openPrompt()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *prompt = qobject_cast<frmWarning *>(widget);
        if (prompt != nullptr && prompt->isVisible()) {
            return prompt;
        }
    }
    return nullptr;
}

} // namespace

class tst_RestoreWindows : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each row of a
    // data-driven one, so rows do not share a home folder or a log.
    void init();
    void cleanup();

    void promptTexts();
    void promptCountdownAnswersNo();
    void promptShowsLongPathWhole_data();
    void promptShowsLongPathWhole();
    void promptButtons_data();
    void promptButtons();
    void backgroundClickStopsTheCountdown();
    void restoreWindowRunsAndCountsDown();
    void cancelWhilePromptWaits();
    void runsCancelWhilePromptWaits();
    void endsThatStayOpen_data();
    void endsThatStayOpen();

private:
    // Reads the log again at each call, so a test sees what was written up to that moment.
    QStringList log() const { return logTexts(m_home->file(QStringLiteral("status.log"))); }
    void setPromptValues();
    restore::RestoreJob twoExistingFiles(QStringList &files);

    std::unique_ptr<testsupport::TestHome> m_home;
};

void tst_RestoreWindows::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    modGeneral::EnsureWorkingFolders();
    // The shared state outlives a single test, and endsThatStayOpen switches logging off, so it
    // has to be switched on again here.
    core::shared().LogEnabled = true;
    modLanguages::RegisterDefaultMessages();
}

void tst_RestoreWindows::cleanup()
{
    // A failed check returns from the test at once and can leave heap windows open, and
    // runsCancelWhilePromptWaits does not close its last window itself. The loop walks a returned
    // list, so deleting a widget does not disturb it.
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<frmWarning *>(widget) || qobject_cast<frmRestoring *>(widget)) {
            delete widget;
        }
    }
    // The home goes after the windows, so that none of them outlives the folder it works in.
    m_home.reset();
}

// Call this before constructing frmWarning: promptTexts finds these values in the labels straight
// after construction. The old size and date appear in lblSize1 and lblDate1, the new ones in
// lblSize2 and lblDate2.
void tst_RestoreWindows::setPromptValues()
{
    core::SharedState &state = core::shared();
    state.ReplaceFilePath = QStringLiteral("/home/ann/report.doc");
    state.ReplaceSizeOld = QStringLiteral("100");
    state.ReplaceSizeNew = QStringLiteral("200");
    state.ReplaceDateOld = QStringLiteral("01/02/2026 10:00:00");
    state.ReplaceDateNew = QStringLiteral("03/04/2026 11:00:00");
    state.ReplaceKind = 1;
    // Zero is none of the answers in promptButtons_data (2 and 6 to 9), so it stands for a prompt
    // not answered yet.
    state.ReplaceAnswer = 0;
}

void tst_RestoreWindows::promptTexts()
{
    setPromptValues();
    frmWarning prompt;
    QCOMPARE(text(&prompt, "lblFile"), QStringLiteral("/home/ann/report.doc"));
    QCOMPARE(text(&prompt, "lblSize1"), QStringLiteral("Size: 100 bytes."));
    QCOMPARE(text(&prompt, "lblSize2"), QStringLiteral("Size: 200 bytes"));
    QCOMPARE(text(&prompt, "lblDate1"), QStringLiteral("Modified: 01/02/2026 10:00:00"));
    QCOMPARE(text(&prompt, "lblDate2"), QStringLiteral("Modified: 03/04/2026 11:00:00"));
    // The first caption has two spaces on each side of the number, while the captions set by later
    // ticks have one. The comparison is exact, so both forms must stay as they are.
    QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists... (closing in  30  seconds)"));
    for (const char *name : {"cmdYes", "cmdNo", "cmdYesAll", "Command1", "cmdCancel"}) {
        QVERIFY2(!text(&prompt, name).isEmpty(), name);
    }
}

// A file name longer than a line is broken, not left to widen the prompt past the screen: the
// prompt stays inside a 1280 px screen and its label is tall enough for every line of it.
void tst_RestoreWindows::promptShowsLongPathWhole_data()
{
    QTest::addColumn<QString>("name");
    // Wide letters take more lines than narrow ones at the same count.
    QTest::newRow("200 narrow") << QString(200, QLatin1Char('a')) + QStringLiteral(".doc");
    QTest::newRow("200 wide") << QString(200, QLatin1Char('Q')) + QStringLiteral(".txt");
    QTest::newRow("600 wide") << QString(600, QLatin1Char('W')) + QStringLiteral(".txt");
    // 80 repeats of four characters give 320 with natural break points, where the other rows offer
    // none within the name.
    QTest::newRow("with blanks") << QStringLiteral("a b ").repeated(80) + QStringLiteral(".txt");
}

void tst_RestoreWindows::promptShowsLongPathWhole()
{
    QFETCH(QString, name);
    setPromptValues();
    // Replaces the short path from setPromptValues, and must do so before the prompt is
    // constructed.
    core::shared().ReplaceFilePath = QStringLiteral("/home/ann/") + name;
    frmWarning prompt;
    prompt.show();
    // Sizes are measured only once the window is on screen, when its layout and frame are settled.
    QVERIFY(QTest::qWaitForWindowExposed(&prompt));
    QVERIFY2(prompt.frameGeometry().width() <= 1280, qPrintable(QString::number(prompt.frameGeometry().width())));
    auto *file = prompt.findChild<QLabel *>(QStringLiteral("lblFile"));
    // Lays the text out again at the label's real width, with a height too large to limit it. A
    // stretch that cannot be broken would make the result wider than the label, and a missing line
    // would make it taller.
    const QRect needed =
        file->fontMetrics().boundingRect(QRect(0, 0, file->width(), 100000), Qt::TextWordWrap, file->text());
    QVERIFY(needed.width() <= file->width());
    QVERIFY(needed.height() <= file->height());
    // The label may hold zero-width spaces as break points. They are taken out of a copy of the
    // text, and what remains must be the path, character for character.
    QCOMPARE(file->text().remove(QChar(0x200B)), core::shared().ReplaceFilePath);
}

void tst_RestoreWindows::promptCountdownAnswersNo()
{
    setPromptValues();
    QPointer<frmWarning> prompt = new frmWarning;
    prompt->show();
    // The count starts at 30, so 28 ticks leave 2, the 29th leaves 1 and the 30th answers No. No
    // events are processed in between, so the real timer cannot add a tick of its own.
    for (int n = 0; n < 28; ++n) {
        prompt->tmr30_Timer();
    }
    QCOMPARE(prompt->windowTitle(), QStringLiteral("File exists... (closing in 2 seconds)"));
    prompt->tmr30_Timer();
    QCOMPARE(prompt->windowTitle(), QStringLiteral("File exists... (closing in 1 second)"));
    QCOMPARE(text(prompt, "cmdNo"), QStringLiteral("&No (1)"));
    QCOMPARE(core::shared().ReplaceAnswer, qint16(0));
    prompt->tmr30_Timer();
    QCOMPARE(core::shared().ReplaceAnswer, restore::answer::kNo);
    QCOMPARE(log().value(0), QStringLiteral("REPLACE? No Clicked"));
    // The prompt deletes itself through the event loop, so this has to wait instead of checking
    // once.
    QTRY_VERIFY(!prompt);
}

void tst_RestoreWindows::promptButtons_data()
{
    QTest::addColumn<QString>("button"); // "frame" closes the window through its frame, "esc" by Esc
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("line");
    // Closing by the frame and pressing Esc must give the same answer and log line as cmdCancel.
    const struct
    {
        const char *button;
        int answer;
        const char *line;
    } cases[] = {
        {"cmdYes", 6, "REPLACE? Yes Clicked"},
        {"cmdNo", 7, "REPLACE? No Clicked"},
        {"cmdYesAll", 8, "REPLACE? YES TO ALL Clicked"},
        {"Command1", 9, "REPLACE? NO TO ALL Clicked"},
        {"cmdCancel", 2, "REPLACE? CANCEL Clicked"},
        {"frame", 2, "REPLACE? CANCEL Clicked"},
        {"esc", 2, "REPLACE? CANCEL Clicked"},
    };
    for (const auto &c : cases) {
        QTest::newRow(c.button) << QString::fromUtf8(c.button) << c.answer << QString::fromUtf8(c.line);
    }
}

void tst_RestoreWindows::promptButtons()
{
    QFETCH(QString, button);
    QFETCH(int, answer);
    QFETCH(QString, line);
    setPromptValues();
    QPointer<frmWarning> prompt = new frmWarning;
    prompt->show();
    // The spy is attached before the answer is given, or it would miss the signal.
    QSignalSpy answered(prompt.data(), &frmWarning::answered);
    if (button == QLatin1String("frame")) {
        prompt->close();
    } else if (button == QLatin1String("esc")) {
        QTest::keyClick(prompt, Qt::Key_Escape);
    } else {
        click(prompt, button.toUtf8().constData());
    }
    QCOMPARE(core::shared().ReplaceAnswer, qint16(answer));
    // One signal and one log line per prompt: the close that follows a button must not add the
    // cancel that closing by the frame produces.
    QCOMPARE(answered.size(), 1);
    QCOMPARE(log(), QStringList{line});
    QTRY_VERIFY(!prompt);
}

void tst_RestoreWindows::backgroundClickStopsTheCountdown()
{
    setPromptValues();
    frmWarning prompt;
    prompt.show();
    // One tick first, so the caption and the No button have a running count to lose.
    prompt.tmr30_Timer();
    // The click goes to the prompt itself and not to one of its buttons.
    QTest::mouseClick(&prompt, Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(prompt.windowTitle(), QStringLiteral("File exists..."));
    QCOMPARE(text(&prompt, "cmdNo"), QStringLiteral("&No"));
    QVERIFY(!prompt.findChild<QTimer *>(QStringLiteral("tmr30"))->isActive());
}

// Backs the files up as "saved", then overwrites them with "changed". Both targets therefore exist
// when the job runs, which brings up the prompt, and their content tells later whether a file was
// restored or left alone. The paths are handed back through the parameter.
restore::RestoreJob tst_RestoreWindows::twoExistingFiles(QStringList &files)
{
    files = {m_home->file(QStringLiteral("src/one.txt")), m_home->file(QStringLiteral("src/two.txt"))};
    for (const QString &file : std::as_const(files)) {
        writeFile(file, QByteArrayLiteral("saved"));
    }
    restore::RestoreJob job = backUp(QStringLiteral("Win"), files, m_home->file(QStringLiteral("backup")), 2, false);
    writeChoice(job.choiceFile, files);
    for (const QString &file : std::as_const(files)) {
        writeFile(file, QByteArrayLiteral("changed"));
    }
    return job;
}

void tst_RestoreWindows::restoreWindowRunsAndCountsDown()
{
    QStringList files;
    const restore::RestoreJob job = twoExistingFiles(files);
    int prompts = 0;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        if (frmWarning *prompt = openPrompt()) {
            ++prompts;
            click(prompt, "cmdYesAll");
        }
    });
    // Polls every 5 ms, because the prompt appears while the test itself is waiting inside
    // QTRY_VERIFY.
    answerer.start(5);

    QPointer<frmRestoring> window = frmRestoring::Start(job);
    QVERIFY(window);
    QCOMPARE(window->windowTitle(), QStringLiteral("Restoring backup, please wait... - Win"));
    QTRY_VERIFY(window->statusText().startsWith(QStringLiteral("Done!")));
    QCOMPARE(window->lastEnd(), restore::RestoreRun::End::Completed);
    // Two files exist, but Yes to all given for the first also covers the second.
    QCOMPARE(prompts, 1);
    for (const QString &file : std::as_const(files)) {
        QCOMPARE(readAll(file), QByteArrayLiteral("saved"));
    }
    QCOMPARE(text(window, "cmdClose"), QStringLiteral("Close (14)"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Win (closing in 14 seconds)"));
    QCOMPARE(text(window, "lblLabel"), QStringLiteral("The backup set has been restored."));
    // From 14, 13 ticks leave 1, and the tick after the loop closes the window.
    for (int n = 0; n < 13; ++n) {
        window->tmrClose_Timer();
    }
    QCOMPARE(window->windowTitle(), QStringLiteral("Win (closing in 1 second)"));
    window->tmrClose_Timer();
    QTRY_VERIFY(!window);
    // Closing by countdown writes the same log line as pressing the button.
    QVERIFY(log().contains(QStringLiteral("============RESTORE CANCEL/STOP BUTTON PRESSED===============")));
}

void tst_RestoreWindows::cancelWhilePromptWaits()
{
    QStringList files;
    const restore::RestoreJob job = twoExistingFiles(files);
    QPointer<frmRestoring> window = frmRestoring::Start(job);
    QVERIFY(window);
    QTimer canceller;
    connect(&canceller, &QTimer::timeout, this, [&] {
        // The window may already be hidden or deleted at a later tick, and must then not be
        // clicked again.
        if (openPrompt() != nullptr && window && !window->isHidden()) {
            // A double click: the second one waits in the event loop while the first is handled.
            QMetaObject::invokeMethod(window->findChild<QPushButton *>(QStringLiteral("cmdClose")),
                                      &QPushButton::click,
                                      Qt::QueuedConnection);
            click(window, "cmdClose");
        }
    });
    canceller.start(5);
    QTRY_VERIFY(!window);
    QVERIFY(openPrompt() == nullptr);
    // Two clicks were made, but the cancel may be handled and logged only once.
    QCOMPARE(log().filter(QStringLiteral("RESTORE CANCEL/STOP BUTTON PRESSED")).size(), 1);
    for (const QString &file : std::as_const(files)) {
        QCOMPARE(readAll(file), QByteArrayLiteral("changed"));
    }
    QVERIFY(!log().contains(QStringLiteral("================Restore Complete==============")));
    // A cancelled restore must leave none of its working entries behind.
    QCOMPARE(QDir(modGeneral::TmpFolder()).entryList({QStringLiteral("restore-*")}, QDir::AllEntries), QStringList());
}

void tst_RestoreWindows::runsCancelWhilePromptWaits()
{
    // A run window that closes itself raises the run's cancel while the restore waits at its
    // prompt: the restore keeps waiting for the user's answer and then completes.
    QStringList files;
    const restore::RestoreJob job = twoExistingFiles(files);
    QPointer<frmRestoring> window = frmRestoring::Start(job);
    QVERIFY(window);
    bool raised = false;
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        frmWarning *prompt = openPrompt();
        if (prompt == nullptr) {
            return;
        }
        if (!raised) {
            // The run's cancel first; the answer comes at a later tick, while the prompt still waits.
            core::shared().CancelRequested = true;
            raised = true;
            return;
        }
        click(prompt, "cmdYesAll");
    });
    answerer.start(5);
    // Also stops waiting if the window disappears, so that the next check reports it at once
    // instead of after the timeout.
    QTRY_VERIFY(!window || window->statusText().startsWith(QStringLiteral("Done!")));
    QVERIFY(window);
    QCOMPARE(window->lastEnd(), restore::RestoreRun::End::Completed);
    QCOMPARE(window->statusText(), QStringLiteral("Done!"));
    for (const QString &file : std::as_const(files)) {
        QCOMPARE(readAll(file), QByteArrayLiteral("saved"));
    }
    // With the run's cancel still raised, the next restore opens and runs as well.
    QVERIFY(core::shared().CancelRequested);
    // The answering timer is still running and has already raised the flag, so it answers a prompt
    // of this second restore straight away.
    QPointer<frmRestoring> next = frmRestoring::Start(job);
    QVERIFY(next);
    QTRY_VERIFY(next && next->statusText().startsWith(QStringLiteral("Done!")));
    // The flag is shared state and would otherwise carry over into later tests.
    core::shared().CancelRequested = false;
}

void tst_RestoreWindows::endsThatStayOpen_data()
{
    // The status texts end in a line break because they are only the start of what is shown: the
    // list of files follows.
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("label");
    QTest::newRow("a file missing from the version") << "failure"
                                                     << "Done!\nThe following files could not be restored:\n"
                                                     << "The restore has ended, but not every file was restored:";
    QTest::newRow("cancel at the prompt") << "prompt cancel"
                                          << "The restore was cancelled.\nThe following files could not be restored:\n"
                                          << "The restore was cancelled.";
}

void tst_RestoreWindows::endsThatStayOpen()
{
    // Anything not restored keeps the window open with the list until the user closes it, and
    // the list reaches status.log with logging off.
    QFETCH(QString, end);
    QFETCH(QString, status);
    QFETCH(QString, label);
    core::shared().LogEnabled = false;
    QStringList files;
    const restore::RestoreJob job = twoExistingFiles(files);
    if (end == QLatin1String("failure")) {
        // With one stored file gone, that file cannot be restored even though the prompt is
        // answered with Yes to all.
        QVERIFY(QFile::remove(filesBelow(job.backupFolder).constFirst()));
    }
    QTimer answerer;
    connect(&answerer, &QTimer::timeout, this, [&] {
        if (frmWarning *prompt = openPrompt()) {
            click(prompt, end == QLatin1String("failure") ? "cmdYesAll" : "cmdCancel");
        }
    });
    answerer.start(5);
    QPointer<frmRestoring> window = frmRestoring::Start(job);
    QVERIFY(window);
    // Needs both a finished run and a final status text. A deleted window gives false, so the wait
    // fails cleanly instead of using a null pointer.
    const auto ended = [&window] {
        return window && !window->isRunning()
               && (window->statusText().startsWith(QStringLiteral("Done!"))
                   || window->statusText().startsWith(QStringLiteral("The restore was cancelled.")));
    };
    QTRY_VERIFY(ended());
    const QString shown = window->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"))->toPlainText();
    QVERIFY2(shown.startsWith(status), qPrintable(shown));
    QVERIFY2(shown.contains(files.at(0)), qPrintable(shown));
    QCOMPARE(text(window, "lblLabel"), label);
    // No number on the button or in the title, and an idle timer: the countdown of a complete
    // restore must not start here.
    QCOMPARE(text(window, "cmdClose"), QStringLiteral("Close"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Win"));
    QVERIFY(!window->findChild<QTimer *>(QStringLiteral("tmrClose"))->isActive());
    // Logging was switched off at the start of this test, so this line shows that the list is
    // written regardless.
    QVERIFY(log().contains(QStringLiteral("The following files could not be restored:")));
    // Open until the user closes it.
    QVERIFY(frmRestoring::loaded() == window);
    click(window, "cmdClose");
    QTRY_VERIFY(!window);
}

// Supplies a main with a QApplication, which widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_RestoreWindows)
#include "tst_restorewindows.moc"
