#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <functional>

namespace core
{

enum class WaitResult
{
    Done,
    TimedOut,
    Cancelled,
};

/// Keeps the event loop running until `done` answers true, the time-out passes (a negative
/// time-out never passes) or `cancelled` answers true. The conditions are checked whenever an
/// event has been handled and at least every `pollMs` milliseconds. Windows stay responsive and
/// timers keep ticking meanwhile; code that calls this must cope with windows closing under it.
WaitResult waitUntil(const std::function<bool()> &done,
                     int timeoutMs,
                     const std::function<bool()> &cancelled = {},
                     int pollMs = 20);

/// Lets waiting events run from inside long work on the event loop's thread, about every
/// `everyMs` milliseconds of it on the steady clock: the work asks after every small piece, and
/// the window stays responsive (Cancel, its timers) without a trip through the event loop for each
/// file of a list.
class EventPacer final
{
public:
    static constexpr qint64 kDefaultEveryMs = 10;

    explicit EventPacer(qint64 everyMs = kDefaultEveryMs)
        : m_everyMs(everyMs)
    {}
    /// Lets the events through when their time has come (always the first time); true when it did.
    bool yield();

private:
    QElapsedTimer m_since;
    qint64 m_everyMs;
};

/// Keeps the event loop running until `sender` emits `signal` or the time-out passes.
template <typename Sender, typename Signal>
WaitResult waitForSignal(const Sender *sender, Signal signal, int timeoutMs)
{
    QEventLoop loop;
    bool fired = false;
    QObject::connect(sender, signal, &loop, [&] {
        fired = true;
        loop.quit();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (timeoutMs >= 0) {
        timer.start(timeoutMs);
    }
    loop.exec();
    return fired ? WaitResult::Done : WaitResult::TimedOut;
}

} // namespace core
