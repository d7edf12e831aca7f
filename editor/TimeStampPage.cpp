/*
 * Carries a set's time-stamp choices between the record, the page and a modal dialog. The check
 * box itself holds UseTimeStamp; the other choices stay in m_settings, which loadRecord() fills,
 * an accepted dialog replaces and fillRecord() writes back.
 */
#include "editor/TimeStampPage.h"
#include "ui_TimeStampPage.h"

#include "editor/frmTimeStampSettings.h"

namespace editor
{

TimeStampPage::TimeStampPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(std::make_unique<Ui::TimeStampPage>())
{
    m_ui->setupUi(this);
    connect(m_ui->chkTimestamps, &QCheckBox::toggled, this, &TimeStampPage::chkTimestamps_Click);
    connect(m_ui->cmdTimestampsSettings, &QPushButton::clicked, this, &TimeStampPage::cmdTimestampsSettings_Click);
    // Sets the button once by hand, as toggled fires only on a change of state.
    chkTimestamps_Click();
}

TimeStampPage::~TimeStampPage() = default;

void TimeStampPage::loadRecord(const core::BackupSetRecord &record)
{
    m_ui->chkTimestamps->setChecked(record.UseTimeStamp != 0);
    m_settings = TimeStampSettings::fromRecord(record);
}

void TimeStampPage::fillRecord(core::BackupSetRecord &record) const
{
    record.UseTimeStamp = m_ui->chkTimestamps->isChecked() ? core::kYes : core::kNo;
    // Written even with the box off, so the choices are still there when stamps are switched on
    // again.
    m_settings.toRecord(record);
}

void TimeStampPage::chkTimestamps_Click()
{
    m_ui->cmdTimestampsSettings->setEnabled(m_ui->chkTimestamps->isChecked());
}

void TimeStampPage::cmdTimestampsSettings_Click()
{
    frmTimeStampSettings dialog(this);
    dialog.setSettings(m_settings);
    if (dialog.exec() == QDialog::Accepted) {
        m_settings = dialog.settings();
    }
}

} // namespace editor
