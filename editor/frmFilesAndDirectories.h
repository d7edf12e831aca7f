#pragma once

#include <memory>

#include <QDialog>
#include <QString>

class QFileIconProvider;
class QFileSystemModel;

namespace Ui
{
class frmFilesAndDirectories;
}

namespace editor
{

/// A folder picker over the file system, filled as folders are opened, with the desktop's own
/// folder icons. The chosen folder goes, with a trailing separator, to the files list of the
/// window named by CalledBy ("frmWizard" or "frmSettings"); the root itself is never handed on.
class frmFilesAndDirectories final : public QDialog
{
    Q_OBJECT

public:
    explicit frmFilesAndDirectories(QWidget *parent = nullptr);
    ~frmFilesAndDirectories() override;

    void setCalledBy(const QString &formName) { m_calledBy = formName; }
    /// The folder selected in the tree ("" for none).
    QString chosenPath() const { return m_chosenPath; }
    /// Selects a folder, as a click in the tree would (tests and callers that start somewhere).
    void selectFolder(const QString &path);

private:
    void tvwDirs_SelectionChange();
    void cmdSelectFolder_Click();

    const std::unique_ptr<Ui::frmFilesAndDirectories> m_ui;
    const std::unique_ptr<QFileIconProvider> m_icons;
    QFileSystemModel *m_model;
    QString m_calledBy;
    QString m_chosenPath;
};

} // namespace editor
