/*
 * Builds the status-log lines that name a set, putting the name unchanged between fixed texts;
 * nothing is kept between calls.
 */
#include "app/Scheduler.h"

namespace app::scheduler
{

QString QueuingLine(const QString &setName)
{
    // No blank follows the name: "Docs" gives "QUEUING SCHEDULE Docs====" and so on.
    return QStringLiteral("=============QUEUING SCHEDULE ") + setName + QStringLiteral("================");
}

QString SkippedLine(const QString &setName)
{
    return QStringLiteral("=============SCHEDULE SKIPPED: ") + setName
           + QStringLiteral(" could not be loaded (deleted or renamed)");
}

QString WaitingForRestoreLine(const QString &setName)
{
    return QStringLiteral("=============SCHEDULE WAITING: ") + setName
           + QStringLiteral(" starts when the restore has ended");
}

} // namespace app::scheduler
