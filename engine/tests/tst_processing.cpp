/*
 * Drives a frmProcessing window by hand: the tests open it for a small backup set, call its timer
 * slots or click its buttons, then compare captions, status text, log lines and files on disk.
 * Control reaches a run through Timer1, either because a test invokes Timer1_Timer directly, which
 * returns once the run has ended, or because an event loop lets the timer fire. The window, the
 * run and the tests share the flags in core::shared(), mainly CancelRequested and RunFinished.
 * FakeLink stands for the main window, and tests set its visible and minimized flags before asking
 * the window to react. Each test gets a new home folder, clock, link and source folder from init,
 * and cleanup destroys the windows before any of these.
 */
#include <chrono>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "archive/modHEX.h"
#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "engine/frmProcessing.h"
#include "engine/tests/RunFixture.h"

using namespace enginetest;

// Qt Test calls the private slots by itself, with init before and cleanup after each test, and
// once per row for a test that has a _data slot. A slot declared here is therefore a test without
// being registered anywhere else.
class tst_Processing : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensWithItsCaptions();
    void openingWhileCancelledClosesAtOnce();
    void countdownTexts();
    void longNameKeepsTheCountdownWhole();
    void runShowsStatusAndCountdown();
    void statusBoxKeepsItsPace();
    void cancelDuringRunClosesAtOnce();
    void closeLetsNoEventIn();
    void cancelBeforeTheRunStartsEndsIt_data();
    void cancelBeforeTheRunStartsEndsIt();
    void turnOffTimerRearmsCountingWindow();
    void followsTheMainWindow();
    void dueCheckDuringRunAsksTheScheduler();
    void ftpConnectTimeOut();
    void uploadProgress_data();
    void uploadProgress();
    void pauseAsks();
    void runNowIsModalUntilClosed();
    void mainWindowAnswersAfterATrayRoundTrip();
    void queuedRunStaysHiddenAndReusesWindow();
    void handWrittenSetRunsToTwoFolders();

private:
    // Builds the smallest set that can run: one source file and one local destination.
    // Destinations count from 1, so DestCount = 1 goes with Dest[1]. The name matters to callers,
    // because the run's list file is named after it: Daily gives data/Daily.lst.
    engine::RunSet makeRunSet(const QString &name = QStringLiteral("Daily"))
    {
        core::BackupSetRecord set;
        set.ItemName = name;
        set.DestCount = 1;
        set.RotationType = 1;
        set.Dest[1].Type = 1;
        set.Dest[1].LocalFolder = m_home->file(QStringLiteral("backups"));
        writeFile(m_sources->filePath(QStringLiteral("a.txt")));
        return makeSet(set, {m_sources->path()});
    }
    /// A window opened for a run whose start timer has not ticked yet.
    frmProcessing *openWindow(const QString &name = QStringLiteral("Daily"))
    {
        auto *window = new frmProcessing;
        // Open may close the window at once when a cancel is already pending. The object still
        // lives until its deferred deletion is delivered, so the lines below may use it.
        window->Open(makeRunSet(name));
        // The tests step the countdown by hand: a real second passing on a busy machine (the run
        // itself lets events through) must not take a step of its own.
        timer(window, "tmrClose")->setInterval(std::chrono::hours(24));
        // Kept for cleanup, which deletes whatever a test leaves open.
        m_windows << window;
        return window;
    }
    // Finds a timer by its object name and gives null for an unknown one. Callers use the result
    // unchecked, so renaming a timer in the window crashes these tests instead of failing them.
    QTimer *timer(QObject *window, const char *name) { return window->findChild<QTimer *>(QString::fromUtf8(name)); }
    QString closeCaption(QWidget *window)
    {
        return window->findChild<QPushButton *>(QStringLiteral("cmdClose"))->text();
    }
    // The lines of the status log in the order they were written; tests rely on that order to tell
    // what happened first.
    QStringList log() const { return logTexts(m_home->file(QStringLiteral("status.log"))); }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<FakeLink> m_link;
    std::unique_ptr<QTemporaryDir> m_sources;
    // Guarded pointers, because a closed window deletes itself: its entry then turns null, which
    // the tests check and cleanup can delete without effect.
    QList<QPointer<frmProcessing>> m_windows;
};

