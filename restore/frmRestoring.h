#pragma once

#include <memory>

#include <QDialog>

#include "restore/RestoreRun.h"

class QTimer;

namespace Ui
{
class frmRestoring;
}

/// The restore window: one restore (restore::RestoreRun) takes place in it. A quarter of a second
/// after the file choice has been confirmed, its start timer runs the whole restore inside the
/// timer's handler; the window meanwhile shows the current step, offers Minimize, Pause and
/// Cancel, shows the replace prompt when a file exists, and keeps itself in front. When every
/// file was restored it counts down from 15 and closes itself; when anything was not restored, or
/// the user cancelled at the replace prompt, it stays open with the list until the user closes it.
///
/// Its Cancel is the restore's own: a backup run's cancel (core::shared().CancelRequested, set
/// for example when a run window closes itself) never reaches a restore.
///
/// A window that is closed is never shown again; it deletes itself once no restore is inside it.
class frmRestoring final
    : public QDialog
    , public restore::RestoreWindow
{
    Q_OBJECT

public:
    /// The window with its captions translated and every timer stopped.
    explicit frmRestoring(QWidget *parent = nullptr);
    ~frmRestoring() override;

    /// Opens the restore window for the job and starts it: the whole hand-off of the file-choice
    /// window. Returns the window (nullptr while another restore is still running).
    static frmRestoring *Start(const restore::RestoreJob &job);
    /// The restore window that is open (not closed), or nullptr.
    static frmRestoring *loaded();
    /// Makes the window known to the translation-file export.
    static void RegisterFactory();

    /// The window's load.
    void Open();
    void setJob(const restore::RestoreJob &job) { m_job = job; }
    /// Switches the start timer on.
    void turnOnTimer();
    void turnOffOnTopTimer();
    void turnOnOnTopTimer();
    /// Cancel and Close (also the countdown's last step): asks this window's restore to stop and
    /// closes the window.
    void cmdClose_Click();
    /// One countdown step; afterwards the countdown timer repeats it every second.
    void tmrClose_Timer();

    bool isRunning() const { return m_running; }
    /// The user asked this window's restore to stop.
    bool cancelRequested() const override { return m_cancelRequested; }
    bool isClosed() const { return m_closed; }
    /// How the last restore in this window ended.
    restore::RestoreRun::End lastEnd() const { return m_lastEnd; }

    // restore::RestoreWindow
    QString statusText() const override { return m_statusText; }
    void setStatusText(const QString &text) override;
    qint16 askReplace() override;
    void ended(restore::RestoreEnd end) override;

public slots:
    /// Esc and the frame never close the restore window: only Cancel/Close and the countdown do.
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void Timer1_Timer();
    void Timer3_Timer();
    void cmdPause_Click();
    void cmdMin_Click();

private:
    void closeWindow();

    const std::unique_ptr<Ui::frmRestoring> m_ui;
    QTimer *const Timer1;
    QTimer *const Timer3;
    QTimer *const tmrClose;
    restore::RestoreJob m_job;
    QString m_statusText;
    QString m_caption; ///< the translated caption, before the set's name is added
    restore::RestoreRun::End m_lastEnd = restore::RestoreRun::End::Cancelled;
    bool m_running = false;
    bool m_cancelRequested = false;
    bool m_closed = false;
};
