#include "core/Clock.h"

#include <limits>

#include <QElapsedTimer>

namespace core
{
namespace
{

const Clock *g_override = nullptr;

class SystemClock final : public Clock
{
public:
    QDateTime nowToTheSecond() const override
    {
        // The time since the epoch costs no look at the zone's rules; its local date and time
        // are the same for the whole second (the clock is set forward or back on a second too).
        thread_local qint64 second = std::numeric_limits<qint64>::min();
        thread_local QDateTime local;
        const qint64 current = QDateTime::currentSecsSinceEpoch();
        if (current != second) {
            local = QDateTime::fromSecsSinceEpoch(current);
            second = current;
        }
        return local;
    }
};

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

QDateTime Clock::nowToTheSecond() const
{
    const QDateTime current = now();
    const QTime time = current.time();
    return QDateTime(current.date(), QTime(time.hour(), time.minute(), time.second()));
}

qint64 Clock::monotonicMs() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

const Clock &Clock::instance()
{
    static const SystemClock system;
    return g_override != nullptr ? *g_override : system;
}

void Clock::setForTesting(const Clock *clock)
{
    g_override = clock;
}

} // namespace core
