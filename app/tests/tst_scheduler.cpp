/*
 * Tests how scheduled and hand-started backups are queued and started, by driving the run queue's
 * three timer handlers directly under a mocked clock. tmrScheduler_Timer queues sets whose minute
 * has come, tmrProcessSchedule_Timer waits until nothing holds back the next start and then arms
 * timSchedule, and timSchedule_Timer hands the run to the launcher. The launcher is a fake that
 * records requests, so a test ends a run itself with finish() or sets finishAtOnce. Results are
 * read from the rows of the set list, the queue, the recorded requests and status.log. Sets are
 * files in a temporary home, and a change to one reaches the list when it is loaded again.
 */
#include <QAction>
#include <QFile>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include "AppFakes.h"
#include "SetFixture.h"
#include "app/RunQueue.h"
#include "app/Scheduler.h"
#include "app/frmMain.h"
#include "core/DueRule.h"
#include "core/MainWindowLink.h"
#include "core/Prompts.h"
#include "core/RestoreNotice.h"
#include "core/SetFileAccess.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/VersionPruner.h"
#include "core/modLanguages.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"

using fixture::SetFile;

namespace
{

// These texts are compared whole with the log lines after the time stamp is cut off, so a change
// to the scheduler's wording has to be repeated here.
const QString kQueuingAlpha = QStringLiteral("=============QUEUING SCHEDULE Alpha================");
const QString kQueuingBeta = QStringLiteral("=============QUEUING SCHEDULE Beta================");
const QString kFinished = QStringLiteral("=============SCHEDULE FINISHED===============");
const QString kRule = QStringLiteral("=============================================");
const QString kBeginning = QStringLiteral("=====Beginning Scheduled Event===============");

// The month is fixed to December 2026, so a test names just a day and a time: at(14, 9, 5) is
// 14/12/2026 09:05:00, the minute in which the sets written by init() fall due.
QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

// The block logged before a scheduled start is four lines: the heading between two rules, then the
// set's name. It is logged before the set file is read, so a skipped set leaves it too.
QStringList beginning(const QString &name)
{
    return {kRule, kBeginning, kRule, QStringLiteral("Schedule Name: ") + name};
}

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after it. A slot
// ending in _data fills the table for its namesake, and init() and cleanup() then run around every
// row of that table, so no row sees what another one changed.
class TestScheduler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkNextRun_data();
    void checkNextRun();
    void dueSetQueuedOnceInItsMinute();
    void twoDueSetsRunOneAfterTheOther();
    void aDayOfScheduleRunsOncePerDay();
    void passedMinuteDoesNotStopTheSchedule();
    void dueCheckFollowsTheSetList();
    void backUpAllQueuesEverySet();
    void vanishedQueuedSetIsSkipped_data();
    void vanishedQueuedSetIsSkipped();
    void runKeepsItsOwnSetWhileAnotherRowIsClicked();
    void runNowHandsOverTheLoadedSet();
    void runNowWhileARunGoesOn();
    void queueWaitsForARunStartedByHand();
    void nextQueuedSetWaitsForTheRunWindowToClose();
    void backupRunsTheHighlightedRow_data();
    void backupRunsTheHighlightedRow();
    void lastRunTimeComesFromTheSetFile_data();
    void lastRunTimeComesFromTheSetFile();
    void runsEndWorksOnTheRunsSet();
    void restoreLeavesARunsCancelAlone_data();
    void restoreLeavesARunsCancelAlone();
    void backupOfAHeldSetStartsOnceWhenFree_data();
    void backupOfAHeldSetStartsOnceWhenFree();
    void queuedRowSaysItWaitsForARestore();
    void backupDuringARestoreWaitsForIt();
    void backupOfAQueuedSetRunsItOnce_data();
    void backupOfAQueuedSetRunsItOnce();

private:
    // Writes a set that repeats from 01/12/2026, so its next due time depends on the clock: with
    // 09:05:00 it is 14/12 at 09:04 on the 14th, and 15/12 once that minute has passed. Writing
    // over an existing set changes the file alone; the list shows the old values until
    // LoadBackupSets or LoadBackup reads it.
    void writeSet(const QString &name,
                  const QString &startTime,
                  const QString &lastRun = QStringLiteral("15/12/2026 22:00:00"))
    {
        SetFile set;
        set.scheduler = QStringLiteral("-1");
        set.startDate = QStringLiteral("01/12/2026");
        set.startTime = startTime;
        set.repeat = QStringLiteral("True");
        set.lastRunTime = lastRun;
        // The path holds the set's name, so a recorded request shows by its file list which set's
        // text it was built from.
        set.files = {QStringLiteral("/nowhere/") + name + QStringLiteral(".txt")};
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".sbd"), set.text().toUtf8());
    }
    /// Runs one of the run queue's timer handlers, as its timer would.
    void call(void (app::RunQueue::*handler)()) { (m_window->runQueue().*handler)(); }
    // Finds a timer by its object name among the window's children. Tests mostly ask whether it is
    // active, which tells what the queue intends to do next, and call the handler themselves
    // instead of waiting for it to fire.
    QTimer *timer(const char *name) const { return m_window->findChild<QTimer *>(QLatin1String(name)); }
    QTreeWidget *sets() const { return m_window->findChild<QTreeWidget *>(QStringLiteral("lstBackupSet")); }
    // Looks a row up by the exact name in column 0 and gives null when the list has no such set.
    // The other columns used here are 2 for the last run, 3 for the next due time and 4 for the
    // state. Ask again after anything that reloads the list instead of keeping the pointer.
    QTreeWidgetItem *row(const QString &name) const
    {
        const auto found = sets()->findItems(name, Qt::MatchExactly, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    /// One step of the scheduler's timers, as the event loop would run them.
    void tickAll()
    {
        // The order matters: each timer is asked whether it is active after the handler before it
        // has run. A set that falls due can therefore pass from the list through the queue to the
        // launcher in a single step, when nothing holds it back.
        call(&app::RunQueue::tmrScheduler_Timer);
        if (timer("tmrProcessSchedule")->isActive()) {
            call(&app::RunQueue::tmrProcessSchedule_Timer);
        }
        if (timer("timSchedule")->isActive()) {
            call(&app::RunQueue::timSchedule_Timer);
        }
    }
    /// The log's texts without their time stamps.
    QStringList logLines() const
    {
        QStringList lines;
        const QString log = QString::fromUtf8(m_home->read(QStringLiteral("status.log")));
        for (const QString &line : log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
            // The first 20 characters of each line are the time stamp and its separator. What
            // remains can be compared with the constants above, whatever the clock showed.
            lines.append(line.mid(20));
        }
        return lines;
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
    std::unique_ptr<fakes::FakeLauncher> m_launcher;
    std::unique_ptr<frmMain> m_window;
};

// Builds the surroundings first and the window last, so that the window finds the temporary home,
// the mocked time and the fake launcher in place from its construction on.
void TestScheduler::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    // One minute before the sets are due: a test can load the list with both due times still ahead
    // and then move the clock into the minute.
    m_clock = std::make_unique<testsupport::MockClock>(at(14, 9, 4));
    m_launcher = std::make_unique<fakes::FakeLauncher>();
    modLanguages::RegisterDefaultMessages();
    // Many tests read status.log through logLines(), so logging has to be on before anything is
    // queued.
    core::shared().LogEnabled = true;
    // Both sets share one minute, which makes two of them due at once the normal case. A test that
    // needs a single due set moves or removes Beta and then loads the list.
    writeSet(QStringLiteral("Alpha"), QStringLiteral("09:05:00"));
    writeSet(QStringLiteral("Beta"), QStringLiteral("09:05:00"));
    m_window = std::make_unique<frmMain>();
}

// Takes things down in the reverse order of init(): the window goes first, while the launcher,
// clock and home it works with still exist.
void TestScheduler::cleanup()
{
    m_window.reset();
    m_launcher.reset();
    m_clock.reset();
    m_home.reset();
}

// Each row is checked against 14/12/2026 09:05:30. The cases cover both sides of the due minute,
// and keep an empty text (nothing planned, so not due) apart from a text that cannot be read as a
// date with a time.
void TestScheduler::checkNextRun_data()
{
    using Due = core::DueRule::Due;
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("due");
    struct Case
    {
        const char *name;
        const char *text;
        Due due;
    };
    const Case cases[] = {
        {"empty", "", Due::No},
        {"this minute", "14/12/2026 09:05:00", Due::Now},
        {"seconds play no part", "14/12/2026 09:05:59", Due::Now},
        {"later today", "14/12/2026 09:06:00", Due::No},
        {"same minute another day", "15/12/2026 09:05:00", Due::No},
        {"a minute ago", "14/12/2026 09:04:00", Due::Passed},
        {"yesterday", "13/12/2026 23:59:00", Due::Passed},
        {"no time", "14/12/2026", Due::Unreadable},
        {"not a date", "someday 09:05:00", Due::Unreadable},
    };
    for (const Case &c : cases) {
        QTest::newRow(c.name) << QString::fromLatin1(c.text) << static_cast<int>(c.due);
    }
}

void TestScheduler::checkNextRun()
{
    QFETCH(QString, text);
    QFETCH(int, due);
    // The check is made in the middle of the minute, at second 30, so that due texts lie on both
    // sides of it within the same minute. The enum is compared as an int, as it was stored in the
    // table.
    QCOMPARE(static_cast<int>(core::DueRule::check(text, at(14, 9, 5, 30))), due);
}

void TestScheduler::dueSetQueuedOnceInItsMinute()
{
    // Moves Beta out of the way to 10:00, so that Alpha alone is due at 09:05 and Beta's row can
    // show that a set not yet due is left as it was.
    writeSet(QStringLiteral("Beta"), QStringLiteral("10:00:00"));
    m_window->LoadBackupSets(-1);
    QCOMPARE(row("Alpha")->text(3), QStringLiteral("14/12/2026 09:05:00"));

    // The last second before the due minute: nothing may be queued yet, and the timer that works
    // off the queue stays off while there is nothing in it.
    m_clock->set(at(14, 9, 4, 59));
    call(&app::RunQueue::tmrScheduler_Timer);
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());
    QVERIFY(!timer("tmrProcessSchedule")->isActive());

    // The scheduler looks several times within one minute. The first look queues Alpha and clears
    // its next due time, so the looks at seconds 30 and 59 find nothing due and the queue holds
    // Alpha once.
    for (int second : {0, 30, 59}) {
        m_clock->set(at(14, 9, 5, second));
        call(&app::RunQueue::tmrScheduler_Timer);
    }
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList{QStringLiteral("Alpha")});
    QCOMPARE(row("Alpha")->text(3), QString());
    // The row says "Running..." from the moment the set is queued, although no run has been
    // started yet.
    QCOMPARE(row("Alpha")->text(4), QStringLiteral("Running..."));
    QCOMPARE(row("Beta")->text(3), QStringLiteral("14/12/2026 10:00:00"));
    QVERIFY(timer("tmrProcessSchedule")->isActive());
    QCOMPARE(logLines(), QStringList{kQueuingAlpha});
}

