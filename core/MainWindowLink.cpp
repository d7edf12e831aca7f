#include "core/MainWindowLink.h"

#include <QDateTime>
#include <QStringList>

#include "core/DateText.h"

namespace core
{
namespace
{

constexpr qint64 kMinutesPerDay = 24 * 60;

MainWindowLink g_doNothing;
MainWindowLink *g_installed = nullptr;

} // namespace

MainWindowLink &mainWindowLink()
{
    return g_installed != nullptr ? *g_installed : g_doNothing;
}

void setMainWindowLink(MainWindowLink *link)
{
    g_installed = link;
}

Due CheckNextRun(const QString &nextRunText, const QDateTime &now)
{
    if (nextRunText.isEmpty()) {
        return Due::No;
    }
    const std::optional<qint64> due = nextRunMinute(nextRunText);
    if (!due) {
        return Due::Unreadable;
    }
    const qint64 minute = minuteOf(now);
    if (*due == minute) {
        return Due::Now;
    }
    return *due < minute ? Due::Passed : Due::No;
}

std::optional<qint64> nextRunMinute(const QString &nextRunText)
{
    const QStringList parts = nextRunText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    const std::optional<QDateTime> date = datetext::parse(parts.at(0));
    // The time may carry "AM"/"PM" as a third piece.
    const std::optional<QTime> time = datetext::parseTime(parts.mid(1).join(QLatin1Char(' ')));
    if (!date || !time) {
        return std::nullopt;
    }
    return minuteOf(QDateTime(date->date(), *time));
}

qint64 minuteOf(const QDateTime &when)
{
    const QTime time = when.time();
    return when.date().toJulianDay() * kMinutesPerDay + time.hour() * 60 + time.minute();
}

QDateTime startOfMinute(qint64 minute)
{
    const qint64 day = minute / kMinutesPerDay;
    const int inDay = static_cast<int>(minute % kMinutesPerDay);
    return QDateTime(QDate::fromJulianDay(day), QTime(inDay / 60, inDay % 60));
}

bool isDueNow(const QString &nextRunText, const QDateTime &now)
{
    return CheckNextRun(nextRunText, now) == Due::Now;
}

} // namespace core
