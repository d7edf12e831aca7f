#pragma once

#include <memory>

#include <QDialog>

#include "restore/RestoreJob.h"

namespace Ui
{
class frmSelectFiles;
}

namespace restore
{
class ChoiceModel;
}

/// The file-choice window, the second step of a restore: lists the files of the set's last run,
/// all checked, and on Ok writes the checked ones into the set's choice file and starts the
/// restore window with the version. A choice file that cannot be written is reported and no
/// restore starts.
class frmSelectFiles final : public QDialog
{
    Q_OBJECT

public:
    /// The window for the job; the translation-file export creates it with an empty one.
    explicit frmSelectFiles(const restore::RestoreJob &job = {}, QWidget *parent = nullptr);
    ~frmSelectFiles() override;

    /// Opens the window for the job and reports a run list that cannot be read.
    static frmSelectFiles *open(const restore::RestoreJob &job, QWidget *parent);
    static void RegisterFactory();

    restore::ChoiceModel &model() { return *m_model; }
    /// Why the run list could not be read; "" when it could.
    const QString &listError() const { return m_listError; }

    void cmdSelectAll_Click();
    void cmdSelInv_Click();
    void cmdOK_Click();
    void cmdCancel_Click();

private:
    const std::unique_ptr<Ui::frmSelectFiles> m_ui;
    restore::ChoiceModel *const m_model;
    restore::RestoreJob m_job;
    QString m_listError;
};
