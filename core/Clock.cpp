#include "core/Clock.h"

#include <QElapsedTimer>

namespace core
{
namespace
{

const Clock *g_override = nullptr;

} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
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
    static const Clock system;
    return g_override != nullptr ? *g_override : system;
}

void Clock::setForTesting(const Clock *clock)
{
    g_override = clock;
}

} // namespace core
