#include "engine/frmProcessing.h"
#include "ui_frmProcessing.h"

#include <cmath>
#include <limits>

#include <QCloseEvent>
#include <QFileInfo>
#include <QLayout>
#include <QPointer>
#include <QTimer>

#include "core/MainWindowLink.h"
#include "core/ProgressWindow.h"
#include "core/Prompts.h"
#include "core/SharedState.h"
#include "core/Wait.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "engine/FtpDelivery.h"

namespace
{

constexpr char kFormName[] = "frmProcessing";
constexpr char kLogCancelPressed[] = "=======BACKUP CANCEL/STOP BUTTON PRESSED=========";
constexpr char kFtpConnecting[] = "FTP: Connecting... (";
constexpr char kPercentUploaded[] = "% Uploaded.";
constexpr char kBytesUploaded[] = " Bytes Uploaded";

// The run starts from the event loop, never inside the call that armed the window (which may go
// on to show it modally). The 20 ms do not ensure the window's first paint; they only let the
// event loop come round before the run takes it over, and a longer delay would delay every run.
constexpr int kStartMs = 20;
constexpr int kFollowMs = 1000;
constexpr int kSchedulerMs = 500;
constexpr int kFtpTickMs = 1000;
constexpr int kCloseTickMs = 1000;
// From the 31st second of an FTP connect on, the run is asked to stop.
constexpr int kFtpConnectLimit = 30;
// The status colour of a failed run, and the text colour of the window otherwise.
const QColor kFailureColour(192, 0, 0);

QPointer<frmProcessing> g_loaded;

QString message(const char *id)
{
    return modLanguages::LanguageEngine().getMessages(QString::fromUtf8(id));
}

using core::progresswindow::makeTimer;

} // namespace

frmProcessing::frmProcessing(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_ui(std::make_unique<Ui::frmProcessing>())
    , Timer1(makeTimer(this, "Timer1", kStartMs))
    , Timer3(makeTimer(this, "Timer3", kFollowMs))
    , tmrScheduler(makeTimer(this, "tmrScheduler", kSchedulerMs))
    , timFTP(makeTimer(this, "timFTP", kFtpTickMs))
    , tmrClose(makeTimer(this, "tmrClose", kCloseTickMs))
    , m_statusPacer([this](const QString &text) {
        if (!m_closed) {
            core::progresswindow::showStatus(*m_ui->lblStatus, text);
        }
    })
{
    m_ui->setupUi(this);
    setObjectName(QString::fromUtf8(kFormName));
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    m_ui->lblTime->hide();
    m_ui->List1->hide();

    connect(Timer1, &QTimer::timeout, this, &frmProcessing::Timer1_Timer);
    connect(Timer3, &QTimer::timeout, this, &frmProcessing::Timer3_Timer);
    connect(tmrScheduler, &QTimer::timeout, this, &frmProcessing::tmrScheduler_Timer);
    connect(timFTP, &QTimer::timeout, this, &frmProcessing::timFTP_Timer);
    connect(tmrClose, &QTimer::timeout, this, &frmProcessing::tmrClose_Timer);
    connect(m_ui->cmdClose, &QPushButton::clicked, this, &frmProcessing::cmdClose_Click);
    connect(m_ui->cmdPause, &QPushButton::clicked, this, &frmProcessing::cmdPause_Click);
    // The FTP step counts its connection attempts on the program's clock; the window shows them.
    engine::FtpStepHooks ftpHooks;
    ftpHooks.connectTick = [this](int seconds) {
        FtpConnectTicks = static_cast<qint16>(seconds);
        setStatusText(QString::fromUtf8(kFtpConnecting) + QString::number(seconds) + QLatin1Char(')'));
    };
    ftpHooks.progress = [this](qint64 sent, qint64 size) {
        lngFileSize = std::max<qint64>(size, 0);
        m_ftpClient_OnDataTransferProgress(sent);
    };
    m_delivery.setStep(2, engine::ftpDeliveryStep(std::move(ftpHooks)));
    connect(m_ui->cmdMin, &QPushButton::clicked, this, &frmProcessing::cmdMin_Click);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    m_caption = windowTitle();
}

frmProcessing::~frmProcessing() = default;

void frmProcessing::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmProcessing(core::mainWindowLink().window());
    });
}

frmProcessing *frmProcessing::loaded()
{
    return g_loaded && !g_loaded->isClosed() ? g_loaded.data() : nullptr;
}

