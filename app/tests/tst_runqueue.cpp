#include <QPointer>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>

#include "AppFakes.h"
#include "app/RunQueue.h"
#include "app/Scheduler.h"
#include "core/RestoreNotice.h"
#include "core/SharedState.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

namespace
{

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, 14), QTime(hour, minute, second));
}

/// The set list as a plain table: what the queue shows and loads is recorded.
class ListHost final : public app::RunQueue::Host
{
public:
    struct Row
    {
        QString name;
        QString nextRun;
        QString location;
    };

    int setCount() const override { return static_cast<int>(rows.size()); }
    QString setName(int row) const override { return rows.at(row).name; }
    QString nextRunText(int row) const override
    {
        ++reads;
        return rows.at(row).nextRun;
    }
    void showQueued(int row) override
    {
        rows[row].nextRun.clear();
        rows[row].location = QString::fromLatin1(app::scheduler::kRunning);
    }
    void renewNextRun(int row) override { rows[row].nextRun = QStringLiteral("15/12/2026 09:05:00"); }
    std::optional<core::SetValue> loadSet(const QString &name) override
    {
        loaded << name;
        if (duringLoad) {
            duringLoad(name);
        }
        if (gone.contains(name)) {
            return std::nullopt;
        }
        core::SetValue set;
        set.name = name;
        set.file = QStringLiteral("/data/") + name + QStringLiteral(".sbd");
        set.text = QStringLiteral("<STATS>\r\nLastRunTime=13/12/2026 09:05:00\r\n</STATS>\r\n");
        return set;
    }
    void showRunningSet(const QString &name) override { shownRunning << name; }
    bool isShown() const override { return false; }
    void showWaitingForRestore(const QString &name, bool waits) override
    {
        for (Row &row : rows) {
            if (row.name == name) {
                row.location =
                    QString::fromLatin1(waits ? app::scheduler::kWaitingForRestore : app::scheduler::kRunning);
            }
        }
    }
    QString location(const QString &name) const
    {
        for (const Row &row : rows) {
            if (row.name == name) {
                return row.location;
            }
        }
        return QString();
    }

    QList<Row> rows;
    QStringList loaded;
    /// Called inside each load, where a real load's pruning may let events through.
    std::function<void(const QString &)> duringLoad;
    /// Sets deleted since they were queued: their load fails.
    QStringList gone;
    QStringList shownRunning;
    /// How many next-run texts the queue has read.
    mutable int reads = 0;
};

/// The set list as a model, the way the main window's list tells of its changes: column 0 the
/// name, column 1 the next-run text.
class ModelHost final : public app::RunQueue::Host
{
public:
    ModelHost() { model.setColumnCount(2); }

    void append(const QString &name, const QString &nextRun)
    {
        model.appendRow({new QStandardItem(name), new QStandardItem(nextRun)});
    }
    int row(const QString &name) const
    {
        const QList<QStandardItem *> found = model.findItems(name);
        return found.isEmpty() ? -1 : found.first()->row();
    }

    int setCount() const override { return model.rowCount(); }
    QString setName(int row) const override { return model.item(row, 0)->text(); }
    QString nextRunText(int row) const override
    {
        ++reads;
        return model.item(row, 1)->text();
    }
    void showQueued(int row) override { model.item(row, 1)->setText(QString()); }
    void renewNextRun(int row) override { model.item(row, 1)->setText(QString()); }
    std::optional<core::SetValue> loadSet(const QString &name) override
    {
        return core::SetValue{name, {}, {}, {}, {}, {}, {}};
    }
    void showRunningSet(const QString &) override {}
    bool isShown() const override { return false; }

    QStandardItemModel model;
    mutable int reads = 0;
};

/// Where a restore stands beside the queue.
enum class Restore
{
    None,
    GoesOn,
    Returned,
};

} // namespace

/// The run queue without any window: sets fall due, wait and run one at a time through a fake
/// engine, and wait for restore windows.
class TestRunQueue : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void holdReasons_data();
    void holdReasons();
    void dueSetsRunOneAtATime();
    void backUpAllKeepsTheListOrder();
    void dueSetWaitsForAnOpenRestore_data();
    void dueSetWaitsForAnOpenRestore();
    void queueGoneWhileItsRunWindowIsShown();
    void unchangedListIsNotReadAgain();
    void dueSetStartsAtItsMinute();
    void idleQueueStartsTheNextSetAtOnce();
    void keptNextRunsFollowTheList();
    void twoBackupsDuringARunLoseNeither();
    void startByHandHeldInItsLoadStartsOnce();
    void startByHandOfADeletedSetIsSkipped();