// Follows the queue through two whole runs. Sets due in the same minute are queued in the order of
// the list, and the second starts after the first has ended.
void TestScheduler::twoDueSetsRunOneAfterTheOther()
{
    m_window->LoadBackupSets(-1);
    m_clock->set(at(14, 9, 5));
    call(&app::RunQueue::tmrScheduler_Timer);
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));

    // A start takes two handlers: this one finds the way free and arms timSchedule, whose handler
    // then makes the request. Until that second handler has run, the launcher has received
    // nothing.
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    QVERIFY(timer("timSchedule")->isActive());
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 1);
    const core::RunRequest &alpha = m_launcher->requests.first();
    QCOMPARE(alpha.setName, QStringLiteral("Alpha"));
    QCOMPARE(alpha.setFile, m_home->file(QStringLiteral("data/Alpha.sbd")));
    QCOMPARE(alpha.origin, core::RunRequest::Origin::Schedule);
    QVERIFY(!alpha.mainWindowVisible);
    // The request carries the last-run time from the set's file, not the time of this start.
    QCOMPARE(alpha.LastRunText, QStringLiteral("15/12/2026 22:00:00"));
    QVERIFY(alpha.files.contains(QStringLiteral("/nowhere/Alpha.txt")));
    // sharedAtStart holds the shared state as it was when the run began. Both flags must be down
    // by then, or the new run would look finished or cancelled from its first moment.
    QVERIFY(!m_launcher->sharedAtStart.first().RunFinished);
    QVERIFY(!m_launcher->sharedAtStart.first().CancelRequested);
    // The list is read again and shows the set that runs.
    QCOMPARE(sets()->currentItem()->text(0), QStringLiteral("Alpha"));

    // Beta waits while Alpha runs, however often the queue looks.
    for (int i = 0; i < 3; ++i) {
        call(&app::RunQueue::tmrProcessSchedule_Timer);
        QVERIFY(!timer("timSchedule")->isActive());
    }
    QCOMPARE(m_launcher->requests.size(), 1);

    // The first look after the end closes Alpha's run and keeps the timer going because Beta is
    // still queued. The second look and timSchedule then bring Beta's start.
    m_launcher->finish();
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    QVERIFY(timer("tmrProcessSchedule")->isActive());
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 2);
    QCOMPARE(m_launcher->requests.at(1).setName, QStringLiteral("Beta"));
    QCOMPARE(m_launcher->requests.at(1).setFile, m_home->file(QStringLiteral("data/Beta.sbd")));

    // With nothing left in the queue, the look that notices the end of the last run also stops the
    // timer.
    m_launcher->finish();
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    QVERIFY(!timer("tmrProcessSchedule")->isActive());
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());

    // Both QUEUING lines come first because both sets were queued in one look. After that each run
    // has its own beginning and end, and the order shows that the runs did not overlap.
    QStringList expected = {kQueuingAlpha, kQueuingBeta};
    expected += beginning(QStringLiteral("Alpha"));
    expected += kFinished;
    expected += beginning(QStringLiteral("Beta"));
    expected += kFinished;
    QCOMPARE(logLines(), expected);
}

