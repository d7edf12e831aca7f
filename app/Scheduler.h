#pragma once

#include <QString>

namespace app::scheduler
{

/// The status-log lines of the scheduler and the run queue; users and log readers match on them.
QString QueuingLine(const QString &setName);
inline constexpr char kScheduleFinished[] = "=============SCHEDULE FINISHED===============";
inline constexpr char kBannerRule[] = "=============================================";
inline constexpr char kBeginningScheduledEvent[] = "=====Beginning Scheduled Event===============";
inline constexpr char kScheduleName[] = "Schedule Name: ";
/// Written instead of a run when the queued set can no longer be loaded.
QString SkippedLine(const QString &setName);

/// Written once when the next set to start begins to wait for a restore to return.
QString WaitingForRestoreLine(const QString &setName);

/// The "Next location" text of a queued set.
inline constexpr char kRunning[] = "Running...";
/// ... and of the queued set that waits for a restore to return, with the tool tip that says why
/// (the column is sized for the short texts).
inline constexpr char kWaitingForRestore[] = "Waiting...";
inline constexpr char kWaitingForRestoreTip[] = "Starts when the restore has ended";

} // namespace app::scheduler