void tst_Processing::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>();
    m_link = std::make_unique<FakeLink>();
    m_sources = std::make_unique<QTemporaryDir>();
    modLanguages::RegisterDefaultMessages();
    // Several tests read status.log to see how a run ended, so logging has to be on before a
    // window opens.
    core::shared().LogEnabled = true;
    core::shared().AppTitle = QStringLiteral("Korvane 1.0");
    // The run's list file goes into this folder, and one test stores its set file there.
    QDir().mkpath(m_home->file(QStringLiteral("data")));
}

void tst_Processing::cleanup()
{
    // Windows go first, while the link, clock and home folder they work with still exist. Deleting
    // a window directly also drops a deferred deletion still queued for it, so it is not deleted
    // twice.
    for (const QPointer<frmProcessing> &window : std::as_const(m_windows)) {
        delete window.data();
    }
    m_windows.clear();
    // Delivers the deletions other objects have asked for, since no event loop runs between tests
    // to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The rest is released in the reverse of the order in which init made it.
    m_sources.reset();
    m_link.reset();
    m_clock.reset();
    m_home.reset();
}

void tst_Processing::opensWithItsCaptions()
{
    // The factory has to be registered before LoadAllForms, which is what creates the window that
    // LoadedForm then hands out by name. Open is never called here, so the window has no set.
    frmProcessing::RegisterFactory();
    modLanguages::LoadAllForms();
    auto *window = qobject_cast<frmProcessing *>(modLanguages::LoadedForm(QStringLiteral("frmProcessing")));
    QVERIFY(window != nullptr);
    m_windows << window;
    QCOMPARE(window->windowTitle(), QStringLiteral("Please wait..."));
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lblLabel"))->text(),
             QStringLiteral("Please wait while processing the backup set..."));
    QCOMPARE(closeCaption(window), QStringLiteral("Cancel"));
    // The countdown's starting value. A tick lowers it before showing it, so the first caption a
    // user sees is Close (14), not Close (15).
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("lblTime"))->text(), QStringLiteral("15"));
    // A window loaded for the translation export starts nothing.
    for (const char *name : {"Timer1", "Timer3", "tmrScheduler", "timFTP", "tmrClose"}) {
        QVERIFY2(!timer(window, name)->isActive(), name);
    }
    QCOMPARE(timer(window, "Timer1")->interval(), 20);
    QCOMPARE(timer(window, "tmrScheduler")->interval(), 500);
}

void tst_Processing::openingWhileCancelledClosesAtOnce()
{
    // Set before the window opens, so that Open itself has to notice the cancel.
    core::shared().CancelRequested = true;
    frmProcessing *window = openWindow();
    QVERIFY(window->isClosed());
    QVERIFY(!timer(window, "Timer1")->isActive());
    QVERIFY(frmProcessing::loaded() == nullptr);
    // The close only schedules the deletion. Without an event loop it has to be delivered by hand
    // before the guarded pointer can turn null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_windows.constLast().isNull());
    // No list file means that the run never began.
    QVERIFY(!QFile::exists(m_home->file(QStringLiteral("data/Daily.lst"))));
}

void tst_Processing::countdownTexts()
{
    frmProcessing *window = openWindow();
    // The title names the set the window runs, also while it counts down.
    QCOMPARE(window->windowTitle(), QStringLiteral("Please wait... - Daily"));
    // Fourteen ticks take the value from 15 down to 1, and the window must stay open through all
    // of them; the fifteenth, below, closes it.
    for (int value = 14; value >= 1; --value) {
        window->tmrClose_Timer();
        QCOMPARE(closeCaption(window), QStringLiteral("Close (%1)").arg(value));
        QCOMPARE(window->windowTitle(),
                 value > 1 ? QStringLiteral("Daily (closing in %1 seconds)").arg(value)
                           : QStringLiteral("Daily (closing in 1 second)"));
        QVERIFY(timer(window, "tmrClose")->isActive());
    }
    QVERIFY(!window->isClosed());
    // Running out counts as pressing the button: it raises the cancel flag, sets CancelPressed and
    // writes the same log line. The log is compared as a whole, so the ticks before this one must
    // have written nothing.
    window->tmrClose_Timer();
    QVERIFY(window->isClosed());
    QVERIFY(core::shared().CancelRequested);
    QVERIFY(window->CancelPressed);
    QCOMPARE(log(), QStringList({QStringLiteral("=======BACKUP CANCEL/STOP BUTTON PRESSED=========")}));
    for (const char *name : {"Timer1", "Timer3", "tmrScheduler", "timFTP", "tmrClose"}) {
        QVERIFY2(!timer(window, name)->isActive(), name);
    }
}