private:
    /// The queue's timers, as the event loop would run them: the due check, then the queue.
    void tick()
    {
        m_queue->tmrScheduler_Timer();
        if (timer("tmrProcessSchedule")->isActive()) {
            m_queue->tmrProcessSchedule_Timer();
        }
        if (timer("timSchedule")->isActive()) {
            m_queue->timSchedule_Timer();
        }
    }
    QTimer *timer(const char *name) const { return m_queue->findChild<QTimer *>(QLatin1String(name)); }
    QStringList started() const
    {
        QStringList names;
        for (const core::RunRequest &request : std::as_const(m_launcher->requests)) {
            names << request.setName;
        }
        return names;
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<fakes::FakeLauncher> m_launcher;
    std::unique_ptr<ListHost> m_host;
    std::unique_ptr<app::RunQueue> m_queue;
};

void TestRunQueue::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(at(9, 4));
    m_launcher = std::make_unique<fakes::FakeLauncher>();
    core::shared() = core::SharedState();
    m_host = std::make_unique<ListHost>();
    m_host->rows = {
        {QStringLiteral("Alpha"), QStringLiteral("14/12/2026 09:05:00"), QString()},
        {QStringLiteral("Beta"), QStringLiteral("14/12/2026 09:05:00"), QString()},
        {QStringLiteral("Gamma"), QStringLiteral("14/12/2026 10:00:00"), QString()},
    };
    m_queue = std::make_unique<app::RunQueue>(*m_host);
}

void TestRunQueue::cleanup()
{
    m_queue.reset();
    m_host.reset();
    m_launcher.reset();
    m_clock.reset();
    m_home.reset();
}

void TestRunQueue::holdReasons_data()
{
    using Hold = app::RunQueue::Hold;
    QTest::addColumn<bool>("engine");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("windowOpen");
    QTest::addColumn<int>("restore");
    QTest::addColumn<int>("hold");
    struct Case
    {
        const char *name;
        bool engine;
        bool running;
        bool windowOpen;
        Restore restore;
        Hold hold;
    };
    const Case cases[] = {
        {"nothing", true, false, false, Restore::None, Hold::None},
        {"no engine", false, false, false, Restore::None, Hold::NoEngine},
        {"a run", true, true, false, Restore::None, Hold::RunGoesOn},
        {"a run window counting down", true, false, true, Restore::None, Hold::RunGoesOn},
        {"a restore", true, false, false, Restore::GoesOn, Hold::RestoreGoesOn},
        {"a restore window left open after its restore", true, false, false, Restore::Returned, Hold::None},
        {"a run and a restore", true, true, false, Restore::GoesOn, Hold::RunGoesOn},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << c.engine << c.running << c.windowOpen << static_cast<int>(c.restore)
                              << static_cast<int>(c.hold);
    }
}

void TestRunQueue::holdReasons()
{
    QFETCH(bool, engine);
    QFETCH(bool, running);
    QFETCH(bool, windowOpen);
    QFETCH(int, restore);
    QFETCH(int, hold);
    if (!engine) {
        m_launcher.reset();
    } else {
        m_launcher->running = running;
        m_launcher->windowOpen = windowOpen;
    }
    QObject restoreWindow;
    if (static_cast<Restore>(restore) != Restore::None) {
        core::noteRestoreBegun(&restoreWindow);
    }
    if (static_cast<Restore>(restore) == Restore::Returned) {
        core::noteRestoreReturned(&restoreWindow);
    }
    QCOMPARE(static_cast<int>(m_queue->hold()), hold);
}

