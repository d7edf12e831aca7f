/*
 * Waits by running a nested event loop that polls a condition, and lets pending events run during
 * long work. The work is done in waitUntilWoken, which tests its conditions on entry, on each poll
 * tick and whenever a wake signal calls the same look; the plain waitUntil passes no wake hook and
 * relies on the poll alone.
 */
#include "core/Wait.h"

#include <QCoreApplication>
#include <QThread>

#include "core/Clock.h"

namespace core
{

WaitResult waitUntil(const std::function<bool()> &done,
                     int timeoutMs,
                     const std::function<bool()> &cancelled,
                     int pollMs)
{
    return detail::waitUntilWoken(done, timeoutMs, cancelled, pollMs, {});
}

WaitResult detail::waitUntilWoken(const std::function<bool()> &done,
                                  int timeoutMs,
                                  const std::function<bool()> &cancelled,
                                  int pollMs,
                                  const std::function<QMetaObject::Connection(const std::function<void()> &)> &wakeOn)
{
    const Clock &clock = Clock::instance();
    const qint64 start = clock.monotonicMs();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(pollMs);
    WaitResult result = WaitResult::Done;
    // The order decides ties: work that finished just as the time ran out or a cancel came still
    // counts as Done.
    const auto check = [&] {
        if (done()) {
            result = WaitResult::Done;
        } else if (cancelled && cancelled()) {
            result = WaitResult::Cancelled;
        } else if (timeoutMs >= 0 && Clock::instance().monotonicMs() - start >= timeoutMs) {
            result = WaitResult::TimedOut;
        } else {
            return false;
        }
        return true;
    };
    // Already settled: answer without running a single event.
    if (check()) {
        return result;
    }
    const auto look = [&] {
        if (check()) {
            loop.quit();
        }
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, look);
    const QMetaObject::Connection wake = wakeOn ? wakeOn(look) : QMetaObject::Connection();
    poll.start();
    loop.exec();
    // look refers to locals of this call, so a later signal must not reach it.
    QObject::disconnect(wake);
    return result;
}

void letEventsThrough()
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        QCoreApplication::processEvents();
    }
}

bool EventPacer::yield()
{
    if (m_since.isValid() && m_since.elapsed() < m_everyMs) {
        return false;
    }
    letEventsThrough();
    // Restarted after the events ran, so their own time does not count towards the next interval.
    m_since.start();
    return true;
}

} // namespace core
