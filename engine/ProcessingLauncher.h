#pragma once

#include "core/RunLauncher.h"

namespace engine
{

/// Starts the main window's runs in the run window (frmProcessing): Run now modally, queued runs
/// hidden while the main window sits in the tray. Each run gets the request's own copy of its set.
class ProcessingLauncher final : public core::RunLauncher
{
public:
    bool isRunning() const override;
    bool isWindowOpen() const override;
    void startRun(const core::RunRequest &request) override;

    /// Installs the process's launcher, the run window's factory and the version pruning.
    static void install();
};

} // namespace engine
