#pragma once

#include <memory>

#include <QDialog>

#include "restore/RestoreChoice.h"

namespace Ui
{
class frmVersions;
}

/// The version window, the first step of a restore: lists the versions recorded for the set
/// loaded in the main window and hands the chosen one on, to the previous location (the
/// file-choice window) or to a new one (the new-location window). It takes the set when it opens,
/// so choosing another set in the main window meanwhile changes nothing of this restore.
class frmVersions final : public QDialog
{
    Q_OBJECT

public:
    explicit frmVersions(QWidget *parent = nullptr);
    ~frmVersions() override;

    static void RegisterFactory();

    const QList<restore::VersionRow> &rows() const { return m_rows; }

    void cmdContinue_Click();
    void cmdRestoreToNewLocation_Click();
    void cmdCancel_Click();

private:
    /// The selected row's job; nullptr (after telling the user) when none can be handed on.
    const restore::RestoreJob *chosenJob();

    const std::unique_ptr<Ui::frmVersions> m_ui;
    QList<restore::VersionRow> m_rows;
};
