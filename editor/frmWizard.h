#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include "editor/SetPages.h"

namespace Ui
{
class frmWizard;
}

namespace editor
{

/// The new-set wizard: seven steps over the shared set pages, filling the new set's record
/// (core::shared().NewProject) step by step; Finish writes the set file and has the main window
/// show it. Every opening starts from an empty record.
class frmWizard final : public QDialog
{
    Q_OBJECT

public:
    explicit frmWizard(QWidget *parent = nullptr);
    ~frmWizard() override;

    /// The step shown, 1 to 7.
    int step() const { return m_step; }
    /// Adds a path to the files page's list.
    bool StickIconOntoListView(const QString &strFile);

private:
    void cmdNext_Click();
    void cmdBack_Click();
    void cmdCancel_Click();
    bool ValidateStep();
    /// Leaves step m_step forward: stores its fields and prepares the next page.
    void storeStep();
    void finish();
    void showStep(int step);

    const std::unique_ptr<Ui::frmWizard> m_ui;
    SetPages m_pages;
    QString m_nextCaption; ///< Next's caption as translated at load, back after step 7
    int m_step = 1;
};

} // namespace editor
