/*
 * Leads the user through creating a backup set and writes it at the end. Next validates the
 * current step, storeStep copies its page into core::shared().NewProject, and showStep moves on;
 * on the last step Next calls finish instead. Back stores nothing: the pages keep their contents,
 * and going forward again writes them to the record anew. The record is shared state, so it is
 * cleared when the wizard is built and must not be replaced while the wizard is open.
 */
#include "editor/frmWizard.h"
#include "ui_frmWizard.h"

#include <QDir>
#include <QPushButton>

#include "core/Clock.h"
#include "core/MainWindowLink.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/clsLanguages.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "editor/ArchivePage.h"
#include "editor/DestinationsPage.h"
#include "editor/FilesPage.h"
#include "editor/PageSupport.h"
#include "editor/SchedulePage.h"
#include "editor/SetPages.h"
#include "editor/TimeStampPage.h"
#include "editor/WizardRules.h"

namespace editor
{
namespace
{

// Has to agree with the number of pages in stkSteps and with the cases in ValidateStep, whose
// default refuses to go on.
constexpr int kLastStep = 7;

QString stepCaption(int step)
{
    return message(QStringLiteral("TEXT_STEP_%1").arg(step));
}

} // namespace

frmWizard::frmWizard(QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmWizard>())
{
    m_ui->setupUi(this);
    m_pages = SetPages::placeInto(PageMode::Wizard,
                                  {m_ui->pctStep2, m_ui->pctStep3, m_ui->pctStep4, m_ui->pctStep5, m_ui->pctStep6});

    // Nothing of an earlier wizard's set may reach this one.
    core::shared().NewProject = core::BackupSetRecord{};

    connect(m_ui->cmdNext, &QPushButton::clicked, this, &frmWizard::cmdNext_Click);
    connect(m_ui->cmdBack, &QPushButton::clicked, this, &frmWizard::cmdBack_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmWizard::cmdCancel_Click);
    selectAllOnFocus(m_ui->txtItemName);

    modLanguages::LanguageEngine().ChangeLanguage(this, modLanguages::CurrentLanguage());
    // Read after ChangeLanguage so that cmdBack_Click restores the translated caption.
    m_nextCaption = m_ui->cmdNext->text();

    // The names of existing set files that begin with "New Item" are what the proposed name is
    // worked out from.
    const QStringList dataFiles =
        QDir(modGeneral::DataFolder())
            .entryList({QStringLiteral("New Item*") + QLatin1String(modGeneral::kSetFileExtension)}, QDir::Files);
    m_ui->txtItemName->setText(proposeItemName(dataFiles));
    m_pages.schedule->setNewSetStart(core::Clock::instance().now());

    m_ui->cmdNext->setDefault(true);
    m_ui->cmdBack->setEnabled(false);
    showStep(1);
}

frmWizard::~frmWizard() = default;

bool frmWizard::StickIconOntoListView(const QString &strFile)
{
    return m_pages.files->StickIconOntoListView(strFile);
}

void frmWizard::showStep(int step)
{
    m_step = step;
    // Steps count from 1 and stack pages from 0, so step 3 shows page 2.
    m_ui->stkSteps->setCurrentIndex(step - 1);
}

bool frmWizard::ValidateStep()
{
    switch (m_step) {
    case 1:
        if (SetNameTooLong(m_ui->txtItemName->text())) {
            refuseText(this, SetNameTooLongText());
            return false;
        }
        // The message is shown only when the name is empty or fails ValidateFileName, since ||
        // skips refuse for a good name.
        return (!m_ui->txtItemName->text().isEmpty()
                && ValidateFileName(m_ui->txtItemName->text(), modGeneral::DataFolder()))
               || refuse(this, QStringLiteral("MSG_INVALID_NAME"));
    case 2:
        return m_pages.files->validate();
    case 3:
        return m_pages.destinations->validate();
    case 5:
        return m_pages.archive->validate();
    case 6:
        return m_pages.schedule->validate();
    case 4:
    case 7:
        return true;
    default:
        return false;
    }
}

void frmWizard::cmdNext_Click()
{
    if (!ValidateStep()) {
        return;
    }
    // The last step shows only the summary, so there is nothing to store before finishing.
    if (m_step == kLastStep) {
        finish();
        return;
    }
    // Has to run before showStep, which changes the m_step that storeStep switches on. The caption
    // set below needs the new value.
    storeStep();
    showStep(m_step + 1);
    setWindowTitle(stepCaption(m_step));
    m_ui->cmdBack->setEnabled(true);
    if (m_step == 2) {
        if (auto *add = m_pages.files->findChild<QPushButton *>(QStringLiteral("cmdAdd"))) {
            add->setFocus();
        }
    } else if (m_step == 3) {
        // The focus of the page left behind would go to no visible control.
        m_pages.destinations->focusFirstControl();
    }
}

void frmWizard::storeStep()
{
    core::BackupSetRecord &project = core::shared().NewProject;
    switch (m_step) {
    case 1:
        project.ItemName = m_ui->txtItemName->text();
        // Settled here for good, as the set editor never changes the backup type.
        project.BackupType = m_ui->chkIncremental->isChecked() ? 1 : 0;
        project.ItemType = 0;
        break;
    case 2:
        m_pages.files->fillRecord(project);
        break;
    case 3:
        m_pages.destinations->fillRecord(project);
        break;
    case 4:
        // The archive page comes next, so its file name is proposed now, from the name entered in
        // step 1. This happens each time step 4 is left forward.
        m_pages.archive->proposeZipName(m_ui->txtItemName->text());
        m_pages.timeStamps->fillRecord(project);
        break;
    case 5:
        m_pages.archive->fillRecord(project);
        break;
    case 6:
        // Step 7 is about to be shown, where the same button finishes the wizard.
        m_ui->cmdNext->setText(message(QStringLiteral("MSG_FINISH")));
        m_pages.schedule->fillRecord(project);
        // Cleared after fillRecord, which could otherwise set them again, and before the summary,
        // so the report describes the record that will be written.
        project.Schedule.RunOnStart = 0;
        project.Schedule.RunOnEnd = 0;
        m_ui->txtReport->setPlainText(summaryText(project));
        break;
    default:
        break;
    }
}

// The set is written whole or not at all; on a failure the wizard stays on its last step with
// everything the user entered, so nothing is lost.
void frmWizard::finish()
{
    // Only the chosen paths are passed; the other values were collected in
    // core::shared().NewProject by storeStep.
    const core::Status written = modGeneral::WriteProject(m_pages.files->chosenPaths());
    if (!written) {
        refuseText(this,
                   QStringLiteral("The backup set could not be created.") + QStringLiteral("\r\n") + written.error());
        return;
    }
    // The new set's name is passed along so that the main window can show it.
    core::mainWindowLink().reloadSetList(core::shared().NewProject.ItemName);
    accept();
}

void frmWizard::cmdBack_Click()
{
    if (m_step <= 1) {
        return;
    }
    m_ui->cmdNext->setEnabled(true);
    // Tested while m_step still names the step being left: going from 7 to 6 turns the finish
    // caption back into Next.
    if (m_step == kLastStep) {
        m_ui->cmdNext->setText(m_nextCaption);
    }
    showStep(m_step - 1);
    setWindowTitle(stepCaption(m_step));
    if (m_step == 1) {
        m_ui->cmdBack->setEnabled(false);
        m_ui->txtItemName->setFocus();
    } else if (m_step == 2) {
        if (auto *add = m_pages.files->findChild<QPushButton *>(QStringLiteral("cmdAdd"))) {
            add->setFocus();
        }
    } else if (m_step == 3) {
        m_pages.destinations->focusFirstControl();
    }
}

void frmWizard::cmdCancel_Click()
{
    reject();
}

} // namespace editor
