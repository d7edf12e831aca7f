#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/BackupSetRecord.h"

namespace core
{

/// The state that the main window, the run, the FTP and mail clients, the restore and the editor
/// hand to each other: the loaded set and its text, and the run's flags and texts.
///
/// Everything lives on the user-interface thread. Waiting code sees a change as soon as the event
/// that makes it has been handled (waits go through core::waitUntil, which keeps the event loop
/// running).
struct SharedState
{
    // The sets.
    BackupSetRecord NewProject;     ///< the set the wizard is building
    BackupSetRecord CurrentProject; ///< the set loaded in the main window
    QString CurrentProjectText;     ///< the whole text of the loaded set's file
    /// The file CurrentProjectText was read from; saving writes back there and nowhere else.
    QString CurrentProjectFile;
    /// The loaded set's FILES lines split at CR LF (an empty first and last element); each a path,
    /// possibly followed by a tab, a date, a tab and a size. The run and the editor read it.
    QStringList globalfiles;
    /// The loaded set's exclude masks, trimmed; empty when the set has none.
    QStringList globalexcludes;
    /// The loaded set's VERSIONS lines split at CR LF (an empty first and last element), newest
    /// first. The version pruning, the version-line editors and the editor read and change it.
    QStringList globalVersions;

    // Run hand-over.
    bool CancelRequested = false; ///< asks the running backup or restore to stop
    bool RunFinished = false;     ///< a backup run has ended
    bool UploadDone = false;
    bool MailFinished = false;
    bool MailSucceeded = false;
    QString FailureReason;
    QString FtpStatusText;
    QString LastRunText; ///< last-run time handed to an incremental run
    QDateTime LastRunDate;
    qint32 SelectedSetIndex = 0;

    // Status log switches.
    bool LogEnabled = false;
    bool FtpLogEnabled = false;

    // The last incremental run's list: its paths as IsInIncludeList compares them.
    bool IncludeListLoaded = false;
    QSet<QString> IncludeList;

    // Restore and its replace prompt.
    bool RestoreFilesChosen = false;
    QString ReplaceFilePath;
    QString ReplaceSizeOld;
    QString ReplaceSizeNew;
    QString ReplaceDateOld;
    QString ReplaceDateNew;
    qint16 ReplaceKind = 0;
    qint16 ReplaceAnswer = 0; ///< 0 waiting, 2 cancel, 6 yes, 7 no, 8 yes to all, 9 no to all

    // Main window.
    qint32 MainWindowState = 0; ///< last window state of the main window that was not minimized
    QString AppTitle;
    QString AppStartDate;
    QString AppStartTime;
    bool FtpBrowseRequested = false;
    QString WebsiteRequest; ///< "Website" while the web-site opener is asked to open the site
    bool RunAsService = false;
    bool StartedMinimized = false;
};

/// The process's one shared state.
SharedState &shared();

/// A loaded set as a value: what a run, an editor or a restore works on, taken from the load made
/// for it. Another load may replace the shared state's set while that load waits (its pruning lets
/// events through); this copy stays the set the activity was started for.
struct SetValue
{
    QString name;           ///< the set-list row text
    QString file;           ///< CurrentProjectFile
    QString text;           ///< CurrentProjectText
    BackupSetRecord record; ///< CurrentProject
    QStringList files;      ///< globalfiles
    QStringList excludes;   ///< globalexcludes
    QStringList versions;   ///< globalVersions
};

/// The set the shared state holds now, as a value named name.
SetValue loadedSet(const QString &name);
/// Puts the set into the shared state (all its parts together).
void putLoadedSet(const SetValue &set);

} // namespace core
