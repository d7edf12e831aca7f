#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include "SetFixture.h"
#include "app/RunQueue.h"
#include "app/frmMain.h"
#include "core/RunLauncher.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"
#include "core/modLanguages.h"
#include "core/testsupport/MockClock.h"
#include "core/testsupport/TestHome.h"
#include "engine/ProcessingLauncher.h"
#include "engine/frmProcessing.h"
#include "restore/frmRestoring.h"
#include "restore/tests/RestoreFixture.h"

using fixture::SetFile;

namespace
{

constexpr char kNameLine[] = "Name: ";

QDateTime at(int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

QString stamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

/// What happens around the queue while it works, as time and the user would make it happen:
/// an armed run window's start delay has passed by the first time events are let through after
/// it was armed (a busy machine), and a finished run window's closing countdown runs out.
class Driver final : public QObject
{
public:
    Driver()
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, &Driver::look);
        m_timer.start();
    }

private:
    void look()
    {
        frmProcessing *window = frmProcessing::loaded();
        if (window == nullptr) {
            return;
        }
        auto *start = window->findChild<QTimer *>(QStringLiteral("Timer1"));
        if (start->isActive()) {
            QMetaObject::invokeMethod(window, "Timer1_Timer");
        } else if (!window->isBusy() && core::shared().RunFinished) {
            window->cmdClose_Click();
        }
    }

    QTimer m_timer;
};

} // namespace

/// Two activities of the program meet over one set, through the real queue, run window and
/// restore window, with the main window hidden in the tray: each due set runs exactly once.
class TestQueueActivities : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oneRunPerQueueEntry_data();
    void oneRunPerQueueEntry();
    void sixSetsDueTogetherRunOnceEachRound();
    void runWindowDueCheckLetsNothingThrough();

private:
    QString setFile(const QString &name) const
    {
        return m_home->file(QStringLiteral("data/") + name + QStringLiteral(".sbd"));
    }
    /// A set of one source folder, due every day at 09:05, delivered to a folder of its own.
    void writeDueSet(const QString &name)
    {
        m_home->write(QStringLiteral("src/") + name + QStringLiteral("/a.txt"), "alpha");
        SetFile set;
        set.scheduler = QStringLiteral("-1");
        set.startDate = QStringLiteral("14/12/2026");
        set.startTime = QStringLiteral("09:05:00");
        set.repeat = QStringLiteral("-1");
        set.lastRunTime = QString();
        set.ran = QStringLiteral("0");
        set.exclude = QString();
        set.deleteBackups = QStringLiteral("0");
        set.files = {m_home->file(QStringLiteral("src/") + name)};
        const QString destination = m_home->file(QStringLiteral("backups/") + name);
        QDir().mkpath(destination);
        set.destinations = {fixture::folderBlock(destination)};
        QString text = set.text();
        text.replace(QStringLiteral("ItemName=Docs"), QStringLiteral("ItemName=") + name);
        m_home->write(QStringLiteral("data/") + name + QStringLiteral(".sbd"), text.toUtf8());
    }
    /// How many runs of the set status.log shows.
    int runsOf(const QString &name) const
    {
        return restoretest::logTexts(m_home->file(QStringLiteral("status.log")))
            .count(QString::fromLatin1(kNameLine) + name);
    }
    QString statsValue(const QString &name, const QString &key) const
    {
        const QString text = QString::fromUtf8(restoretest::readAll(setFile(name)));
        return modGeneral::GetValue(modGeneral::CutSection(text, QStringLiteral("STATS")), key);
    }
    int versionLines(const QString &name) const
    {
        const QString text = QString::fromUtf8(restoretest::readAll(setFile(name)));
        return static_cast<int>(modGeneral::CutSection(text, QStringLiteral("VERSIONS"))
                                    .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)
                                    .size());
    }
    /// The queue has worked itself off and every run window has closed.
    static bool settled(app::RunQueue &queue)
    {
        return queue.scheduleQueue().isEmpty() && frmProcessing::loaded() == nullptr
               && core::runLauncher()->isRunning() == false && core::shared().RunFinished;
    }

    std::unique_ptr<testsupport::TestHome> m_home;
    std::unique_ptr<testsupport::MockClock> m_clock;
};

void TestQueueActivities::init()
{
    m_home = std::make_unique<testsupport::TestHome>();
    m_clock = std::make_unique<testsupport::MockClock>(at(14, 9, 4));
    modLanguages::RegisterDefaultMessages();
    modGeneral::EnsureWorkingFolders();
    core::shared() = core::SharedState();
    core::shared().LogEnabled = true;
    engine::ProcessingLauncher::install();
}