void tst_Processing::longNameKeepsTheCountdownWhole()
{
    // The title bar cuts what does not fit: the set's name gives way, never the count-down.
    const QString name = QStringLiteral("Documents daily with every project folder and all its archives");
    frmProcessing *window = openWindow(name);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    window->tmrClose_Timer();
    const QString title = window->windowTitle();
    const QString tail = QStringLiteral(" (closing in 14 seconds)");
    QVERIFY2(title.endsWith(tail), qPrintable(title));
    // The name has 62 characters and the tail 24, so an uncut title would have 86. Anything
    // shorter proves that the name gave way.
    QVERIFY2(title.size() < name.size() + tail.size(), qPrintable(title));
    // The name is cut at its end, with an ellipsis.
    const QString shortened = title.chopped(tail.size());
    // The ellipsis may be the single character or three dots. Its real length is needed to strip
    // exactly that much before comparing the rest with the start of the name.
    const QString ellipsis = shortened.endsWith(QChar(0x2026)) ? QString(QChar(0x2026)) : QStringLiteral("...");
    QVERIFY2(shortened.endsWith(ellipsis), qPrintable(title));
    QVERIFY2(name.startsWith(shortened.chopped(ellipsis.size())), qPrintable(title));
}

void tst_Processing::runShowsStatusAndCountdown()
{
    frmProcessing *window = openWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Invoked from the window's own thread, the slot runs directly, so the whole backup is over
    // when this line returns and the checks below need no waiting.
    QVERIFY(QMetaObject::invokeMethod(window, "Timer1_Timer"));

    QVERIFY(!timer(window, "Timer1")->isActive());
    QVERIFY(core::shared().RunFinished);
    // The status text keeps the CR LF it was given, while the text box hands the same line break
    // back as a single newline.
    QCOMPARE(window->statusText(), QStringLiteral("Backup Successful\r\n"));
    QCOMPARE(window->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"))->toPlainText(),
             QStringLiteral("Backup Successful\n"));
    // The end of the run takes the first countdown step itself. The timer cannot have done it, as
    // openWindow set its interval to 24 hours.
    QCOMPARE(closeCaption(window), QStringLiteral("Close (14)"));
    QCOMPARE(window->windowTitle(), QStringLiteral("Daily (closing in 14 seconds)"));
    QVERIFY(timer(window, "tmrClose")->isActive());
    QVERIFY(!window->isRunning());
    QVERIFY(QFile::exists(m_home->file(QStringLiteral("data/Daily.lst"))));
    // Nothing is left to pause: a click on Pause would show its box while the countdown goes on.
    auto *pause = window->findChild<QPushButton *>(QStringLiteral("cmdPause"));
    QVERIFY(!pause->isEnabled());
    // Clears earlier boxes so that the count below covers this click alone.
    core::MessageBox::clearShown();
    QTest::mouseClick(pause, Qt::LeftButton);
    QCOMPARE(core::MessageBox::shown().size(), 0);
}

void tst_Processing::statusBoxKeepsItsPace()
{
    frmProcessing *window = openWindow();
    // The waiting comparison further down turns the event loop. A live Timer1 would start the run
    // there and overwrite the texts under test.
    timer(window, "Timer1")->stop();
    auto *box = window->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"));
    QSignalSpy changed(box, &QPlainTextEdit::textChanged);

    // A second of status texts, one every millisecond: the run reads back the latest at once,
    // the box shows at most about twenty of them.
    for (int i = 0; i < 1000; ++i) {
        window->setStatusText(QStringLiteral("[Checking for Incremental Updates] %1").arg(i));
        // Pacing is measured on the mock clock, so the thousand texts span exactly 1000 ms however
        // fast the machine is.
        m_clock->advanceMs(1);
    }
    QCOMPARE(window->statusText(), QStringLiteral("[Checking for Incremental Updates] 999"));
    // One change per 50 ms makes 20 in 1000 ms, plus one for the first text, which is shown
    // without waiting.
    QVERIFY2(changed.count() <= 21, qPrintable(QString::number(changed.count())));
    // The last text may have been held back by the pace. It has to arrive later through the event
    // loop, without another call to push it.
    QTRY_COMPARE(box->toPlainText(), QStringLiteral("[Checking for Incremental Updates] 999"));

    // A failure shows at once, whatever the pace.
    window->setStatusText(QStringLiteral("working"));
    window->setStatusText(QStringLiteral("Failed: no room"));
    window->setStatusFailed();
    // Compared without waiting: the box has to be up to date when setStatusFailed returns.
    QCOMPARE(box->toPlainText(), QStringLiteral("Failed: no room"));
}

