#pragma once

#include <memory>
#include <optional>

#include <QDialog>
#include <QStringList>

#include "core/BackupSetRecord.h"
#include "editor/SetApply.h"
#include "editor/SetPages.h"

namespace Ui
{
class frmSettings;
}

namespace editor
{

/// The set editor: the loaded set's properties on five tabs over the shared set pages. It takes
/// its own copy of the set when it opens (record, text, file and file lines), so whatever the main
/// window or a run loads meanwhile, OK writes into the set it opened: the values changed here go
/// onto that file as it is then (ApplyOnto), and a value also changed there is asked about.
class frmSettings final : public QDialog
{
    Q_OBJECT

public:
    explicit frmSettings(QWidget *parent = nullptr);
    ~frmSettings() override;

    /// The file of the set being edited.
    QString setFile() const { return m_setFile; }
    /// Adds a path to the files page's list.
    bool StickIconOntoListView(const QString &strFile);
    /// The edits the pages hold now, as Apply takes them.
    SetEdits edits() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void fillPages();
    /// Tells the user, once, what of the set text the pages could not show.
    void warnUnreadable();
    void markOutOfRange(int tab, const QString &why);
    void TSMenu_Click(int index);
    bool ValidateStep(int tab);
    void cmdOK_Click();
    /// Applies and saves; false, with the reason shown, when nothing was saved.
    bool Apply();
    /// Asks whether the values, changed in the file since the editor opened, take the values
    /// edited here; true for Yes.
    bool overruleChanges(const QStringList &values);

    const std::unique_ptr<Ui::frmSettings> m_ui;
    SetPages m_pages;
    int m_shownTab = 0;

    // The set as it was when the editor opened.
    core::BackupSetRecord m_record;
    QString m_text;
    QString m_setFile;
    QStringList m_storedFiles;
    QStringList m_versions;
    /// What the pages showed for stored values they cannot show: kept unless the user changes them.
    std::optional<int> m_shownBadCompression;
    std::optional<int> m_shownBadRotation;
    bool m_unreadableChecked = false;
};

} // namespace editor
