#include <atomic>
#include <chrono>
#include <thread>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "core/Wait.h"

using namespace std::chrono_literals;

/// The one way of waiting for worker threads while the event loop goes on.
class TestWait : public QObject
{
    Q_OBJECT

private slots:
    void waitForWorkersEndsWhenDone_data();
    void waitForWorkersEndsWhenDone();
    void waitUntilRunsNoEventWhenItNeedNotWait_data();
    void waitUntilRunsNoEventWhenItNeedNotWait();
    void waitUntilWokenBySignal();
    void pacerLetsEventsThroughOncePerPeriod();

signals:
    void ended();
};

void TestWait::waitUntilRunsNoEventWhenItNeedNotWait_data()
{
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("result");
    QTest::newRow("done already") << true << -1 << int(core::WaitResult::Done);
    QTest::newRow("no time to wait") << false << 0 << int(core::WaitResult::TimedOut);
}

// A wait that has nothing to wait for returns at once: it lets no event through, so no other
// activity can come in at that door.
void TestWait::waitUntilRunsNoEventWhenItNeedNotWait()
{
    QFETCH(bool, done);
    QFETCH(int, timeoutMs);
    QFETCH(int, result);
    bool eventRan = false;
    QMetaObject::invokeMethod(
        this,
        [&eventRan] {
            eventRan = true;
        },
        Qt::QueuedConnection);
    const core::WaitResult got = core::waitUntil(
        [done] {
            return done;
        },
        timeoutMs);
    QCOMPARE(int(got), result);
    QVERIFY(!eventRan);
    QCoreApplication::processEvents();
    QVERIFY(eventRan);
}

// A wait for something that ends with a signal ends with that signal, not at its next poll (an
// FTP operation would otherwise take a poll longer each).
void TestWait::waitUntilWokenBySignal()
{
    bool hasEnded = false;
    connect(this, &TestWait::ended, this, [&hasEnded] {
        hasEnded = true;
    });
    QTimer::singleShot(0, this, &TestWait::ended);
    int looks = 0;
    QElapsedTimer took;
    took.start();
    const core::WaitResult got = core::waitUntil(
        this,
        &TestWait::ended,
        [&] {
            ++looks;
            return hasEnded;
        },
        -1,
        {},
        5000);
    QCOMPARE(int(got), int(core::WaitResult::Done));
    QCOMPARE(looks, 2);
    QVERIFY2(took.elapsed() < 2500, qPrintable(QString::number(took.elapsed())));
    // The wait's look ends with the wait: a later signal finds nothing of it.
    emit ended();
    QCOMPARE(looks, 2);
}

// The pacer lets events through the first time, then not again before its period has gone by.
void TestWait::pacerLetsEventsThroughOncePerPeriod()
{
    int events = 0;
    const auto post = [&] {
        QMetaObject::invokeMethod(
            this,
            [&events] {
                ++events;
            },
            Qt::QueuedConnection);
    };
    core::EventPacer pacer(50);
    QElapsedTimer since;
    post();
    QVERIFY(pacer.yield());
    since.start();
    QCOMPARE(events, 1);
    post();
    QVERIFY(!pacer.yield());
    QVERIFY2(since.elapsed() < 50, "the machine stalled; the answer above says nothing");
    QCOMPARE(events, 1);
    // The pacer's own period runs on the steady clock: wait it out.
    while (since.elapsed() < 60) {
        std::this_thread::sleep_for(1ms);
    }
    QVERIFY(pacer.yield());
    QCOMPARE(events, 2);
}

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