void tst_Processing::cancelDuringRunClosesAtOnce()
{
    frmProcessing *window = openWindow();
    window->show();
    // Cancel is clicked while the run lets events through for the first time.
    QTimer::singleShot(0, window, [window] {
        window->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
    });
    QVERIFY(QMetaObject::invokeMethod(window, "Timer1_Timer"));

    // The slot has returned here, so the run has noticed the cancel and unwound; the window was
    // closed underneath it meanwhile.
    QVERIFY(window->isClosed());
    QVERIFY(!window->isVisible());
    // What the run wrote after the window had closed was dropped.
    QVERIFY(window->statusText() != QStringLiteral("Backup Successful\r\n"));
    // Still Cancel, not Close (14): a cancelled run must not begin the countdown in a closed
    // window.
    QCOMPARE(closeCaption(window), QStringLiteral("Cancel"));
    QVERIFY(core::shared().RunFinished);
    const QStringList texts = log();
    const qsizetype pressed = texts.indexOf(QStringLiteral("=======BACKUP CANCEL/STOP BUTTON PRESSED========="));
    const qsizetype cancelled =
        texts.indexOf(QStringLiteral("=============BACKUP WAS CANCELLED (By error or user)============="));
    QVERIFY(pressed >= 0);
    // The button's line has to come before the run's own, which shows that the click caused the
    // cancellation and did not merely follow it.
    QVERIFY(cancelled > pressed);
    QVERIFY(texts.contains(QStringLiteral("FAILURE REASON: (CANCELLED)")));
    // Once the run has returned, the closed window goes away.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_windows.constLast().isNull());
}

// A queue waits for RunFinished: a window closed before its run began must still end the run.
// Cancel and Close lets no event in between the cancel and the close: a second click or a start
// from the queue that comes after it finds the window closed, never one about to close.
void tst_Processing::closeLetsNoEventIn()
{
    frmProcessing *window = openWindow();
    // Ties the callback to this function: when the context goes, the pending timer event is
    // dropped, so it cannot write to the local flag afterwards.
    QObject context;
    bool came = false;
    QTimer::singleShot(0, &context, [&came] {
        came = true;
    });
    window->cmdClose_Click();
    QVERIFY2(!came, "an event came in while the window closed");
    QVERIFY(window->isClosed());
}

void tst_Processing::cancelBeforeTheRunStartsEndsIt_data()
{
    QTest::addColumn<bool>("byButton");
    QTest::newRow("Cancel pressed") << true;
    QTest::newRow("cancel asked (program ends)") << false;
}

void tst_Processing::cancelBeforeTheRunStartsEndsIt()
{
    QFETCH(bool, byButton);
    // Cleared first, so that finding it set at the end proves that this close ended the run.
    core::shared().RunFinished = false;
    frmProcessing *window = openWindow();
    if (byButton) {
        // Closes the window before Timer1 has ticked, so no run is there to set RunFinished and
        // the close has to do it.
        window->findChild<QPushButton *>(QStringLiteral("cmdClose"))->click();
    } else {
        core::shared().CancelRequested = true;
        // Here the window is still open when its start timer ticks, and the tick has to end the
        // run instead of beginning it.
        QVERIFY(QMetaObject::invokeMethod(window, "Timer1_Timer"));
        QCOMPARE(m_link->returned, 1);
    }
    QVERIFY(window->isClosed());
    QVERIFY(!timer(window, "Timer1")->isActive());
    QVERIFY(core::shared().RunFinished);
    QVERIFY(!QFile::exists(m_home->file(QStringLiteral("data/Daily.lst"))));
}