void frmProcessing::showModal(frmProcessing *window)
{
    // Modal for as long as the window is open, shown or not: the follow timer hides it while the
    // main window sits in the tray and shows it again. A dialog's own modal loop ends when it is
    // hidden and drops the modality while the window may be on screen again, which left the
    // window system treating the main window as blocked after the run window had closed.
    if (window->isVisible()) {
        window->hide();
    }
    window->m_shownModal = true;
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    const QPointer<frmProcessing> guard(window);
    core::waitUntil(
        [&guard] {
            return guard.isNull() || guard->isClosed();
        },
        -1);
    if (guard) {
        guard->m_shownModal = false;
        if (!guard->isVisible()) {
            guard->setWindowModality(Qt::NonModal);
        }
    }
}

bool frmProcessing::isBusy() const
{
    return m_running || Timer1->isActive();
}

bool frmProcessing::RunNow(const engine::RunSet &set)
{
    frmProcessing *window = loaded();
    if (window != nullptr && (window->isRunning() || window->m_shownModal)) {
        return false;
    }
    if (window == nullptr) {
        window = new frmProcessing(core::mainWindowLink().window());
        window->Open(set);
    } else {
        window->setRunSet(set);
        window->turnOffTimer();
    }
    if (!window->isClosed()) {
        showModal(window);
    }
    return true;
}

void frmProcessing::RunQueued(const engine::RunSet &set)
{
    frmProcessing *window = loaded();
    if (window == nullptr) {
        window = new frmProcessing(core::mainWindowLink().window());
        window->Open(set);
        if (window->isClosed()) {
            return;
        }
    } else {
        window->setRunSet(set);
        window->turnOffTimer();
    }
    // Armed once for this request: Open arms a new window, turnOffTimer the one still open. Arming
    // a new window a second time could start a second run of the set once the first had begun.
    if (!window->isClosed() && core::mainWindowLink().isVisible()) {
        showModal(window);
    }
}

void frmProcessing::Open(const engine::RunSet &set)
{
    setRunSet(set);
    g_loaded = this;
    m_armed = true;
    if (core::shared().CancelRequested) {
        closeWindow();
        return;
    }
    Timer1->start();
    Timer3->start();
    tmrScheduler->start();
    // No events are let through here: the caller goes on with this window before its run may start.
    if (!core::mainWindowLink().isVisible()) {
        setVisible(false);
    }
}

void frmProcessing::setRunSet(const engine::RunSet &set)
{
    m_set = set;
    // With the main window in the tray, one window may carry several queued sets in turn: the
    // title says which one this is.
    m_setName = QFileInfo(set.setFile).completeBaseName();
    if (m_setName.isEmpty()) {
        m_setName = set.project.ItemName;
    }
    setWindowTitle(m_caption + QStringLiteral(" - ") + m_setName);
    core::progresswindow::makeRoomForCountdownTitle(*this, *m_ui->lblStatus, m_setName);
}

void frmProcessing::turnOffTimer()
{
    tmrClose->stop();
    m_ui->cmdPause->setEnabled(true);
    m_ui->cmdClose->setText(message("MSG_CANCEL"));
    setWindowTitle(m_caption + QStringLiteral(" - ") + m_setName);
    setStatusText(QString());
    m_armed = true;
    Timer1->start();
}

void frmProcessing::Timer1_Timer()
{
    // The run lets events through all the time; this tick must never start it a second time, and
    // each arming starts one run at most.
    Timer1->stop();
    if (!m_armed) {
        return;
    }
    if (core::shared().CancelRequested) {
        // Stopped before it began (the program is ending): nothing to record.
        closeWindow();
        core::mainWindowLink().runReturned();
        return;
    }
    m_armed = false;
    m_running = true;
    const QPointer<frmProcessing> self(this);
    {
        engine::BackupRun run(m_set, this, this, &m_delivery);
        run.RunBackup();
    }
    if (self) {
        m_running = false;
        if (m_closed) {
            deleteLater();
        }
    }
    // Nothing of the run is in use any more: the program may now end (an Exit waits for this).
    core::mainWindowLink().runReturned();
}

void frmProcessing::cmdClose_Click()
{
    CancelPressed = true;
    core::shared().CancelRequested = true;
    // No events are let through here: a run working inside this window meets the cancel at its
    // next test and ends there, and nothing else (a second click, a start from the queue) may
    // come in between the cancel and the close.
    if (m_closed) {
        return;
    }
    modGeneral::LogEvent(QString::fromUtf8(kLogCancelPressed));
    closeWindow();
}

