/*
 * Declares the adapter through which the run queue works on the main window's set list without
 * knowing its widgets. It holds no copy of the rows.
 */
#pragma once

#include <optional>

#include "app/BackupSetList.h"
#include "app/RunQueue.h"
#include "app/frmMain.h"

class QTreeWidget;

/// The run queue's view of the set list.
class frmMain::QueueHost final : public app::RunQueue::Host
{
public:
    explicit QueueHost(frmMain *main);

    int setCount() const override;
    QString setName(int row) const override;
    QString nextRunText(int row) const override;
    void showQueued(int row) override;
    void renewNextRun(int row) override;
    std::optional<core::SetValue> loadSet(const QString &name) override;
    void showRunningSet(const QString &name) override;
    bool isShown() const override;
    void showWaitingForRestore(const QString &name, bool waits) override;

private:
    QTreeWidget *list() const;
    QString text(int row, app::SetColumn c) const;

    // Not owned, and used without a null check, so the window must exist for as long as calls
    // arrive.
    frmMain *const m_main;
};