void TestScheduler::aDayOfScheduleRunsOncePerDay()
{
    // Leaves Alpha as the sole set, so each new request in the loop below is a run of Alpha.
    QFile::remove(m_home->file(QStringLiteral("data/Beta.sbd")));
    // Each run ends as soon as it starts, so no step of the loop has to call finish() for the
    // queue to move on.
    m_launcher->finishAtOnce = true;
    m_window->LoadBackupSets(-1);

    QList<QDateTime> runs;
    // Steps of 30 seconds put two looks into every minute, 09:05:00 and 09:05:30 among them. The
    // expected list has the first of each pair alone, so a set that ran at 09:05:00 is not started
    // again half a minute later. The end time is excluded, which leaves three due minutes: on the
    // 14th, 15th and 16th.
    for (QDateTime now = at(14, 9, 0); now < at(17, 0, 0); now = now.addSecs(30)) {
        m_clock->set(now);
        const qsizetype before = m_launcher->requests.size();
        tickAll();
        if (m_launcher->requests.size() > before) {
            runs.append(now);
        }
    }
    QCOMPARE(runs, QList<QDateTime>({at(14, 9, 5), at(15, 9, 5), at(16, 9, 5)}));
    QCOMPARE(logLines().count(kFinished), 3);
    // After the run on the 16th the row already shows the next day's time. Without that new due
    // time the schedule would stop after its first run.
    QCOMPARE(row("Alpha")->text(3), QStringLiteral("17/12/2026 09:05:00"));
}

// The machine slept through the due minute: the set runs again at its next due time.
void TestScheduler::passedMinuteDoesNotStopTheSchedule()
{
    // A set with no repeat, next to the repeating ones from init(), shows the other outcome of a
    // missed minute.
    SetFile once;
    once.scheduler = QStringLiteral("-1");
    once.startDate = QStringLiteral("14/12/2026");
    once.startTime = QStringLiteral("09:05:00");
    m_home->write(QStringLiteral("data/Once.sbd"), once.text().toUtf8());
    m_window->LoadBackupSets(-1);
    QCOMPARE(row("Once")->text(3), QStringLiteral("14/12/2026 09:05:00"));

    // The clock goes from 09:04 to 09:07 with no look at 09:05. The missed run is not made up for:
    // repeating sets move on to 15/12 09:05.
    m_clock->set(at(14, 9, 7));
    call(&app::RunQueue::tmrScheduler_Timer);
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());
    QCOMPARE(row("Alpha")->text(3), QStringLiteral("15/12/2026 09:05:00"));
    QCOMPARE(row("Once")->text(3), QString()); // no repeat: nothing further

    // The moved-on time is a working one: at that minute both repeating sets are queued, while the
    // one without a repeat stays out.
    m_clock->set(at(15, 9, 5));
    call(&app::RunQueue::tmrScheduler_Timer);
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
}

