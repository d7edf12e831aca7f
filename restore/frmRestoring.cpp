/*
 * Runs a restore inside its own window and shows its status, its replace questions and its end.
 * Start() opens the window and arms a one-shot timer; Timer1_Timer() then stays inside
 * RestoreBackup() until the restore ends, while the run calls back through askReplace(),
 * setStatusText() and ended(). Three flags steer this: m_cancelRequested asks the run to stop,
 * m_closed marks the window as gone for the user, and m_running puts off its deletion until the
 * run has returned.
 */
#include "restore/frmRestoring.h"
#include "ui_frmRestoring.h"

#include <QCloseEvent>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include "core/MainWindowLink.h"
#include "core/ProgressWindow.h"
#include "core/Prompts.h"
#include "core/RestoreNotice.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "restore/RemoteFetcher.h"
#include "restore/frmWarning.h"

namespace
{

constexpr char kFormName[] = "frmRestoring";
constexpr char kLogCancelPressed[] = "============RESTORE CANCEL/STOP BUTTON PRESSED===============";
constexpr char kLabelCompleted[] = "The backup set has been restored.";
constexpr char kLabelIncomplete[] = "The restore has ended, but not every file was restored:";
constexpr char kLabelCancelled[] = "The restore was cancelled.";

constexpr int kStartMs = 250;
constexpr int kOnTopMs = 1000;
constexpr int kCloseTickMs = 1000;

// A QPointer, so it turns null when the window is deleted. A closed window can still exist while
// its run winds down, which is why loaded() tests isClosed() as well.
QPointer<frmRestoring> g_loaded;

using core::progresswindow::makeTimer;

} // namespace

frmRestoring::frmRestoring(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_ui(std::make_unique<Ui::frmRestoring>())
    , Timer1(makeTimer(this, "Timer1", kStartMs))
    , Timer3(makeTimer(this, "Timer3", kOnTopMs))
    , tmrClose(makeTimer(this, "tmrClose", kCloseTickMs))
{
    m_ui->setupUi(this);
    setObjectName(QString::fromUtf8(kFormName));
    m_ui->lblTime->hide();
    // The restore lets events through while it works, so a repeating timer would fire again and
    // begin a second run inside the first.
    Timer1->setSingleShot(true);

    connect(Timer1, &QTimer::timeout, this, &frmRestoring::Timer1_Timer);
    connect(Timer3, &QTimer::timeout, this, &frmRestoring::Timer3_Timer);
    connect(tmrClose, &QTimer::timeout, this, &frmRestoring::tmrClose_Timer);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &frmRestoring::cmdClose_Click);
    connect(m_ui->cmdPause, &QPushButton::clicked, this, &frmRestoring::cmdPause_Click);
    connect(m_ui->cmdMin, &QPushButton::clicked, this, &frmRestoring::cmdMin_Click);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    // Read after the translation, so that Start() can append the set name to the translated title.
    m_caption = windowTitle();
}

frmRestoring::~frmRestoring() = default;

void frmRestoring::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmRestoring(core::mainWindowLink().window());
    });
}

frmRestoring *frmRestoring::loaded()
{
    return g_loaded && !g_loaded->isClosed() ? g_loaded.data() : nullptr;
}

// Returns nullptr when an open window is still restoring or when the new one was closed while
// opening. Otherwise it returns before the restore begins, as the work waits for Timer1. The
// caller does not delete the window: it deletes itself once closed and idle.
frmRestoring *frmRestoring::Start(const restore::RestoreJob &job)
{
    // One restore at a time: a window still counting down after its restore gives way.
    if (frmRestoring *open = loaded()) {
        if (open->isRunning()) {
            return nullptr;
        }
        open->closeWindow();
    }
    auto *window = new frmRestoring(core::mainWindowLink().window());
    window->Open();
    if (window->isClosed()) {
        return nullptr;
    }
    // Must follow Open(), which clears the flag; Timer1_Timer() closes the window without
    // restoring if it is still false.
    core::shared().RestoreFilesChosen = true;
    window->setJob(job);
    if (!job.setName.isEmpty()) {
        window->setWindowTitle(window->m_caption + QStringLiteral(" - ") + job.setName);
    }
    core::progresswindow::makeRoomForCountdownTitle(*window, *window->m_ui->lblStatus, job.setName);
    window->show();
    // From here until the restore returns, scheduled backups wait: one started under it would
    // take the event loop from a restore that may be waiting for the user.
    core::noteRestoreBegun(window);
    window->turnOnTimer();
    return window;
}

void frmRestoring::Open()
{
    g_loaded = this;
    m_cancelRequested = false;
    core::shared().RestoreFilesChosen = false;
    Timer3->start();
}

void frmRestoring::turnOnTimer()
{
    Timer1->start();
}

void frmRestoring::turnOffOnTopTimer()
{
    Timer3->stop();
}

void frmRestoring::turnOnOnTopTimer()
{
    // Once closeWindow() has stopped the timer it stays off, even if another window asks for it
    // while the run winds down.
    if (!m_closed) {
        Timer3->start();
    }
}

