/*
 * Turns a run request into a RunSet and passes it to the run window class, which queues scheduled
 * runs and starts others directly. No run state is kept here: both queries ask frmProcessing for
 * its loaded window on each call.
 */
#include "engine/ProcessingLauncher.h"

#include "core/Prompts.h"
#include "core/SharedState.h"
#include "engine/BackupRun.h"
#include "engine/FtpPruning.h"
#include "engine/VersionPruning.h"
#include "engine/frmProcessing.h"

namespace engine
{

bool ProcessingLauncher::isRunning() const
{
    const frmProcessing *window = frmProcessing::loaded();
    // A loaded window that is idle counts as not running, although isWindowOpen() still reports
    // it.
    return window != nullptr && window->isBusy();
}

bool ProcessingLauncher::isWindowOpen() const
{
    return frmProcessing::loaded() != nullptr;
}

void ProcessingLauncher::startRun(const core::RunRequest &request)
{
    RunSet set;
    set.project = request.record;
    set.text = request.text;
    set.setFile = request.setFile;
    set.lastRunText = request.LastRunText;

    // Scheduled requests leave here, so the message box below can appear only for other origins.
    if (request.origin == core::RunRequest::Origin::Schedule) {
        frmProcessing::RunQueued(set);
        return;
    }
    if (!frmProcessing::RunNow(set)) {
        // The open run window is shown modally or busy: say so rather than do nothing.
        const core::SharedState &state = core::shared();
        core::MessageBox::show(
            nullptr,
            core::MessageBox::Icon::Information,
            state.AppTitle,
            QStringLiteral("A backup is still running. Please start this one when it has finished."));
    }
}

void ProcessingLauncher::install()
{
    // Static because the pointer handed to core has to outlive this call.
    static ProcessingLauncher launcher;
    core::setRunLauncher(&launcher);
    frmProcessing::RegisterFactory();
    VersionPruning::install();
    installFtpPruning();
}

} // namespace engine