// The due check keeps each row's minute: sets added, changed (their file edited and loaded
// again), deleted, and the list reloaded, each fall due by what the list now shows.
void TestScheduler::dueCheckFollowsTheSetList()
{
    m_launcher->finishAtOnce = true;
    m_window->LoadBackupSets(-1);
    // Looks once at the given minute, returns what was queued, and then works the queue off so
    // that the next call starts with an empty one. The loop ends because finishAtOnce is set: with
    // a run left going, the queue would not shrink and the loop would not end.
    const auto queuedAt = [this](int minute) {
        m_clock->set(at(14, 9, minute));
        QStringList queued;
        call(&app::RunQueue::tmrScheduler_Timer);
        queued = m_window->runQueue().scheduleQueue();
        while (!m_window->runQueue().scheduleQueue().isEmpty()) {
            call(&app::RunQueue::tmrProcessSchedule_Timer);
            call(&app::RunQueue::timSchedule_Timer);
        }
        // The loop stops when the last set has left the queue for its run. One more look lets the
        // queue deal with the end of that run before the clock moves on.
        call(&app::RunQueue::tmrProcessSchedule_Timer);
        return queued;
    };
    QCOMPARE(queuedAt(4), QStringList());

    // Three kinds of change before the next look: Gamma is added and Alpha deleted, with the whole
    // list loaded again, then Beta is moved to 09:07 and loaded by itself.
    writeSet(QStringLiteral("Gamma"), QStringLiteral("09:06:00"));
    QVERIFY(QFile::remove(m_home->file(QStringLiteral("data/Alpha.sbd"))));
    m_window->LoadBackupSets(-1);
    writeSet(QStringLiteral("Beta"), QStringLiteral("09:07:00"));
    QString beta = QStringLiteral("Beta");
    QVERIFY(m_window->LoadBackup(false, beta).ok());
    QCOMPARE(row(QStringLiteral("Beta"))->text(3), QStringLiteral("14/12/2026 09:07:00"));

    // At 09:05 nothing is due any more, although both sets were planned for it at first: Alpha is
    // gone and Beta has moved. A due time remembered from the first load would show up here.
    QCOMPARE(queuedAt(5), QStringList());
    QCOMPARE(queuedAt(6), QStringList{QStringLiteral("Gamma")});
    QCOMPARE(queuedAt(7), QStringList{QStringLiteral("Beta")});
    // Each run's end reloaded the list: both sets are due again tomorrow.
    QCOMPARE(row(QStringLiteral("Gamma"))->text(3), QStringLiteral("15/12/2026 09:06:00"));
    m_clock->set(at(15, 9, 6));
    call(&app::RunQueue::tmrScheduler_Timer);
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList{QStringLiteral("Gamma")});
}

void TestScheduler::backUpAllQueuesEverySet()
{
    // Gamma has no start time. Backing up everything goes by the list and not by the schedule, so
    // it is queued with the others.
    writeSet(QStringLiteral("Gamma"), QString());
    m_window->LoadBackupSets(-1);
    QAction *all = m_window->findChild<QAction *>(QStringLiteral("mnuBackupAll"));
    QVERIFY(all->isEnabled());

    // The answer has to be set before the action is triggered, because the question is asked and
    // answered within trigger(). After No, the queue and the due times are untouched.
    core::MessageBox::setNextAnswer(QMessageBox::No);
    all->trigger();
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());
    QCOMPARE(row("Alpha")->text(3), QStringLiteral("14/12/2026 09:05:00"));
    const core::MessageBox::Shown asked = core::MessageBox::shown().first();
    QCOMPARE(asked.title, QStringLiteral("Really start all backups now?"));
    QCOMPARE(asked.text,
             QStringLiteral("Are you sure you want to backup all items now?\n\nThey will be scheduled to begin "
                            "immediately.  Large backups could take a long time to complete"));
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);

    core::MessageBox::setNextAnswer(QMessageBox::Yes);
    all->trigger();
    const QStringList once = {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")};
    QCOMPARE(m_window->runQueue().scheduleQueue(), once);
    for (const QString &name : once) {
        // Queuing by hand clears the next due time just as the scheduler does, so a set waiting
        // here is not queued a second time when its minute comes.
        QCOMPARE(row(name)->text(3), QString());
        QCOMPARE(row(name)->text(4), QStringLiteral("Running..."));
    }
    QVERIFY(timer("tmrProcessSchedule")->isActive());
    // Sets queued this way leave no QUEUING line; that line belongs to sets queued by their due
    // time.
    QVERIFY(logLines().isEmpty());

    // Queued again while waiting: each runs twice.
    core::MessageBox::setNextAnswer(QMessageBox::Yes);
    all->trigger();
    QCOMPARE(m_window->runQueue().scheduleQueue(), once + once);
}

// Three ways for a set to become unusable between queuing and start. In the first two the file is
// no longer found under its name; in the third it is there but has no content.
void TestScheduler::vanishedQueuedSetIsSkipped_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("deleted") << "delete";
    QTest::newRow("renamed") << "rename";
    QTest::newRow("emptied") << "empty";
}

void TestScheduler::vanishedQueuedSetIsSkipped()
{
    QFETCH(QString, change);
    m_window->LoadBackupSets(-1);
    m_clock->set(at(14, 9, 5));
    call(&app::RunQueue::tmrScheduler_Timer);
    QCOMPARE(m_window->runQueue().scheduleQueue().size(), 2);

    // The file changes after queuing and without a reload, so the queue still holds the name Alpha
    // and finds out when it reads the file for the start.
    const QString alpha = m_home->file(QStringLiteral("data/Alpha.sbd"));
    if (change == QLatin1String("delete")) {
        QVERIFY(QFile::remove(alpha));
    } else if (change == QLatin1String("rename")) {
        QVERIFY(QFile::rename(alpha, m_home->file(QStringLiteral("data/Gamma.sbd"))));
    } else {
        m_home->write(QStringLiteral("data/Alpha.sbd"), QByteArray());
    }

    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QVERIFY(m_launcher->requests.isEmpty());
    QStringList expected = beginning(QStringLiteral("Alpha"));
    // An emptied file can still be opened, so there is no system error to report and the log goes
    // straight to the skipped line.
    if (change != QLatin1String("empty")) {
        expected += QStringLiteral("The backup set \"Alpha\" cannot be read: No such file or directory.");
    }
    expected += app::scheduler::SkippedLine(QStringLiteral("Alpha"));
    // The first two lines are the QUEUING lines of Alpha and Beta, which are the same in all three
    // cases.
    QCOMPARE(logLines().mid(2), expected);

    // The queue goes on with the next set.
    QVERIFY(timer("tmrProcessSchedule")->isActive());
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 1);
    QCOMPARE(m_launcher->requests.first().setFile, m_home->file(QStringLiteral("data/Beta.sbd")));
}

