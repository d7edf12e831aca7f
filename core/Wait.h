#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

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

namespace detail
{
/// waitUntil() that also looks at its conditions whenever the look handed to `wakeOn` is called;
/// wakeOn gives the connection that calls it, which ends with the wait.
WaitResult waitUntilWoken(const std::function<bool()> &done,
                          int timeoutMs,
                          const std::function<bool()> &cancelled,
                          int pollMs,
                          const std::function<QMetaObject::Connection(const std::function<void()> &)> &wakeOn);
} // namespace detail

/// waitUntil() that looks at its conditions as soon as `sender` emits `signal` (the end of what
/// is awaited), besides every `pollMs`: an operation that ends with a signal is answered at once,
/// while the poll stays for its cancel and its time limits.
template <typename Sender, typename Signal>
WaitResult waitUntil(const Sender *sender,
                     Signal signal,
                     const std::function<bool()> &done,
                     int timeoutMs,
                     const std::function<bool()> &cancelled = {},
                     int pollMs = 20)
{
    return detail::waitUntilWoken(done,
                                  timeoutMs,
                                  cancelled,
                                  pollMs,
                                  [sender, signal](const std::function<void()> &look) {
                                      return QObject::connect(sender, signal, sender, [look] {
                                          look();
                                      });
                                  });
}

/// Lets waiting events run, from long work or a wait on the program's main thread; off that thread
/// it does nothing. Every place that lets events through is a door through which another activity
/// (a Cancel, a timer, another set's start) may come in, so work and waits come here, through
/// EventPacer or waitForWorkers(), and nowhere else.
void letEventsThrough();

/// Waits with `lock` held on the mutex of `changed` until `done()` answers true (asked with the lock
/// held). Whenever a `slice` has gone by without it, the lock is let go, `between()` is called
/// (the caller's way of letting events through and asking for a stop) and the wait ends, answering
/// false, when it answers true. Answers true once done.
template <typename Done, typename Between>
bool waitForWorkers(std::unique_lock<std::mutex> &lock,
                    std::condition_variable &changed,
                    std::chrono::nanoseconds slice,
                    Done done,
                    Between between)
{
    while (!changed.wait_for(lock, slice, done)) {
        lock.unlock();
        const bool stop = between();
        lock.lock();
        if (stop) {
            return false;
        }
    }
    return true;
}

/// waitForWorkers() letting events through every `slice` (letEventsThrough) and asking `stop`,
/// when given, after each time.
template <typename Done>
bool waitForWorkers(std::unique_lock<std::mutex> &lock,
                    std::condition_variable &changed,
                    std::chrono::nanoseconds slice,
                    Done done,
                    const std::function<bool()> &stop = {})
{
    return waitForWorkers(lock, changed, slice, done, [&stop] {
        letEventsThrough();
        return stop && stop();
    });
}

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
