#pragma once

#include <memory>

#include <QDialog>

#include "core/StatusPacer.h"
#include "engine/BackupRun.h"
#include "engine/Delivery.h"

class QTimer;

namespace Ui
{
class frmProcessing;
}

/// The run window: one backup run takes place in it. Shortly after it has been armed, its start
/// timer runs the whole run (engine::BackupRun) inside the timer's handler, once per arming; the window meanwhile shows
/// the current step, offers Minimize, Pause and Cancel, follows the main window's visibility and minimized state, and
/// goes on queueing sets that fall due. When the run has ended it counts down from 15 and closes itself.
///
/// The main window opens it in one of two ways: RunNow (modal) or RunQueued (hidden while the main
/// window is hidden). A window that is closed is never shown again: what the run still writes
/// into it is dropped, and it deletes itself once no run is inside it.
class frmProcessing final
    : public QDialog
    , public engine::RunWindow
{
    Q_OBJECT

public:
    /// The window with its captions translated and every timer stopped: nothing runs until
    /// Open() arms it. The translation-file export creates it this way.
    explicit frmProcessing(QWidget *parent = nullptr);
    ~frmProcessing() override;

    /// Run now: opens the run window for the set modally and returns when it has closed. A hidden
    /// window still counting down from an earlier run is reused for this run. False (and nothing
    /// done) while a run is going on in the open window or it is shown modally.
    static bool RunNow(const engine::RunSet &set);
    /// A queued run: opens the run window (or re-arms the one still open) without showing it,
    /// and shows it modally only while the main window is visible. Returns when the window has
    /// closed (visible main window) or at once (hidden: the run goes on in the background and the
    /// caller waits for core::shared().RunFinished).
    static void RunQueued(const engine::RunSet &set);
    /// The run window that is open (not closed), or nullptr.
    static frmProcessing *loaded();
    /// Makes the window known to the translation-file export.
    static void RegisterFactory();

    /// The window's load: takes the set, closes again at once while a cancel is asked for,
    /// otherwise arms the start timer and starts the follow timer and the due check, and stays
    /// hidden while the main window is hidden. Lets no events through.
    void Open(const engine::RunSet &set);
    /// The set the next run of this window works on.
    void setRunSet(const engine::RunSet &set);
    /// Re-arms a window still open from an earlier run for the next one: stops the countdown,
    /// puts "Cancel" back on the button, empties the status and starts the start timer. The
    /// countdown value is not reset. Lets no events through.
    void turnOffTimer();
    /// Cancel and Close (also the countdown's last step): asks the run to stop and closes the
    /// window. The run goes on to its next cancel test and ends in its cancel path.
    void cmdClose_Click();
    /// One countdown step; afterwards the countdown timer repeats it every second.
    void tmrClose_Timer();
    static bool DirExists(const QString &path);
    /// Upload progress of the run's FTP client: "p% Uploaded." of lngFileSize, or the byte count
    /// followed by " Bytes Uploaded" when no percentage can be given.
    void m_ftpClient_OnDataTransferProgress(qint64 lngBytesTransferred);

    bool isRunning() const { return m_running; }
    /// A run is going on, or the start timer is about to start one.
    bool isBusy() const;
    bool isClosed() const { return m_closed; }

    /// Size in bytes of the file the run is uploading; kept from run to run in this window.
    // 64-bit: an archive may be larger than 2 GiB.
    qint64 lngFileSize = 0;
    /// Set by Cancel; the FTP connect step stops retrying.
    bool CancelPressed = false;
    /// Seconds counted by timFTP since the FTP connect step started it.
    qint16 FtpConnectTicks = 0;
    /// Set by the FTP connect step on each connection made.
    bool FtpConnected = false;

    // engine::RunWindow
    QString statusText() const override { return m_statusText; }
    void setStatusText(const QString &text) override;
    void setHeadline(const QString &text) override;
    void setStatusFailed() override;
    void enableClose() override;
    void clearList() override;
    /// Shows the last status text at once, then makes the step.
    void countdownStep() override;

public slots:
    /// Esc and the frame never close the run window: only Cancel/Close and the countdown do.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void Timer1_Timer();
    void Timer3_Timer();
    void tmrScheduler_Timer();
    void timFTP_Timer();
    void cmdPause_Click();
    void cmdMin_Click();

private:
    void closeWindow();
    static void showModal(frmProcessing *window);

    const std::unique_ptr<Ui::frmProcessing> m_ui;
    QTimer *const Timer1;
    QTimer *const Timer3;
    QTimer *const tmrScheduler;
    QTimer *const timFTP;
    QTimer *const tmrClose;
    /// The status box changes at most about twenty times a second; statusText() is the latest.
    core::StatusPacer m_statusPacer;
    engine::RunSet m_set;
    /// Packing and delivery of this window's runs.
    engine::BackupDelivery m_delivery;
    QString m_statusText;
    /// The window's translated caption, and the name of the set it runs (shown in the title).
    QString m_caption;
    QString m_setName;
    /// A run is armed (Open or turnOffTimer) and has not started yet.
    bool m_armed = false;
    bool m_running = false;
    bool m_closed = false;
    bool m_shownModal = false;
};