void frmProcessing::closeWindow()
{
    m_statusPacer.flush();
    m_closed = true;
    if (m_armed && !m_running) {
        // Closed before its run started: the run ends here, cancelled, so that a queue waiting
        // for it goes on with the next set.
        m_armed = false;
        core::shared().RunFinished = true;
    }
    Timer1->stop();
    Timer3->stop();
    tmrScheduler->stop();
    timFTP->stop();
    tmrClose->stop();
    done(QDialog::Rejected);
    if (!m_running) {
        deleteLater();
    }
}

void frmProcessing::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void frmProcessing::countdownStep()
{
    // The run's last status ("Backup Successful", its failure) is on screen when the count begins.
    m_statusPacer.flush();
    tmrClose_Timer();
}

void frmProcessing::tmrClose_Timer()
{
    if (m_closed) {
        return;
    }
    if (!tmrClose->isActive()) {
        tmrClose->start();
        // The run is over: nothing is left to pause, and its box would sit over the countdown.
        m_ui->cmdPause->setEnabled(false);
    }
    const int value = core::progresswindow::countdownStep(*m_ui->lblTime, *m_ui->cmdClose);
    if (value <= 0) {
        cmdClose_Click();
        return;
    }
    setWindowTitle(core::progresswindow::countdownTitle(*this, m_setName, value));
}

void frmProcessing::Timer3_Timer()
{
    core::MainWindowLink &mainWindow = core::mainWindowLink();
    if (mainWindow.isMinimized() && !isMinimized()) {
        mainWindow.restoreWindowState();
        raise();
        activateWindow();
    }
    if (!mainWindow.isMinimized() && isMinimized()) {
        showNormal();
    }
    setVisible(mainWindow.isVisible());
}

void frmProcessing::tmrScheduler_Timer()
{
    // The main window's scheduler keeps every set's next-run minute: one question, no walk over
    // the list and no events let through here.
    core::mainWindowLink().checkDueSets();
}

void frmProcessing::timFTP_Timer()
{
    ++FtpConnectTicks;
    setStatusText(QString::fromUtf8(kFtpConnecting) + QString::number(FtpConnectTicks) + QLatin1Char(')'));
    if (FtpConnectTicks > kFtpConnectLimit) {
        core::shared().CancelRequested = true;
    }
}

void frmProcessing::cmdPause_Click()
{
    core::progresswindow::showPaused(this);
}

void frmProcessing::cmdMin_Click()
{
    core::progresswindow::minimizeWithMainWindow(*this);
}

bool frmProcessing::DirExists(const QString &path)
{
    return engine::BackupRun::DirExists(path);
}

void frmProcessing::m_ftpClient_OnDataTransferProgress(qint64 lngBytesTransferred)
{
    const double part = static_cast<double>(lngFileSize) / 100.0;
    // Rounded to the nearest whole number, a half to the even neighbour; a share that cannot be
    // computed or does not fit a 16-bit number shows the byte count instead.
    const double percent = part != 0.0 ? std::nearbyint(static_cast<double>(lngBytesTransferred) / part) : 0.0;
    if (part == 0.0 || !std::isfinite(percent) || percent < std::numeric_limits<qint16>::min()
        || percent > std::numeric_limits<qint16>::max()) {
        setStatusText(QString::number(lngBytesTransferred) + QString::fromUtf8(kBytesUploaded));
        return;
    }
    setStatusText(QString::number(static_cast<int>(percent)) + QString::fromUtf8(kPercentUploaded));
}

void frmProcessing::setStatusText(const QString &text)
{
    if (m_closed) {
        return;
    }
    m_statusText = text;
    m_statusPacer.setText(text);
}

void frmProcessing::setHeadline(const QString &text)
{
    if (!m_closed) {
        m_ui->lblLabel->setText(text);
    }
}

void frmProcessing::setStatusFailed()
{
    if (m_closed) {
        return;
    }
    m_statusPacer.flush();
    QPalette palette = m_ui->lblStatus->palette();
    palette.setColor(QPalette::Text, kFailureColour);
    m_ui->lblStatus->setPalette(palette);
}

void frmProcessing::enableClose()
{
    if (!m_closed) {
        m_ui->cmdClose->setEnabled(true);
    }
}

void frmProcessing::clearList()
{
    if (!m_closed) {
        m_ui->List1->clear();
    }
}