void TestScheduler::runKeepsItsOwnSetWhileAnotherRowIsClicked()
{
    m_window->resize(900, 560);
    m_window->LoadBackupSets(-1);
    m_clock->set(at(14, 9, 5));
    call(&app::RunQueue::tmrScheduler_Timer);
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 1);
    // The text is kept before the click, so that the request can later be compared with the file
    // as it was when Alpha's run began.
    const QString alphaText = QString::fromUtf8(m_home->read(QStringLiteral("data/Alpha.sbd")));

    // The user picks Beta while Alpha's run goes on (the window was opened from the tray).
    m_window->show();
    // The click below needs the row's position on screen, so the window has to be exposed first.
    // The click goes to the viewport, the widget that receives mouse events in an item view.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QWidget *viewport = sets()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, sets()->visualItemRect(row("Beta")).center());
    // The click really loads Beta and changes the shared current file. The checks that follow
    // would prove nothing if the selection had not moved.
    QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/Beta.sbd")));

    const core::RunRequest &run = m_launcher->requests.first();
    QCOMPARE(run.setFile, m_home->file(QStringLiteral("data/Alpha.sbd")));
    QCOMPARE(run.text, alphaText);
    // The file list is the section as split from the set's text, with an empty entry before and
    // after the path. Code that walks through it has to expect those.
    QCOMPARE(run.files, QStringList({QString(), QStringLiteral("/nowhere/Alpha.txt"), QString()}));
}

void TestScheduler::runNowHandsOverTheLoadedSet()
{
    // Beta is written again without a last-run time, to see what a run receives for a set that has
    // never run.
    writeSet(QStringLiteral("Beta"), QStringLiteral("09:05:00"), QString());
    // The index counts from 1 in the order of the list: 1 is Alpha, 2 is Beta. The request carries
    // the same number as SelectedSetIndex.
    m_window->LoadBackupSets(2);
    // Stands for a cancel left over from before. The start has to withdraw it before the launcher
    // is called, which the snapshot in sharedAtStart shows.
    core::shared().CancelRequested = true;
    m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"))->trigger();

    QCOMPARE(m_launcher->requests.size(), 1);
    const core::RunRequest &run = m_launcher->requests.first();
    QCOMPARE(run.origin, core::RunRequest::Origin::RunNow);
    QCOMPARE(run.setName, QStringLiteral("Beta"));
    QCOMPARE(run.setFile, m_home->file(QStringLiteral("data/Beta.sbd")));
    // For an empty last-run time the request and the shared state both get this fixed early date,
    // so that the run has a text to work with instead of an empty one.
    QCOMPARE(run.LastRunText, QStringLiteral("01/01/1900 00:00:00 AM"));
    QCOMPARE(run.SelectedSetIndex, 2);
    QCOMPARE(core::shared().LastRunText, QStringLiteral("01/01/1900 00:00:00 AM"));
    QVERIFY(!m_launcher->sharedAtStart.first().CancelRequested);
    QVERIFY(m_window->runQueue().scheduleQueue().isEmpty());
}

// A run still going on refuses a second one with a message; once it has ended (its window may
// still count down) Backup starts the new run.
void TestScheduler::runNowWhileARunGoesOn()
{
    m_window->LoadBackupSets(-1);
    QAction *backup = m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"));
    backup->trigger();
    QCOMPARE(m_launcher->requests.size(), 1);

    // Clears the messages shown so far, so that the count of 1 belongs to the refused second
    // start. The same count after the third click shows that the start was accepted without a
    // message.
    core::MessageBox::clearShown();
    backup->trigger();
    QCOMPARE(m_launcher->requests.size(), 1);
    QCOMPARE(core::MessageBox::shown().size(), 1);
    QVERIFY(core::MessageBox::shown().first().text.contains(QStringLiteral("still running")));

    m_launcher->finish();
    backup->trigger();
    QCOMPARE(m_launcher->requests.size(), 2);
    QCOMPARE(core::MessageBox::shown().size(), 1);
}

void TestScheduler::queueWaitsForARunStartedByHand()
{
    m_window->LoadBackupSets(-1);
    // This run does not come from the queue, yet the queue has to respect it: when the sets fall
    // due at 09:05 they are queued, but timSchedule is not armed until the launcher has finished.
    m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"))->trigger();
    m_clock->set(at(14, 9, 5));
    call(&app::RunQueue::tmrScheduler_Timer);
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    QVERIFY(!timer("timSchedule")->isActive());
    QCOMPARE(m_launcher->requests.size(), 1);

    m_launcher->finish();
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 2);
    QCOMPARE(m_launcher->requests.at(1).origin, core::RunRequest::Origin::Schedule);
}

void TestScheduler::nextQueuedSetWaitsForTheRunWindowToClose()
{
    m_window->LoadBackupSets(-1);
    core::MessageBox::setNextAnswer(QMessageBox::Yes);
    m_window->findChild<QAction *>(QStringLiteral("mnuBackupAll"))->trigger();
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 1);

    // The run has ended but its window is still on screen. A finished run alone does not free the
    // queue: three looks pass without arming timSchedule, and the first look after the window has
    // closed does.
    m_launcher->windowOpen = true;
    m_launcher->finish();
    for (int tick = 0; tick < 3; ++tick) {
        call(&app::RunQueue::tmrProcessSchedule_Timer);
    }
    QVERIFY(!timer("timSchedule")->isActive());

    m_launcher->windowOpen = false;
    call(&app::RunQueue::tmrProcessSchedule_Timer);
    call(&app::RunQueue::timSchedule_Timer);
    QCOMPARE(m_launcher->requests.size(), 2);
    QCOMPARE(m_launcher->requests.at(1).setName, QStringLiteral("Beta"));
}

// The row may be reached with the keyboard, which loads nothing: Backup still runs that row's set,
// or nothing when that set cannot be read, never the set loaded before.
void TestScheduler::backupRunsTheHighlightedRow_data()
{
    QTest::addColumn<QString>("highlighted");
    QTest::addColumn<bool>("runs");
    QTest::newRow("another set") << QStringLiteral("Beta") << true;
    QTest::newRow("an invalid set") << QStringLiteral("Bad") << false;
}

