#pragma once

#include <memory>

#include <QDateTime>
#include <QWidget>

#include "core/BackupSetRecord.h"
#include "editor/SetPageRules.h"

class QTreeWidgetItem;

namespace Ui
{
class SchedulePage;
}

namespace editor
{

/// The schedule page: start date and time, and a daily, weekly or monthly repetition.
class SchedulePage final : public QWidget
{
    Q_OBJECT

public:
    /// The wizard names the weekdays from the message table, the editor in fixed English.
    explicit SchedulePage(PageMode mode, QWidget *parent = nullptr);
    ~SchedulePage() override;

    /// A new set's start: today, at the next full hour after `now`.
    void setNewSetStart(const QDateTime &now);
    /// Fills the page from a stored schedule. Without a schedule the pickers show today and the
    /// current hour; a schedule without a readable start time shows `now`.
    void loadRecord(const core::ScheduleRecord &record, const QDateTime &now);
    /// The record's schedule fields (RunOnStart and RunOnEnd 0).
    void fillRecord(core::BackupSetRecord &record) const;
    ScheduleChoice choice() const;
    /// The page's check: a weekly or monthly repetition needs at least one day.
    bool validate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chkScheduler_Click();
    void chkRepeat_Click();
    void optRepeat_Click();
    void tvSchedule_NodeClick(QTreeWidgetItem *node);
    void showChoice(const ScheduleChoice &choice);

    const std::unique_ptr<Ui::SchedulePage> m_ui;
    PageMode m_mode;
    /// The entry under the mouse when it was pressed, and its check state then: a click on the
    /// check box has changed it by the time the click arrives, a click on the text has not.
    QTreeWidgetItem *m_pressedNode = nullptr;
    Qt::CheckState m_pressedState = Qt::Unchecked;
};

} // namespace editor
