#pragma once

#include <optional>

#include <QDateTime>
#include <QString>

#include "core/BackupSetRecord.h"

class QWidget;

namespace core
{

/// What the run window and the backup run need of the main window, which sits above them. The
/// main window installs its implementation at start-up; until then (and in tests that install
/// none) a do-nothing link answers: no main window, visible, not minimized, no set rows.
///
/// Every call comes from the user-interface thread, often from inside a run that lets events
/// through; an implementation must not start a run of its own from here.
class MainWindowLink
{
public:
    virtual ~MainWindowLink() = default;

    /// The main window: the run window opens centred on it. nullptr when there is none.
    virtual QWidget *window() const { return nullptr; }
    /// Whether the main window is shown (it is hidden while it sits in the notification area).
    virtual bool isVisible() const { return true; }
    virtual bool isMinimized() const { return false; }
    /// Brings a minimized main window back to its last other state (SharedState::MainWindowState).
    virtual void restoreWindowState() {}
    /// Minimizes the main window and hides it (the run window's Minimize).
    virtual void minimizeToTray() {}

    /// frmMain.LoadBackup: reloads the selected set from its file into the shared state and
    /// refreshes the file list. The run calls it at both of its ends with its own set's name: that
    /// set's surplus versions are pruned and its row refreshed, whichever row is selected.
    virtual void LoadBackup(bool bFromFile, const QString &strBackupname)
    {
        Q_UNUSED(bFromFile);
        Q_UNUSED(strBackupname);
    }

    /// frmMain.LoadBackupSets: refills the set list from the "data" folder and selects the named
    /// set, or the set selected before when selectName is empty (or names no set), and loads it.
    /// The wizard and the set editor call it after writing a set.
    virtual void reloadSetList(const QString &selectName) { Q_UNUSED(selectName); }

    /// modGeneral.UpdateSetAfterRun: refreshes the row of the set that the run worked on (last run
    /// time unless the status is a failure, status, next location, duration) and, when that set is
    /// shown, its file list from setFile. set is the run's own copy of the set.
    virtual void UpdateSetAfterRun(const BackupSetRecord &set,
                                   const QString &setFile,
                                   const QString &sStatus,
                                   const QString &sDuration)
    {
        Q_UNUSED(set);
        Q_UNUSED(setFile);
        Q_UNUSED(sStatus);
        Q_UNUSED(sDuration);
    }

    /// Shows a failed run in its set's row: the "Status" column becomes sStatus and the row's text
    /// turns red.
    virtual void ShowRunFailure(const QString &setName, const QString &sStatus)
    {
        Q_UNUSED(setName);
        Q_UNUSED(sStatus);
    }

    /// A run has returned and its window no longer uses anything of it. The program's end waits
    /// for this when Exit was chosen during a run.
    virtual void runReturned() {}

    // The set list as the run window's due check reads it (rows counted from 0).
    virtual int setRowCount() const { return 0; }
    /// The row's "Next run time" text: date, a blank and time, or "".
    virtual QString nextRunText(int row) const
    {
        Q_UNUSED(row);
        return QString();
    }
    /// Queues the row's set: its name joins the run queue, its "Next run time" becomes "", its
    /// "Next location" "Running...", and the queue is started.
    virtual void queueSet(int row) { Q_UNUSED(row); }
};

/// The installed link, or the do-nothing one.
MainWindowLink &mainWindowLink();
/// Installs the link (the caller keeps ownership); nullptr puts the do-nothing link back.
void setMainWindowLink(MainWindowLink *link);

/// How a set's "Next run time" text stands against now.
enum class Due
{
    No,         ///< no run due now (also: no schedule)
    Now,        ///< the text names the current date, hour and minute
    Passed,     ///< the text names a minute before the current one: it went by without a check
    Unreadable, ///< the text is not a date and a time
};

/// The one due rule of the schedulers (the main window's and the run window's): compares a set's
/// next-run text ("" or a date, a blank and a time, which may end in "AM"/"PM") with now. Seconds
/// play no part.
Due CheckNextRun(const QString &nextRunText, const QDateTime &now);
/// The minute a next-run text names, on the scale of minuteOf(); nothing for "" or a text that is
/// not a date and a time. A scheduler that keeps these compares numbers instead of texts.
std::optional<qint64> nextRunMinute(const QString &nextRunText);
/// The minute of a local date and time as its calendar and clock read (seconds play no part).
qint64 minuteOf(const QDateTime &when);
/// The local date and time at which the minute begins.
QDateTime startOfMinute(qint64 minute);
/// CheckNextRun(...) == Due::Now.
bool isDueNow(const QString &nextRunText, const QDateTime &now);

} // namespace core
