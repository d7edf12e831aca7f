#pragma once

#include <QDateTime>

namespace core
{

/// The program's source of the current time. Everything that depends on "now" (the scheduler's
/// due minute, countdowns, time-outs, log stamps, last-run times) asks this clock, so tests can
/// step through a day of schedule without waiting.
class Clock
{
public:
    virtual ~Clock() = default;

    /// Local date and time.
    virtual QDateTime now() const;
    /// Local date and time to the whole second, for a stamp on each of many lines (a log line for
    /// each file of a run). The system's clock asks for the zone's rules once a second for it,
    /// not on every call as now() does.
    virtual QDateTime nowToTheSecond() const;
    /// Milliseconds from an arbitrary fixed point; never goes backwards.
    virtual qint64 monotonicMs() const;

    /// The clock in use.
    static const Clock &instance();
    /// Installs a replacement clock (tests only); nullptr restores the system clock. The caller keeps ownership.
    static void setForTesting(const Clock *clock);
};

} // namespace core
