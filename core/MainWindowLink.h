#pragma once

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

    /// The run window's due check: the main window's scheduler looks for due sets now, over the
    /// next-run minutes it keeps, and queues them.
    virtual void checkDueSets() {}
};

/// The installed link, or the do-nothing one.
MainWindowLink &mainWindowLink();
/// Installs the link (the caller keeps ownership); nullptr puts the do-nothing link back.
void setMainWindowLink(MainWindowLink *link);

} // namespace core
