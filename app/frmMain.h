#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QStringList>

#include "app/CommandAvailability.h"
#include "app/FileList.h"
#include "app/Lifecycle.h"
#include "core/BackupSetRecord.h"
#include "core/Result.h"
#include "core/SharedState.h"

class QAction;
class QFileIconProvider;
class QLockFile;
class QTimer;
class QTreeWidgetItem;

namespace app
{
class RunQueue;
class ToolsAndHelp;
class TrayIcon;
} // namespace app

namespace Ui
{
class frmMain;
}

/// The main window: the list of backup sets, the files of the selected set and the set commands.
/// It lives as long as the process: closing it normally hides it in the notification area, where
/// its scheduler keeps running; its shutdown ends the program.
///
/// The window shows what the plain units of app/ compute: the set-list rows (BackupSetList), the
/// loaded set (SetLoader, into core::shared()), the file-list rows and their cache (FileList) and
/// which commands are offered (CommandAvailability). Due sets, queued sets and their runs are the
/// run queue's (RunQueue), which reads the set list through this window.
///
/// Commands that open a window of another part of the program (the wizard, the editor, the
/// preferences ...) are offered only when that window's class registered its factory with
/// modLanguages::RegisterFormFactory; the run commands only when a core::RunLauncher is installed.
class frmMain final : public QMainWindow
{
    Q_OBJECT

public:
    enum class LoadResult
    {
        Loaded,
        OtherInstance, ///< another instance runs: the process ends at once, silently
        Failed,        ///< the start-up stopped on an error (reported and logged)
    };

    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    /// The start-up of the process: language, single instance, logging switches, working folders,
    /// the log lines, the set list, the tray icon and the start state (arguments: the command line
    /// after the program name).
    LoadResult Form_Load(const QStringList &arguments);
    /// The show that follows the load: shows the window unless the start put it in the tray.
    void ShowAfterLoad();

    /// The tray menu's Open: shows the window in its last state when hidden, and activates it.
    void mnuTrayOpen_Click();

    /// The run queue: the due check, the queued sets and the runs it starts.
    app::RunQueue &runQueue() const { return *m_runQueue; }

    /// True once Exit was chosen: the next close ends the program.
    bool forceExit() const { return m_forceExit; }

    /// Set by the wizard when it has saved a new set.
    bool newItem = false;
    /// Set by the editor when it applied changes.
    bool Modified = false;

    /// Rebuilds the set list from the set files, selects the row with the 1-based index Id (-1: the
    /// first row) and loads the selected set. Without sets the file list and its label are hidden.
    void LoadBackupSets(qint16 Id);

    /// Loads the named set ("": the selected row's set; strBackupname then receives its name),
    /// fills the file list and writes its cache (bFromFile: fill from the cache when there is one).
    /// True when the set was loaded, false when its file was empty; a failure leaves the loaded set
    /// as it was and is returned for the caller to handle.
    /// The load may let events through (its pruning): a load made meanwhile keeps the file list,
    /// the commands offered and the selection as it left them. loadedSet, when given, receives the
    /// set this load read, whatever the shared state holds by then.
    core::Result<bool> LoadBackup(bool bFromFile, QString &strBackupname, core::SetValue *loadedSet = nullptr);
    enum class Reload
    {
        Always,     // read afresh even when the row's set is the one loaded
        WhenAnother // only when the row shows another set than the one loaded
    };
    enum class IfUnreadable
    {
        Say,       // the user is told which set and what of it cannot be read
        OpenToMend // the set is loaded as far as it reads, for the editor
    };
    /// Loads the set of the highlighted row; the set as that load gave it, or nothing when no set
    /// could be loaded.
    std::optional<core::SetValue> loadCurrentRow(Reload reload, IfUnreadable ifUnreadable = IfUnreadable::Say);

    /// Copies the availability flags onto the menu items.
    void SyncButtons();

    /// Adds one row for strFile to the file list (see app::MakeFileListRow); strFile receives the
    /// row's text. grayed and Refresh are accepted for the callers and change nothing.
    void StickIconOntoListView(QString &strFile, bool grayed, bool Refresh, bool bFromFile);

    /// Lists the entries of one folder in the file list. strFolder loses a trailing separator.
    bool ListFolderFiles(QString &strFolder);

    /// The availability of the set commands, for the events that change it.
    app::availability::State availability() const;
    void setAvailability(const app::availability::State &state);
    /// When the loaded set's row is the selected one, its commands as a click on it sets them.
    void offerCommandsOfSelectedRow(const QTreeWidgetItem *loadedRow, bool ran);
    /// The toolbar button with the key ("go", "restore", "delete", "settings").
    QAction *toolbarButton(const QString &key) const;

