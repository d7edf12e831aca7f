/*
 * Edits how backups are time-stamped and which old versions are removed. The accuracy chosen
 * decides the list of formats: cmbAccurancy_Click rebuilds both m_patterns and the samples in the
 * box, so an index into one is valid for the other. setSettings moves a settings value into the
 * controls, and cmdOK_Click reads them back into m_settings once they pass.
 */
#include "editor/frmTimeStampSettings.h"
#include "ui_frmTimeStampSettings.h"

#include <optional>

#include "core/Clock.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "editor/PageSupport.h"

namespace
{

const QString kKeepAtLeastOne = QStringLiteral("Please enter a whole number of at least 1 for the versions to keep.");
constexpr int kMaxVersions = 32767; // the set record keeps the number in 16 bits

// A whole number within the limits, or nothing.
std::optional<int> wholeNumber(const QString &text, int lowest, int highest)
{
    // toInt reports failure through ok, so "", "abc" and "2.5" give nothing, while " 12 " gives 12
    // after trimming.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

} // namespace

frmTimeStampSettings::frmTimeStampSettings(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmTimeStampSettings>())
{
    m_ui->setupUi(this);
    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());

    connect(m_ui->cmbAccurancy, &QComboBox::currentIndexChanged, this, &frmTimeStampSettings::cmbAccurancy_Click);
    for (QRadioButton *option : {m_ui->optRemoveVersions_0, m_ui->optRemoveVersions_1, m_ui->optRemoveVersions_2}) {
        connect(option, &QRadioButton::toggled, this, &frmTimeStampSettings::optRemoveVersions_Click);
    }
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmTimeStampSettings::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The slot is already connected, so a change to index 3 fills the format list before
    // setSettings selects from it.
    m_ui->cmbAccurancy->setCurrentIndex(3);
    m_ui->cmbPeriod->setCurrentIndex(0);
    setSettings(m_settings);
}

frmTimeStampSettings::~frmTimeStampSettings() = default;

void frmTimeStampSettings::setSettings(const editor::TimeStampSettings &settings)
{
    m_settings = settings;
    // Accuracy has to be set before the format: changing it clears the format list and selects
    // that accuracy's default, which would undo a format chosen earlier.
    if (settings.accuracy >= 0 && settings.accuracy < m_ui->cmbAccurancy->count()) {
        m_ui->cmbAccurancy->setCurrentIndex(settings.accuracy);
    }
    if (settings.formatIndex >= 0 && settings.formatIndex < m_ui->cmbTimestampFormat->count()) {
        m_ui->cmbTimestampFormat->setCurrentIndex(settings.formatIndex);
    }
    QRadioButton *options[] = {m_ui->optRemoveVersions_0, m_ui->optRemoveVersions_1, m_ui->optRemoveVersions_2};
    // A rule outside 0 to 2, such as 5, selects the first option.
    options[settings.deleteRule >= 0 && settings.deleteRule <= 2 ? settings.deleteRule : 0]->setChecked(true);
    // Called directly because setChecked on an option that is already checked emits no toggled
    // signal, and the boxes would keep their old enabled state.
    optRemoveVersions_Click();
    m_ui->txtVersions->setText(QString::number(settings.keepVersions));
    m_ui->txtPeriod->setText(QString::number(settings.keepPeriod));
    if (settings.periodUnit >= 0 && settings.periodUnit < m_ui->cmbPeriod->count()) {
        m_ui->cmbPeriod->setCurrentIndex(settings.periodUnit);
    }
}

void frmTimeStampSettings::cmbAccurancy_Click(int index)
{
    // The clock is read once, so the date and time samples come from the same moment.
    const QDateTime now = core::Clock::instance().now();
    const QDateTime date = editor::sampleDate(now);
    const QDateTime time = editor::sampleTime(now);
    m_patterns = editor::timeStampPatterns(index);
    m_ui->cmbTimestampFormat->clear();
    for (const QString &pattern : std::as_const(m_patterns)) {
        m_ui->cmbTimestampFormat->addItem(editor::timeStampSample(pattern, date, time));
    }
    m_ui->cmbTimestampFormat->setCurrentIndex(editor::defaultPatternIndex(index));
}

void frmTimeStampSettings::optRemoveVersions_Click()
{
    // One choice toggles two buttons, the one going off and the one going on, so the slot may run
    // twice. It reads the buttons' states and does not depend on which one sent the signal.
    const bool keepLast = m_ui->optRemoveVersions_1->isChecked();
    const bool keepPeriod = m_ui->optRemoveVersions_2->isChecked();
    m_ui->txtVersions->setEnabled(keepLast);
    m_ui->txtPeriod->setEnabled(keepPeriod);
    m_ui->cmbPeriod->setEnabled(keepPeriod);
}

// Keeping the last 0 versions would delete every version, the newest included: only whole
// numbers of at least 1 are taken for that rule.
void frmTimeStampSettings::cmdOK_Click()
{
    // Starting from the current settings keeps the old value wherever a control gives no usable
    // one.
    editor::TimeStampSettings chosen = m_settings;
    chosen.accuracy = m_ui->cmbAccurancy->currentIndex();
    const int position = m_ui->cmbTimestampFormat->currentIndex();
    if (position >= 0 && position < m_patterns.size()) {
        chosen.format = m_patterns.at(position);
        chosen.formatIndex = position;
    }
    chosen.deleteRule = m_ui->optRemoveVersions_1->isChecked() ? 1 : m_ui->optRemoveVersions_2->isChecked() ? 2 : 0;
    const auto versions = wholeNumber(m_ui->txtVersions->text(), 1, kMaxVersions);
    // A bad number of versions blocks OK only under rule 1. Under the others the box is disabled,
    // and the earlier number is kept: with rule 0 and "abc", keepVersions does not change.
    if (chosen.deleteRule == 1 && !versions) {
        editor::refuseText(this, kKeepAtLeastOne);
        m_ui->txtVersions->setFocus();
        return;
    }
    if (versions) {
        chosen.keepVersions = *versions;
    }
    // Here 0 is allowed, and a text that is not a number from 0 to 32767 keeps the earlier period
    // without a message.
    if (const auto period = wholeNumber(m_ui->txtPeriod->text(), 0, kMaxVersions)) {
        chosen.keepPeriod = *period;
    }
    chosen.periodUnit = m_ui->cmbPeriod->currentIndex();
    // Assigned only once the checks have passed, so a refused OK or a Cancel leaves settings() as
    // it was.
    m_settings = chosen;
    accept();
}
