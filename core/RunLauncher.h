#pragma once

#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace core
{

/// The last-run text that stands for a set that has never run: the run hands it to its incremental
/// filter, which then takes every file.
inline constexpr char kNeverRunText[] = "01/01/1900 00:00:00 AM";

/// One backup run as the main window hands it over: the set to run, in a copy of its own.
///
/// The run works on this copy, never on the set loaded in the main window (core::shared()
/// CurrentProject and friends): the user may click another row, or the queue may load the next
/// set, while a run goes on, and the run must still write its results into its own set file.
struct RunRequest
{
    enum class Origin
    {
        RunNow,   ///< the Backup command: the run window is shown modally
        Schedule, ///< the run queue: shown modally when the main window is visible, else hidden
    };

    Origin origin = Origin::RunNow;
    /// Whether the main window was visible when the run was handed over.
    bool mainWindowVisible = true;

    QString setName;        ///< the set-list row text
    QString setFile;        ///< the set file the run saves into (CurrentProjectFile of the load)
    BackupSetRecord record; ///< CurrentProject of the load
    QString text;           ///< CurrentProjectText of the load
    QStringList files;      ///< globalfiles of the load
    QStringList excludes;   ///< globalexcludes of the load
    QStringList versions;   ///< globalVersions of the load
    /// The set's "Last run time" as the set list shows it, or "01/01/1900 00:00:00 AM" for a set
    /// that never ran. Also stored in core::shared().LastRunText.
    QString LastRunText;
    qint32 SelectedSetIndex = 0; ///< 1-based row of the set when the run was handed over
};

/// What starts a backup run. The backup engine implements it and installs it at start-up; until
/// one is installed the main window offers no command that runs a set, and queued sets wait.
///
/// Protocol:
/// - The caller has set core::shared().CancelRequested to false and LastRunText before the call;
///   the queue also clears RunFinished.
/// - startRun() starts exactly one run of the request's set. A run window left from an earlier
///   run (counting down to close) is re-armed for the new run; the call never does nothing.
///   It may return at once (the run goes on inside the event loop) or only when the run window
///   closes (a modal show); the caller copes with both.
/// - When the run has ended (also cancelled or failed), the run sets core::shared().RunFinished to
///   true; isRunning() is false from then on. The run queue polls RunFinished.
/// - startRun() is only called while isRunning() is false.
class RunLauncher
{
public:
    virtual ~RunLauncher() = default;

    /// True from the start of a run until it has ended; the closing countdown does not count.
    virtual bool isRunning() const = 0;
    /// True while the window of a run is still open, its closing countdown included. The queue
    /// starts its next set only once it has closed, so each set's window ends before the next
    /// set starts.
    virtual bool isWindowOpen() const { return isRunning(); }
    virtual void startRun(const RunRequest &request) = 0;
};

/// The installed launcher, or nullptr when none is installed.
RunLauncher *runLauncher();
/// Installs the launcher (the caller keeps ownership); nullptr removes it.
void setRunLauncher(RunLauncher *launcher);

} // namespace core
