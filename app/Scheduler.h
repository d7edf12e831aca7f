#pragma once

#include <QDateTime>
#include <QString>

namespace app::scheduler
{

/// The status-log lines of the scheduler and the run queue, as status.log has always shown them.
QString QueuingLine(const QString &setName);
inline constexpr char kScheduleFinished[] = "=============SCHEDULE FINISHED===============";
inline constexpr char kBannerRule[] = "=============================================";
inline constexpr char kBeginningScheduledEvent[] = "=====Beginning Scheduled Event===============";
inline constexpr char kScheduleName[] = "Schedule Name: ";
/// Written instead of a run when the queued set can no longer be loaded.
QString SkippedLine(const QString &setName);

/// The "Next location" text of a queued set.
inline constexpr char kRunning[] = "Running...";

enum class Due
{
    No,         ///< no run due now (also: no schedule)
    Now,        ///< the text names the current date, hour and minute
    Passed,     ///< the text names a minute before the current one: it went by without a check
    Unreadable, ///< the text is not a date and a time
};

/// Compares a set's next-run text ("" or a date, a blank and a time) with now. Seconds play no
/// part.
Due CheckNextRun(const QString &nextRunText, const QDateTime &now);

} // namespace app::scheduler