void tst_Processing::turnOffTimerRearmsCountingWindow()
{
    frmProcessing *window = openWindow();
    // Stopped so that the later check proves turnOffTimer started it again.
    timer(window, "Timer1")->stop();
    // Five ticks take the countdown from 15 to 10. The single tick after re-arming must then show
    // 9, where a reset counter would show 14.
    for (int i = 0; i < 5; ++i) {
        window->tmrClose_Timer();
    }
    auto *pause = window->findChild<QPushButton *>(QStringLiteral("cmdPause"));
    QVERIFY(!pause->isEnabled());
    window->setStatusText(QStringLiteral("Backup Successful"));
    window->turnOffTimer();
    // The next run may be paused again.
    QVERIFY(pause->isEnabled());
    QVERIFY(!timer(window, "tmrClose")->isActive());
    QVERIFY(timer(window, "Timer1")->isActive());
    QCOMPARE(closeCaption(window), QStringLiteral("Cancel"));
    QCOMPARE(window->statusText(), QString());
    // The countdown goes on from the value reached.
    window->tmrClose_Timer();
    QCOMPARE(closeCaption(window), QStringLiteral("Close (9)"));
}

void tst_Processing::followsTheMainWindow()
{
    m_link->visible = false;
    frmProcessing *window = openWindow();
    QVERIFY(!window->isVisible());
    // Timer3_Timer compares the window with the main window's state. The tests call it after every
    // change of the link instead of waiting for the timer.
    QVERIFY(QMetaObject::invokeMethod(window, "Timer3_Timer"));
    QVERIFY(!window->isVisible());

    m_link->visible = true;
    QVERIFY(QMetaObject::invokeMethod(window, "Timer3_Timer"));
    QVERIFY(window->isVisible());

    // One click minimizes both windows. The main window also counts as hidden from then on, so the
    // next Timer3_Timer hides the run window as well.
    window->findChild<QPushButton *>(QStringLiteral("cmdMin"))->click();
    QVERIFY(m_link->minimized);
    QVERIFY(!m_link->visible);
    QVERIFY(window->isMinimized());
    QVERIFY(QMetaObject::invokeMethod(window, "Timer3_Timer"));
    QVERIFY(!window->isVisible());

    // Opened again from the tray: the run window comes back in its normal state.
    m_link->minimized = false;
    m_link->visible = true;
    QVERIFY(QMetaObject::invokeMethod(window, "Timer3_Timer"));
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMinimized());

    // A minimized main window is brought back while the run window is up.
    m_link->minimized = true;
    QVERIFY(QMetaObject::invokeMethod(window, "Timer3_Timer"));
    QCOMPARE(m_link->restored, 1);
    QVERIFY(!m_link->minimized);
}

// During a run the window asks the main window's scheduler, which keeps the sets' minutes; it
// lets no events through for it, so nothing else can start from inside its check.
void tst_Processing::dueCheckDuringRunAsksTheScheduler()
{
    frmProcessing *window = openWindow();
    bool eventLetThrough = false;
    // Queued on the window, so it runs only if something processes events. The flag staying false
    // shows that the check did not.
    QMetaObject::invokeMethod(
        window,
        [&eventLetThrough] {
            eventLetThrough = true;
        },
        Qt::QueuedConnection);
    QVERIFY(QMetaObject::invokeMethod(window, "tmrScheduler_Timer"));
    QCOMPARE(m_link->dueChecks, 1);
    QVERIFY(!eventLetThrough);
}

void tst_Processing::ftpConnectTimeOut()
{
    frmProcessing *window = openWindow();
    // Each call stands for one second of waiting. The thirtieth still only reports, and the
    // thirty-first raises the cancel flag: the limit has to be passed, not just reached.
    for (int second = 1; second <= 30; ++second) {
        QVERIFY(QMetaObject::invokeMethod(window, "timFTP_Timer"));
    }
    QCOMPARE(window->statusText(), QStringLiteral("FTP: Connecting... (30)"));
    QVERIFY(!core::shared().CancelRequested);
    QVERIFY(QMetaObject::invokeMethod(window, "timFTP_Timer"));
    QCOMPARE(window->statusText(), QStringLiteral("FTP: Connecting... (31)"));
    QVERIFY(core::shared().CancelRequested);
}

void tst_Processing::uploadProgress_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("status");
    // Without a known size there is nothing to divide by, so plain bytes are shown.
    QTest::newRow("no size") << qint64(0) << qint64(123) << QStringLiteral("123 Bytes Uploaded");
    QTest::newRow("half") << qint64(1000) << qint64(500) << QStringLiteral("50% Uploaded.");
    // 505 of 1000 is 50.5 percent, and the half goes to the even neighbour, 50.
    QTest::newRow("half to even, down") << qint64(1000) << qint64(505) << QStringLiteral("50% Uploaded.");
    // 515 of 1000 is 51.5 percent, whose even neighbour is 52. Together with the row above, this
    // tells rounding to even from always rounding up or down.
    QTest::newRow("half to even, up") << qint64(1000) << qint64(515) << QStringLiteral("52% Uploaded.");
    // 1.5 GiB of 3 GiB. The leading qint64 keeps the products in 64 bits, as 3221225472 does not
    // fit a signed 32-bit integer.
    QTest::newRow("beyond 2 GiB") << qint64(3) * 1024 * 1024 * 1024 << qint64(3) * 512 * 1024 * 1024
                                  << QStringLiteral("50% Uploaded.");
    // 20000 of 50 would be 40000 percent, above the 32767 a signed 16-bit number holds, so the
    // text falls back to bytes.
    QTest::newRow("beyond 16 bits") << qint64(50) << qint64(20000) << QStringLiteral("20000 Bytes Uploaded");
}

