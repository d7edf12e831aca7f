#include "app/RunQueue.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include "app/Scheduler.h"
#include "core/Clock.h"
#include "core/RestoreNotice.h"
#include "core/SetStore.h"
#include "core/SharedState.h"
#include "core/modGeneral.h"

namespace app
{
namespace
{

constexpr int kSchedulerMs = 500;
constexpr int kProcessScheduleMs = 500;
constexpr int kStartQueuedRunMs = 250;

QTimer *makeTimer(QObject *parent, const char *name, int interval, bool singleShot)
{
    auto *timer = new QTimer(parent);
    timer->setObjectName(QLatin1String(name));
    timer->setInterval(interval);
    timer->setSingleShot(singleShot);
    return timer;
}

// The last-run time a run hands its incremental filter: the one the loaded set's file holds. The
// set list may show another (a run that restored its time after a failed destination), and the
// file is what the next run must go by.
QString loadedLastRunText()
{
    const QString text =
        modGeneral::GetValue(modGeneral::CutSection(core::shared().CurrentProjectText, QStringLiteral("STATS")),
                             QStringLiteral("LastRunTime"));
    return text.isEmpty() ? QLatin1String(core::kNeverRunText) : text;
}

} // namespace

RunQueue::RunQueue(Host &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_tmrScheduler(makeTimer(this, "tmrScheduler", kSchedulerMs, false))
    , m_tmrProcessSchedule(makeTimer(this, "tmrProcessSchedule", kProcessScheduleMs, false))
    , m_timSchedule(makeTimer(this, "timSchedule", kStartQueuedRunMs, true))
{
    setObjectName(QStringLiteral("runQueue"));
    connect(m_tmrScheduler, &QTimer::timeout, this, &RunQueue::tmrScheduler_Timer);
    connect(m_tmrProcessSchedule, &QTimer::timeout, this, &RunQueue::tmrProcessSchedule_Timer);
    connect(m_timSchedule, &QTimer::timeout, this, &RunQueue::timSchedule_Timer);
}

RunQueue::~RunQueue() = default;

void RunQueue::start()
{
    m_tmrScheduler->start();
}

void RunQueue::stop()
{
    m_tmrScheduler->stop();
    m_tmrProcessSchedule->stop();
    m_timSchedule->stop();
}

RunQueue::Hold RunQueue::hold() const
{
    const core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr) {
        return Hold::NoEngine;
    }
    if (launcher->isRunning() || launcher->isWindowOpen()) {
        return Hold::RunGoesOn;
    }
    if (core::isRestoreWindowOpen()) {
        return Hold::RestoreOpen;
    }
    return Hold::None;
}

void RunQueue::queueRow(int row)
{
    if (row < 0 || row >= m_host.setCount()) {
        return;
    }
    m_lstSchedule.append(m_host.setName(row));
    m_host.showQueued(row);
    m_tmrProcessSchedule->start();
}

void RunQueue::queueAll()
{
    for (int row = 0; row < m_host.setCount(); ++row) {
        queueRow(row);
    }
}

void RunQueue::tmrScheduler_Timer()
{
    dueCheck();
}

void RunQueue::dueCheck()
{
    using core::Due;
    const QDateTime now = core::Clock::instance().now();
    for (int row = 0; row < m_host.setCount(); ++row) {
        switch (core::CheckNextRun(m_host.nextRunText(row), now)) {
        case Due::Now:
            modGeneral::LogEvent(scheduler::QueuingLine(m_host.setName(row)));
            queueRow(row);
            break;
        case Due::Passed:
            m_host.renewNextRun(row);
            break;
        case Due::No:
        case Due::Unreadable:
            // A text that cannot be read only leaves its own row unchecked.
            break;
        }
    }
}

void RunQueue::tmrProcessSchedule_Timer()
{
    switch (m_state) {
    case State::Starting:
        return;
    case State::Waiting:
        if (!core::shared().RunFinished) {
            return;
        }
        modGeneral::LogEvent(QLatin1String(scheduler::kScheduleFinished));
        m_state = State::Idle;
        if (m_lstSchedule.isEmpty()) {
            m_tmrProcessSchedule->stop();
        }
        return;
    case State::Idle:
        break;
    }
    if (m_lstSchedule.isEmpty()) {
        m_tmrProcessSchedule->stop();
        return;
    }
    // The timer keeps looking while something holds the head back.
    if (hold() != Hold::None) {
        return;
    }
    core::shared().RunFinished = false;
    m_state = State::Starting;
    m_timSchedule->start();
}

void RunQueue::timSchedule_Timer()
{
    m_timSchedule->stop();
    // A run by hand or a restore may have begun within the last quarter second: the head waits
    // for it like for any other.
    if (m_lstSchedule.isEmpty() || hold() != Hold::None) {
        m_state = State::Idle;
        return;
    }
    const QString name = m_lstSchedule.first();
    modGeneral::LogEvent(QLatin1String(scheduler::kBannerRule));
    modGeneral::LogEvent(QLatin1String(scheduler::kBeginningScheduledEvent));
    modGeneral::LogEvent(QLatin1String(scheduler::kBannerRule));
    modGeneral::LogEvent(QLatin1String(scheduler::kScheduleName) + name);
    m_lstSchedule.removeFirst();

    // Loading may let events through (version pruning); the queue may be gone afterwards. A set
    // deleted or renamed after it was queued is skipped: the set loaded before must not run in
    // its place.
    const QPointer<RunQueue> self(this);
    const bool loaded = m_host.loadSet(name);
    if (!self) {
        return;
    }
    if (!loaded) {
        modGeneral::LogEvent(scheduler::SkippedLine(name));
        m_state = State::Idle;
        return;
    }

    core::shared().RunFinished = false;
    m_state = State::Waiting;
    // Returns at once, or when the run window has closed while the main window is shown.
    startRun(name, core::RunRequest::Origin::Schedule);
    if (!self) {
        return;
    }
    m_host.showRunningSet(name);
}

void RunQueue::startRun(const QString &setName, core::RunRequest::Origin origin)
{
    core::RunLauncher *launcher = core::runLauncher();
    if (launcher == nullptr) {
        return;
    }
    core::SharedState &state = core::shared();
    state.LastRunText = loadedLastRunText();
    state.CancelRequested = false;
    core::RunRequest request;
    request.origin = origin;
    request.mainWindowVisible = m_host.isShown();
    request.setName = setName;
    request.setFile = state.CurrentProjectFile;
    request.record = state.CurrentProject;
    request.text = state.CurrentProjectText;
    request.files = state.globalfiles;
    request.excludes = state.globalexcludes;
    request.versions = state.globalVersions;
    request.LastRunText = state.LastRunText;
    request.SelectedSetIndex = state.SelectedSetIndex;
    launcher->startRun(request);
}

} // namespace app
