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
    /// Milliseconds from an arbitrary fixed point; never goes backwards.
    virtual qint64 monotonicMs() const;

    /// The clock in use.
    static const Clock &instance();
    /// Installs a replacement clock (tests only); nullptr restores the system clock. The caller keeps ownership.
    static void setForTesting(const Clock *clock);
};

} // namespace core
