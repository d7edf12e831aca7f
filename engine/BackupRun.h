#pragma once

#include <functional>
#include <memory>

#include <QDateTime>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "core/Wait.h"

class QTemporaryDir;
class clsdirsearch;

namespace platform
{
class LockFile;
}

namespace engine::listfile
{
class Reader;
class Writer;
} // namespace engine::listfile

namespace engine
{
namespace packing
{
class PackAhead;
}

class BackupRun;

/// The set one run works on: its own copy of the record, of its file's text and of the file's
/// path, and the last-run time the main window handed over. It is taken when the run window is
/// armed, so nothing the user selects in the main window meanwhile changes which set the run
/// reads or which file it writes.
struct RunSet
{
    core::BackupSetRecord project;
    QString text;
    QString setFile;
    QString lastRunText; ///< the set's last-run time as the set list shows it; "" for never

    /// A copy of the set loaded in the shared state (CurrentProject, CurrentProjectText,
    /// CurrentProjectFile, LastRunText).
    static RunSet fromShared();
};

/// What a run writes into its window. frmProcessing implements it; a window that has been closed
/// drops what is still written into it.
class RunWindow
{
public:
    virtual ~RunWindow() = default;

    virtual QString statusText() const = 0;
    virtual void setStatusText(const QString &text) = 0;
    /// The headline above the status box.
    virtual void setHeadline(const QString &text) = 0;
    /// Shows the status text in the failure colour.
    virtual void setStatusFailed() = 0;
    virtual void enableClose() = 0;
    /// Empties the window's hidden working list box.
    virtual void clearList() = 0;
    /// One step of the closing countdown; the run makes the first one at each of its two ends.
    virtual void countdownStep() = 0;
};

/// Packing and delivery: the part of a run between its list file and its end. BackupRun hands
/// over after the list file is written and goes on as the stage answers.
class RunDelivery
{
public:
    virtual ~RunDelivery() = default;

    enum class Outcome
    {
        EndBlock,   ///< the run ends normally; BackupRun::overallSuccess() decides how
        CancelPath, ///< a cancel test fired or packing failed: the run is recorded as failed
    };

    /// Packs and delivers the files of run.runListFile(). Reads and changes the run's state
    /// through BackupRun's accessors.
    virtual Outcome deliver(BackupRun &run) = 0;
    /// Lets go of the run's connections (the FTP client); called at both ends of the run.
    virtual void release() {}
};

/// One backup run of a set: gathers the set's files into a working list, applies the exclude and
/// incremental filters, writes the set's list files, hands over to packing and delivery, and ends
/// in the end block or the cancel path. The whole run is one call, RunBackup(), that lets events
/// through at every step, so the window's Cancel, Pause and timers keep working; a cancel is seen
/// at the next cancel test (core::shared().CancelRequested).
///
/// Its working lists live in a private temporary folder that is removed when the run ends. The set
/// file it records into is RunSet::setFile, whatever the main window has loaded meanwhile.
class BackupRun final
{
public:
    /// window may be nullptr; windowLifetime, when given, is the object whose deletion means the
    /// window is gone (writes to it are then dropped). delivery may be nullptr: the run then ends
    /// right after the list file.
    BackupRun(RunSet set, RunWindow *window, QObject *windowLifetime = nullptr, RunDelivery *delivery = nullptr);
    ~BackupRun();
    BackupRun(const BackupRun &) = delete;
    BackupRun &operator=(const BackupRun &) = delete;

    /// The whole run. Returns when it has ended; core::shared().RunFinished is then set.
    void RunBackup();

    /// Whether a folder exists (links to folders count).
    static bool DirExists(const QString &path);
    /// Elapsed time as "h:mm:ss", hours without a leading zero.
    static QString durationText(qint64 seconds);
    /// The reason recorded for destination n when its step ended without one: "(Destination", n
    /// and " LAN = CANCELLED)" (FTP, EMAIL) while a cancel is asked, else " ... = FAILURE)"; for
    /// another kind "(CANCELLED)" or "".
    static QString destinationFailureText(const core::BackupSetRecord &set, int n, bool cancelled);
    /// "(Destination", k and " LAN = Success) " (FTP, Email) for a destination that received the
    /// run; "" for another kind.
    static QString successPiece(const core::BackupSetRecord &set, int k);