void TestRunQueue::dueSetsRunOneAtATime()
{
    for (int second : {0, 30, 59}) {
        m_clock->set(at(9, 5, second));
        m_queue->tmrScheduler_Timer();
    }
    QCOMPARE(m_queue->scheduleQueue(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    QCOMPARE(m_host->rows.at(0).location, QStringLiteral("Running..."));
    QCOMPARE(m_host->rows.at(2).nextRun, QStringLiteral("14/12/2026 10:00:00"));

    tick();
    QCOMPARE(started(), QStringList{QStringLiteral("Alpha")});
    const core::RunRequest &alpha = m_launcher->requests.first();
    QCOMPARE(alpha.origin, core::RunRequest::Origin::Schedule);
    QCOMPARE(alpha.setFile, QStringLiteral("/data/Alpha.sbd"));
    QCOMPARE(alpha.LastRunText, QStringLiteral("13/12/2026 09:05:00"));
    QCOMPARE(m_host->shownRunning, QStringList{QStringLiteral("Alpha")});

    // Beta waits however often the queue looks, also once Alpha's window counts down.
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    m_launcher->windowOpen = true;
    m_launcher->finish();
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    QCOMPARE(started(), QStringList{QStringLiteral("Alpha")});

    m_launcher->windowOpen = false;
    tick();
    tick();
    QCOMPARE(started(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    m_launcher->finish();
    tick();
    QVERIFY(m_queue->scheduleQueue().isEmpty());
    QVERIFY(!timer("tmrProcessSchedule")->isActive());
}

void TestRunQueue::backUpAllKeepsTheListOrder()
{
    m_queue->queueRow(2);
    m_queue->queueAll();
    const QStringList order = {QStringLiteral("Gamma"),
                               QStringLiteral("Alpha"),
                               QStringLiteral("Beta"),
                               QStringLiteral("Gamma")};
    QCOMPARE(m_queue->scheduleQueue(), order);
    for (const ListHost::Row &row : std::as_const(m_host->rows)) {
        QCOMPARE(row.nextRun, QString());
    }

    m_launcher->finishAtOnce = true;
    for (int i = 0; i < 12; ++i) {
        tick();
    }
    QCOMPARE(started(), order);
    QCOMPARE(m_host->loaded, order);
    QVERIFY(m_queue->scheduleQueue().isEmpty());
}

// A restore begun before the set fell due, after the queue armed its start, or while a queued
// run went on: the next set starts only once the restore has returned, and nothing the queue
// does meanwhile touches the run's cancel or its finished flag. The wait is logged once and the
// waiting set's row says what it waits for.
void TestRunQueue::dueSetWaitsForAnOpenRestore_data()
{
    QTest::addColumn<QString>("opened");
    QTest::newRow("before the due minute") << QStringLiteral("before");
    QTest::newRow("while the start is armed") << QStringLiteral("armed");
    QTest::newRow("during a queued run") << QStringLiteral("run");
}

void TestRunQueue::dueSetWaitsForAnOpenRestore()
{
    QFETCH(QString, opened);
    core::shared().LogEnabled = true;
    auto restoreWindow = std::make_unique<QObject>();
    m_clock->set(at(9, 5));
    if (opened == QLatin1String("before")) {
        core::noteRestoreBegun(restoreWindow.get());
        m_queue->tmrScheduler_Timer();
    } else if (opened == QLatin1String("armed")) {
        m_queue->tmrScheduler_Timer();
        m_queue->tmrProcessSchedule_Timer();
        QVERIFY(timer("timSchedule")->isActive());
        core::noteRestoreBegun(restoreWindow.get());
        m_queue->timSchedule_Timer();
    } else {
        m_queue->tmrScheduler_Timer();
        tick();
        QCOMPARE(started(), QStringList{QStringLiteral("Alpha")});
        core::noteRestoreBegun(restoreWindow.get());
        m_launcher->finish();
    }
    const QStringList startedBefore = started();
    const QStringList waiting = m_queue->scheduleQueue();
    QVERIFY(!waiting.isEmpty());

    core::shared().CancelRequested = true;
    core::shared().RunFinished = true;
    for (int second = 1; second < 60; ++second) {
        m_clock->set(at(9, 5, second));
        tick();
    }
    QCOMPARE(m_queue->hold(), app::RunQueue::Hold::RestoreGoesOn);
    QCOMPARE(started(), startedBefore);
    QCOMPARE(m_queue->scheduleQueue(), waiting);
    QVERIFY(timer("tmrProcessSchedule")->isActive());
    QVERIFY(core::shared().CancelRequested);
    QVERIFY(core::shared().RunFinished);
    const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
    QCOMPARE(log.count(QStringLiteral("SCHEDULE WAITING: ")), 1);
    QVERIFY2(log.contains(app::scheduler::WaitingForRestoreLine(waiting.first())), qPrintable(log));
    QCOMPARE(m_host->location(waiting.first()), QStringLiteral("Waiting..."));

    restoreWindow.reset();
    tick();
    QCOMPARE(started(), startedBefore + QStringList{waiting.first()});
    QCOMPARE(m_host->location(waiting.first()), QStringLiteral("Running..."));
    QVERIFY(!m_launcher->sharedAtStart.last().CancelRequested);
}

// A queued run shown modally returns only when its window closes; the program may have ended
// meanwhile and taken the queue with it.
void TestRunQueue::queueGoneWhileItsRunWindowIsShown()
{
    class EndingLauncher final : public core::RunLauncher
    {
    public:
        explicit EndingLauncher(std::unique_ptr<app::RunQueue> &queue)
            : m_queue(queue)
        {
            core::setRunLauncher(this);
        }
        ~EndingLauncher() override { core::setRunLauncher(nullptr); }
        bool isRunning() const override { return false; }
        void startRun(const core::RunRequest &) override { m_queue.reset(); }

    private:
        std::unique_ptr<app::RunQueue> &m_queue;
    };
    m_launcher.reset();
    EndingLauncher launcher(m_queue);
    m_queue->queueRow(0);
    m_queue->tmrProcessSchedule_Timer();
    m_queue->timSchedule_Timer();
    QVERIFY(!m_queue);
    QVERIFY(m_host->shownRunning.isEmpty());
}

// The due check weighs the minutes it keeps: looking all day long, it reads the rows' texts once,
// and again only for a row the list says has changed.
void TestRunQueue::unchangedListIsNotReadAgain()
{
    m_host->rows[0].nextRun = QString();
    m_host->rows[1].nextRun = QString();
    m_queue->tmrScheduler_Timer();
    QCOMPARE(m_host->reads, 3);

    for (QDateTime now = at(9, 4); now < at(9, 4).addDays(1); now = now.addSecs(15)) {
        m_clock->set(now);
        tick();
    }
    QCOMPARE(m_host->reads, 3);
    QCOMPARE(started(), QStringList{QStringLiteral("Gamma")});

    m_host->rows[1].nextRun = QStringLiteral("15/12/2026 09:06:00");
    m_queue->rowsChanged(1, 1);
    QCOMPARE(m_host->reads, 4);
    m_launcher->finish();
    m_clock->set(QDateTime(QDate(2026, 12, 15), QTime(9, 6)));
    tick();
    QCOMPARE(started(), QStringList({QStringLiteral("Gamma"), QStringLiteral("Beta")}));
}

// The minute of a due set begins while the queue is idle: its run starts then, without the
// twice-a-second check or the queue's look finding it first.
void TestRunQueue::dueSetStartsAtItsMinute()
{
    m_clock->set(at(9, 4, 59).addMSecs(900));
    m_queue->start();
    for (const char *name : {"tmrScheduler", "tmrProcessSchedule"}) {
        timer(name)->setInterval(24 * 60 * 60 * 1000);
    }
    m_queue->tmrScheduler_Timer();
    QVERIFY(m_queue->scheduleQueue().isEmpty());

    m_clock->set(at(9, 5));
    QTRY_VERIFY_WITH_TIMEOUT(!m_launcher->requests.isEmpty(), 30000);
    QCOMPARE(started(), QStringList{QStringLiteral("Alpha")});
    QCOMPARE(m_queue->scheduleQueue(), QStringList{QStringLiteral("Beta")});
}

// A queued run has ended and nothing holds the next one back: the same look starts it.
void TestRunQueue::idleQueueStartsTheNextSetAtOnce()
{
    m_clock->set(at(9, 5));
    tick();
    QCOMPARE(started(), QStringList{QStringLiteral("Alpha")});
    m_launcher->finish();

    m_queue->tmrProcessSchedule_Timer();
    QVERIFY(timer("timSchedule")->isActive());
    m_queue->timSchedule_Timer();
    QCOMPARE(started(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

// Rows put into the list, changed, removed and a list rebuilt: the kept minutes follow, each
// change read once, and the right sets fall due.
void TestRunQueue::keptNextRunsFollowTheList()
{
    m_queue.reset();
    ModelHost host;
    host.append(QStringLiteral("Alpha"), QStringLiteral("14/12/2026 09:05:00"));
    host.append(QStringLiteral("Beta"), QStringLiteral("14/12/2026 09:06:00"));
    app::RunQueue queue(host);
    queue.follow(host.model, 1);
    m_launcher->finishAtOnce = true;
    const auto dueAt = [&](int minute) {
        m_clock->set(at(9, minute));
        queue.tmrScheduler_Timer();
        QStringList due = queue.scheduleQueue();
        while (!queue.scheduleQueue().isEmpty()) {
            queue.tmrProcessSchedule_Timer();
            queue.timSchedule_Timer();
        }
        return due;
    };
    QCOMPARE(dueAt(4), QStringList());
    QCOMPARE(host.reads, 2);

    // A set added above the others, one changed, one removed: only those rows are read.
    host.model.insertRow(
        0,
        {new QStandardItem(QStringLiteral("Aardvark")), new QStandardItem(QStringLiteral("14/12/2026 09:06:00"))});
    host.model.item(host.row(QStringLiteral("Alpha")), 1)->setText(QStringLiteral("14/12/2026 09:07:00"));
    host.append(QStringLiteral("Gamma"), QStringLiteral("14/12/2026 09:05:00"));
    host.append(QStringLiteral("Delta"), QStringLiteral("14/12/2026 09:05:00"));
    host.model.removeRow(host.row(QStringLiteral("Gamma")));
    QCOMPARE(host.reads, 6);
    QCOMPARE(dueAt(5), QStringList{QStringLiteral("Delta")});
    QCOMPARE(dueAt(6), QStringList({QStringLiteral("Aardvark"), QStringLiteral("Beta")}));
    QCOMPARE(dueAt(7), QStringList{QStringLiteral("Alpha")});

    // The list rebuilt from scratch, and sorted: every row is read again.
    host.model.clear();
    host.model.setColumnCount(2);
    host.append(QStringLiteral("Zulu"), QStringLiteral("14/12/2026 09:09:00"));
    host.append(QStringLiteral("Echo"), QStringLiteral("14/12/2026 09:08:00"));
    QCOMPARE(dueAt(8), QStringList{QStringLiteral("Echo")});
    host.model.item(host.row(QStringLiteral("Echo")), 1)->setText(QStringLiteral("14/12/2026 09:09:00"));
    host.model.sort(0);
    QCOMPARE(host.row(QStringLiteral("Echo")), 0);
    QCOMPARE(dueAt(9), QStringList({QStringLiteral("Echo"), QStringLiteral("Zulu")}));
}

// Backup on Alpha while a run goes on waits; Backup on Beta meanwhile joins the queue behind it.
void TestRunQueue::twoBackupsDuringARunLoseNeither()
{
    core::RunRequest other;
    other.setName = QStringLiteral("Gamma");
    m_launcher->startRun(other);
    QVERIFY(m_queue->queueStartByHand(QStringLiteral("Alpha"), 1));
    // A second start by hand is not taken: the caller queues the set instead.
    QVERIFY(!m_queue->queueStartByHand(QStringLiteral("Beta"), 2));
    m_queue->queueRow(1);
    QCOMPARE(m_queue->startByHandName(), QStringLiteral("Alpha"));
    QCOMPARE(m_queue->scheduleQueue(), QStringList{QStringLiteral("Beta")});
    for (int i = 0; i < 3; ++i) {
        tick();
    }
    QCOMPARE(started(), QStringList{QStringLiteral("Gamma")});

    for (int i = 0; i < 4; ++i) {
        m_launcher->finish();
        tick();
    }
    QCOMPARE(started(), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    QCOMPARE(m_launcher->requests.at(1).SelectedSetIndex, 1);
    QVERIFY(!m_queue->startByHandWaits());
}

// A run that begins while the start by hand's own load lets events through holds it back again:
// it starts once, when that run has ended.
void TestRunQueue::startByHandHeldInItsLoadStartsOnce()
{
    QObject restoreWindow;
    core::noteRestoreBegun(&restoreWindow);
    QVERIFY(m_queue->queueStartByHand(QStringLiteral("Alpha"), 1));
    tick();
    QVERIFY(m_launcher->requests.isEmpty());
    bool once = true;
    m_host->duringLoad = [&](const QString &) {
        if (std::exchange(once, false)) {
            core::RunRequest other;
            other.setName = QStringLiteral("Gamma");
            m_launcher->startRun(other);
        }
    };
    core::noteRestoreReturned(&restoreWindow);
    tick();
    QCOMPARE(started(), QStringList{QStringLiteral("Gamma")});
    QVERIFY(m_queue->startByHandWaits());
    for (int i = 0; i < 4; ++i) {
        m_launcher->finish();
        tick();
    }
    QCOMPARE(started(), (QStringList{QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
    QVERIFY(!m_queue->startByHandWaits());
}

// A set deleted while its start by hand waited is skipped, and says so; the next Backup is taken.
void TestRunQueue::startByHandOfADeletedSetIsSkipped()
{
    core::shared().LogEnabled = true;
    QObject restoreWindow;
    core::noteRestoreBegun(&restoreWindow);
    QVERIFY(m_queue->queueStartByHand(QStringLiteral("Alpha"), 1));
    m_host->gone = {QStringLiteral("Alpha")};
    core::noteRestoreReturned(&restoreWindow);
    tick();
    QVERIFY(m_launcher->requests.isEmpty());
    QVERIFY(!m_queue->startByHandWaits());
    QVERIFY(QString::fromUtf8(m_home->read(QStringLiteral("status.log")))
                .contains(app::scheduler::SkippedLine(QStringLiteral("Alpha"))));

    QVERIFY(m_queue->queueStartByHand(QStringLiteral("Beta"), 2));
    tick();
    QCOMPARE(started(), QStringList{QStringLiteral("Beta")});
}

QTEST_MAIN(TestRunQueue)
#include "tst_runqueue.moc"