void tst_Processing::uploadProgress()
{
    QFETCH(qint64, size);
    QFETCH(qint64, bytes);
    QFETCH(QString, status);
    frmProcessing *window = openWindow();
    // The progress handler reads the size from this field, so it has to be set before the call.
    window->lngFileSize = size;
    window->m_ftpClient_OnDataTransferProgress(bytes);
    QCOMPARE(window->statusText(), status);
}

void tst_Processing::pauseAsks()
{
    frmProcessing *window = openWindow();
    core::MessageBox::clearShown();
    window->findChild<QPushButton *>(QStringLiteral("cmdPause"))->click();
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QCOMPARE(core::MessageBox::shown().constFirst().text, QStringLiteral("Paused.  Click OK to continue."));
    QCOMPARE(core::MessageBox::shown().constFirst().buttons, QMessageBox::Ok);
}

void tst_Processing::runNowIsModalUntilClosed()
{
    // Close the window as soon as the run has ended: RunNow returns then.
    QTimer closer;
    QPointer<frmProcessing> seen;
    QString captionAfterRun;
    bool refused = false;
    // RunNow blocks until its window closes, so everything the test does meanwhile happens in this
    // callback, called from the event loop inside RunNow.
    connect(&closer, &QTimer::timeout, this, [&] {
        frmProcessing *window = frmProcessing::loaded();
        // True on the first tick that finds a window, so the second RunNow is tried once only.
        if (window != nullptr && !seen) {
            seen = window;
            // A second Run now while this one is open starts nothing.
            refused = !frmProcessing::RunNow(makeRunSet());
        }
        // The run lets events through, so a tick can land in the middle of it. Both conditions are
        // needed to be sure the run has returned before the window is closed.
        if (window != nullptr && core::shared().RunFinished && !window->isRunning()) {
            captionAfterRun = closeCaption(window);
            // Ends the modal wait and lets the outer RunNow return.
            window->cmdClose_Click();
        }
    });
    closer.start(10);
    QVERIFY(frmProcessing::RunNow(makeRunSet()));
    closer.stop();

    QVERIFY(refused);
    QCOMPARE(captionAfterRun, QStringLiteral("Close (14)"));
    QVERIFY(QFile::exists(m_home->file(QStringLiteral("data/Daily.lst"))));
    // RunNow was called twice, but the refused call must not have reached the link.
    QCOMPARE(m_link->loads, 1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(seen.isNull());
    QVERIFY(frmProcessing::loaded() == nullptr);
}

// The main window goes to the tray and comes back while a Run now works in its modal window; once
// that window has closed, the main window must take mouse clicks again.
void tst_Processing::mainWindowAnswersAfterATrayRoundTrip()
{
    QWidget main;
    auto *button = new QPushButton(QStringLiteral("Press"), &main);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    QSignalSpy pressed(button, &QPushButton::clicked);

    bool roundTrip = false;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
        frmProcessing *window = frmProcessing::loaded();
        if (window == nullptr) {
            return;
        }
        if (!roundTrip) {
            roundTrip = true;
            auto *status = window->findChild<QPlainTextEdit *>(QStringLiteral("lblStatus"));
            // Waits for the run's own status texts, so that the round trip happens while the run
            // is at work and the window is modal.
            connect(status, &QPlainTextEdit::textChanged, window, [this, window, status] {
                if (status->toPlainText().startsWith(QLatin1Char('['))) {
                    // Disconnected first, because later status texts would otherwise repeat the
                    // round trip.
                    disconnect(status, nullptr, window, nullptr);
                    // Hides and shows the run window the way a trip to the tray does: each change
                    // of the link is followed by the slot that reacts to it.
                    m_link->visible = false;
                    QMetaObject::invokeMethod(window, "Timer3_Timer");
                    m_link->visible = true;
                    QMetaObject::invokeMethod(window, "Timer3_Timer");
                }
            });
        }
        if (core::shared().RunFinished && !window->isRunning()) {
            window->cmdClose_Click();
        }
    });
    closer.start(10);
    QVERIFY(frmProcessing::RunNow(makeRunSet()));
    closer.stop();

    // A click as the window system delivers it: a window left modal would swallow it.
    QTest::mouseClick(main.windowHandle(), Qt::LeftButton, {}, button->geometry().center());
    QCOMPARE(pressed.count(), 1);
    QVERIFY(QGuiApplication::modalWindow() == nullptr);
}