    // ---- State shared with packing and delivery ----------------------------------------------

    core::BackupSetRecord &project() { return m_set.project; }
    const core::BackupSetRecord &project() const { return m_set.project; }
    QString &projectText() { return m_set.text; }
    const QString &setFile() const { return m_set.setFile; }
    /// The name of the run's set (its row in the set list).
    QString setName() const;
    QDateTime startTime() const { return m_start; }
    /// The set's companion file with the extension (".lst", ".inctemp", ".inc").
    QString companionFile(const QString &extension) const;
    /// The list packing and delivery read: ".inctemp" for incremental sets, else ".lst"; a copy in
    /// the working folder when the set was deleted before its lists were written.
    QString runListFile() const;
    /// Whether the set file is still there: a set deleted during its run gets no list files.
    bool setExists() const;
    /// The run's private working folder (removed when the run ends): per-file archives and ".bf"
    /// files are made here. "" when it could not be created.
    QString workFolder() const;
    /// The per-file archives of the run's files, made ahead on worker threads; null when the set
    /// packs no per-file archives or there is no working folder.
    packing::PackAhead *packAhead();

    bool overallSuccess() const { return m_overallSuccess; }
    void setOverallSuccess(bool value) { m_overallSuccess = value; }
    /// Entries of failed copies, shown under "Backup Successful".
    QString &copyErrors() { return m_copyErrors; }
    /// The destination position n of the destination loop; 0 before it.
    int destinationPosition() const { return m_destination; }
    void setDestinationPosition(int n) { m_destination = n; }
    /// Success of the current destination step (frmProcessing.StepSucceeded).
    bool StepSucceeded = false;

    /// Skip mode: a failing file operation is passed over. Abort mode: an unexpected failure ends
    /// the run in the cancel path (failureAborts() tells the step to leave).
    enum class ErrorMode
    {
        Skip,
        Abort,
    };
    void setErrorMode(ErrorMode mode) { m_errorMode = mode; }
    bool failureAborts() const { return m_errorMode == ErrorMode::Abort; }

    /// True when a cancel has been asked for: the caller leaves for the cancel path.
    bool cancelTest() const;
    /// Lets waiting events run, when some 10 ms of work have passed since they last did: callers
    /// yield after every small piece of work and the window stays as responsive.
    void yield();
    /// How often the run has asked to let events through (yield()): a loop over files asks once
    /// per file, and tests check that it does.
    qint64 yieldsAsked() const { return m_yieldsAsked; }
    void setStatus(const QString &text);
    /// Shows the failure that ends the run in its own words; the cancel path then keeps it.
    void showFailure(const QString &text);
    /// The status text's dot ticker ("." "..." "").
    void tickDots();
    /// Entries the file search or packing could not read and left out of this run, each once.
    int leftOutCount() const { return m_leftOut; }
    /// Those entries as "path (reason)", in the order they were left out.
    const QStringList &leftOutEntries() const { return m_leftOutEntries; }
    /// Records the run's results in its set file as the file holds it now, so that what changed
    /// meanwhile (the editor's Apply, the pruning of a load) stays: the file is read afresh, apply
    /// changes that text (and the run's own copy), and the text is saved atomically. A set file
    /// that is gone stays gone: nothing is recorded, and the log says so. A save that fails is
    /// logged and makes the run a failure whose status says why. True when the results were saved.
    bool recordInSetFile(const std::function<void(QString &text)> &apply);
    /// Why the results could not be saved; "" while every save went through.
    const QString &recordError() const { return m_recordError; }

    /// Logs an entry that packing could not read and left out of this run's archive. The
    /// incremental list forgets it, so the next incremental run takes it whatever its time.
    void addLeftOut(const QString &path, const QString &reason);
    /// The status a delivered destination records: "Success", or "Partial Success" when entries
    /// were left out (still a success for the set's versions).
    QString destinationSuccessText() const;