void TestQueueActivities::cleanup()
{
    core::setRunLauncher(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_clock.reset();
    m_home.reset();
}

void TestQueueActivities::oneRunPerQueueEntry_data()
{
    QTest::addColumn<bool>("restoreBeside");
    QTest::newRow("queued start, its delay gone by at the first look") << false;
    QTest::newRow("restore ended with a file not restored, its window open") << true;
}

void TestQueueActivities::oneRunPerQueueEntry()
{
    QFETCH(bool, restoreBeside);
    const QString name = QStringLiteral("Docs");
    writeDueSet(name);

    QPointer<frmRestoring> restoring;
    if (restoreBeside) {
        const QStringList files = {m_home->file(QStringLiteral("mine/one.txt"))};
        restoretest::writeFile(files.first(), "saved");
        const restore::RestoreJob job =
            restoretest::backUp(QStringLiteral("Mine"), files, m_home->file(QStringLiteral("versions")), 2, false);
        // The file is gone from its place, so nothing asks before it is put back; the choice also
        // names a file the version does not hold, which cannot be restored.
        QFile::remove(files.first());
        restoretest::writeChoice(job.choiceFile, files + QStringList{m_home->file(QStringLiteral("mine/gone.txt"))});
        restoring = frmRestoring::Start(job);
        QVERIFY(restoring);
        QTRY_VERIFY_WITH_TIMEOUT(restoring->lastEnd() == restore::RestoreRun::End::Incomplete
                                     && !restoring->isRunning(),
                                 30000);
        QVERIFY(!restoring->isClosed());
    }

    frmMain window;
    window.LoadBackupSets(-1);
    app::RunQueue &queue = window.runQueue();
    Driver driver;
    const QDateTime due = at(14, 9, 5, 10);
    m_clock->set(due);
    queue.tmrScheduler_Timer();
    QCOMPARE(queue.scheduleQueue(), QStringList{name});

    // The queue has settled only once every start its entry made has run.
    QTRY_VERIFY_WITH_TIMEOUT(runsOf(name) >= 1 && settled(queue), 30000);
    QCOMPARE(runsOf(name), 1);
    QCOMPARE(versionLines(name), 1);
    QCOMPARE(statsValue(name, QStringLiteral("Status")), QStringLiteral("Success"));
    QCOMPARE(statsValue(name, QStringLiteral("LastRunTime")), stamp(due));
    if (restoreBeside) {
        QVERIFY(restoring && !restoring->isClosed());
        restoring->cmdClose_Click();
    }
}

void TestQueueActivities::sixSetsDueTogetherRunOnceEachRound()
{
    QStringList names;
    for (int i = 1; i <= 6; ++i) {
        names << QStringLiteral("Set%1").arg(i);
        writeDueSet(names.last());
    }
    frmMain window;
    window.LoadBackupSets(-1);
    app::RunQueue &queue = window.runQueue();
    queue.findChild<QTimer *>(QStringLiteral("tmrProcessSchedule"))->setInterval(10);
    Driver driver;

    for (int round = 1; round <= 3; ++round) {
        const QDateTime due = at(13 + round, 9, 5, 10);
        m_clock->set(due);
        queue.tmrScheduler_Timer();
        QCOMPARE(queue.scheduleQueue(), names);
        QTRY_VERIFY_WITH_TIMEOUT(settled(queue) && runsOf(names.last()) >= round, 60000);
        for (const QString &name : std::as_const(names)) {
            QCOMPARE(runsOf(name), round);
            QCOMPARE(versionLines(name), round);
            QCOMPARE(statsValue(name, QStringLiteral("Status")), QStringLiteral("Success"));
            QCOMPARE(statsValue(name, QStringLiteral("LastRunTime")), stamp(due));
        }
    }
}

// The run window's own due check, made while its run goes on, finds the due set through the main
// window's kept minutes and lets no events through: nothing else can start inside it.
void TestQueueActivities::runWindowDueCheckLetsNothingThrough()
{
    const QStringList names = {QStringLiteral("Early"), QStringLiteral("Late")};
    for (const QString &name : names) {
        writeDueSet(name);
    }
    frmMain window;
    window.LoadBackupSets(-1);
    auto *run = new frmProcessing;
    const QPointer<frmProcessing> guard(run);
    engine::RunSet set;
    set.project.ItemName = names.first();
    set.setFile = setFile(names.first());
    run->Open(set);
    m_clock->set(at(14, 9, 5, 10));

    bool eventLetThrough = false;
    QMetaObject::invokeMethod(
        &window,
        [&eventLetThrough] {
            eventLetThrough = true;
        },
        Qt::QueuedConnection);
    QVERIFY(QMetaObject::invokeMethod(run, "tmrScheduler_Timer"));
    QVERIFY(!eventLetThrough);
    QCOMPARE(window.runQueue().scheduleQueue(), names);
    delete guard.data();
}

QTEST_MAIN(TestQueueActivities)
#include "tst_queueactivities.moc"
