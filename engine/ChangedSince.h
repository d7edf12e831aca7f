#pragma once

#include <cstdint>
#include <optional>

#include <QDateTime>

#include "platform/FileTimes.h"

namespace engine
{

/// The time rule of the incremental filter: a file counts as changed when it was modified or made
/// in the second the last run started or later. The last run's start is known only as the local
/// date and time its text gives, in whole seconds, so file times count in whole seconds too.
///
/// Where the local clock showed that text twice (the hour a clock is set back), the first of the
/// two moments counts: the run may have started then, and a file changed after it must not be
/// skipped because the clock, set back meanwhile, shows an earlier time for the change. A text the
/// clock never showed (skipped when it was set forward; only a change of zone or a hand-written
/// text gives one) says nothing usable: every file counts as changed.
class ChangedSince final
{
public:
    /// lastRun: the last run's start as local date and time; nothing: every file counts as changed.
    explicit ChangedSince(const std::optional<QDateTime> &lastRun);

    bool operator()(const platform::FileTimes &times) const;
    /// The first second (since 1970-01-01 UTC) that counts as changed; nothing when every one does.
    std::optional<std::int64_t> from() const { return m_from; }

    /// The first moment, in whole seconds since 1970-01-01 UTC, at which the local clock showed
    /// the date and time (to the second); nothing when it never showed it.
    static std::optional<std::int64_t> firstSecondShowing(const QDate &date, const QTime &time);

private:
    std::optional<std::int64_t> m_from;
};

} // namespace engine