    /// Keeps the result of a destination of this run, in the order of delivery. reason is the
    /// failure reason of a destination that did not receive the run.
    void addDestinationResult(int position, bool delivered, const QString &reason);
    /// Every destination of this run so far, in order: "(Destination1 LAN = Success)" for one that
    /// received the run, its failure reason (naming it) for one that did not, joined by blanks.
    QString destinationResultsText() const;
    /// True when a destination of this run did not receive it.
    bool anyDestinationFailed() const;
    /// The reason as the status names destination n: a reason that names it already is kept, an
    /// empty one becomes "(Destination<n> LAN = FAILURE)" (CANCELLED while a cancel is asked), any
    /// other is put inside "(Destination<n> LAN = FAILURE, <reason>)".
    static QString namedFailure(const core::BackupSetRecord &set, int n, const QString &reason, bool cancelled);

    /// Writes the set's ".inc", this run's whole list, which the next incremental run reads; once
    /// per run, and nothing for a set that is gone. False when it cannot be written: the reason is
    /// then in core::shared().FailureReason.
    bool writeIncludeList();
    /// Whether this run still has to write its ".inc" (an incremental set whose run succeeded).
    bool includeListDue() const;

private:
    enum class Next
    {
        Continue,
        EndBlock,
        CancelPath,
    };

    RunWindow *window() const;
    Next runToDelivery();
    void start();
    Next gather();
    /// Why an entry named directly in the set cannot be read as a file ("" for a regular file,
    /// a link to one, or a path that is not there: those are listed and their packing reports).
    static QString notRegularFile(const QString &path);
    void leaveOut(const QString &path, const QString &reason);
    /// Continue when every line reached the list; else the run's failure path with the reason.
    Next listWritten(listfile::Writer &list);
    /// Continue when the list was read to its end; else the run's failure path with the reason.
    Next listRead(const listfile::Reader &list);
    Next excludeFilter();
    Next incrementalFilter();
    Next writeListFile();
    void endBlock();
    void cancelPath();
    /// Records a failed run in the set file and the main window's row.
    void recordFailure(QString status, const QString &duration);
    void ending();
    void logLeftOut();
    /// The window says the run failed: its headline, status (unless showFailure() named the
    /// failure already) and the failure colour.
    void showFailed(const QString &status);
    /// Keeps what this run left out in the STATS of text for the set list; a value of an earlier
    /// run is emptied.
    void recordLeftOut(QString &text) const;
    /// The end of the window's status: the entries left out, named, or "".
    QString leftOutStatus() const;
    QString workingList(int number) const;
    /// The set's FILES lines (frmMain.globalfiles) from the run's own text.
    QStringList setFileEntries() const;

    RunSet m_set;
    RunWindow *m_window = nullptr;
    QPointer<QObject> m_windowLifetime;
    bool m_guarded = false;
    RunDelivery *m_delivery = nullptr;

    QDateTime m_start;
    QDateTime m_lastRunDate;
    std::unique_ptr<QTemporaryDir> m_workDir;
    // Held while the run goes on: it tells other runs' starts that the working folder is in use.
    // Declared after the folder it lies in, so it ends first.
    std::unique_ptr<platform::LockFile> m_workLock;
    // Declared after the working folder it makes archives in, so it ends first.
    std::unique_ptr<packing::PackAhead> m_packAhead;
    std::unique_ptr<clsdirsearch> m_search;
    ErrorMode m_errorMode = ErrorMode::Skip;
    bool m_overallSuccess = true;
    core::EventPacer m_events;
    qint64 m_yieldsAsked = 0;
    int m_tick = 0;
    int m_destination = 0;
    int m_leftOut = 0;
    bool m_failureShown = false;
    QStringList m_leftOutEntries;
    /// Paths left out of the run, each named once; none of them is written into its ".inc".
    QSet<QString> m_leftOutNamed;
    bool m_includeWritten = false;
    QString m_runList; ///< the list packing and delivery read, once written
    struct DestinationResult
    {
        int position = 0;
        bool delivered = false;
        QString reason;
    };
    QList<DestinationResult> m_results;
    QString m_includeText;
    QString m_copyErrors;
    QString m_recordError;
};

} // namespace engine
