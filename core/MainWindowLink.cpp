#include "core/MainWindowLink.h"

#include <QDateTime>
#include <QStringList>

#include "core/DateText.h"

namespace core
{
namespace
{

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
    const QStringList parts = nextRunText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 2) {
        return Due::Unreadable;
    }
    const std::optional<QDateTime> date = datetext::parse(parts.at(0));
    // The time may carry "AM"/"PM" as a third piece.
    const std::optional<QTime> time = datetext::parseTime(parts.mid(1).join(QLatin1Char(' ')));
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

bool isDueNow(const QString &nextRunText, const QDateTime &now)
{
    return CheckNextRun(nextRunText, now) == Due::Now;
}

} // namespace core
