/*
 * Decides whether a next-run text is due by reducing both it and the current time to whole minute
 * numbers and comparing them. For a list of rows it keeps one minute per row plus the earliest of
 * them, which is recomputed lazily. The row methods do not check their indexes, and the search for
 * the earliest relies on kNoRun comparing later than real minutes.
 */
#include "core/DueRule.h"

#include <algorithm>

#include <QStringList>

#include "core/DateText.h"

namespace core
{
namespace
{

constexpr qint64 kMinutesPerDay = 24 * 60;

} // namespace

DueRule::Due DueRule::check(const QString &nextRunText, const QDateTime &now)
{
    if (nextRunText.isEmpty()) {
        return Due::No;
    }
    const std::optional<qint64> due = minuteOfText(nextRunText);
    if (!due) {
        return Due::Unreadable;
    }
    const qint64 minute = minuteOf(now);
    if (*due == minute) {
        return Due::Now;
    }
    return *due < minute ? Due::Passed : Due::No;
}

std::optional<qint64> DueRule::minuteOfText(const QString &nextRunText)
{
    // A date without a time is unreadable here, although datetext::parse alone would accept it.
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

// Seconds are dropped, so 14:30:00 and 14:30:59 share a minute.
qint64 DueRule::minuteOf(const QDateTime &when)
{
    const QTime time = when.time();
    return when.date().toJulianDay() * kMinutesPerDay + time.hour() * 60 + time.minute();
}

QDateTime DueRule::startOfMinute(qint64 minute)
{
    const qint64 day = minute / kMinutesPerDay;
    // Undoes minuteOf: a remainder of 870 gives 14:30.
    const int inDay = static_cast<int>(minute % kMinutesPerDay);
    return QDateTime(QDate::fromJulianDay(day), QTime(inDay / 60, inDay % 60));
}

void DueRule::reset(int rows)
{
    m_minutes.assign(static_cast<size_t>(std::max(rows, 0)), kNoRun);
    m_earliest = kNoRun;
    m_earliestStale = false;
}

bool DueRule::keep(int row, const QString &nextRunText)
{
    // Empty and unreadable texts both become kNoRun, so at() answers No for them.
    return keepMinute(row, minuteOfText(nextRunText).value_or(kNoRun));
}

bool DueRule::keepMinute(int row, qint64 minute)
{
    qint64 &kept = m_minutes[static_cast<size_t>(row)];
    const qint64 before = kept;
    kept = minute;
    // A stale m_earliest is still no later than every kept minute, so a minute before it is the
    // earliest of all.
    if (minute < m_earliest) {
        m_earliest = minute;
        m_earliestStale = false;
        return true;
    }
    // The row that held the earliest moved later; the rescan waits for earliest(). With rows 100
    // and 200, moving the first to 300 leaves 100 as a stale lower bound until a rescan finds 200.
    if (before == m_earliest && minute != before) {
        m_earliestStale = true;
    }
    return false;
}

void DueRule::insertRows(int first, int count)
{
    // kNoRun cannot lower the earliest, so m_earliest needs no update.
    m_minutes.insert(m_minutes.begin() + first, static_cast<size_t>(count), kNoRun);
}

void DueRule::removeRows(int first, int count)
{
    // Clearing the rows before erasing marks m_earliest stale if one of them held it.
    for (int row = first; row < first + count; ++row) {
        keepMinute(row, kNoRun);
    }
    m_minutes.erase(m_minutes.begin() + first, m_minutes.begin() + first + count);
}

DueRule::Due DueRule::at(int row, qint64 minute) const
{
    const qint64 kept = m_minutes[static_cast<size_t>(row)];
    if (kept == kNoRun || kept > minute) {
        return Due::No;
    }
    return kept == minute ? Due::Now : Due::Passed;
}

qint64 DueRule::earliest()
{
    if (m_earliestStale) {
        m_earliestStale = false;
        m_earliest = kNoRun;
        for (const qint64 minute : m_minutes) {
            m_earliest = std::min(m_earliest, minute);
        }
    }
    return m_earliest;
}

} // namespace core