void TestScheduler::backupRunsTheHighlightedRow()
{
    QFETCH(QString, highlighted);
    QFETCH(bool, runs);
    // An empty file still gets a row in the list, so it can be highlighted, but it cannot be
    // loaded as a set.
    m_home->write(QStringLiteral("data/Bad.sbd"), QByteArray());
    m_window->LoadBackupSets(-1);
    QCOMPARE(sets()->currentItem(), row(QStringLiteral("Alpha")));
    // Moves the highlight without a click, as the keyboard does, so Alpha stays the loaded set
    // while another row is current. Backup has to load the highlighted set first.
    sets()->setCurrentItem(row(highlighted));

    QAction *backup = m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"));
    backup->trigger();
    if (runs) {
        QCOMPARE(m_launcher->requests.size(), 1);
        QCOMPARE(m_launcher->requests.first().setName, highlighted);
        QCOMPARE(m_launcher->requests.first().setFile, m_home->file(QStringLiteral("data/%1.sbd").arg(highlighted)));
    } else {
        QVERIFY(m_launcher->requests.isEmpty());
        // After the failed load there is no set to run, so Backup is switched off as well.
        QVERIFY(!backup->isEnabled());
    }
}

// A run that restored its last-run time after a failed destination leaves the row showing
// another time than the file: both starts hand over the file's.
void TestScheduler::lastRunTimeComesFromTheSetFile_data()
{
    QTest::addColumn<bool>("scheduled");
    QTest::newRow("run now") << false;
    QTest::newRow("scheduled") << true;
}

void TestScheduler::lastRunTimeComesFromTheSetFile()
{
    QFETCH(bool, scheduled);
    m_window->LoadBackupSets(-1);
    // Changes the row and not the file. The two now disagree, and the time in the request tells
    // which of them it was taken from.
    row(QStringLiteral("Alpha"))->setText(2, QStringLiteral("16/12/2026 10:00:00"));
    if (scheduled) {
        m_clock->set(at(14, 9, 5));
        // One step is enough here: Alpha is queued, found free to go and started within the same
        // tickAll().
        tickAll();
    } else {
        m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"))->trigger();
    }
    QVERIFY(!m_launcher->requests.isEmpty());
    QCOMPARE(m_launcher->requests.first().setName, QStringLiteral("Alpha"));
    QCOMPARE(m_launcher->requests.first().LastRunText, QStringLiteral("15/12/2026 22:00:00"));
}

// When a run ends, its set is loaded again by name while another set may be selected. This checks
// that the pruning and the row update reach the run's set, and that the selection and the current
// file stay with the user's.
void TestScheduler::runsEndWorksOnTheRunsSet()
{
    fakes::FakePruner pruner;
    SetFile set;
    set.useTimeStamp = QStringLiteral("-1");
    // Alpha lists three versions and keeps one, so loading it has something to prune. Beta keeps
    // three of three, so loading it at the start leaves the pruner uncalled.
    set.keepVersions = QStringLiteral("1");
    set.versions = {QStringLiteral("LAN|/b/3|"), QStringLiteral("LAN|/b/2|"), QStringLiteral("LAN|/b/1|")};
    m_home->write(QStringLiteral("data/Alpha.sbd"), set.text().toUtf8());
    set.keepVersions = QStringLiteral("3");
    m_home->write(QStringLiteral("data/Beta.sbd"), set.text().toUtf8());
    m_window->LoadBackupSets(2);
    QVERIFY(pruner.calls.isEmpty());

    // The end of Alpha's run, while the user has Beta selected. The run's last step wrote its
    // file behind the row's back (a restored last-run time): the row follows the file.
    row(QStringLiteral("Alpha"))->setText(2, QStringLiteral("16/12/2026 10:00:00"));
    core::mainWindowLink().LoadBackup(false, QStringLiteral("Alpha"));
    QCOMPARE(row(QStringLiteral("Alpha"))->text(2), QStringLiteral("15/12/2026 22:00:00"));
    const QString alpha = QString::fromUtf8(m_home->read(QStringLiteral("data/Alpha.sbd")));
    // The newest version stands first in the list, so keeping one leaves /b/3 and drops /b/2 and
    // /b/1.
    QCOMPARE(modGeneral::CutSection(alpha, QStringLiteral("VERSIONS")), QStringLiteral("\r\nLAN|/b/3|\r\n"));
    QCOMPARE(sets()->currentItem(), row(QStringLiteral("Beta")));
    QCOMPARE(core::shared().CurrentProjectFile, m_home->file(QStringLiteral("data/Beta.sbd")));
}

// A run and a restore never share a cancel: opening a restore while a run goes on leaves that
// run's Cancel asked for. A cancel left over from a run that has ended is withdrawn, so that it
// does not stop the restore before it begins.
void TestScheduler::restoreLeavesARunsCancelAlone_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("a run goes on") << true;
    QTest::newRow("the run has ended") << false;
}

void TestScheduler::restoreLeavesARunsCancelAlone()
{
    QFETCH(bool, running);
    // A stub takes the place of the restore window, so the click opens something that can be
    // looked up without the real form's work.
    fakes::registerStubForms({QStringLiteral("frmVersions")});
    m_window->LoadBackupSets(-1);
    // Sets the launcher's state directly, since just the answer to whether a run goes on matters
    // here and no request is needed.
    m_launcher->running = running;
    core::shared().CancelRequested = true;
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "cmdRestore_Click"));
    QVERIFY(modLanguages::LoadedForm(QStringLiteral("frmVersions")) != nullptr);
    // The flag has the same value as running: with a run it stays true, without one it is lowered
    // as the restore opens.
    QCOMPARE(core::shared().CancelRequested, running);
    modLanguages::UnloadForm(QStringLiteral("frmVersions"));
}

// Backup of a set that another activity holds (its load's pruning), or of one during whose own
// load's pruning a run began, starts nothing then, takes a second click as the same start, and
// starts the set once when nothing holds it back any more.
void TestScheduler::backupOfAHeldSetStartsOnceWhenFree_data()
{
    QTest::addColumn<bool>("runBeginsInTheLoad");
    QTest::newRow("set held by another load's pruning") << false;
    QTest::newRow("a run begins while its own load prunes") << true;
}

