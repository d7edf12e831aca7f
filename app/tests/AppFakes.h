#pragma once

#include <functional>

#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/RunLauncher.h"
#include "core/SharedState.h"
#include "core/VersionPruner.h"
#include "core/modLanguages.h"

namespace fakes
{

/// A backup engine that records what it was asked to run. A run goes on until finish() is called
/// (or ends at once with finishAtOnce), the way the engine reports it: RunFinished set to true.
class FakeLauncher final : public core::RunLauncher
{
public:
    FakeLauncher() { core::setRunLauncher(this); }
    ~FakeLauncher() override { core::setRunLauncher(nullptr); }
    FakeLauncher(const FakeLauncher &) = delete;
    FakeLauncher &operator=(const FakeLauncher &) = delete;

    bool isRunning() const override { return running; }
    bool isWindowOpen() const override { return running || windowOpen; }
    void startRun(const core::RunRequest &request) override
    {
        requests.append(request);
        sharedAtStart.append(core::shared());
        running = true;
        if (finishAtOnce) {
            finish();
        }
    }
    void finish()
    {
        running = false;
        core::shared().RunFinished = true;
    }

    QList<core::RunRequest> requests;
    QList<core::SharedState> sharedAtStart;
    bool running = false;
    /// The last run's window still counts down after the run has finished.
    bool windowOpen = false;
    bool finishAtOnce = false;
};

/// A version pruner that records every call and prunes like the engine: the oldest (last) lines go.
class FakePruner final : public core::VersionPruner
{
public:
    FakePruner() { core::setVersionPruner(this); }
    ~FakePruner() override { core::setVersionPruner(nullptr); }
    FakePruner(const FakePruner &) = delete;
    FakePruner &operator=(const FakePruner &) = delete;

    void SyncVersions(const core::BackupSetRecord &set,
                      QStringList &arrVersions,
                      qint16 &iKeep,
                      qint16 &iQuantity,
                      QString &prjData) override
    {
        calls.append({iKeep, iQuantity});
        sets.append(set.ItemName);
        for (qsizetype i = arrVersions.size() - 2; i > iKeep; --i) {
            prjData.remove(arrVersions.at(i) + QStringLiteral("\r\n"));
            arrVersions[i] = QString();
        }
    }

    QList<QPair<qint16, qint16>> calls;
    QStringList sets; ///< the ItemName of the set of each call
};

/// Registers plain windows under the given names, as the window libraries register their classes.
inline void registerStubForms(const QStringList &names)
{
    for (const QString &name : names) {
        modLanguages::RegisterFormFactory(name, [name] {
            auto *form = new QWidget;
            form->setObjectName(name);
            form->setAttribute(Qt::WA_DeleteOnClose, false);
            return form;
        });
    }
}

} // namespace fakes