void tst_Processing::queuedRunStaysHiddenAndReusesWindow()
{
    m_link->visible = false;
    frmProcessing::RunQueued(makeRunSet());
    QPointer<frmProcessing> window = frmProcessing::loaded();
    QVERIFY(window != nullptr);
    m_windows << window;
    // RunQueued returns before the run has happened. This wait turns the event loop, which lets
    // Timer1 fire.
    QTRY_VERIFY(core::shared().RunFinished);
    QVERIFY(!window->isVisible());
    QCOMPARE(closeCaption(window), QStringLiteral("Close (14)"));

    // The next queued set re-arms the window that is still counting down.
    core::shared().RunFinished = false;
    // Removed so that the file found at the end can only come from the second run.
    QFile::remove(m_home->file(QStringLiteral("data/Daily.lst")));
    frmProcessing::RunQueued(makeRunSet());
    QCOMPARE(frmProcessing::loaded(), window.data());
    // Checked before the event loop turns again, so the countdown must have been taken back by
    // RunQueued itself and not by the new run.
    QCOMPARE(closeCaption(window), QStringLiteral("Cancel"));
    QTRY_VERIFY(core::shared().RunFinished);
    QVERIFY(QFile::exists(m_home->file(QStringLiteral("data/Daily.lst"))));
    QVERIFY(!window->isVisible());
}