    /// Name and 1-based row of the selected set.
    /// After a destination of a run: the run's own set row shows its status and duration, and the
    /// next location and last-run time its file now holds (set is the run's record, which names
    /// neither); when that set is the one shown, its file list is rebuilt from the file.
    void UpdateSetAfterRun(const core::BackupSetRecord &set,
                           const QString &setFile,
                           const QString &sStatus,
                           const QString &sDuration);
    /// A failed run: its set row shows the status in red.
    void ShowRunFailure(const QString &setName, const QString &sStatus);

    QString SelectedSetName() const { return m_selectedSetName; }
    qint16 SelectedSetRow() const { return m_selectedSetRow; }

signals:
    /// The shutdown has finished; the process ends.
    void ended();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void tmrTrayIcon_Timer();

    void mnuFileExecute_Click();
    void mnuBackupAll_Click();
    void mnuFileNewItem_Click();
    void mnuFileRestore_Click();
    void mnuFileDelete_Click();
    void mnuFileSettings_Click();
    void mnuProjectSettings_Click();
    void mnu_Pref_Click();
    void mnuFileExit_Click();
    void mnuToolsItem_Click(int Index);
    void mnuLanguagesItem_Click(int Index);
    void mnuHelpItem_Click(int Index);
    void mnuAboutItem_Click(int Index);
    void mnuTrayHide_Click();
    void mnuTrayClose_Click();
    void mnuViewRefresh_Click();
    void mnuViewToolbar_Click();
    void mnuViewStatusBar_Click();
    void cmdRestore_Click();
    void cmdWebsite_Click();
    void cmdRefresh_Click();
    void lstBackupSet_DblClick();
    void lstBackupFiles_ColumnClick(int column);
    void imgCombo_Click(int index);
    void trayDoubleClicked();
    void sessionEnding();

private:
    class RunWindowLink;
    friend class RunWindowLink;
    class QueueHost;
    friend class QueueHost;

    void connectCommands();
    bool lockSingleInstance();
    void Form_Unload();
    bool waitForRunBeforeExit();
    void hideToTray();
    bool inTray() const;
    void showStillRunningNotice();
    QWidget *showForm(const QString &formName);
    /// Opens a window that works on the loaded set (the editor, the version window) on this set.
    QWidget *showFormOnSet(const QString &formName, const core::SetValue &set);
    void applyCommandGates();

    void lstBackupSet_MouseUp(const QPoint &pos);
    void lstBackupSet_ItemClick(QTreeWidgetItem *item);
    void lstBackupSet_KeyUp();
    void refreshLastRunTime(const QString &setName);

    void SelectBackupSet(const QString &name);
    QTreeWidgetItem *rowOfSet(const QString &name) const;
    void resetFileList();
    void fillFileList(const QStringList &lines, bool fromFile);
    void SaveFileList(const QString &setName);
    QIcon iconFor(const app::FileListRow &row);
    /// The status cell, with toolTip (the status itself when empty) as its tool tip.
    void setStatusCell(QTreeWidgetItem *row, const QString &status, const QString &toolTip = QString());
    void markEmptySet(QTreeWidgetItem *row);

    const std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<QFileIconProvider> m_iconProvider;
    /// ilImages: one icon per path, the first one added for a path is kept.
    QHash<QString, QIcon> m_images;
    QString m_selectedSetName;
    qint16 m_selectedSetRow = 0;

    app::availability::State m_availability;
    bool m_forceExit = false;
    bool m_ending = false;
    /// Exit was chosen during a run: the program ends once the run has returned.
    bool m_exitAfterRun = false;
    app::lifecycle::UnloadMode m_pendingUnloadMode = app::lifecycle::UnloadMode::CloseBox;
    bool m_startedInTray = false;
    /// The window was minimised where it would have gone to the tray (no notification area).
    bool m_minimisedForTray = false;
    bool m_leftButtonDown = false;
    /// Backup loads its set; the load may let events through, and a click meanwhile is refused.
    bool m_startingByHand = false;
    /// Counts the loads begun: a load that waited knows whether another one began meanwhile.
    quint64 m_loads = 0;
    Qt::SortOrder m_fileSortOrder = Qt::AscendingOrder;
    std::unique_ptr<QLockFile> m_instanceLock;
    app::TrayIcon *m_tray = nullptr;
    /// What the run window reaches of this window; installed while the window exists.
    std::unique_ptr<RunWindowLink> m_runWindowLink;

    QTimer *m_tmrTrayIcon = nullptr;
    /// The Tools, Language, Help and About menus' items.
    std::unique_ptr<app::ToolsAndHelp> m_toolsAndHelp;
    /// What the run queue reads of the set list.
    std::unique_ptr<QueueHost> m_queueHost;
    app::RunQueue *m_runQueue = nullptr;
};
