#pragma once

#include <memory>

#include <QHash>
#include <QIcon>
#include <QMainWindow>

#include "app/CommandAvailability.h"
#include "app/FileList.h"
#include "core/Result.h"

class QAction;
class QFileIconProvider;
class QTreeWidgetItem;

namespace Ui
{
class frmMain;
}

/// The main window: the list of backup sets, the files of the selected set and the set commands.
///
/// The window shows what the plain units of app/ compute: the set-list rows (BackupSetList), the
/// loaded set (SetLoader, into core::shared()), the file-list rows and their cache (FileList) and
/// which commands are offered (CommandAvailability).
class frmMain final : public QMainWindow
{
    Q_OBJECT

public:
    explicit frmMain(QWidget *parent = nullptr);
    ~frmMain() override;

    /// Rebuilds the set list from the set files, selects the row with the 1-based index Id (-1: the
    /// first row) and loads the selected set. Without sets the file list and its label are hidden.
    void LoadBackupSets(qint16 Id);

    /// Loads the named set ("": the selected row's set; strBackupname then receives its name),
    /// fills the file list and writes its cache (bFromFile: fill from the cache when there is one).
    /// True when the set was loaded, false when its file was empty; a failure leaves the loaded set
    /// as it was and is returned for the caller to handle.
    core::Result<bool> LoadBackup(bool bFromFile, QString &strBackupname);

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
    /// The toolbar button with the key ("go", "restore", "delete", "settings").
    QAction *toolbarButton(const QString &key) const;

    /// Name and 1-based row of the selected set.
    QString SelectedSetName() const { return m_selectedSetName; }
    qint16 SelectedSetRow() const { return m_selectedSetRow; }

private:
    void SelectBackupSet(const QString &name);
    QTreeWidgetItem *rowOfSet(const QString &name) const;
    void resetFileList();
    void fillFileList(const QStringList &lines, bool fromFile);
    void SaveFileList(const QString &setName);
    QIcon iconFor(const app::FileListRow &row);
    void markEmptySet(QTreeWidgetItem *row);

    const std::unique_ptr<Ui::frmMain> m_ui;
    std::unique_ptr<QFileIconProvider> m_iconProvider;
    /// ilImages: one icon per path, the first one added for a path is kept.
    QHash<QString, QIcon> m_images;
    QString m_selectedSetName;
    qint16 m_selectedSetRow = 0;
};
