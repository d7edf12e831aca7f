#pragma once

#include <memory>

#include <QWidget>

#include "core/BackupSetRecord.h"
#include "editor/TimeStampSettings.h"

namespace Ui
{
class TimeStampPage;
}

namespace editor
{

/// The time-stamp page: time-stamped target folders on or off, and the time-stamp dialog. The
/// dialog's choices are kept here, out of reach of the translation of captions.
class TimeStampPage final : public QWidget
{
    Q_OBJECT

public:
    explicit TimeStampPage(QWidget *parent = nullptr);
    ~TimeStampPage() override;

    TimeStampSettings settings() const { return m_settings; }
    void setSettings(const TimeStampSettings &settings) { m_settings = settings; }

    /// UseTimeStamp and the time-stamp fields, in and out.
    void loadRecord(const core::BackupSetRecord &record);
    void fillRecord(core::BackupSetRecord &record) const;

private:
    void chkTimestamps_Click();
    void cmdTimestampsSettings_Click();

    const std::unique_ptr<Ui::TimeStampPage> m_ui;
    TimeStampSettings m_settings;
};

} // namespace editor