void frmRestoring::Timer1_Timer()
{
    if (!core::shared().RestoreFilesChosen) {
        closeWindow();
        return;
    }
    m_running = true;
    const QPointer<frmRestoring> self(this);
    {
        // Declared before the run, which holds only a plain pointer to it, so it is destroyed
        // after the run. For a source other than FTP it stays null.
        std::unique_ptr<restore::RemoteFetcher> fetcher;
        if (m_job.source == restore::SourceKind::Ftp) {
            fetcher = restore::makeRemoteFetcher();
        }
        restore::RestoreRun run(m_job, this, fetcher.get());
        m_lastEnd = run.RestoreBackup();
    }
    if (!self) {
        return;
    }
    m_running = false;
    // The window may stay open with its list; it holds nothing back any more.
    core::noteRestoreReturned(this);
    // closeWindow() only hid the window while the run was using it; the deletion it left out is
    // done here.
    if (m_closed) {
        deleteLater();
    }
}

qint16 frmRestoring::askReplace()
{
    core::SharedState &state = core::shared();
    // Timer3 raises this window every second and would put it over the prompt.
    turnOffOnTopTimer();
    // Reset before the prompt shows: a 6 left from the previous file would end the wait at once
    // and replace this file unasked.
    state.ReplaceAnswer = restore::answer::kWaiting;
    QPointer<frmWarning> prompt = new frmWarning(m_closed ? nullptr : this);
    prompt->show();
    // Only this window's Cancel ends the wait early; a backup run's cancel is none of its business.
    core::waitUntil(
        [&] {
            return state.ReplaceAnswer != restore::answer::kWaiting || !prompt;
        },
        -1,
        [this] {
            return m_cancelRequested;
        });
    if (prompt) {
        // A cancel ended the wait: the prompt goes without an answer of its own.
        prompt->blockSignals(true);
        prompt->deleteLater();
    }
    // A cancel outweighs an answer: if both came during the wait, the run gets 0.
    if (m_cancelRequested) {
        return restore::answer::kWaiting;
    }
    return state.ReplaceAnswer;
}

void frmRestoring::cmdClose_Click()
{
    if (m_closed) {
        return;
    }
    // No events are let through between the cancel and the close: a second click would log the
    // cancel twice. The restore working inside this window stops at its next cancel test.
    modGeneral::LogEvent(QString::fromUtf8(kLogCancelPressed));
    m_cancelRequested = true;
    closeWindow();
}

// Hides the window rather than calling close(). With no run active it also lets scheduled backups
// go on and deletes the window; during a run both are left to Timer1_Timer(), because the run
// still calls into this object.
void frmRestoring::closeWindow()
{
    m_closed = true;
    Timer1->stop();
    Timer3->stop();
    tmrClose->stop();
    hide();
    if (!m_running) {
        core::noteRestoreReturned(this);
        deleteLater();
    }
}

void frmRestoring::closeEvent(QCloseEvent *event)
{
    // Closing by the title bar or the keyboard is refused, so that the user leaves through the
    // button, which also sets the cancel.
    if (!m_closed) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmRestoring::tmrClose_Timer()
{
    if (m_closed) {
        return;
    }
    // ended() calls this directly for the first step, so the countdown shows at once and the timer
    // is started here for the later ones.
    if (!tmrClose->isActive()) {
        tmrClose->start();
    }
    const int value = core::progresswindow::countdownStep(*m_ui->lblTime, *m_ui->cmdClose);
    if (value <= 0) {
        cmdClose_Click();
        return;
    }
    setWindowTitle(core::progresswindow::countdownTitle(*this, m_job.setName, value));
}

void frmRestoring::Timer3_Timer()
{
    core::MainWindowLink &mainWindow = core::mainWindowLink();
    // If just one of the two windows is minimized, it is brought back: the main window here, this
    // one below. With both minimized neither test holds and they stay down.
    if (mainWindow.isMinimized() && !isMinimized()) {
        mainWindow.restoreWindowState();
    }
    if (!mainWindow.isMinimized() && isMinimized()) {
        showNormal();
    }
    raise();
}

void frmRestoring::cmdPause_Click()
{
    core::progresswindow::showPaused(this);
}

void frmRestoring::cmdMin_Click()
{
    core::progresswindow::minimizeWithMainWindow(*this);
}

void frmRestoring::setStatusText(const QString &text)
{
    // After a close the run goes on to its next cancel test; texts it sends until then are
    // dropped.
    if (m_closed) {
        return;
    }
    m_statusText = text;
    core::progresswindow::showStatus(*m_ui->lblStatus, text);
}

// Called from within the run, so m_running is still true here and a close at this point leaves the
// deletion to Timer1_Timer().
void frmRestoring::ended(restore::RestoreEnd end)
{
    if (m_closed) {
        return;
    }
    m_ui->cmdClose->setEnabled(true);
    // Nothing is left to pause.
    m_ui->cmdPause->setEnabled(false);
    switch (end) {
    case restore::RestoreEnd::Completed:
        m_ui->lblLabel->setText(QString::fromUtf8(kLabelCompleted));
        tmrClose_Timer();
        return;
    case restore::RestoreEnd::Incomplete:
        m_ui->lblLabel->setText(QString::fromUtf8(kLabelIncomplete));
        break;
    case restore::RestoreEnd::Cancelled:
        m_ui->lblLabel->setText(QString::fromUtf8(kLabelCancelled));
        break;
    }
    // The list stays until the user has read it: no countdown.
    tmrClose->stop();
    m_ui->cmdClose->setText(modLanguages::LanguageEngine().getMessages(QStringLiteral("MSG_CLOSE")));
    // The set name alone replaces the caption and any countdown title.
    setWindowTitle(m_job.setName);
    raise();
}