void TestScheduler::backupOfAHeldSetStartsOnceWhenFree()
{
    QFETCH(bool, runBeginsInTheLoad);
    // A pruner that waits on a server: a click on Backup, or another run, comes in meanwhile.
    class WaitingPruner final : public core::VersionPruner
    {
    public:
        // Prunes nothing and leaves all its arguments as they are. It just calls back into the
        // test in the middle of a load, at the point where a wait for a server would let other
        // events in.
        void SyncVersions(const core::BackupSetRecord &, QStringList &, qint16 &, qint16 &, QString &) override
        {
            if (meanwhile) {
                meanwhile();
            }
        }
        std::function<void()> meanwhile;
    } pruner;
    core::setVersionPruner(&pruner);
    // The pruner lives in this function but the window lives until cleanup(), so the registration
    // has to be withdrawn on every way out, including a failed check. Declared after the pruner,
    // the guard runs before the pruner is destroyed.
    const auto unsetPruner = qScopeGuard([] {
        core::setVersionPruner(nullptr);
    });
    SetFile pruned;
    pruned.scheduler = QStringLiteral("-1");
    pruned.startDate = QStringLiteral("01/12/2026");
    pruned.startTime = QStringLiteral("09:05:00");
    pruned.repeat = QStringLiteral("True");
    pruned.useTimeStamp = QStringLiteral("-1");
    // One version to keep out of two listed makes each load of Alpha call the pruner, which is
    // what gives the hook its moment.
    pruned.keepVersions = QStringLiteral("1");
    pruned.versions = {QStringLiteral("LAN|/b/2|"), QStringLiteral("LAN|/b/1|")};
    m_home->write(QStringLiteral("data/Alpha.sbd"), pruned.text().toUtf8());
    // Beta is loaded and Alpha then just highlighted, so that the click on Backup has to load
    // Alpha and goes through its pruning.
    m_window->LoadBackupSets(2);
    sets()->setCurrentItem(row(QStringLiteral("Alpha")));

    QAction *backup = m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"));
    std::unique_ptr<core::SetHold> hold;
    bool once = true;
    if (runBeginsInTheLoad) {
        pruner.meanwhile = [&] {
            // The hook acts on its first call alone: std::exchange gives back true then and false
            // from there on. Without this, later loads of Alpha would start the other run again
            // and click Backup again.
            if (!std::exchange(once, false)) {
                return;
            }
            core::RunRequest other;
            other.setName = QStringLiteral("Beta");
            m_launcher->startRun(other);
            // A second click while the first is still inside its load. It has to count as the same
            // start, so that Alpha does not run twice later.
            backup->trigger();
        };
        backup->trigger();
        // The one request is the other run, put to the launcher directly. Alpha's own start was
        // held back when its load returned and found that run going on.
        QCOMPARE(m_launcher->requests.size(), 1);
        m_launcher->finish();
    } else {
        hold = std::make_unique<core::SetHold>(m_home->file(QStringLiteral("data/Alpha.sbd")));
        backup->trigger();
        backup->trigger();
        QVERIFY(m_launcher->requests.isEmpty());
        // A look at the queue while the set is held names the reason and does not arm timSchedule.
        // The hold is then released, and from there both cases continue alike.
        call(&app::RunQueue::tmrProcessSchedule_Timer);
        QCOMPARE(m_window->runQueue().hold(), app::RunQueue::Hold::SetHeld);
        QVERIFY(!timer("timSchedule")->isActive());
        hold.reset();
    }
    QCOMPARE(row("Alpha")->text(4), QStringLiteral("Running..."));
    QVERIFY(m_window->runQueue().startByHandWaits());

    // Three steps, each ending its run, leave room for a start that was wrongly taken twice.
    // Exactly one more request shows that both clicks became one start.
    const qsizetype before = m_launcher->requests.size();
    for (int i = 0; i < 3; ++i) {
        tickAll();
        m_launcher->finish();
    }
    QCOMPARE(m_launcher->requests.size(), before + 1);
    const core::RunRequest &run = m_launcher->requests.last();
    QCOMPARE(run.setName, QStringLiteral("Alpha"));
    QCOMPARE(run.setFile, m_home->file(QStringLiteral("data/Alpha.sbd")));
    QCOMPARE(run.SelectedSetIndex, 1);
    QVERIFY(!m_window->runQueue().startByHandWaits());
    QVERIFY(!timer("tmrProcessSchedule")->isActive());
}

void TestScheduler::queuedRowSaysItWaitsForARestore()
{
    m_window->LoadBackupSets(-1);
    // A bare object stands for the restore window. The restore counts as going on for as long as
    // this object lives, and destroying it is the signal that it has ended.
    auto restoreWindow = std::make_unique<QObject>();
    core::noteRestoreBegun(restoreWindow.get());
    m_clock->set(at(14, 9, 5));
    // Several looks during one wait: the row keeps its text, and the log gets a single WAITING
    // line instead of one for each look.
    for (int i = 0; i < 3; ++i) {
        tickAll();
    }
    QVERIFY(m_launcher->requests.isEmpty());
    QCOMPARE(row("Alpha")->text(4), QStringLiteral("Waiting..."));
    QCOMPARE(row("Alpha")->toolTip(4), QStringLiteral("Starts when the restore has ended"));
    // Just the set next in line is marked as waiting for the restore. Beta, queued behind it,
    // keeps the text it got on being queued.
    QCOMPARE(row("Beta")->text(4), QStringLiteral("Running..."));
    QCOMPARE(logLines().filter(QStringLiteral("WAITING")),
             QStringList{QStringLiteral("=============SCHEDULE WAITING: Alpha starts when the restore has ended")});

    restoreWindow.reset();
    tickAll();
    QCOMPARE(m_launcher->requests.size(), 1);
    QCOMPARE(m_launcher->requests.first().setName, QStringLiteral("Alpha"));
}

