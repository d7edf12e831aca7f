#include "engine/ChangedSince.h"

namespace engine
{

ChangedSince::ChangedSince(const std::optional<QDateTime> &lastRun)
{
    if (lastRun && lastRun->date().isValid() && lastRun->time().isValid()) {
        m_from = firstSecondShowing(lastRun->date(), lastRun->time());
    }
}

bool ChangedSince::operator()(const platform::FileTimes &times) const
{
    if (!m_from) {
        return true;
    }
    return times.exists && (times.modified >= *m_from || times.created >= *m_from);
}

std::optional<std::int64_t> ChangedSince::firstSecondShowing(const QDate &date, const QTime &time)
{
    // The time of day to the second: the text the rule compares with has no fractions.
    const QTime second(time.hour(), time.minute(), time.second());
    const std::int64_t asUtc = QDateTime(date, second, Qt::UTC).toSecsSinceEpoch();
    const QDateTime local(date, second);
    const std::int64_t near = local.isValid() ? local.toSecsSinceEpoch() : asUtc;

    // The offsets from UTC in use around that time (a change of offset lies between two of them
    // when the clock was set that day); each gives one reading of the date and time, which counts
    // when the clock showed it then.
    constexpr std::int64_t kDay = 86400;
    std::optional<std::int64_t> first;
    for (const std::int64_t at : {near - kDay, near, near + kDay}) {
        const std::int64_t reading = asUtc - QDateTime::fromSecsSinceEpoch(at).offsetFromUtc();
        const QDateTime shown = QDateTime::fromSecsSinceEpoch(reading);
        if (shown.date() == date && shown.time() == second && (!first || reading < *first)) {
            first = reading;
        }
    }
    return first;
}

} // namespace engine
