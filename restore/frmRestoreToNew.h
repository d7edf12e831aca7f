#pragma once

#include <memory>

#include <QDialog>

#include "restore/RestoreJob.h"

namespace Ui
{
class frmRestoreToNew;
}

/// The new-location window: asks for the folder under which the chosen version is restored and
/// hands the version on to the file-choice window. A folder inside the program's "tmp" folder
/// (where restores stage and runs pack) is refused, and so are an empty and a relative folder.
class frmRestoreToNew final : public QDialog
{
    Q_OBJECT

public:
    /// The window for the job; the translation-file export creates it with an empty one.
    explicit frmRestoreToNew(const restore::RestoreJob &job = {}, QWidget *parent = nullptr);
    ~frmRestoreToNew() override;

    static void RegisterFactory();

    void tbSearchFolder_ButtonClick();
    void cmdOK_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    const std::unique_ptr<Ui::frmRestoreToNew> m_ui;
    restore::RestoreJob m_job;
    bool m_cancelled = false;
};