// Backup pressed while a restore goes on: a run now would take the event loop from the restore
// (its Cancel unanswered until the run ends) and could prune the very version it reads. The start
// waits, says so once, is taken once, and begins when the restore has returned; neither another
// set's Backup nor the set's own due minute meanwhile is lost or doubled.
void TestScheduler::backupDuringARestoreWaitsForIt()
{
    m_window->LoadBackupSets(-1);
    sets()->setCurrentItem(row(QStringLiteral("Alpha")));
    auto restoreWindow = std::make_unique<QObject>();
    core::noteRestoreBegun(restoreWindow.get());
    QAction *backup = m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"));
    // The start by hand is kept apart from the queue, which is why startByHandWaits() is asked
    // here and the queue later holds Beta alone. The second click finds the start already taken
    // and adds nothing.
    backup->trigger();
    backup->trigger();
    tickAll();
    QVERIFY(m_launcher->requests.isEmpty());
    QVERIFY(m_window->runQueue().startByHandWaits());
    QCOMPARE(row("Alpha")->text(4), QStringLiteral("Waiting..."));
    QCOMPARE(row("Alpha")->toolTip(4), QStringLiteral("Starts when the restore has ended"));
    QCOMPARE(logLines().filter(QStringLiteral("WAITING")),
             QStringList{QStringLiteral("=============SCHEDULE WAITING: Alpha starts when the restore has ended")});
    // Another set's Backup meanwhile is not dropped: it joins the queue behind, once.
    sets()->setCurrentItem(row(QStringLiteral("Beta")));
    backup->trigger();
    backup->trigger();
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList{QStringLiteral("Beta")});
    QCOMPARE(row("Beta")->text(4), QStringLiteral("Running..."));
    // Both sets' minute comes while they wait: each is already on its way and runs once.
    m_clock->set(at(14, 9, 5));
    tickAll();
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList{QStringLiteral("Beta")});
    // Alpha's minute is used up although it was not queued: the due time is cleared, so the coming
    // run by hand also stands for the scheduled one.
    QCOMPARE(row("Alpha")->text(3), QString());

    restoreWindow.reset();
    // Two starts are expected, and the further rounds are there to bring out a third if a click or
    // the due minute had been counted twice.
    for (int i = 0; i < 4; ++i) {
        tickAll();
        m_launcher->finish();
    }
    QCOMPARE(m_launcher->requests.size(), 2);
    QCOMPARE(m_launcher->requests.at(0).setName, QStringLiteral("Alpha"));
    QCOMPARE(m_launcher->requests.at(0).SelectedSetIndex, 1);
    QCOMPARE(m_launcher->requests.at(1).setName, QStringLiteral("Beta"));
    QVERIFY(!m_window->runQueue().startByHandWaits());
    // The schedule goes on from the set's next due time.
    QCOMPARE(row("Alpha")->text(3), QStringLiteral("15/12/2026 09:05:00"));
    m_clock->set(at(15, 9, 5));
    for (int i = 0; i < 3; ++i) {
        tickAll();
        m_launcher->finish();
    }
    // The next day adds one run for each set, two before and four now. The earlier wait has
    // neither stopped the schedule nor left anything behind.
    QCOMPARE(m_launcher->requests.size(), 4);
    QCOMPARE(m_launcher->requests.at(2).setName, QStringLiteral("Alpha"));
}

// A set queued by its minute while a restore goes on, then Backup pressed on it: the start by
// hand takes the queued place, ahead of the queue, and the set runs once. The row that waits
// first says so, and the wait of each set is logged once.
void TestScheduler::backupOfAQueuedSetRunsItOnce_data()
{
    QTest::addColumn<QString>("pressed");
    QTest::addColumn<QString>("other");
    QTest::newRow("the waiting head") << QStringLiteral("Alpha") << QStringLiteral("Beta");
    QTest::newRow("a set behind it") << QStringLiteral("Beta") << QStringLiteral("Alpha");
}

void TestScheduler::backupOfAQueuedSetRunsItOnce()
{
    QFETCH(QString, pressed);
    QFETCH(QString, other);
    m_window->LoadBackupSets(-1);
    auto restoreWindow = std::make_unique<QObject>();
    core::noteRestoreBegun(restoreWindow.get());
    m_clock->set(at(14, 9, 5));
    // Both sets are queued by their minute and Alpha, at the head, is logged as waiting. This
    // happens before the click, so Alpha's line is in the log in both cases.
    tickAll();
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList({QStringLiteral("Alpha"), QStringLiteral("Beta")}));
    sets()->setCurrentItem(row(pressed));
    m_window->findChild<QAction *>(QStringLiteral("mnuFileExecute"))->trigger();
    tickAll();
    // The pressed set has left the queue and is now the start by hand. If it stayed in both places
    // it would run twice.
    QCOMPARE(m_window->runQueue().scheduleQueue(), QStringList{other});
    QCOMPARE(row(pressed)->text(4), QStringLiteral("Waiting..."));
    QCOMPARE(row(other)->text(4), QStringLiteral("Running..."));
    QStringList waits = {QStringLiteral("=============SCHEDULE WAITING: Alpha starts when the restore has ended")};
    // With Alpha pressed, its wait was already logged and is not logged again. With Beta pressed,
    // Beta becomes the one that waits first and gets its own line after Alpha's.
    if (pressed != QLatin1String("Alpha")) {
        waits << QStringLiteral("=============SCHEDULE WAITING: %1 starts when the restore has ended").arg(pressed);
    }
    QCOMPARE(logLines().filter(QStringLiteral("WAITING")), waits);

    restoreWindow.reset();
    for (int i = 0; i < 4; ++i) {
        tickAll();
        m_launcher->finish();
    }
    QStringList started;
    for (const core::RunRequest &request : std::as_const(m_launcher->requests)) {
        started << request.setName;
    }
    // The pressed set runs first even when it was queued second: with Beta pressed the order is
    // Beta, then Alpha. Two names in the list also show that neither set ran twice.
    QCOMPARE(started, QStringList({pressed, other}));
}

// Supplies main() with the application object that the window needs. The moc output is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestScheduler)
#include "tst_scheduler.moc"
