#pragma once

#include "core/Clock.h"

namespace testsupport
{

/// A clock that stands still until the test moves it. Installs itself on construction and
/// restores the system clock when destroyed.
class MockClock final : public core::Clock
{
public:
    explicit MockClock(const QDateTime &start = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 0)))
        : m_now(start)
    {
        core::Clock::setForTesting(this);
    }
    ~MockClock() override
    {
        core::Clock::setForTesting(nullptr);
    }
    MockClock(const MockClock &) = delete;
    MockClock &operator=(const MockClock &) = delete;

    QDateTime now() const override
    {
        return m_now;
    }
    qint64 monotonicMs() const override
    {
        return m_monotonic;
    }

    void set(const QDateTime &when)
    {
        m_monotonic += m_now.msecsTo(when) > 0 ? m_now.msecsTo(when) : 0;
        m_now = when;
    }
    void advanceMs(qint64 ms)
    {
        m_now = m_now.addMSecs(ms);
        m_monotonic += ms;
    }
    void advanceSecs(qint64 secs)
    {
        advanceMs(secs * 1000);
    }

private:
    QDateTime m_now;
    qint64 m_monotonic = 0;
};

} // namespace testsupport
