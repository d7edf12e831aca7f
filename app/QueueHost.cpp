/*
 * Lets the run queue read and change the main window's set list by row and load sets through the
 * window. Column texts are read straight from the list's items, so the queue sees what is shown at
 * that moment. Rows are found again by name where the list may have changed since a set was
 * queued.
 */
#include "app/QueueHost.h"
#include "ui_frmMain.h"

#include "app/Scheduler.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"

namespace
{

int column(app::SetColumn c)
{
    return static_cast<int>(c);
}

} // namespace

frmMain::QueueHost::QueueHost(frmMain *main)
    : m_main(main)
{}

int frmMain::QueueHost::setCount() const
{
    return list()->topLevelItemCount();
}

QString frmMain::QueueHost::setName(int row) const
{
    return text(row, app::SetColumn::ItemName);
}

QString frmMain::QueueHost::nextRunText(int row) const
{
    return text(row, app::SetColumn::NextRunTime);
}

void frmMain::QueueHost::showQueued(int row)
{
    // topLevelItem gives null for a row outside the list, so a stale row number does nothing.
    if (QTreeWidgetItem *item = list()->topLevelItem(row)) {
        item->setText(column(app::SetColumn::NextRunTime), QString());
        item->setText(column(app::SetColumn::NextLocation), QLatin1String(app::scheduler::kRunning));
    }
}

void frmMain::QueueHost::renewNextRun(int row)
{
    if (QTreeWidgetItem *item = list()->topLevelItem(row)) {
        const std::optional<app::SetListRow> fresh =
            app::ReadBackupSetRow(item->text(column(app::SetColumn::ItemName)));
        // If the file is gone or unreadable, the old time is blanked rather than left standing.
        item->setText(column(app::SetColumn::NextRunTime),
                      fresh ? fresh->text(app::SetColumn::NextRunTime) : QString());
    }
}

std::optional<core::SetValue> frmMain::QueueHost::loadSet(const QString &name)
{
    QString loadName = name;
    core::SetValue set;
    const core::Result<bool> loaded = m_main->LoadBackup(false, loadName, &set);
    // A failure is logged here, while a load that merely answers false is not. Both return
    // nothing, and the queue then skips the set.
    if (!loaded.ok()) {
        modGeneral::LogEvent(loaded.error());
    }
    if (!loaded.ok() || !*loaded) {
        return std::nullopt;
    }
    return set;
}

void frmMain::QueueHost::showRunningSet(const QString &name)
{
    // The list is read afresh and ends with the set that runs selected and loaded.
    core::shared().SelectedSetIndex = m_main->m_selectedSetRow;
    m_main->LoadBackupSets(m_main->m_selectedSetRow);
    // Fetched after the reload, as items from before it may no longer exist.
    const QTreeWidgetItem *current = list()->currentItem();
    if (current == nullptr || current->text(column(app::SetColumn::ItemName)) != name) {
        if (QTreeWidgetItem *row = m_main->rowOfSet(name)) {
            // The argument counts from 1 while the item index counts from 0, so the top row is
            // passed as 1. A set no longer listed leaves the selection as it is.
            m_main->LoadBackupSets(static_cast<qint16>(list()->indexOfTopLevelItem(row) + 1));
        }
    }
}

bool frmMain::QueueHost::isShown() const
{
    // Qt counts a minimized window as visible, so that state needs its own test.
    return m_main->isVisible() && !m_main->isMinimized();
}

void frmMain::QueueHost::showWaitingForRestore(const QString &name, bool waits)
{
    // Only a row that still shows its queued state: a run may have written its own since.
    QTreeWidgetItem *row = m_main->rowOfSet(name);
    const QString running = QLatin1String(app::scheduler::kRunning);
    const QString waiting = QLatin1String(app::scheduler::kWaitingForRestore);
    if (row != nullptr) {
        const QString now = row->text(column(app::SetColumn::NextLocation));
        // A row that shows "FTP", for example, is left alone.
        if (now == running || now == waiting) {
            row->setText(column(app::SetColumn::NextLocation), waits ? waiting : running);
            // When the wait ends, the empty text removes the tip.
            row->setToolTip(column(app::SetColumn::NextLocation),
                            waits ? QLatin1String(app::scheduler::kWaitingForRestoreTip) : QString());
        }
    }
}

QTreeWidget *frmMain::QueueHost::list() const
{
    return m_main->m_ui->lstBackupSet;
}

QString frmMain::QueueHost::text(int row, app::SetColumn c) const
{
    const QTreeWidgetItem *item = list()->topLevelItem(row);
    return item != nullptr ? item->text(column(c)) : QString();
}
