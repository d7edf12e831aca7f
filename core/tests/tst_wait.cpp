#include <atomic>
#include <chrono>
#include <thread>

#include <QTest>

#include "core/Wait.h"

using namespace std::chrono_literals;

/// The one way of waiting for worker threads while the event loop goes on.
class TestWait : public QObject
{
    Q_OBJECT

private slots:
    void waitForWorkersEndsWhenDone_data();
    void waitForWorkersEndsWhenDone();
};

void TestWait::waitForWorkersEndsWhenDone_data()
{
    QTest::addColumn<bool>("stopAsked");
    QTest::newRow("the worker finishes") << false;
    QTest::newRow("a stop is asked for") << true;
}

// The worker goes on only once an event has gone through, so the wait must let events through
// between its slices; it answers whether the work was done or a stop ended it.
void TestWait::waitForWorkersEndsWhenDone()
{
    QFETCH(bool, stopAsked);
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::atomic<bool> eventSeen = false;
    QMetaObject::invokeMethod(
        this,
        [&eventSeen] {
            eventSeen = true;
        },
        Qt::QueuedConnection);
    std::thread worker([&] {
        // Bounded, so that a wait that lets nothing through fails instead of hanging.
        for (int i = 0; i < 10000 && !eventSeen; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        if (!stopAsked) {
            const std::lock_guard lock(mutex);
            done = true;
        }
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    const std::function<bool()> stop = [&] {
        return stopAsked;
    };
    const bool finished = core::waitForWorkers(
        lock,
        changed,
        5ms,
        [&done] {
            return done;
        },
        stop);
    QVERIFY(lock.owns_lock());
    lock.unlock();
    worker.join();
    QCOMPARE(finished, !stopAsked);
    QVERIFY(eventSeen);
}

QTEST_MAIN(TestWait)
#include "tst_wait.moc"
