/*
 * Lets the user pick which files of a set's last run are restored and passes the picks on through
 * a file on disk. The constructor fills a ChoiceModel from the set's run list and checks all of
 * it; the two selection buttons only change the model. Ok writes the checked paths to the job's
 * choice file and then hands the job to frmRestoring, so the file has to be written before the
 * restore starts.
 */
#include "restore/frmSelectFiles.h"
#include "ui_frmSelectFiles.h"

#include "core/Prompts.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modLanguages.h"
#include "restore/ChoiceModel.h"
#include "restore/FormSupport.h"
#include "restore/RestoreChoice.h"
#include "restore/frmRestoring.h"

namespace
{

constexpr char kFormName[] = "frmSelectFiles";
constexpr char kListUnreadable[] = "The list of files of the set's last run could not be read:\n";
constexpr char kChoiceUnwritable[] = "The list of files to restore could not be written, so nothing was restored:\n";
constexpr char kRestoreBusy[] = "Another restore is still running.";

} // namespace

frmSelectFiles::frmSelectFiles(const restore::RestoreJob &job, QWidget *parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::frmSelectFiles>())
    , m_model(new restore::ChoiceModel(this))
    , m_job(job)
{
    m_ui->setupUi(this);
    restore::forms::prepare(this, kFormName);
    m_ui->List1->setModel(m_model);
    connect(m_ui->cmdSelectAll, &QPushButton::clicked, this, &frmSelectFiles::cmdSelectAll_Click);
    connect(m_ui->cmdSelInv, &QPushButton::clicked, this, &frmSelectFiles::cmdSelInv_Click);
    connect(m_ui->cmdOK, &QPushButton::clicked, this, &frmSelectFiles::cmdOK_Click);
    connect(m_ui->cmdCancel, &QPushButton::clicked, this, &frmSelectFiles::cmdCancel_Click);

    // The translation export's window has an empty job, so no run list is looked for and the model
    // gets no paths.
    if (!m_job.setFile.isEmpty()) {
        const QString runList = modGeneral::SetCompanionFile(m_job.setFile, m_job.setName, QStringLiteral(".lst"));
        const auto paths = restore::readRunList(runList);
        if (paths.ok()) {
            m_model->setPaths(*paths);
        } else {
            // Kept for open(), which reports it once the window is on screen.
            m_listError = paths.error();
        }
    }
    // Must follow setPaths(), so that the paths are there to be checked.
    cmdSelectAll_Click();
}

frmSelectFiles::~frmSelectFiles() = default;

frmSelectFiles *frmSelectFiles::open(const restore::RestoreJob &job, QWidget *parent)
{
    auto *window = new frmSelectFiles(job, parent);
    restore::forms::showInFront(window);
    if (!window->listError().isEmpty()) {
        core::MessageBox::show(window,
                               core::MessageBox::Icon::Warning,
                               core::shared().AppTitle,
                               QString::fromUtf8(kListUnreadable) + window->listError());
    }
    return window;
}

void frmSelectFiles::RegisterFactory()
{
    modLanguages::RegisterFormFactory(QString::fromUtf8(kFormName), [] {
        return new frmSelectFiles;
    });
}

void frmSelectFiles::cmdSelectAll_Click()
{
    m_model->checkAll();
}

void frmSelectFiles::cmdSelInv_Click()
{
    m_model->invertChecks();
}

void frmSelectFiles::cmdOK_Click()
{
    // Tested before the choice file is touched, so a refused Ok leaves that file as it was. A
    // restore window that is open but has finished its restore does not block.
    if (frmRestoring *open = frmRestoring::loaded(); open != nullptr && open->isRunning()) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Information,
                               core::shared().AppTitle,
                               QString::fromUtf8(kRestoreBusy));
        return;
    }
    // On failure the window stays open with its checks, so Ok can be pressed again.
    const core::Status written = restore::writeChoiceFile(m_job.choiceFile, m_model->checkedPaths());
    if (!written) {
        core::MessageBox::show(this,
                               core::MessageBox::Icon::Critical,
                               core::shared().AppTitle,
                               QString::fromUtf8(kChoiceUnwritable) + written.error());
        return;
    }
    // m_job can still be used after close(), even if the window deletes itself on closing: Qt then
    // postpones the deletion until control is back in the event loop.
    close();
    frmRestoring::Start(m_job);
}

void frmSelectFiles::cmdCancel_Click()
{
    close();
}
