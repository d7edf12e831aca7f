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

bool isDueNow(const QString &nextRunText, const QDateTime &now)
{
    const QStringList pieces = nextRunText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() < 2) {
        return false;
    }
    const std::optional<QDateTime> date = datetext::parse(pieces.at(0));
    // The time may carry "AM"/"PM" as a third piece.
    const std::optional<QTime> time = datetext::parseTime(pieces.mid(1).join(QLatin1Char(' ')));
    if (!date || !time) {
        return false;
    }
    return date->date() == now.date() && time->hour() == now.time().hour() && time->minute() == now.time().minute();
}

} // namespace core
