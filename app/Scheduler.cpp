#include "app/Scheduler.h"

#include "core/DateText.h"

namespace app::scheduler
{

QString QueuingLine(const QString &setName)
{
    return QStringLiteral("=============QUEUING SCHEDULE ") + setName + QStringLiteral("================");
}

QString SkippedLine(const QString &setName)
{
    return QStringLiteral("=============SCHEDULE SKIPPED: ") + setName
           + QStringLiteral(" could not be loaded (deleted or renamed)");
}

Due CheckNextRun(const QString &nextRunText, const QDateTime &now)
{
    if (nextRunText.isEmpty()) {
        return Due::No;
    }
    const QStringList parts = nextRunText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return Due::Unreadable;
    }
    const std::optional<QDateTime> date = core::datetext::parse(parts.at(0));
    const std::optional<QTime> time = core::datetext::parseTime(parts.mid(1).join(QLatin1Char(' ')));
    if (!date || !time) {
        return Due::Unreadable;
    }
    const QDateTime due(date->date(), QTime(time->hour(), time->minute()));
    const QDateTime minute(now.date(), QTime(now.time().hour(), now.time().minute()));
    if (due == minute) {
        return Due::Now;
    }
    return due < minute ? Due::Passed : Due::No;
}

} // namespace app::scheduler
