#pragma once

#include <memory>
#include <vector>

#include <QWidget>

#include "core/BackupSetRecord.h"
#include "core/SetStore.h"
#include "editor/SetPageRules.h"

class QMenu;
class QTreeWidgetItem;

namespace Ui
{
class FilesPage;
}

namespace editor
{

/// The files page: the chosen files and folders (a flat list with check boxes, only checked
/// entries go into the set), and the include and exclude masks.
class FilesPage final : public QWidget
{
    Q_OBJECT

public:
    explicit FilesPage(QWidget *parent = nullptr);
    ~FilesPage() override;

    /// Adds one path as a checked, selected entry. A path that overlaps an entry (the same path,
    /// or a folder above or below it) is refused with the duplicate message; returns false then.
    bool StickIconOntoListView(const QString &strFile);
    /// Fills the page from a loaded set: every stored file line (a path, possibly followed by a
    /// tab, a date, a tab and a size) becomes a checked entry, also where stored lines overlap, so
    /// the editor never drops a line of the set.
    void loadRecord(const core::BackupSetRecord &record, const QStringList &globalfiles);
    /// Exclude, Include and ExcludeFolders.
    void fillRecord(core::BackupSetRecord &record) const;
    /// Every entry in list order, checked or not (the set-file writer takes the checked ones).
    std::vector<modGeneral::ChosenPath> chosenPaths() const;
    /// The page's check: at least one entry, checked or not. Shows the message when it fails.
    bool validate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void cmdAdd_Click();
    void mnuFolder_Click();
    void mnuFiles_Click();
    void focusList();
    void cmdRemove_Click();
    void tvBackupList_NodeCheck(QTreeWidgetItem *node);
    void addEntry(const QString &path);
    void scrollLeft();

    const std::unique_ptr<Ui::FilesPage> m_ui;
    QMenu *m_mnuSelectSource;
};

} // namespace editor