void tst_Processing::handWrittenSetRunsToTwoFolders()
{
    // A set file as the format has it, written by hand: one encrypted archive per run, time-stamped
    // folders, both destinations on every run.
    writeFile(m_sources->filePath(QStringLiteral("docs/a.txt")), "alpha");
    writeFile(m_sources->filePath(QStringLiteral("docs/sub/b.txt")), "bravo");
    const QString dest1 = m_home->file(QStringLiteral("nas"));
    const QString dest2 = m_home->file(QStringLiteral("usb"));
    const QStringList lines = {
        QStringLiteral("<STATS>"),
        QStringLiteral("CreationTime=01/12/2026 10:00:00"),
        QStringLiteral("LastRunTime="),
        QStringLiteral("ItemType=1"),
        QStringLiteral("Ran=0"),
        QStringLiteral("ArchiveCount=0"),
        QStringLiteral("Status=Never ran"),
        QStringLiteral("CurrentDestination=1"),
        QStringLiteral("</STATS>"),
        QString(),
        QStringLiteral("<GENERAL>"),
        QStringLiteral("ItemName=Daily"),
        QStringLiteral("ItemType=1"),
        QStringLiteral("Exclude="),
        QStringLiteral("Include=*.txt"),
        QStringLiteral("LastFolder="),
        QStringLiteral("BackupType=0"),
        QStringLiteral("UseTimeStamp=-1"),
        QStringLiteral("Compression=1"),
        QStringLiteral("ProtectData=1"),
        QStringLiteral("BFPassword=pass"),
        QStringLiteral("ZIPName=Daily Backup.zip"),
        QStringLiteral("DestCount=2"),
        QStringLiteral("RotationType=2"),
        QStringLiteral("</GENERAL>"),
        QString(),
        QStringLiteral("<TIMESTAMP>"),
        QStringLiteral("Accurancy=3"),
        QStringLiteral("TimeStampFormat=mmmm dd, yyyy# (hh.mm)"),
        QStringLiteral("FormatIndex=3"),
        QStringLiteral("DeleteBackups=0"),
        QStringLiteral("KeepVersions=7"),
        QStringLiteral("</TIMESTAMP>"),
        QString(),
        QStringLiteral("<FILES>"),
        m_sources->filePath(QStringLiteral("docs")),
        QStringLiteral("</FILES>"),
        QString(),
        QStringLiteral("<VERSIONS>"),
        QStringLiteral("</VERSIONS>"),
        QString(),
        QStringLiteral("<DEST1>"),
        QStringLiteral("Type=1"),
        QStringLiteral("LocalFolder=") + dest1,
        QStringLiteral("</DEST1>"),
        QStringLiteral("<DEST2>"),
        QStringLiteral("Type=1"),
        QStringLiteral("LocalFolder=") + dest2,
        QStringLiteral("</DEST2>"),
    };
    const QString setFile = m_home->file(QStringLiteral("data/Daily.sbd"));
    writeFile(setFile, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());

    // The record as the main window's loader reads it from that file.
    engine::RunSet set;
    set.setFile = setFile;
    set.text = QString::fromUtf8(readAll(setFile));
    set.project.ItemName = QStringLiteral("Daily");
    set.project.ItemType = 1;
    set.project.Include = QStringLiteral("*.txt");
    set.project.UseTimeStamp = -1;
    set.project.Compression = 1;
    set.project.ProtectData = 1;
    set.project.BFPassword = QStringLiteral("pass");
    set.project.ZIPName = QStringLiteral("Daily Backup.zip");
    set.project.DestCount = 2;
    set.project.RotationType = 2;
    set.project.CurrentDestination = 1;
    set.project.Accurancy = 3;
    set.project.TimeStampFormat = QStringLiteral("mmmm dd, yyyy# (hh.mm)");
    set.project.Dest[1].Type = 1;
    set.project.Dest[1].LocalFolder = dest1;
    set.project.Dest[2].Type = 1;
    set.project.Dest[2].LocalFolder = dest2;

    m_link->visible = false;
    frmProcessing::RunQueued(set);
    QPointer<frmProcessing> window = frmProcessing::loaded();
    QVERIFY(window != nullptr);
    m_windows << window;
    QTRY_VERIFY(core::shared().RunFinished);
    QVERIFY(!window->isVisible());
    QCOMPARE(window->statusText(), QStringLiteral("Backup Successful\r\n"));

    // The folder name is the time stamp format filled in, followed by the set's name. The # of the
    // format leaves no trace, and hh.mm gives 09.05. The text can be fixed because the test runs
    // on the mock clock.
    const QString stamp = QStringLiteral("December 14, 2026 (09.05) Daily");
    const QString text = QString::fromUtf8(readAll(setFile));
    QCOMPARE(modGeneral::GetValue(text, QStringLiteral("Status")), QStringLiteral("Success"));
    QCOMPARE(modGeneral::GetValue(text, QStringLiteral("LastFolder")), stamp);
    // One entry for each of the two destinations.
    QCOMPARE(modGeneral::CutSection(text, QStringLiteral("VERSIONS")).count(QStringLiteral("LAN|")), 2);
    for (const QString &dest : {dest1, dest2}) {
        // The space in the archive's name becomes an underscore, and encryption adds .bf to the
        // name: Daily Backup.zip ends up as Daily_Backup.zip.bf.
        const QString bf = dest + QLatin1Char('/') + stamp + QStringLiteral("/Daily_Backup.zip.bf");
        const QString zip = m_home->file(QStringLiteral("check.zip"));
        QVERIFY(modHEX::BlowfishDecryptFile(bf, zip, QStringLiteral("pass")));
        const QString out = m_home->file(QStringLiteral("out"));
        // Emptied for each destination. Files left from the first would let the second pass
        // unchecked, and unzip would stop to ask about overwriting them.
        QDir(out).removeRecursively();
        QProcess unzip;
        // Unpacked by the system's unzip command, so the archive is judged by a reader other than
        // the program's own. The command has to be installed, or the wait below fails.
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), zip, QStringLiteral("-d"), out});
        QVERIFY(unzip.waitForFinished());
        QCOMPARE(unzip.exitCode(), 0);
        // The archive stores full source paths without the leading slash, so they unfold below the
        // output folder: a source /tmp/x/docs is found at out/tmp/x/docs.
        const QString docs = out + QDir::cleanPath(m_sources->filePath(QStringLiteral("docs")));
        QCOMPARE(readAll(docs + QStringLiteral("/a.txt")), QByteArray("alpha"));
        QCOMPARE(readAll(docs + QStringLiteral("/sub/b.txt")), QByteArray("bravo"));
    }
}

// Creates a full QApplication, which the widgets in these tests need. The moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_Processing)
#include "tst_processing.moc"
