#pragma once

#include <memory>

#include <QDateTime>
#include <QDialog>
#include <QStringList>

#include "editor/TimeStampSettings.h"

namespace Ui
{
class frmTimeStampSettings;
}

/// The time-stamp dialog: accuracy, pattern and the rule for old versions. The caller hands in
/// its current settings, shows the dialog and reads settings() after an accepted exec().
class frmTimeStampSettings final : public QDialog
{
    Q_OBJECT

public:
    explicit frmTimeStampSettings(QWidget *parent = nullptr);
    ~frmTimeStampSettings() override;

    /// Shows these settings; values out of range leave the controls at their design values.
    void setSettings(const editor::TimeStampSettings &settings);
    /// The settings OK accepted (the ones handed in until then).
    editor::TimeStampSettings settings() const { return m_settings; }

private:
    void cmbAccurancy_Click(int index);
    void optRemoveVersions_Click();
    void cmdOK_Click();

    const std::unique_ptr<Ui::frmTimeStampSettings> m_ui;
    editor::TimeStampSettings m_settings;
    QStringList m_patterns; ///< raw patterns, parallel to cmbTimestampFormat's items
};
